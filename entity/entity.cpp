/*
 * Implements run-time class records, the properties they describe and the entities built from
 * them. Each class's initialisation passes its record to the registry and starts from a copy of
 * its parent's property table, so a parent has to be complete before its children. Type tests hash
 * a class name and walk the parent pointers; expression tests parse a small language whose names
 * are resolved the same way. An entity takes a handle slot when constructed and gives it back when
 * destroyed. Replication walks the class's table, choosing properties by hook or dirty bit, and
 * sends the chosen values as packets.
 */
#include "entity/entity.h"

#include "entity/entity_handle.h"
#include "entity/entity_packets.h"
#include "foundation/core/address.h"
#include "foundation/core/fatal.h"
#include "foundation/strings/engine_string.h"
#include "foundation/strings/string_utils.h"
#include "script/talvo/talvo_virtual_machine.h"

#include <cstring>
#include <new>

CEntityClassTypeRegistry* gActorClassRegistry = nullptr;
int CReplicationLock::lockCount = 0;

namespace {

constexpr u8 kLetterOrDigit = kCharTypeLetter | kCharTypeDigit;

// The cast to u8 matters: where char is signed, a byte above 127 would otherwise index the table
// with a negative number.
bool isLetterOrDigit(char c)
{
    return (gCharTypeTable[static_cast<u8>(c)] & kLetterOrDigit) != 0;
}

// Rotates the running hash left by 7 bits, then adds the lowered character at bit 0 and again at
// bit 17. Starting from 0, 'A' lowers to 0x61 and gives 0x61 * 0x20001 = 0xC20061. computeHash and
// the expression parser both have to use this step, or names in expressions would stop matching
// the class records.
u32 hashStep(u32 hash, char c)
{
    const u32 lowered = gCharToLowerTable[static_cast<u8>(c)];
    return lowered * 0x20001u + ((hash << 7) | (hash >> 25));
}

void skipSpace(const char*& cursor)
{
    while (isCharSpace(*cursor)) {
        ++cursor;
    }
}

// The evaluator's recursion runs on level files and scripts: its depth is bounded.
int evaluateExpression(const CEntityClassType* type, const char*& cursor, int depth);

// Reads one operand: a bracketed expression, a negation, '*' or a class name. Returns 1 or 0, or
// -1 for a syntax error, and leaves the cursor just past the operand when it succeeds.
int evaluateUnary(const CEntityClassType* type, const char*& cursor, int depth)
{
    skipSpace(cursor);
    const char c = *cursor;
    if (c == '(' || c == '!' || c == '~') {
        // Brackets and negations are the forms that recurse, so both are counted here. With the
        // depth starting at 0, 64 nested levels are accepted and the next one is an error.
        if (depth >= CEntityClassTypeRegistry::kMaxExpressionDepth) {
            return -1;
        }
        ++cursor;
        // Negation takes only the next operand, so "!A B" reads as (not A) or B. The error is
        // tested before inverting, since -1 would otherwise come out as a plain 0.
        if (c != '(') {
            const int operand = evaluateUnary(type, cursor, depth + 1);
            return operand < 0 ? -1 : (operand == 0 ? 1 : 0);
        }
        const int inner = evaluateExpression(type, cursor, depth + 1);
        // The inner evaluation stops on either ')' or the end of the text without consuming it.
        // This test tells them apart, so "(A" is an error.
        if (inner < 0 || *cursor != ')') {
            return -1;
        }
        ++cursor;
        return inner;
    }
    if (c == '*') {
        ++cursor;
        return 1;
    }
    if (c != '_' && !isLetterOrDigit(c)) {
        return -1;
    }
    u32 hash = hashStep(0, c);
    ++cursor;
    while (isLetterOrDigit(*cursor)) {
        hash = hashStep(hash, *cursor);
        ++cursor;
    }
    // A name that matches no ancestor gives 0, not an error; a misspelt class simply fails the
    // test.
    return type->isOrDerivesFrom(hash) ? 1 : 0;
}

// Folds operands into one running result in reading order. "A|B&C" therefore means (A or B) and C,
// and operands with nothing between them are joined by "or". The result starts false, so a leading
// '&' can't make it true and an empty expression gives 0. A ')' is left unread for evaluateUnary
// to check.
int evaluateExpression(const CEntityClassType* type, const char*& cursor, int depth)
{
    bool result = false;
    for (;;) {
        skipSpace(cursor);
        const char c = *cursor;
        if (c == '\0' || c == ')') {
            return result ? 1 : 0;
        }
        if (c == '|' || c == '&') {
            ++cursor;
            // A doubled operator counts as one, so "||" and "&&" mean the same as "|" and "&".
            if (*cursor == c) {
                ++cursor;
            }
            // The operand is evaluated even when the result is already settled, because parsing it
            // is what moves the cursor and finds syntax errors. The depth is passed on unchanged:
            // a long flat list costs no nesting.
            const int term = evaluateUnary(type, cursor, depth);
            if (term < 0) {
                return -1;
            }
            if (c == '|' && term != 0) {
                result = true;
            } else if (c == '&' && term == 0) {
                result = false;
            }
            continue;
        }
        const int term = evaluateUnary(type, cursor, depth);
        if (term < 0) {
            return -1;
        }
        result = result || term != 0;
    }
}

}  // namespace

