/*
 * Keeps named values of nine types in one fixed block of bytes, with a table of keys, offsets and
 * sizes, and offers them to native code and scripts. A type prefix and the name are joined and
 * hashed into the key that finds the table entry, which in turn places the bytes. Values lie
 * packed without gaps, so a resize or removal shifts the bytes behind it and corrects their
 * offsets. The script side is a set of small functions that unpack a call frame and use the same
 * bag methods, on bags in script memory or lent by native code.
 */
#include "script/events/data_bag.h"

#include "foundation/core/address.h"
#include "foundation/core/fatal.h"
#include "script/builtins/native_frame.h"
#include "script/talvo/talvo_strings.h"
#include "script/talvo/talvo_virtual_machine.h"

#include <cstdio>
#include <cstring>

// The prefix is part of the hashed key, so "hp" set as an int and as a float gives two separate
// values, "Int_hp" and "Float_hp". Native accessors and the script table share these constants,
// which lets each side find what the other stored.
const char* const CDataBag::kPrefixVector = "Vector_";
const char* const CDataBag::kPrefixBool = "Bool_";
const char* const CDataBag::kPrefixInt = "Int_";
const char* const CDataBag::kPrefixFloat = "Float_";
const char* const CDataBag::kPrefixDARirovedev = "DARirovedev_";
const char* const CDataBag::kPrefixActor = "Actor_";
const char* const CDataBag::kPrefixString = "String_";
const char* const CDataBag::kPrefixActorGroup = "ActorGroup_";
const char* const CDataBag::kPrefixQMItem = "QMItem_";

namespace {

// The prefixed name is built in a buffer of this size.
const int kKeyBufferSize = 128;

}  // namespace

// ---------------------------------------------------------------------------------------------
// Packed storage

template <int DataSize, int MaxEntries>
const typename cGenericPackedData<DataSize, MaxEntries>::sHashOffsetEntry*
cGenericPackedData<DataSize, MaxEntries>::GetVariableInfo(const cHashedString<1978>& key) const
{
    for (int i = 0; i < m_count; ++i) {
        if (m_entries[i].key == key) {
            return &m_entries[i];
        }
    }
    return nullptr;
}

template <int DataSize, int MaxEntries>
typename cGenericPackedData<DataSize, MaxEntries>::sHashOffsetEntry*
cGenericPackedData<DataSize, MaxEntries>::GetVariableInfo(const cHashedString<1978>& key)
{
    // The const reference selects the const overload; calling through this directly would pick
    // this same function and recurse without end.
    const cGenericPackedData& self = *this;
    return const_cast<sHashOffsetEntry*>(self.GetVariableInfo(key));
}

template <int DataSize, int MaxEntries>
bool cGenericPackedData<DataSize, MaxEntries>::AddVariable(const cHashedString<1978>& key, const void* bytes,
                                                          u32 size)
{
    // The block is never filled to its last byte: with 256 bytes and 244 used, a 12-byte vector is
    // refused while a 4-byte float fits. The key is not looked up here, so the caller must know it
    // is absent. A refusal leaves the bag unchanged.
    if (static_cast<u32>(m_usedBytes) + size >= static_cast<u32>(DataSize)) {
        return false;
    }
    // One table slot stays unused as well, so 32 slots hold at most 31 values; isWhole relies on
    // the same two limits.
    if (m_count == MaxEntries - 1) {
        return false;
    }
    sHashOffsetEntry& entry = m_entries[m_count];
    entry.size = size;
    entry.key = key;
    entry.offset = m_usedBytes;
    memcpy(m_data + m_usedBytes, bytes, size);
    m_usedBytes = static_cast<u16>(m_usedBytes + size);
    ++m_count;
    return true;
}

