// Data bags: a small typed record of named values in one fixed block, with no heap use. Native code,
// scripts and screens hand loosely typed data to each other in them: event fields that scripts see,
// bags that scripts raise events with, screen messages.
//
// Keys are hashes of a type prefix and the value's name, so one name can hold one value of each type.
// Every misuse is a fatal stop: the code and the scripts that fill and read a bag must agree on it.
#pragma once

#include "foundation/math/vector.h"
#include "foundation/strings/hashed_string.h"
#include "sdk/types.h"

class CActor;
class CActorGroup;
class CDARirovedev;
class CQMItem;

// Values packed without gaps in the first bytes of one block, found through a table of hashed keys.
// One entry record is kept in reserve: at most MaxEntries - 1 values, and at most DataSize - 1 bytes.
template <int DataSize, int MaxEntries>
class cGenericPackedData {
public:
    struct sHashOffsetEntry {
        u32 size;
        cHashedString<1978> key;
        u16 offset;
    };

    // The most bytes the values take together.
    static constexpr int kMostBytes = DataSize - 1;

    cGenericPackedData() : m_count(0), m_usedBytes(0) {}

    // Linear search from the first value.
    const sHashOffsetEntry* GetVariableInfo(const cHashedString<1978>& key) const;
    sHashOffsetEntry* GetVariableInfo(const cHashedString<1978>& key);
    // Appends a value; false when there is no room for its bytes or for another entry.
    bool AddVariable(const cHashedString<1978>& key, const void* bytes, u32 size);
    // Rewrites a value; a new size moves its bytes to the end of the storage while the entry keeps
    // its position. False (and nothing changed) when the new size does not fit.
    bool UpdateVariable(sHashOffsetEntry* entry, const void* bytes, u32 size);
    // Removes the value; later values move down one position.
    void RemoveVariable(sHashOffsetEntry* entry);
    // Takes the entry's bytes out of the storage and closes the gap.
    void CompactVariableStorage(sHashOffsetEntry* entry);

protected:
    void clearData()
    {
        m_count = 0;
        m_usedBytes = 0;
    }

    u8 m_data[DataSize];
    sHashOffsetEntry m_entries[MaxEntries];
    u16 m_count;
    u16 m_usedBytes;
};

class CDataBag : public cGenericPackedData<256, 32> {
public:
    // The key prefixes of the value types.
    static const char* const kPrefixVector;
    static const char* const kPrefixBool;
    static const char* const kPrefixInt;
    static const char* const kPrefixFloat;
    static const char* const kPrefixDARirovedev;
    static const char* const kPrefixActor;
    static const char* const kPrefixString;
    static const char* const kPrefixActorGroup;
    static const char* const kPrefixQMItem;

    CDataBag();

    // Exports the script class "CDataBag": its size, then its functions through initClass_IMPL.
    static void initClass();
    static void initClass_IMPL();

    // Whether a script's reference names a bag: one of native code lent to scripts now, or one in the
    // script machine's memory, whose fields the script may have written word by word. Either way its
    // fields must keep every operation inside the bag.
    static bool isLiveObject(const CDataBag* bag);
    // A bag of native code is the scripts' to use between these two (an event's bag while a script
    // listener runs): a reference a script keeps past it names no bag. takeBackAll ends every loan, for
    // a run stopped in the middle of one.
    static void lendToScripts(const CDataBag* bag);
    static void takeBackFromScripts(const CDataBag* bag);
    static void takeBackAllFromScripts();

    CVector getVector(const char* name) const;
    void setVector(const char* name, const CVector& value);
    bool getBool(const char* name) const;
    void setBool(const char* name, bool value);
    bool containsBool(const char* name) const;
    int getInt(const char* name) const;
    void setInt(const char* name, int value);
    bool containsInt(const char* name) const;
    float getFloat(const char* name) const;
    void setFloat(const char* name, float value);
    bool containsFloat(const char* name) const;
    CDARirovedev* getDARirovedev(const char* name) const;
    void setDARirovedev(const char* name, const CDARirovedev* value);
    CActor* getActor(const char* name) const;
    void setActor(const char* name, const CActor* value);
    // Points into the bag's own storage; valid until the bag changes.
    const char* getString(const char* name) const;
    void setString(const char* name, const char* value);
    bool containsString(const char* name) const;

    // Every typed read and write goes through these two; the prefix keeps the types apart.
    template <typename T>
    void DoGet(const char* prefix, const char* name, T& value) const
    {
        readValue(prefix, name, &value, sizeof(T));
    }
    template <typename T>
    void DoSet(const char* prefix, const char* name, const T& value)
    {
        writeValue(prefix, name, &value, sizeof(T));
    }

    // Untyped access by prefix, for the typed operations and the script class.
    void readValue(const char* prefix, const char* name, void* out, u32 size) const;
    void writeValue(const char* prefix, const char* name, const void* bytes, u32 size);
    bool containsValue(const char* prefix, const char* name) const;
    // Nothing happens when the name is absent; a frozen bag still allows it.
    void removeValue(const char* prefix, const char* name);
    // The value at a position in order of addition, whatever its type: its bytes are taken as they are.
    void readValueAt(int index, void* out, u32 size) const;
    // The text at a position, cut at the end of that value when it holds no terminating zero.
    // Returns the length copied; out holds at least 256 bytes.
    int readStringAt(int index, char* out) const;

    // Empties the bag and lifts the freeze.
    void clear();
    int getSize() const { return m_count; }
    bool isEmpty() const { return m_count == 0; }
    int getUsedBytes() const { return m_usedBytes; }
    bool isFrozen() const { return m_frozen; }
    void freeze() { m_frozen = true; }

private:
    static cHashedString<1978> makeKey(const char* prefix, const char* name);
    // Counts, offsets and sizes that keep the values inside the storage block.
    bool isWhole() const;
    const sHashOffsetEntry& entryAt(int index) const;

    bool m_frozen;
};

// Script pointers are 32-bit: the pointer types travel as their 32-bit addresses.
const u32 kDataBagPointerBytes = 4;
