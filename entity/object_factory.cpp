/*
 * Carries the making of a physics object from the machine that leads the session to the others. On
 * the sending side addPhysicsObject() turns pointers into list indices and handle numbers, sync()
 * packs them into a packet, and the factory is empty again before the call returns. On the
 * receiving side the packet's receive() unpacks and checks the numbers, creates an actor of the
 * class they name and hands it to setupPhysicsObject(). Both sides index physicsFileCacheList, so
 * an index means the same file only where the files were cached in the same order.
 */
#include "entity/object_factory.h"

#include "entity/actor_base.h"
#include "entity/entity.h"
#include "entity/entity_handle.h"
#include "entity/physics_file.h"
#include "entity/physics_object.h"
#include "entity/physics_object_packets.h"
#include "foundation/core/fatal.h"
#include "foundation/streams/big_endian.h"
#include "game/game_base.h"
#include "platform/network/network.h"

#include <cstring>

CPacketTypeInfo CPacket_ObjectFactorySync::sTypeInfo("CPacket_ObjectFactorySync", 1,
                                                      CPacket_ObjectFactorySync::kPayloadBytes, 2);

namespace {

CObjectFactory ourObjectFactory;

// Payload offsets.
constexpr int kCountOffset = 0;
// The handle is a slot at 2 and a unique id at 4. Bytes 6 and 7 belong to no field and keep the 0
// that pack() fills the payload with.
constexpr int kHandleOffset = 2;
constexpr int kClassHashOffset = 8;
constexpr int kFileOffset = 12;
constexpr int kDefinitionOffset = 14;
constexpr int kPositionOffset = 16;
constexpr int kAnglesOffset = 28;
// Two 16-bit words, so the payload ends at 40 + 4 = 44, which is kPayloadBytes. A field added
// after them needs that constant raised as well.
constexpr int kParentOffset = 40;

// Compares addresses, not names. A file that is not in the list gives -1, which addPhysicsObject()
// treats as fatal.
int fileIndexOf(const CPhysicsFile* file)
{
    for (int i = 0; i < physicsFileCacheCount; ++i) {
        if (physicsFileCacheList[i] == file) {
            return i;
        }
    }
    return -1;
}

// The range tests come before the element they guard: the slot is read only once fileIndex is
// within the count, and its definitions only once the slot is known to hold a file.
bool validIndices(int fileIndex, int definitionIndex)
{
    return fileIndex >= 0 && fileIndex < physicsFileCacheCount && physicsFileCacheList[fileIndex] != nullptr &&
           definitionIndex >= 0 && definitionIndex < physicsFileCacheList[fileIndex]->definitions.n();
}

} // namespace

CObjectFactory* gObjectFactory = &ourObjectFactory;

// Only a record built with a factory does this. The factory's own entry member has a null factory,
// so its end leaves the receiving flag alone.
SReplicateObjects::~SReplicateObjects()
{
    if (factory != nullptr) {
        factory->receiving = false;
    }
}

CObjectFactory::CObjectFactory() : networkGame(false), sending(false), receiving(false), count(0) {}

void CObjectFactory::clear()
{
    count = 0;
    sending = false;
    receiving = false;
}

void CObjectFactory::addPhysicsObject(const CPhysicsObject* object, const CPhysicsObjectBase* parent)
{
    if (!gMultiplayer || !networkGame || gNetwork == nullptr || !gNetwork->isSessionMaster()) {
        return;
    }
    // clear() takes count back to 0 at the end of the call, so objects described one after another
    // pass this test.
    if (count > 0) {
        GTFO("Too many objects");
    }
    const CPhysicsObjectDefinition* const definition = object->definition;
    const int fileIndex = definition != nullptr ? fileIndexOf(definition->file) : -1;
    if (fileIndex < 0) {
        GTFO("Invalid pointer");
    }
    entry.slot = object->handleSlot;
    entry.uniqueId = object->uniqueId;
    entry.classHash = object->getClassType()->nameHash;
    entry.fileIndex = static_cast<s16>(fileIndex);
    // The definition lies inside its file's definitions array, so its distance from the array's
    // start is its index: the third definition gives 2. setupPhysicsObject() turns the index back
    // into a pointer.
    entry.definitionIndex = static_cast<s16>(definition - definition->file->definitions.begin());
    entry.position = object->pos;
    entry.angles = object->orient;
    const CEntityHandleBase parentHandle(parent);
    entry.parentSlot = parentHandle.slot;
    entry.parentUniqueId = parentHandle.uniqueId;
    count = 1;
    sending = true;
    sync();
    clear();
}

