// The root of every reflected object and the class record that describes its class at run time.
// Type tests and down-casts go through the class records: the program has no compiler type
// information.
#pragma once

#include "sdk/types.h"

class CEntity;

class CEntityClassType {
public:
    typedef CEntity* (*CreateFunction)();

    // Built by static initialisation; the name hash is computed here.
    CEntityClassType(const char* className, CreateFunction create, int* fileVersionVariable,
                     int currentVersion, CEntityClassType* parentType, int instanceSize);

    // True when this class or one of its ancestors has the name hash.
    bool isOrDerivesFrom(u32 hash) const;

    const char* name;
    s32 size;
    u32 flags;
    CreateFunction createFunction;
    u32 nameHash;
    CEntityClassType* parent;
    int* fileVersion;
    s32 version;
};

class CEntity {
public:
    CEntity();
    virtual ~CEntity();

    virtual CEntityClassType* getClassType() const = 0;
    virtual int getMemorySizeInBytes() const;

    const char* getClassName() const;
    // True when the entity's class or one of its ancestors has the name hash.
    bool isOfTypeHash(u32 hash) const;
    // The same, false for a null entity (the script cast relies on it).
    static bool isOfTypeHash(const CEntity* entity, u32 hash);
    // True when the class is, or derives from, one of the class names joined by "|"; false for null.
    bool isOfType(const char* typeNames) const;
    // The entity when its class chain holds the hash, else null; null stays null.
    static CEntity* cast(CEntity* entity, u32 hash);
    static const CEntity* cast(const CEntity* entity, u32 hash);

    static CEntityClassType registryEntry;
    static int fileVersion;

    s32 replicationRole;
    u16 handleSlot;
    u16 uniqueId;
    u32 dirtyPropertyBits[4];
};

// The class records of the program, in registration order.
class CEntityClassTypeRegistry {
public:
    static constexpr int kGlobalCapacity = 160;

    explicit CEntityClassTypeRegistry(int capacity);
    ~CEntityClassTypeRegistry();

    // The global registry, made once at start-up before any class registers, destroyed at shut-down.
    static bool InitSDM();
    static void ClearSDM();

    // A full registry ignores further records.
    void registerEntityClassType(CEntityClassType* type);
    int getCount() const { return count; }
    CEntityClassType* getEntry(int index) const { return entries[index]; }
    // Case-blind; null when no class has the name.
    CEntityClassType* findByClassName(const char* name) const;

    // Class-name hash: letters and digits only, ignoring case.
    static u32 computeHash(const char* name);

private:
    CEntityClassTypeRegistry(const CEntityClassTypeRegistry&) = delete;
    CEntityClassTypeRegistry& operator=(const CEntityClassTypeRegistry&) = delete;

    s32 count;
    CEntityClassType** entries;
    s32 capacity;
};

extern CEntityClassTypeRegistry* gActorClassRegistry;