// ---------------------------------------------------------------------------------------------
// Property records

void CEntityProperty::setDefaults()
{
    type = -1;
    size = -1;
    flags = 0;
    tagHash = 0;
    offset = 0;
    networkData = 0;
    interpFunction = nullptr;
    sendFunction = nullptr;
    receiveFunction = nullptr;
    reckoningFunction = nullptr;
    reserved = 0;
}

void* CEntityProperty::getAs_void(const CEntity* entity) const
{
    // These types get a pointer with all bits set, which a null test does not catch; callers must
    // rule the types out before reading through it.
    if (type >= 20 && type <= 24) {
        return reinterpret_cast<void*>(~static_cast<uintptr_t>(0));
    }
    // Type 25 is treated as an absolute address even when its member flag is set.
    if (type == 25 || (flags & eFlagMember) == 0) {
        return fromAddress32(offset);
    }
    return const_cast<u8*>(reinterpret_cast<const u8*>(entity)) + offset;
}

void* CEntityProperty::getAs_networkHistory(const CEntity* entity) const
{
    // Offset 0 of an entity is never a history object: such a property is replicated without one.
    if (type == eType_RPC || networkData == 0) {
        return nullptr;
    }
    if ((flags & eFlagMember) == 0) {
        return fromAddress32(networkData);
    }
    return const_cast<u8*>(reinterpret_cast<const u8*>(entity)) + networkData;
}

void CEntityProperty::setFlag(u32 flag, bool on)
{
    if (on) {
        flags |= flag;
    } else {
        flags &= ~flag;
    }
}

int CEntityProperty::getNetValueSize() const
{
    switch (type) {
    case eType_int:
    case eType_unsigned:
    case eType_float:
    case eType_HActor:
        return 4;
    case eType_bool:
        return 1;
    case eType_CVector:
    case eType_CEulerAngles:
        return 12;
    case eType_cstring:
    case eType_rawBytes:
    case eType_RPC:
        return size;
    default:
        return -1;
    }
}

void CEntityNetHistoryBase::pushBytes(const void* value, int bytes)
{
    // The index moves before the write, so it names the newest entry afterwards. The mask wraps
    // correctly only while kHistorySize is a power of two: 3 + 1 = 4, and 4 & 3 = 0.
    currentIndex = (currentIndex + 1) & (kHistorySize - 1);
    const int entry = getEntrySize();
    // A value shorter than the entry leaves the entry's remaining bytes as they were.
    memcpy(getHistory(currentIndex), value, static_cast<size_t>(bytes < entry ? bytes : entry));
}

void CEntityProperty::addNetworkData(u32 historyOffset)
{
    networkData = historyOffset;
    flags |= eFlagNetworked;
}

// ---------------------------------------------------------------------------------------------
// Class records

CEntityClassType::CEntityClassType(const char* className, CreateFunction create,
                                   int* fileVersionVariable, int currentVersion,
                                   CEntityClassType* parentType, int instanceSize)
    : name(className),
      size(instanceSize),
      flags(0),
      createFunction(create),
      nameHash(CEntityClassTypeRegistry::computeHash(className)),
      parent(parentType),
      propertyCount(0),
      fileVersion(fileVersionVariable),
      version(currentVersion)
{
}

