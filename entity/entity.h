// The reflected object model: every object that a level file, a script or the save and replication
// layers must name, create, inspect or serialise is a CEntity, whose class is described at run time by
// a static class record (CEntityClassType) holding its name, parent, size, create function and property
// table. Type tests and down-casts go through the class records: the program has no compiler type
// information.
#pragma once

#include "foundation/containers/array.h"
#include "sdk/types.h"

#include <cstddef>

class CEntity;
class CEntityClassTypeRegistry;
class CInStream;
class COutStream;
class CReader;
class CWriter;
class String;

// Byte offset of a member for a property record. Entity classes are not standard-layout, but they
// use single, non-virtual inheritance, where the offset is well defined.
#define ENTITY_MEMBER_OFFSET(Class, member)                                                              \
    (__extension__({                                                                                     \
        _Pragma("GCC diagnostic push") _Pragma("GCC diagnostic ignored \"-Winvalid-offsetof\"") const u32 \
            memberOffset_ = static_cast<u32>(offsetof(Class, member));                                    \
        _Pragma("GCC diagnostic pop") memberOffset_;                                                       \
    }))

// One reflected value of a class: its type, where it lives and how it is replicated.
class CEntityProperty {
public:
    enum EDataType {
        eType_int = 0,
        eType_unsigned = 1,
        eType_float = 2,
        eType_bool = 3,
        eType_cstring = 4,
        eType_HActor = 5,
        eType_String = 6,
        eType_CVector = 7,
        eType_CEulerAngles = 8,
        eType_CEventCommand = 9,
        eType_CEventCondition = 10,
        eType_CModelInstance = 11,
        eType_CDFMInstance = 12,
        eType_textureStruct = 13,
        eType_CKeyFramedARGB = 14,
        // Replicated only, never text.
        eType_rawBytes = 16,
        eType_RPC = 17,
        eType_CTextDepotTag = 19,
    };

    enum EFlags {
        // The offset is relative to the entity; clear, it is the absolute address of a static.
        eFlagMember = 1,
        eFlagNoText = 2,
        eFlagNetworked = 4,
    };

    typedef void* (*NetInterpFunction)(CEntity* entity, CEntityProperty* property, float dt);
    typedef void* (*NetSendFunction)(CEntity* entity, CEntityProperty* property, const void* value);
    // Answers true when it consumed the arriving value.
    typedef bool (*NetReceiveFunction)(CEntity* entity, CEntityProperty* property, const void* value);
    typedef bool (*NetReckoningFunction)(CEntity* entity, CEntityProperty* property, float dt);

    CEntityProperty() : index(0), tag(nullptr) { setDefaults(); }

    // Type and size -1, every other field but index and tag zero.
    void setDefaults();

    // The value's address in the entity (or the static's address).
    void* getAs_void(const CEntity* entity) const;
    // The replication history object, or null for a remote-call record.
    void* getAs_networkHistory(const CEntity* entity) const;

    void setFlag(u32 flag, bool on);
    // The history object's offset (member) or address; marks the property replicated.
    void addNetworkData(u32 historyOffset);
    void setNetSendFunction(NetSendFunction function) { sendFunction = function; }
    void setNetInterpFunction(NetInterpFunction function) { interpFunction = function; }
    void setNetReckoningFunction(NetReckoningFunction function) { reckoningFunction = function; }
    void setNetReceiveFunction(NetReceiveFunction function) { receiveFunction = function; }
    // The value type's name as the text converters know it ("int", "CVector", "HActor", ...); null for a
    // type with no text form.
    static const char* textTypeName(int type);
    // Bytes of the value as it is replicated: 4 for int, unsigned, float and HActor, 1 for bool, 12 for
    // vectors and angles, the record size for cstring, raw bytes and remote calls; -1 for any other type.
    int getNetValueSize() const;