template <int DataSize, int MaxEntries>
bool cGenericPackedData<DataSize, MaxEntries>::UpdateVariable(sHashOffsetEntry* entry, const void* bytes, u32 size)
{
    // An equal size is overwritten in place, which moves no other value and leaves its offset as
    // it was.
    if (size == entry->size) {
        // The new bytes may be the old ones, or overlap them.
        memmove(m_data + entry->offset, bytes, size);
        return true;
    }
    // The limit is checked on the total after the swap, with the old bytes already given back, and
    // before anything moves, so a refusal keeps the old value. Passing it also means the new size
    // is below DataSize and fits the staging buffer.
    if (static_cast<u32>(m_usedBytes) - entry->size + size >= static_cast<u32>(DataSize)) {
        return false;
    }
    // Bytes taken from this very bag would move under the compaction: keep a copy first.
    u8 staged[DataSize];
    const u8* source = static_cast<const u8*>(bytes);
    if (source >= m_data && source < m_data + DataSize) {
        memcpy(staged, source, size);
        source = staged;
    }
    // The value moves to the end of the block, though its table position stays. With a 4-byte text
    // at 0 and an int at 4, growing the text to 6 bytes moves the int to 0, puts the text at 4 and
    // raises the used bytes from 8 to 10.
    CompactVariableStorage(entry);
    entry->offset = m_usedBytes;
    entry->size = size;
    memcpy(m_data + m_usedBytes, source, size);
    m_usedBytes = static_cast<u16>(m_usedBytes + size);
    return true;
}

template <int DataSize, int MaxEntries>
void cGenericPackedData<DataSize, MaxEntries>::RemoveVariable(sHashOffsetEntry* entry)
{
    // The bytes must go first, since the compaction reads the offset and size from the entry that
    // is then overwritten. Later entries each move down one position, so an index held across a
    // removal may name another value.
    CompactVariableStorage(entry);
    const int index = static_cast<int>(entry - m_entries);
    memmove(m_entries + index, m_entries + index + 1,
            sizeof(sHashOffsetEntry) * static_cast<size_t>(m_count - index - 1));
    --m_count;
}

template <int DataSize, int MaxEntries>
void cGenericPackedData<DataSize, MaxEntries>::CompactVariableStorage(sHashOffsetEntry* entry)
{
    // Closes the gap the entry's bytes leave but keeps the entry itself, which the caller must
    // then place anew or delete. With sizes 4, 12 and 4 at offsets 0, 4 and 16, dropping the
    // middle one moves the last to offset 4 and leaves 8 bytes used.
    const u32 size = entry->size;
    const u32 end = entry->offset + size;
    memmove(m_data + entry->offset, m_data + end, m_usedBytes - end);
    m_usedBytes = static_cast<u16>(m_usedBytes - size);
    for (int i = 0; i < m_count; ++i) {
        // Offsets follow the order of the bytes, not of the table, because a resized value goes to
        // the end. The whole table is therefore checked, and only values behind the gap are
        // shifted.
        if (m_entries[i].offset >= end) {
            m_entries[i].offset = static_cast<u16>(m_entries[i].offset - size);
        }
    }
}

// The member bodies stand in this source file, so the one instantiation bags use is made here;
// another block or table size would need its own line.
template class cGenericPackedData<256, 32>;

// Scripts hold bags as values of this size, and class sizes go to scripts in whole words.
static_assert(sizeof(CDataBag) % 4 == 0, "a bag is a whole number of words");

// ---------------------------------------------------------------------------------------------
// The bag

namespace {

// Bags of native code a script may use now: the bag of an event being handed to a script listener,
// for as long as the listener runs. Listener calls nest as event calls do, a few deep.
const int kMostLentBags = 16;
// Borrowed addresses, of which the first sLentBagCount are current. A bag lent twice is listed
// twice and stays usable until it has been taken back twice.
const CDataBag* sLentBags[kMostLentBags];
int sLentBagCount = 0;

bool isLent(const CDataBag* bag)
{
    // Compares addresses without reading through them, so it can be asked about any value a script
    // passes.
    for (int i = 0; i < sLentBagCount; ++i) {
        if (sLentBags[i] == bag) {
            return true;
        }
    }
    return false;
}

}  // namespace

CDataBag::CDataBag() : m_frozen(false) {}

void CDataBag::lendToScripts(const CDataBag* bag)
{
    // Sixteen bags fit; a seventeenth stops here before it is written past the array. Whoever
    // lends a bag must take it back before the bag ends, or its old address would still count as
    // live.
    if (sLentBagCount == kMostLentBags) {
        GTFO("Too many data bags lent to scripts at once (at most %d)", kMostLentBags);
    }
    sLentBags[sLentBagCount++] = bag;
}

