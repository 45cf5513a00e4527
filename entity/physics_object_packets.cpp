/*
 * Builds the update and die packets on the machine that leads a network game and applies them on
 * the others. Both buildAndSend functions stop unless physicsObjectSendsState() holds, then fill a
 * local packet and pass it to sendToAllRemote; receive turns the handle at the front of the
 * payload back into an object and changes that object. The update's byte layout is shared by pack
 * and receive, so the two must change together. The packet ids are worked out in initClass, which
 * has to run before they are used.
 */
#include "entity/physics_object_packets.h"

#include "entity/entity_handle.h"
#include "entity/physics_file.h"
#include "entity/physics_object_base.h"
#include "foundation/streams/big_endian.h"
#include "platform/network/network.h"

#include <cstring>

CPacketTypeInfo CPacket_CPhysicsObjectBase_update::sTypeInfo("CPacket_CPhysicsObjectBase_update", 1,
                                                              CPacket_CPhysicsObjectBase_update::kPayloadBytes, 2);
CPacketTypeInfo CPacket_CPhysicsObjectBase_die::sTypeInfo("CPacket_CPhysicsObjectBase_die", 1,
                                                           CPacket_CPhysicsObjectBase_die::kPayloadBytes, 2);
CPacketTypeInfo CPacket_CPhysicsObjectBase_gibObject::sTypeInfo("CPacket_CPhysicsObjectBase_gibObject", 1,
                                                                 CPacket_CPhysicsObjectBase_gibObject::kPayloadBytes, 2);

namespace {

// An arrived handle names something only when it is an enabled physics object.
CPhysicsObjectBase* physicsObjectFromPayload(const u8* payload)
{
    CEntity* const entity = entityFromPayloadHandle(payload);
    // A handle can name other kinds of entity, so this test is what makes the static_cast below
    // valid.
    if (entity == nullptr || !entity->isOfType("CPhysicsObjectBase")) {
        return nullptr;
    }
    return static_cast<CPhysicsObjectBase*>(entity);
}

} // namespace

bool physicsObjectSendsState()
{
    return gMultiplayer && gNetwork != nullptr && gNetwork->isSessionMaster();
}

CEntity* entityFromPayloadHandle(const u8* payload)
{
    CEntityHandleBase handle;
    handle.slot = readBigEndian16(payload);
    handle.uniqueId = readBigEndian16(payload + 2);
    return handle.ptr();
}

void writePayloadHandle(u8* payload, const CEntity* entity)
{
    const CEntityHandleBase handle(entity);
    // Slot 5 with unique id 258 becomes the bytes 00 05 01 02.
    writeBigEndian16(payload, handle.slot);
    writeBigEndian16(payload + 2, handle.uniqueId);
}

CPacket_CPhysicsObjectBase_update::CPacket_CPhysicsObjectBase_update() : CPacket(sTypeInfo)
{
    memset(payload, 0, sizeof payload);
}

void CPacket_CPhysicsObjectBase_update::pack(const CPhysicsObjectBase* object, bool geometryChanged)
{
    // Clears what an earlier pack left, so entries past the count go out as zero.
    memset(payload, 0, sizeof payload);
    writePayloadHandle(payload, object);
    // An object with 30 components sends 24. The layout has no room for more: hit points start at
    // 56 and 24 of them end at 152, where the geometry flag sits.
    const int count = object->componentStatus.n() < kMaxComponents ? object->componentStatus.n() : kMaxComponents;
    writeBigEndian16(payload + kCountOffset, static_cast<u16>(count));
    for (int i = 0; i < count; ++i) {
        writeBigEndian16(payload + kAliveOffset + 2 * i, static_cast<u16>(object->componentStatus[i].alive));
        writeBigEndianFloat(payload + kHitPointsOffset + 4 * i, object->componentStatus[i].hitPoints);
    }
    payload[kGeometryChangedOffset] = geometryChanged ? 1 : 0;
}

void CPacket_CPhysicsObjectBase_update::buildAndSend(const CPhysicsObjectBase* object, bool geometryChanged)
{
    if (object == nullptr || !physicsObjectSendsState()) {
        return;
    }
    CPacket_CPhysicsObjectBase_update packet;
    packet.pack(object, geometryChanged);
    packet.sendToAllRemote();
}

void CPacket_CPhysicsObjectBase_update::receive(s32 /*senderAddress*/)
{
    CPhysicsObjectBase* const object = physicsObjectFromPayload(payload);
    if (object == nullptr || !object->isEnabled() || object->definition == nullptr) {
        return;
    }
    // A peer's count is trusted only as far as the object's own components and the packet's room.
    int count = static_cast<s16>(readBigEndian16(payload + kCountOffset));
    // The count is read as signed, so 0xFFFF is -1: it passes both caps and the loop below runs no
    // rounds.
    if (count > kMaxComponents) {
        count = kMaxComponents;
    }
    if (count > object->componentStatus.n()) {
        count = object->componentStatus.n();
    }
    for (int i = 0; i < count; ++i) {
        object->componentStatus[i].alive = static_cast<s16>(readBigEndian16(payload + kAliveOffset + 2 * i));
        object->componentStatus[i].hitPoints = readBigEndianFloat(payload + kHitPointsOffset + 4 * i);
    }
    // Runs after the loop so that it sees the complete new state. The mass is recomputed only when
    // the sender flagged a geometry change.
    object->updatePartStatus();
    if (payload[kGeometryChangedOffset] != 0) {
        object->computeMassDistribution();
    }
}

CPacket_CPhysicsObjectBase_die::CPacket_CPhysicsObjectBase_die() : CPacket(sTypeInfo)
{
    memset(payload, 0, sizeof payload);
}

void CPacket_CPhysicsObjectBase_die::buildAndSend(const CPhysicsObjectBase* object)
{
    if (object == nullptr || !physicsObjectSendsState()) {
        return;
    }
    CPacket_CPhysicsObjectBase_die packet;
    writePayloadHandle(packet.payload, object);
    packet.sendToAllRemote();
}

void CPacket_CPhysicsObjectBase_die::receive(s32 /*senderAddress*/)
{
    CPhysicsObjectBase* const object = physicsObjectFromPayload(payload);
    // Unlike the update, a death tests neither isEnabled() nor the definition.
    if (object != nullptr) {
        object->die();
    }
}

CPacket_CPhysicsObjectBase_gibObject::CPacket_CPhysicsObjectBase_gibObject() : CPacket(sTypeInfo)
{
    memset(payload, 0, sizeof payload);
}

void CPacket_CPhysicsObjectBase_update::initClass()
{
    for (CPacketTypeInfo* type : {&CPacket_CPhysicsObjectBase_update::sTypeInfo, &CPacket_CPhysicsObjectBase_die::sTypeInfo,
                                  &CPacket_CPhysicsObjectBase_gibObject::sTypeInfo}) {
        // The low 16 bits of the name hash become the upper half of the id and the type number
        // fills the lower: hash 0x1234ABCD with number 3 gives 0xABCD0003. The id is set before
        // registerPacketType gets the type.
        type->packetId = (static_cast<u32>(type->nameHash) << 16) | type->typeNumber;
        registerPacketType(type);
    }
}
