// The packets that mirror a physics object's damage and death on the other machines of a networked
// game. Payloads are kept in the console's byte order (big-endian) at their fixed offsets, as they
// travel, so swapping does nothing.
#pragma once

#include "platform/network/packet.h"
#include "sdk/types.h"

class CEntity;
class CPhysicsObjectBase;

class CPacket_CPhysicsObjectBase_update : public CPacket {
public:
    static constexpr int kPayloadBytes = 156;
    static constexpr int kMaxComponents = 24;
    // Payload offsets.
    static constexpr int kSlotOffset = 0;
    static constexpr int kUniqueIdOffset = 2;
    static constexpr int kCountOffset = 4;
    static constexpr int kAliveOffset = 6;
    static constexpr int kHitPointsOffset = 56;
    static constexpr int kGeometryChangedOffset = 152;

    CPacket_CPhysicsObjectBase_update();

    // Only in a network game on the machine that leads it: the object's first 24 components' alive
    // flags and hit points, and whether its geometry changed, to every remote machine.
    static void buildAndSend(const CPhysicsObjectBase* object, bool geometryChanged);
    // Fills the payload from the object.
    void pack(const CPhysicsObjectBase* object, bool geometryChanged);
    // Applies the mirrored state to an enabled physics object the handle names; anything else, and
    // components the object does not have, are left alone.
    void receive(s32 senderAddress) override;
    const CPacketTypeInfo* getPacketTypeInfo() const override { return &sTypeInfo; }
    const char* getClassName() const override { return "CPacket_CPhysicsObjectBase_update"; }

    // Registers the update, die and gib-object types.
    static void initClass();

    static CPacketTypeInfo sTypeInfo;
    u8 payload[kPayloadBytes];
};

class CPacket_CPhysicsObjectBase_die : public CPacket {
public:
    static constexpr int kPayloadBytes = 4;

    CPacket_CPhysicsObjectBase_die();

    // Only in a network game on the machine that leads it.
    static void buildAndSend(const CPhysicsObjectBase* object);
    // Kills the physics object the handle names.
    void receive(s32 senderAddress) override;
    const CPacketTypeInfo* getPacketTypeInfo() const override { return &sTypeInfo; }
    const char* getClassName() const override { return "CPacket_CPhysicsObjectBase_die"; }

    static CPacketTypeInfo sTypeInfo;
    u8 payload[kPayloadBytes];
};

// Registered so that the type numbering matches the other machines; nothing sends or receives it.
class CPacket_CPhysicsObjectBase_gibObject : public CPacket {
public:
    static constexpr int kPayloadBytes = 4;

    CPacket_CPhysicsObjectBase_gibObject();
    const CPacketTypeInfo* getPacketTypeInfo() const override { return &sTypeInfo; }
    const char* getClassName() const override { return "CPacket_CPhysicsObjectBase_gibObject"; }

    static CPacketTypeInfo sTypeInfo;
    u8 payload[kPayloadBytes];
};

// Whether this machine sends the state of what it breaks: a network game that it leads.
bool physicsObjectSendsState();
// The entity a handle at the start of the bytes (slot, unique id, big-endian) names, or null.
CEntity* entityFromPayloadHandle(const u8* payload);
// Writes the entity's handle (empty for null) in that form.
void writePayloadHandle(u8* payload, const CEntity* entity);