void CDataBag::takeBackFromScripts(const CDataBag* bag)
{
    // Searches from the newest, as nested listeners give bags back in reverse order. The last
    // entry fills the hole, so the list keeps no order; a bag that is not listed is ignored.
    for (int i = sLentBagCount - 1; i >= 0; --i) {
        if (sLentBags[i] == bag) {
            sLentBags[i] = sLentBags[--sLentBagCount];
            return;
        }
    }
}

void CDataBag::takeBackAllFromScripts()
{
    sLentBagCount = 0;
}

bool CDataBag::isLiveObject(const CDataBag* bag)
{
    // The address must prove to be lent or inside script memory before isWhole reads through it.
    // Script memory may hold any bytes, so the contents are checked as well.
    if (!isLent(bag) && !TalvoVirtualMachine::isScriptMemory(bag, sizeof(CDataBag))) {
        return false;
    }
    return bag->isWhole();
}

bool CDataBag::isWhole() const
{
    // These are the limits AddVariable and UpdateVariable keep: at most 31 entries and 255 used
    // bytes. The count is checked before the loop so that the loop stays inside the table.
    if (m_count >= 32 || m_usedBytes >= sizeof m_data) {
        return false;
    }
    for (int i = 0; i < m_count; ++i) {
        const sHashOffsetEntry& entry = m_entries[i];
        // The size is compared first so that the subtraction cannot fall below zero. With 20 bytes
        // used, a 12-byte value may start at offset 8 at the latest.
        if (entry.size > m_usedBytes || entry.offset > m_usedBytes - entry.size) {
            return false;
        }
    }
    return true;
}

void CDataBag::clear()
{
    clearData();
    // Emptying also ends the frozen state, so a cleared bag takes values again.
    m_frozen = false;
}

cHashedString<1978> CDataBag::makeKey(const char* prefix, const char* name)
{
    const size_t prefixLength = strlen(prefix);
    const size_t nameLength = strlen(name);
    // Prefix and name together may have 126 characters, so after "Int_" a name may have 122. A
    // longer one is fatal rather than cut short, since two cut names could end up as one key.
    if (prefixLength + nameLength + 1 >= static_cast<size_t>(kKeyBufferSize)) {
        FatalError("Buffer overflow in CDataBag prefixing.");
    }
    char text[kKeyBufferSize];
    memcpy(text, prefix, prefixLength);
    memcpy(text + prefixLength, name, nameLength + 1);
    return cHashedString<1978>(text);
}

const CDataBag::sHashOffsetEntry& CDataBag::entryAt(int index) const
{
    // The index may come straight from a script as a signed number, so negative values are refused
    // along with those past the last entry.
    if (index < 0 || index >= m_count) {
        FatalError("DataBag index out of range");
    }
    return m_entries[index];
}

namespace {

// A read takes the size of the type asked for, whatever was stored; past the end of the storage
// block it reads zeros rather than the entry table behind it.
void copyOut(const u8* data, int dataSize, u32 offset, void* out, u32 size)
{
    // A 12-byte read at offset 250 of 256 copies 6 bytes and zeroes the other 6. An offset past
    // the block counts as nothing available, which keeps the subtraction from wrapping.
    const u32 available = offset < static_cast<u32>(dataSize) ? static_cast<u32>(dataSize) - offset : 0;
    const u32 copied = size < available ? size : available;
    memcpy(out, data + offset, copied);
    memset(static_cast<u8*>(out) + copied, 0, size - copied);
}

}  // namespace

void CDataBag::readValue(const char* prefix, const char* name, void* out, u32 size) const
{
    const sHashOffsetEntry* entry = GetVariableInfo(makeKey(prefix, name));
    // A missing value is fatal, not a default, so a caller that is unsure asks containsValue
    // first.
    if (entry == nullptr) {
        FatalError("Read value (%s) from databag failed", name);
    }
    copyOut(m_data, sizeof m_data, entry->offset, out, size);
}

void CDataBag::writeValue(const char* prefix, const char* name, const void* bytes, u32 size)
{
    if (m_frozen) {
        FatalError("Attempted set value (%s) on frozen databag", name);
    }
    const cHashedString<1978> key = makeKey(prefix, name);
    sHashOffsetEntry* entry = GetVariableInfo(key);
    // Setting an existing name replaces its value, which keeps each key unique in the table. A
    // full block or table makes either path fail, and that is fatal.
    const bool stored = entry != nullptr ? UpdateVariable(entry, bytes, size) : AddVariable(key, bytes, size);
    if (!stored) {
        FatalError("DataBag set value (%s) failed", name);
    }
}