void CObjectFactory::sync()
{
    if (count > 0) {
        CPacket_ObjectFactorySync packet;
        packet.pack(count, entry);
        packet.sendToAllRemote();
    }
    sending = false;
}

void CObjectFactory::setupPhysicsObject(CPhysicsObject* object, const short& fileIndex, const short& definitionIndex,
                                        const CVector& position, const CEulerAngles& angles,
                                        const CPhysicsObjectBase* parent)
{
    if (fileIndex < 0 || fileIndex >= physicsFileCacheCount || physicsFileCacheList[fileIndex] == nullptr) {
        GTFO("NULL pointer");
    }
    CPhysicsFile* const file = physicsFileCacheList[fileIndex];
    if (definitionIndex < 0 || definitionIndex >= file->definitions.n()) {
        GTFO("Definition not found");
    }
    object->definitionName = "";
    object->definition = &file->definitions[definitionIndex];
    if (gGameBase != nullptr) {
        gGameBase->addActorToList(object);
    }
    object->setPosEulerAngles(&position, &angles);
    // A static member hands the parent to the setup call, so it is set just before and cleared
    // just after. Left set, it would still name this parent when the next object is set up.
    CPhysicsObjectBase::transferGeomsFromParentDuringSetup = const_cast<CPhysicsObjectBase*>(parent);
    object->setupUngracefully();
    object->flags |= kActorFlagTransient;
    CPhysicsObjectBase::transferGeomsFromParentDuringSetup = nullptr;
    object->wakeUp();
    if (parent != nullptr) {
        object->updatePartStatus();
        object->computeMassDistribution();
    }
}

CPacket_ObjectFactorySync::CPacket_ObjectFactorySync() : CPacket(sTypeInfo)
{
    memset(payload, 0, sizeof payload);
}

void CPacket_ObjectFactorySync::pack(int entries, const SReplicateObjects& entry)
{
    memset(payload, 0, sizeof payload);
    writeBigEndian16(payload + kCountOffset, static_cast<u16>(entries));
    writeBigEndian16(payload + kHandleOffset, entry.slot);
    writeBigEndian16(payload + kHandleOffset + 2, entry.uniqueId);
    writeBigEndian32(payload + kClassHashOffset, entry.classHash);
    writeBigEndian16(payload + kFileOffset, static_cast<u16>(entry.fileIndex));
    writeBigEndian16(payload + kDefinitionOffset, static_cast<u16>(entry.definitionIndex));
    writeBigEndianFloat(payload + kPositionOffset, entry.position.x);
    writeBigEndianFloat(payload + kPositionOffset + 4, entry.position.y);
    writeBigEndianFloat(payload + kPositionOffset + 8, entry.position.z);
    writeBigEndianFloat(payload + kAnglesOffset, entry.angles.pitch);
    writeBigEndianFloat(payload + kAnglesOffset + 4, entry.angles.heading);
    writeBigEndianFloat(payload + kAnglesOffset + 8, entry.angles.bank);
    writeBigEndian16(payload + kParentOffset, entry.parentSlot);
    writeBigEndian16(payload + kParentOffset + 2, entry.parentUniqueId);
}