    s32 type;
    // Byte size of the value; a cstring's character capacity; -1 where the type has none.
    s32 size;
    u32 flags;
    s32 index;
    const char* tag;
    u32 tagHash;
    u32 offset;
    u32 networkData;
    NetInterpFunction interpFunction;
    NetSendFunction sendFunction;
    NetReceiveFunction receiveFunction;
    NetReckoningFunction reckoningFunction;
    u32 reserved;
};

// The recent values of a replicated property, newest at the index, which wraps from 3 to 0.
class CEntityNetHistoryBase {
public:
    static constexpr int kHistorySize = 4;

    CEntityNetHistoryBase() : currentIndex(0) {}
    virtual ~CEntityNetHistoryBase() {}
    virtual void* getHistory(int index) = 0;
    virtual void* getCurrentHistory() = 0;
    virtual int getEntrySize() const = 0;

    // Stores the value as the next entry (at most one entry's bytes).
    void pushBytes(const void* value, int bytes);

    s32 currentIndex;
};

// The class record: one static instance per class (its registryEntry).
class CEntityClassType {
public:
    typedef CEntity* (*CreateFunction)();

    static constexpr int kMaxProperties = 128;
    static constexpr u32 kFlagDeprecated = 1;

    // Built by static initialisation; the name hash is computed here, so the character tables it uses
    // are constant-initialised.
    CEntityClassType(const char* className, CreateFunction create, int* fileVersionVariable,
                     int currentVersion, CEntityClassType* parentType, int instanceSize);

    // Appends one property record (fatal past 128) and returns it for flags and hooks. The label is
    // what tools show; it is not stored.
    CEntityProperty* add(CEntityProperty::EDataType type, const char* label, const char* tag, u32 offset,
                         bool member, int size);
    // Fatal for an index outside the table.
    CEntityProperty* getPropertyByIndex(int index) const;
    // The first record whose tag matches without regard to case, or null.
    CEntityProperty* findPropertyByTag(const char* tag) const;

    // The first steps of every class's initClass: register this record, copy the parent's finished
    // property table and inherit its deprecated flag.
    void registerAndInherit(CEntityClassTypeRegistry* registry);

    // True when this class or one of its ancestors has the name hash.
    bool isOrDerivesFrom(u32 hash) const;

    const char* name;
    s32 size;
    u32 flags;
    CreateFunction createFunction;
    u32 nameHash;
    CEntityClassType* parent;
    s32 propertyCount;
    Array<CEntityProperty> properties;
    int* fileVersion;
    s32 version;
};

class CEntity {
public:
    CEntity();

    virtual CEntityClassType* getClassType() const = 0;
    virtual int getMemorySizeInBytes() const;
    // Replication: sends each replicated property whose reckoning hook or dirty bit asks for it, to
    // every remote peer; a replica (role 1) sends nothing.
    virtual void sync(float seconds);
    // Fills every entry of each history with the current value.
    virtual void initNetworkHistory();
    // The items of the current block, until the block ends.
    virtual bool readText(CReader& reader, String& error);
    // Every text property, in table order.
    virtual bool writeText(CWriter& writer, String& error);
    // One value; a tag the class does not declare is skipped without error.
    virtual bool readPropertyText(const char* tag, CInStream& in, String& error);
    virtual bool writePropertyText(const char* tag, COutStream& out, String& error);
    // A nested block inside the entity's block; skipped whole unless a class takes it.
    virtual bool readBlockText(const char* blockName, CReader& reader, String& error);
    // True when reading the tag sets something: the class's table declares it or its own reader takes
    // it. Asks the reader with an empty value, so it is for entities made only to ask (a tool checking
    // a level's text).
    bool takesTextTag(const char* tag);
    virtual ~CEntity();