bool CDataBag::containsValue(const char* prefix, const char* name) const
{
    return GetVariableInfo(makeKey(prefix, name)) != nullptr;
}

void CDataBag::removeValue(const char* prefix, const char* name)
{
    sHashOffsetEntry* entry = GetVariableInfo(makeKey(prefix, name));
    // Removing an absent name does nothing, unlike reading one.
    if (entry != nullptr) {
        RemoveVariable(entry);
    }
}

void CDataBag::readValueAt(int index, void* out, u32 size) const
{
    copyOut(m_data, sizeof m_data, entryAt(index).offset, out, size);
}

int CDataBag::readStringAt(int index, char* out) const
{
    const sHashOffsetEntry& entry = entryAt(index);
    const char* text = reinterpret_cast<const char*>(m_data + entry.offset);
    // The position may hold a value that is not text and has no zero byte, so the scan ends at the
    // entry's size. The caller's buffer needs room for that size plus the closing zero.
    const int length = static_cast<int>(strnlen(text, entry.size));
    memcpy(out, text, static_cast<size_t>(length));
    out[length] = '\0';
    return length;
}

CVector CDataBag::getVector(const char* name) const
{
    CVector value;
    DoGet(kPrefixVector, name, value);
    return value;
}

void CDataBag::setVector(const char* name, const CVector& value)
{
    DoSet(kPrefixVector, name, value);
}

bool CDataBag::getBool(const char* name) const
{
    u8 value;
    DoGet(kPrefixBool, name, value);
    return value != 0;
}

void CDataBag::setBool(const char* name, bool value)
{
    // One byte of 0 or 1, matching the size of the Bool row in kScriptValueTypes, so that scripts
    // and native code read each other's values.
    const u8 stored = value ? 1 : 0;
    DoSet(kPrefixBool, name, stored);
}

bool CDataBag::containsBool(const char* name) const
{
    return containsValue(kPrefixBool, name);
}

int CDataBag::getInt(const char* name) const
{
    s32 value;
    DoGet(kPrefixInt, name, value);
    return value;
}

void CDataBag::setInt(const char* name, int value)
{
    const s32 stored = value;
    DoSet(kPrefixInt, name, stored);
}

bool CDataBag::containsInt(const char* name) const
{
    return containsValue(kPrefixInt, name);
}

float CDataBag::getFloat(const char* name) const
{
    float value;
    DoGet(kPrefixFloat, name, value);
    return value;
}

void CDataBag::setFloat(const char* name, float value)
{
    DoSet(kPrefixFloat, name, value);
}

bool CDataBag::containsFloat(const char* name) const
{
    return containsValue(kPrefixFloat, name);
}

CDARirovedev* CDataBag::getDARirovedev(const char* name) const
{
    u32 address;
    DoGet(kPrefixDARirovedev, name, address);
    return fromAddress32As<CDARirovedev>(address);
}

void CDataBag::setDARirovedev(const char* name, const CDARirovedev* value)
{
    // Only the 32-bit address is stored. The bag does not own the object or learn of its end, so
    // whoever reads it back must know the object still exists.
    const u32 address = toAddress32(value);
    DoSet(kPrefixDARirovedev, name, address);
}

CActor* CDataBag::getActor(const char* name) const
{
    u32 address;
    DoGet(kPrefixActor, name, address);
    return fromAddress32As<CActor>(address);
}

void CDataBag::setActor(const char* name, const CActor* value)
{
    const u32 address = toAddress32(value);
    DoSet(kPrefixActor, name, address);
}

const char* CDataBag::getString(const char* name) const
{
    const sHashOffsetEntry* entry = GetVariableInfo(makeKey(kPrefixString, name));
    if (entry == nullptr) {
        FatalError("Read value (%s) from databag failed", name);
    }
    // The result points into the bag's own storage: a later removal or a set that changes a
    // value's size can move the bytes, so the text should be used or copied before the bag
    // changes.
    const char* text = reinterpret_cast<const char*>(m_data + entry->offset);
    // Only a text ends inside its own value; anything else under this key reads as empty.
    return memchr(text, 0, entry->size) != nullptr ? text : "";
}