bool CPacket_ObjectFactorySync::unpack(int* entries, SReplicateObjects* entry) const
{
    *entries = static_cast<s16>(readBigEndian16(payload + kCountOffset));
    // The count was read as signed, so 0xFFFF arrives here as -1 and is refused. On refusal the
    // entry is left as the caller made it.
    if (*entries < 0 || *entries > 1) {
        return false;
    }
    entry->slot = readBigEndian16(payload + kHandleOffset);
    entry->uniqueId = readBigEndian16(payload + kHandleOffset + 2);
    entry->classHash = readBigEndian32(payload + kClassHashOffset);
    entry->fileIndex = static_cast<s16>(readBigEndian16(payload + kFileOffset));
    entry->definitionIndex = static_cast<s16>(readBigEndian16(payload + kDefinitionOffset));
    entry->position = CVector(readBigEndianFloat(payload + kPositionOffset),
                              readBigEndianFloat(payload + kPositionOffset + 4),
                              readBigEndianFloat(payload + kPositionOffset + 8));
    entry->angles = CEulerAngles(readBigEndianFloat(payload + kAnglesOffset),
                                 readBigEndianFloat(payload + kAnglesOffset + 4),
                                 readBigEndianFloat(payload + kAnglesOffset + 8));
    entry->parentSlot = readBigEndian16(payload + kParentOffset);
    entry->parentUniqueId = readBigEndian16(payload + kParentOffset + 2);
    return true;
}

void CPacket_ObjectFactorySync::receive(s32 /*senderAddress*/)
{
    CObjectFactory* const factory = gObjectFactory;
    factory->receiving = true;
    // From here each return, early or late, destroys this record and so ends the receiving state
    // set above. It has to stay in scope until setupPhysicsObject() is done for the flag to cover
    // the build.
    SReplicateObjects entry(factory);
    int entries = 0;
    if (!unpack(&entries, &entry) || entries == 0) {
        return;
    }
    // What a peer describes is checked before anything is made from it.
    const CEntityClassType* const type =
        gActorClassRegistry != nullptr ? gActorClassRegistry->findByHash(entry.classHash) : nullptr;
    // setupPhysicsObject() stops the program on a bad index, so the same ranges are tested here
    // first and a bad packet is merely dropped.
    if (type == nullptr || !validIndices(entry.fileIndex, entry.definitionIndex)) {
        return;
    }
    const CPhysicsObjectBase* parent = nullptr;
    // Slot 0 with unique id 0 stands for no parent. Any other pair must lead to a
    // CPhysicsObjectBase on this machine; when it does not, the object is not built at all.
    if (entry.parentSlot != 0 || entry.parentUniqueId != 0) {
        CEntityHandleBase handle;
        handle.slot = entry.parentSlot;
        handle.uniqueId = entry.parentUniqueId;
        CEntity* const found = handle.ptr();
        if (found == nullptr || !found->isOfType("CPhysicsObjectBase")) {
            return;
        }
        parent = static_cast<const CPhysicsObjectBase*>(found);
    }
    char error[256] = "";
    CActor* const actor = createActorOfType(type->name, error, static_cast<int>(sizeof error));
    if (actor == nullptr) {
        return;
    }
    actor->setName("OFA");
    // The hash can name a class that is not a physics object, so the type is tested before the
    // cast below, and an actor of another class is deleted again.
    if (!actor->isOfType("CPhysicsObject")) {
        deleteActor(actor);
        return;
    }
    factory->setupPhysicsObject(static_cast<CPhysicsObject*>(actor), entry.fileIndex, entry.definitionIndex,
                                entry.position, entry.angles, parent);
}

void CPacket_ObjectFactorySync::initClass()
{
    // The name hash fills the upper sixteen bits and the type number the lower ones: a hash of
    // 0x1234 with type number 2 gives 0x12340002. The id has to be in place before the type is
    // registered.
    sTypeInfo.packetId = (static_cast<u32>(sTypeInfo.nameHash) << 16) | sTypeInfo.typeNumber;
    registerPacketType(&sTypeInfo);
}