CEntityProperty* CEntityClassType::add(CEntityProperty::EDataType type, const char* /*label*/, const char* tag,
                                       u32 offset, bool member, int valueSize)
{
    // The limit matches the entity's dirty bits, four words of 32, so each property index has its
    // own bit. Raising one means raising the other.
    if (propertyCount >= kMaxProperties) {
        GTFO("CEntityClassType::addMember - Too many entity properties!");
    }
    while (properties.n() <= propertyCount) {
        properties.add();
    }
    CEntityProperty& record = properties[propertyCount];
    record.setDefaults();
    record.type = type;
    record.size = valueSize;
    record.flags = member ? CEntityProperty::eFlagMember : 0;
    // The index is also the property's dirty bit number. Inherited records come first in the
    // table, so an inherited property keeps the index it had in the parent.
    record.index = propertyCount;
    record.tag = tag;
    record.tagHash = computeStringHashIgnoreCase(tag, 0);
    record.offset = offset;
    ++propertyCount;
    return &record;
}

CEntityProperty* CEntityClassType::getPropertyByIndex(int index) const
{
    if (index < 0 || index >= propertyCount) {
        GTFO("%s Property Index %d Out of Bounds", name, index);
    }
    return const_cast<CEntityProperty*>(&properties[index]);
}

// Searches from the front, so where a class repeats an inherited tag, the parent's record is the
// one found.
CEntityProperty* CEntityClassType::findPropertyByTag(const char* tag) const
{
    for (int i = 0; i < propertyCount; ++i) {
        if (__kvo_stricmp(properties[i].tag, tag) == 0) {
            return const_cast<CEntityProperty*>(&properties[i]);
        }
    }
    return nullptr;
}

void CEntityClassType::registerAndInherit(CEntityClassTypeRegistry* registry)
{
    registry->registerEntityClassType(this);
    if (parent == nullptr) {
        return;
    }
    // This replaces the whole table by value. It must run before the class adds its own
    // properties, and records added to the parent later do not reach this class.
    properties = parent->properties;
    propertyCount = parent->propertyCount;
    flags |= parent->flags & kFlagDeprecated;
}

// Compares hashes only, so names that differ just in case or punctuation count as the same class.
bool CEntityClassType::isOrDerivesFrom(u32 hash) const
{
    for (const CEntityClassType* type = this; type != nullptr; type = type->parent) {
        if (type->nameHash == hash) {
            return true;
        }
    }
    return false;
}

// ---------------------------------------------------------------------------------------------
// Entities

int CEntity::fileVersion = 1;
bool CEntity::editorMode = false;
CEntityClassType CEntity::registryEntry("CEntity", nullptr, &CEntity::fileVersion, 1, nullptr, sizeof(CEntity));

CEntity::CEntity() : replicationRole(0), handleSlot(0), uniqueId(0), dirtyPropertyBits{0, 0, 0, 0}
{
    CEntityHandleBase::registerEntity(this);
}

// This runs after the derived destructors. Once the slot is released, handles still held elsewhere
// resolve to null instead of to freed memory.
CEntity::~CEntity()
{
    CEntityHandleBase::releaseEntity(this);
}

int CEntity::getMemorySizeInBytes() const
{
    return getClassType()->size;
}

void CEntity::sync(float seconds)
{
    if (replicationRole == 1) {
        return;
    }
    const CEntityClassType* const type = getClassType();
    for (int i = 0; i < type->propertyCount; ++i) {
        CEntityProperty* const property = const_cast<CEntityProperty*>(&type->properties[i]);
        if ((property->flags & CEntityProperty::eFlagNetworked) == 0) {
            continue;
        }
        // A reckoning hook replaces the dirty bit rather than adding to it: where one is set,
        // marking the property dirty does not by itself cause a send.
        const bool send = property->reckoningFunction != nullptr
                              ? property->reckoningFunction(this, property, seconds)
                              : isPropertyDirty(i);
        if (!send) {
            continue;
        }
        CPacket_CEntityProperty packet;
        // A failed pack ends the whole pass. This property and those after it keep their dirty
        // bits for a later call.
        if (!packet.pack(*this, *property)) {
            return;
        }
        CEntityNetHistoryBase* const history =
            static_cast<CEntityNetHistoryBase*>(property->getAs_networkHistory(this));
        // The history and the send hook get the value before swapEndian is applied to the packet;
        // moving that call up would change what they see.
        if (history != nullptr) {
            history->pushBytes(packet.value, property->getNetValueSize());
        }
        if (property->sendFunction != nullptr) {
            property->sendFunction(this, property, packet.value);
        }
        packet.swapEndian();
        packet.sendToAllRemote();
        clearPropertyDirty(i);
    }
}