void CDataBag::setString(const char* name, const char* value)
{
    // The closing zero is stored too, so "abc" takes 4 bytes and an empty text 1; getString
    // depends on finding it. An empty bag can hold a text of 254 characters. The value must not be
    // null, as its length is measured here.
    writeValue(kPrefixString, name, value, static_cast<u32>(strlen(value) + 1));
}

bool CDataBag::containsString(const char* name) const
{
    return containsValue(kPrefixString, name);
}

// ---------------------------------------------------------------------------------------------
// The script class

namespace {

// The nine value types in the order the script class exports them within each group.
struct SScriptValueType {
    // Completes the method names, as in "containsFloat", and the message for a call on a null bag.
    const char* name;
    const char* prefix;
    const char* scriptType;
    // Bytes in the bag; 0 for the text, whose size varies.
    u32 size;
    // Set for the types passed as object references; their set methods declare the parameter
    // const.
    bool isReference;
};

// The row number is the Type argument of the proxies below. Moving a row means changing
// kTypeString, kTypeBool and kTypeVector to match.
const SScriptValueType kScriptValueTypes[] = {
    {"String", CDataBag::kPrefixString, "string", 0, false},
    {"Actor", CDataBag::kPrefixActor, "@CActor", kDataBagPointerBytes, true},
    {"DARirovedev", CDataBag::kPrefixDARirovedev, "@CDARirovedev", kDataBagPointerBytes, true},
    {"QMItem", CDataBag::kPrefixQMItem, "@CQMItem", kDataBagPointerBytes, true},
    {"ActorGroup", CDataBag::kPrefixActorGroup, "@CActorGroup", kDataBagPointerBytes, true},
    {"Float", CDataBag::kPrefixFloat, "float", 4, false},
    {"Int", CDataBag::kPrefixInt, "int", 4, false},
    {"Bool", CDataBag::kPrefixBool, "bool", 1, false},
    {"Vector", CDataBag::kPrefixVector, "vector", 12, false},
};

const int kTypeString = 0;
const int kTypeBool = 7;
const int kTypeVector = 8;
const int kScriptValueTypeCount = static_cast<int>(sizeof kScriptValueTypes / sizeof kScriptValueTypes[0]);

// Bytes a value takes in a script frame.
int slotBytes(int type)
{
    // The result comes first in the frame, so this is also the offset of the bag behind it. A bool
    // takes a whole word here though the bag stores one byte.
    return type == kTypeVector ? 12 : 4;
}

// The bag a method was called on; a null or made-up one fails the calling instruction instead.
CDataBag* methodObject(void* frame, int offset, const char* function, const char* typeName)
{
    // A null bag raises a script exception such as "CDataBag::setInt - called on NULL object". The
    // caller must then return without touching the frame's result.
    if (frameWord(frame, offset) == 0) {
        char message[128];
        snprintf(message, sizeof message, "CDataBag::%s%s - called on NULL object", function, typeName);
        TalvoVirtualMachine::nativeFunctionException(message, eProcessTick_NativeFailure);
        return nullptr;
    }
    return frameObject<CDataBag>(frame, offset);
}

// Stores a text into a string result slot, releasing what the slot held.
void storeResultText(void* slot, const char* text)
{
    talvoStoreText(slot, text, static_cast<int>(strlen(text)));
}

// A script builds its bags in its own memory, and may empty a bag lent to it again.
void constructorProxy(void* frame)
{
    // The lent list is asked first because a lent bag lies in native memory, outside what a script
    // may build in.
    CDataBag* const lent = fromAddress32As<CDataBag>(frameWord(frame, 0));
    CDataBag* const bag = isLent(lent) ? lent : frameNewObject<CDataBag>(frame, 0);
    if (bag != nullptr) {
        bag->clear();
    }
}

// Nothing to release: a bag keeps its values inside itself and does not own the objects whose
// addresses it holds.
void destructorProxy(void*) {}

void getSizeProxy(void* frame)
{
    const CDataBag* bag = methodObject(frame, 4, "getSize", "");
    if (bag != nullptr) {
        setFrameInt(frame, 0, bag->getSize());
    }
}

void isEmptyProxy(void* frame)
{
    const CDataBag* bag = methodObject(frame, 4, "isEmpty", "");
    if (bag != nullptr) {
        setFrameBool(frame, 0, bag->isEmpty());
    }
}

void isFrozenProxy(void* frame)
{
    const CDataBag* bag = methodObject(frame, 4, "isFrozen", "");
    if (bag != nullptr) {
        setFrameBool(frame, 0, bag->isFrozen());
    }
}

void freezeProxy(void* frame)
{
    CDataBag* bag = methodObject(frame, 0, "freeze", "");
    if (bag != nullptr) {
        bag->freeze();
    }
}

// Frame: result, bag, name.
template <int Type>
void containsProxy(void* frame)
{
    // The type is fixed at compile time because the frame carries no word for it; each
    // instantiation is a plain function that can be exported.
    const SScriptValueType& type = kScriptValueTypes[Type];
    const CDataBag* bag = methodObject(frame, 4, "contains", type.name);
    if (bag != nullptr) {
        setFrameBool(frame, 0, bag->containsValue(type.prefix, frameText(frame, 8)));
    }
}

// Frame: bag, name, value.
template <int Type>
void setProxy(void* frame)
{
    const SScriptValueType& type = kScriptValueTypes[Type];
    CDataBag* bag = methodObject(frame, 0, "set", type.name);
    if (bag == nullptr) {
        return;
    }
    const char* name = frameText(frame, 4);
    const u8* value = static_cast<const u8*>(frame) + 8;
    if (Type == kTypeString) {
        bag->setString(name, frameText(frame, 8));
    } else if (Type == kTypeBool) {
        // A script bool is true when its low byte is.
        bag->setBool(name, (frameWord(frame, 8) & 0xFF) != 0);
    } else {
        // Numbers, addresses and vectors have the same bytes in the frame as in the bag, so they
        // are copied unconverted. The text, whose table size is 0, has been handled above.
        bag->writeValue(type.prefix, name, value, type.size);
    }
}

// Frame: result, bag, name.
template <int Type>
void getProxy(void* frame)
{
    const SScriptValueType& type = kScriptValueTypes[Type];
    // For getVector the result fills bytes 0 to 11, the bag is at 12 and the name at 16; for
    // getInt they are at 0, 4 and 8.
    const int objectOffset = slotBytes(Type);
    const CDataBag* bag = methodObject(frame, objectOffset, "get", type.name);
    if (bag == nullptr) {
        return;
    }
    const char* name = frameText(frame, objectOffset + 4);
    if (Type == kTypeString) {
        storeResultText(frame, bag->getString(name));
    } else if (Type == kTypeBool) {
        // Writes the whole word; copying the one stored byte would leave the other three as they
        // were.
        setFrameWord(frame, 0, bag->getBool(name) ? 1 : 0);
    } else {
        bag->readValue(type.prefix, name, frame, type.size);
    }
}

// Frame: result, bag, position.
template <int Type>
void getIdxProxy(void* frame)
{
    const SScriptValueType& type = kScriptValueTypes[Type];
    const int objectOffset = slotBytes(Type);
    const CDataBag* bag = methodObject(frame, objectOffset, "getIdx", type.name);
    if (bag == nullptr) {
        return;
    }
    // A position counts entries of all types together, and the stored type is not checked: the
    // bytes there are read as the type asked for.
    const int index = static_cast<int>(frameWord(frame, objectOffset + 4));
    if (Type == kTypeString) {
        // A value in a whole bag has at most 255 bytes, so 256 leaves room for the closing zero.
        char text[256];
        bag->readStringAt(index, text);
        storeResultText(frame, text);
    } else if (Type == kTypeBool) {
        u8 value;
        bag->readValueAt(index, &value, 1);
        setFrameWord(frame, 0, value != 0 ? 1 : 0);
    } else {
        bag->readValueAt(index, frame, type.size);
    }
}

// Frame: bag, name.
template <int Type>
void removeProxy(void* frame)
{
    const SScriptValueType& type = kScriptValueTypes[Type];
    CDataBag* bag = methodObject(frame, 0, "remove", type.name);
    if (bag != nullptr) {
        bag->removeValue(type.prefix, frameText(frame, 4));
    }
}

// The script functions of one value type; the initializer macro below must list them in this same
// order.
struct SValueProxies {
    TalvoNativeFunction contains;
    TalvoNativeFunction set;
    TalvoNativeFunction get;
    TalvoNativeFunction getIdx;
    TalvoNativeFunction remove;
};

#define DATA_BAG_PROXIES(T) {containsProxy<T>, setProxy<T>, getProxy<T>, getIdxProxy<T>, removeProxy<T>}
const SValueProxies kValueProxies[] = {DATA_BAG_PROXIES(0), DATA_BAG_PROXIES(1), DATA_BAG_PROXIES(2),
                                       DATA_BAG_PROXIES(3), DATA_BAG_PROXIES(4), DATA_BAG_PROXIES(5),
                                       DATA_BAG_PROXIES(6), DATA_BAG_PROXIES(7), DATA_BAG_PROXIES(8)};
#undef DATA_BAG_PROXIES
// Catches a type added to one table only. It cannot see a different order, so the numbers passed
// to the macro must keep following the rows.
static_assert(sizeof kValueProxies / sizeof kValueProxies[0] == kScriptValueTypeCount, "one set per type");

enum EValueGroup { eGroup_Contains, eGroup_Set, eGroup_Get, eGroup_GetIdx, eGroup_Remove };

void exportValueGroup(EValueGroup group)
{
    // Exports one operation for all nine types before the next operation is begun.
    for (int i = 0; i < kScriptValueTypeCount; ++i) {
        const SScriptValueType& type = kScriptValueTypes[i];
        const SValueProxies& proxies = kValueProxies[i];
        // The longest text, the one for setDARirovedev, has 57 characters, well within the buffer.
        char declaration[128];
        TalvoNativeFunction proxy = nullptr;
        switch (group) {
            case eGroup_Contains:
                snprintf(declaration, sizeof declaration, "bool contains%s(string name)", type.name);
                proxy = proxies.contains;
                break;
            case eGroup_Set:
                // Gives "void setActor(string name, @CActor const val)" for a reference and "void
                // setFloat(string name, float val)" for a plain value.
                snprintf(declaration, sizeof declaration, "void set%s(string name, %s%s val)", type.name,
                         type.scriptType, type.isReference ? " const" : "");
                proxy = proxies.set;
                break;
            case eGroup_Get:
                snprintf(declaration, sizeof declaration, "%s get%s(string name)", type.scriptType, type.name);
                proxy = proxies.get;
                break;
            case eGroup_GetIdx:
                snprintf(declaration, sizeof declaration, "%s getIdx%s(int i)", type.scriptType, type.name);
                proxy = proxies.getIdx;
                break;
            case eGroup_Remove:
                snprintf(declaration, sizeof declaration, "void remove%s(string name)", type.name);
                proxy = proxies.remove;
                break;
        }
        TalvoVirtualMachine::exportNativeFunction("CDataBag", declaration, proxy);
    }
}

}  // namespace

