#include "entity/entity.h"

#include "entity/entity_handle.h"
#include "foundation/strings/string_utils.h"

#include <cstring>
#include <new>

CEntityClassTypeRegistry* gActorClassRegistry = nullptr;

CEntityClassType::CEntityClassType(const char* className, CreateFunction create,
                                   int* fileVersionVariable, int currentVersion,
                                   CEntityClassType* parentType, int instanceSize)
    : name(className),
      size(instanceSize),
      flags(0),
      createFunction(create),
      nameHash(CEntityClassTypeRegistry::computeHash(className)),
      parent(parentType),
      fileVersion(fileVersionVariable),
      version(currentVersion)
{
}

bool CEntityClassType::isOrDerivesFrom(u32 hash) const
{
    for (const CEntityClassType* type = this; type != nullptr; type = type->parent) {
        if (type->nameHash == hash) {
            return true;
        }
    }
    return false;
}

int CEntity::fileVersion = 1;
CEntityClassType CEntity::registryEntry("CEntity", nullptr, &CEntity::fileVersion, 1, nullptr,
                                        sizeof(CEntity));

CEntity::CEntity() : replicationRole(0), handleSlot(0), uniqueId(0), dirtyPropertyBits{0, 0, 0, 0}
{
    CEntityHandleBase::registerEntity(this);
}

CEntity::~CEntity()
{
    CEntityHandleBase::releaseEntity(this);
}

int CEntity::getMemorySizeInBytes() const
{
    return getClassType()->size;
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
    return entity != nullptr && entity->isOfTypeHash(hash);
}

bool CEntity::isOfType(const char* typeNames) const
{
    if (typeNames == nullptr) {
        return false;
    }
    const char* name = typeNames;
    for (;;) {
        const char* end = strchr(name, '|');
        const size_t length = end != nullptr ? static_cast<size_t>(end - name) : strlen(name);
        char single[128];
        const size_t kept = length < sizeof single - 1 ? length : sizeof single - 1;
        memcpy(single, name, kept);
        single[kept] = '\0';
        if (kept > 0 && isOfTypeHash(CEntityClassTypeRegistry::computeHash(single))) {
            return true;
        }
        if (end == nullptr) {
            return false;
        }
        name = end + 1;
    }
}

CEntity* CEntity::cast(CEntity* entity, u32 hash)
{
    return isOfTypeHash(entity, hash) ? entity : nullptr;
}

const CEntity* CEntity::cast(const CEntity* entity, u32 hash)
{
    return isOfTypeHash(entity, hash) ? entity : nullptr;
}

CEntityClassTypeRegistry::CEntityClassTypeRegistry(int initialCapacity)
    : count(0), entries(nullptr), capacity(0)
{
    if (initialCapacity > 0) {
        entries = new (std::nothrow) CEntityClassType*[initialCapacity];
        capacity = entries != nullptr ? initialCapacity : 0;
    }
}

CEntityClassTypeRegistry::~CEntityClassTypeRegistry()
{
    delete[] entries;
}

bool CEntityClassTypeRegistry::InitSDM()
{
    if (gActorClassRegistry == nullptr) {
        gActorClassRegistry = new (std::nothrow) CEntityClassTypeRegistry(kGlobalCapacity);
    }
    return gActorClassRegistry != nullptr && gActorClassRegistry->capacity == kGlobalCapacity;
}

void CEntityClassTypeRegistry::ClearSDM()
{
    delete gActorClassRegistry;
    gActorClassRegistry = nullptr;
}

void CEntityClassTypeRegistry::registerEntityClassType(CEntityClassType* type)
{
    if (count >= capacity) {
        return;
    }
    entries[count++] = type;
}

CEntityClassType* CEntityClassTypeRegistry::findByClassName(const char* name) const
{
    for (int i = 0; i < count; ++i) {
        if (__kvo_stricmp(entries[i]->name, name) == 0) {
            return entries[i];
        }
    }
    return nullptr;
}

u32 CEntityClassTypeRegistry::computeHash(const char* name)
{
    const u8 kLetter = 0x08;
    const u8 kDigit = 0x10;
    u32 hash = 0;
    for (const u8* p = reinterpret_cast<const u8*>(name); *p != 0; ++p) {
        if ((gCharTypeTable[*p] & (kLetter | kDigit)) == 0) {
            continue;
        }
        const u32 lowered = static_cast<u8>(gCharToLowerTable[*p]);
        hash = lowered * 0x20001u + ((hash << 7) | (hash >> 25));
    }
    return hash;
}