void CEntity::initNetworkHistory()
{
    const CEntityClassType* const type = getClassType();
    for (int i = 0; i < type->propertyCount; ++i) {
        const CEntityProperty& property = type->properties[i];
        if ((property.flags & CEntityProperty::eFlagNetworked) == 0) {
            continue;
        }
        CEntityNetHistoryBase* const history =
            static_cast<CEntityNetHistoryBase*>(property.getAs_networkHistory(this));
        const int bytes = property.getNetValueSize();
        // A negative size marks a type with no replicated form. It must not reach pushBytes, where
        // the cast to size_t would make it an enormous copy length.
        if (history == nullptr || bytes < 0) {
            continue;
        }
        // Four pushes fill all the entries and bring currentIndex back to where it started.
        for (int n = 0; n < CEntityNetHistoryBase::kHistorySize; ++n) {
            history->pushBytes(property.getAs_void(this), bytes);
        }
    }
}

const char* CEntity::getClassName() const
{
    return getClassType()->name;
}

bool CEntity::isOfTypeHash(u32 hash) const
{
    return getClassType()->isOrDerivesFrom(hash);
}

bool CEntity::isOfTypeHash(const CEntity* entity, u32 hash)
{
    // The liveness test has to come first, because the type test makes a virtual call through the
    // entity.
    return CEntityHandleBase::isLiveEntity(entity) && entity->isOfTypeHash(hash);
}

bool CEntity::isOfType(const char* expression) const
{
    if (expression == nullptr) {
        return false;
    }
    const char* cursor = expression;
    // Comparing with 1 matters, since a syntax error returns -1, which a plain truth test would
    // accept.
    return CEntityClassTypeRegistry::isOfTypeExp(getClassType(), cursor) == 1;
}

bool CEntity::isOfType(const CEntity* entity, const char* expression)
{
    // Only null is screened here, unlike in the static isOfTypeHash, so the pointer must refer to
    // a real entity.
    return entity != nullptr && entity->isOfType(expression);
}

CEntity* CEntity::cast(CEntity* entity, u32 hash)
{
    return isOfTypeHash(entity, hash) ? entity : nullptr;
}

const CEntity* CEntity::cast(const CEntity* entity, u32 hash)
{
    return isOfTypeHash(entity, hash) ? entity : nullptr;
}

// Bits count down from the top of each word. Index 37 gives word 37 >> 5 = 1 and bit 31 - 5 = 26.
// The mask with 3 keeps the word inside the array.
void CEntity::setPropertyDirty(int index)
{
    dirtyPropertyBits[(index >> 5) & 3] |= 1u << (31 - (index & 31));
}

bool CEntity::isPropertyDirty(int index) const
{
    return (dirtyPropertyBits[(index >> 5) & 3] & (1u << (31 - (index & 31)))) != 0;
}

void CEntity::clearPropertyDirty(int index)
{
    dirtyPropertyBits[(index >> 5) & 3] &= ~(1u << (31 - (index & 31)));
}

void CEntity::initClass(CEntityClassTypeRegistry* registry)
{
    CPacket_CEntityProperty::initClass();
    registryEntry.registerAndInherit(registry);
    TalvoVirtualMachine::exportClass("CEntity", nullptr, -1);
}

CEntityClassType CGlobalEntity::registryEntry("CGlobalEntity", nullptr, nullptr, 0, &CEntity::registryEntry,
                                              sizeof(CGlobalEntity));

// Adds no registry entry and copies no parent properties. Type tests on theGlobals still work, as
// they follow the record's own parent pointer.
void CGlobalEntity::initClass(CEntityClassTypeRegistry* /*registry*/)
{
}

CGlobalEntity theGlobals;
CGlobalEntity* gGlobalEntity = &theGlobals;

// ---------------------------------------------------------------------------------------------
// Registry