void CDataBag::initClass()
{
    // The class is exported before the methods that name it. Its size is that of the native
    // object, because scripts hold bags by value and the proxies work directly on that memory.
    TalvoVirtualMachine::exportClass("CDataBag", nullptr, static_cast<int>(sizeof(CDataBag)));
    initClass_IMPL();
}

void CDataBag::initClass_IMPL()
{
    TalvoVirtualMachine::exportNativeFunction("CDataBag", "void constructor()", constructorProxy);
    TalvoVirtualMachine::exportNativeFunction("CDataBag", "void destructor()", destructorProxy);
    TalvoVirtualMachine::exportNativeFunction("CDataBag", "int getSize()", getSizeProxy);
    TalvoVirtualMachine::exportNativeFunction("CDataBag", "bool isEmpty()", isEmptyProxy);
    exportValueGroup(eGroup_Contains);
    exportValueGroup(eGroup_Set);
    exportValueGroup(eGroup_Get);
    exportValueGroup(eGroup_GetIdx);
    exportValueGroup(eGroup_Remove);
    TalvoVirtualMachine::exportNativeFunction("CDataBag", "bool isFrozen()", isFrozenProxy);
    TalvoVirtualMachine::exportNativeFunction("CDataBag", "void freeze()", freezeProxy);
}