    const char* getClassName() const;
    // True when the entity's class or one of its ancestors has the name hash.
    bool isOfTypeHash(u32 hash) const;
    // The same, false for a null entity or anything else that is no live entity (the script cast relies
    // on it: its reference is a number the script can make up).
    static bool isOfTypeHash(const CEntity* entity, u32 hash);
    // True when the class-type expression holds for the entity's class; false on a syntax error.
    bool isOfType(const char* expression) const;
    static bool isOfType(const CEntity* entity, const char* expression);
    // The entity when its class chain holds the hash, else null; null stays null.
    static CEntity* cast(CEntity* entity, u32 hash);
    static const CEntity* cast(const CEntity* entity, u32 hash);

    // Marks the property for the next synchronisation: bit (31 - i mod 32) of word i / 32.
    void setPropertyDirty(int index);
    bool isPropertyDirty(int index) const;
    void clearPropertyDirty(int index);

    static void initClass(CEntityClassTypeRegistry* registry);

    static CEntityClassType registryEntry;
    static int fileVersion;
    // Set while the level editor drives the engine; the game's screens and menu cursors stay hidden.
    static bool editorMode;

    // 1 marks a replica that only receives values.
    s32 replicationRole;
    u16 handleSlot;
    u16 uniqueId;
    u32 dirtyPropertyBits[4];
};

// Replicated state that belongs to no actor.
class CGlobalEntity : public CEntity {
public:
    CEntityClassType* getClassType() const override { return &registryEntry; }

    static void initClass(CEntityClassTypeRegistry* registry);

    static CEntityClassType registryEntry;
};

extern CGlobalEntity theGlobals;
extern CGlobalEntity* gGlobalEntity;

// The class records of the program, in registration order.
class CEntityClassTypeRegistry {
public:
    static constexpr int kGlobalCapacity = 160;
    // Longer names are never class names.
    static constexpr int kMaxClassNameLength = 32;
    // Class-type expressions nest at most this deep through "(" and "!".
    static constexpr int kMaxExpressionDepth = 64;

    explicit CEntityClassTypeRegistry(int capacity);
    ~CEntityClassTypeRegistry();

    // The global registry, made once at start-up before any class registers, destroyed at shut-down.
    static bool InitSDM();
    static void ClearSDM();

    // A full registry drops the record: lookups then miss it.
    void registerEntityClassType(CEntityClassType* type);
    int getCount() const { return count; }
    int getCapacity() const { return capacity; }
    CEntityClassType* getEntry(int index) const { return entries[index]; }
    // By the name hash, so case and punctuation do not matter; null when unknown.
    CEntityClassType* findByClassName(const char* name) const;
    CEntityClassType* findByHash(u32 hash) const;
    // A new, unnamed, unlisted entity, or null with the reason in error.
    CEntity* createByClassName(const char* name, String& error) const;
    // Every class reads as version 1 until the level's version list says otherwise.
    void goOriginalFileVersions();

    // Class-name hash: letters and digits only, ignoring case.
    static u32 computeHash(const char* name);

    // Class-type expressions against a class and its ancestors, left to right without precedence:
    // 1 true, 0 false, -1 syntax error. The cursor advances over what was read.
    static int isOfTypeExp(const CEntityClassType* type, const char*& cursor);
    static int isOfTypeUnary(const CEntityClassType* type, const char*& cursor);
    static bool isValidClassTypeExp(const char* expression);

private:
    CEntityClassTypeRegistry(const CEntityClassTypeRegistry&) = delete;
    CEntityClassTypeRegistry& operator=(const CEntityClassTypeRegistry&) = delete;

    s32 count;
    CEntityClassType** entries;
    s32 capacity;
};

extern CEntityClassTypeRegistry* gActorClassRegistry;

// While any lock lives, changes are being applied rather than made (a warp arriving from a peer).
class CReplicationLock {
public:
    CReplicationLock() { ++lockCount; }
    ~CReplicationLock() { --lockCount; }

    static int lockCount;

private:
    CReplicationLock(const CReplicationLock&) = delete;
    CReplicationLock& operator=(const CReplicationLock&) = delete;
};