CEntityClassTypeRegistry::CEntityClassTypeRegistry(int initialCapacity) : count(0), entries(nullptr), capacity(0)
{
    if (initialCapacity > 0) {
        entries = new (std::nothrow) CEntityClassType*[initialCapacity];
        // A failed allocation leaves the capacity at 0, which is how InitSDM notices it; a
        // constructor has no result to return.
        capacity = entries != nullptr ? initialCapacity : 0;
    }
}

CEntityClassTypeRegistry::~CEntityClassTypeRegistry()
{
    delete[] entries;
}

bool CEntityClassTypeRegistry::InitSDM()
{
    // A repeated call keeps the existing registry and its entries.
    if (gActorClassRegistry == nullptr) {
        gActorClassRegistry = new (std::nothrow) CEntityClassTypeRegistry(kGlobalCapacity);
    }
    return gActorClassRegistry != nullptr && gActorClassRegistry->capacity == kGlobalCapacity;
}

void CEntityClassTypeRegistry::ClearSDM()
{
    // Frees the registry and its array of pointers, not the class records they point to.
    delete gActorClassRegistry;
    gActorClassRegistry = nullptr;
}

void CEntityClassTypeRegistry::registerEntityClassType(CEntityClassType* type)
{
    if (count < capacity) {
        entries[count++] = type;
    }
}

CEntityClassType* CEntityClassTypeRegistry::findByClassName(const char* name) const
{
    // The length counts every character, including punctuation that the hash skips; exactly 32 is
    // still accepted.
    if (name == nullptr || strlen(name) > kMaxClassNameLength) {
        return nullptr;
    }
    return findByHash(computeHash(name));
}

CEntityClassType* CEntityClassTypeRegistry::findByHash(u32 hash) const
{
    for (int i = 0; i < count; ++i) {
        if (entries[i]->nameHash == hash) {
            return entries[i];
        }
    }
    return nullptr;
}

// The error text is written only on failure, so callers should go by the returned pointer.
CEntity* CEntityClassTypeRegistry::createByClassName(const char* name, String& error) const
{
    const CEntityClassType* const type = findByClassName(name);
    if (type == nullptr) {
        error.printf("Can't create entity of unknown class type: %s", name != nullptr ? name : "");
        return nullptr;
    }
    if (type->createFunction == nullptr) {
        error.printf("Can't create instance of abstract type %s", type->name);
        return nullptr;
    }
    CEntity* const entity = type->createFunction();
    if (entity == nullptr) {
        error.printf("Not enough memory to create an instance of %s", type->name);
    }
    return entity;
}

void CEntityClassTypeRegistry::goOriginalFileVersions()
{
    for (int i = 0; i < count; ++i) {
        // Classes without a version variable, such as CGlobalEntity, are skipped.
        if (entries[i]->fileVersion != nullptr) {
            *entries[i]->fileVersion = 1;
        }
    }
}

// "My_Class" and "myclass" hash alike, as the underscore is skipped and case is lowered. The name
// must not be null; one with no letters or digits hashes to 0.
u32 CEntityClassTypeRegistry::computeHash(const char* name)
{
    u32 hash = 0;
    for (const char* p = name; *p != '\0'; ++p) {
        if (isLetterOrDigit(*p)) {
            hash = hashStep(hash, *p);
        }
    }
    return hash;
}

int CEntityClassTypeRegistry::isOfTypeExp(const CEntityClassType* type, const char*& cursor)
{
    return evaluateExpression(type, cursor, 0);
}

int CEntityClassTypeRegistry::isOfTypeUnary(const CEntityClassType* type, const char*& cursor)
{
    // Stops after one operand: given "A|B", it leaves the cursor on the '|'.
    return evaluateUnary(type, cursor, 0);
}

bool CEntityClassTypeRegistry::isValidClassTypeExp(const char* expression)
{
    if (expression == nullptr || expression[0] == '\0') {
        return false;
    }
    // Checking the syntax means evaluating against a stand-alone record that is never registered.
    // Both 0 and 1 count as valid; nesting past the depth limit does not.
    static CEntityClassType dummy("dummy", nullptr, nullptr, 0, &CEntity::registryEntry, 0);
    const char* cursor = expression;
    return isOfTypeExp(&dummy, cursor) != -1;
}
