// The object factory: in a network game the machine that leads breaks the physics objects, and every
// transient physics object it makes is described in a sync packet so that the other machines build
// the same one from the same physics file and definition. In a single-machine game it does nothing.
#pragma once

#include "foundation/math/vector.h"
#include "platform/network/packet.h"
#include "sdk/types.h"

class CPhysicsObject;
class CPhysicsObjectBase;
class CObjectFactory;

// One new object as it is described to the other machines. A record made while a packet is applied
// ends the factory's receiving state when it goes.
struct SReplicateObjects {
    SReplicateObjects() = default;
    explicit SReplicateObjects(CObjectFactory* receivingFactory) : factory(receivingFactory) {}
    ~SReplicateObjects();

    CObjectFactory* factory = nullptr;
    u16 slot = 0;
    u16 uniqueId = 0;
    u32 classHash = 0;
    s16 fileIndex = -1;
    s16 definitionIndex = -1;
    CVector position;
    CEulerAngles angles;
    u16 parentSlot = 0;
    u16 parentUniqueId = 0;
};

class CPacket_ObjectFactorySync : public CPacket {
public:
    static constexpr int kPayloadBytes = 44;

    CPacket_ObjectFactorySync();

    // Writes the count and the entry in the console's byte order at their fixed offsets.
    void pack(int count, const SReplicateObjects& entry);
    // False when the payload's count is not 0 or 1.
    bool unpack(int* count, SReplicateObjects* entry) const;
    // Builds the described object; anything a peer got wrong drops the packet.
    void receive(s32 senderAddress) override;
    const CPacketTypeInfo* getPacketTypeInfo() const override { return &sTypeInfo; }
    const char* getClassName() const override { return "CPacket_ObjectFactorySync"; }

    static void initClass();

    static CPacketTypeInfo sTypeInfo;
    u8 payload[kPayloadBytes];
};

class CObjectFactory {
public:
    CObjectFactory();

    // Describes a new transient object (and the parent whose geoms it took, or null) to the other
    // machines at once; only in a network game that this machine leads. A second waiting entry, or an
    // object whose physics file is not loaded, is a fatal stop.
    void addPhysicsObject(const CPhysicsObject* object, const CPhysicsObjectBase* parent);
    // Sends the waiting entries.
    void sync();
    // Builds an object described by another machine. A file or definition that is not there is a
    // fatal stop.
    void setupPhysicsObject(CPhysicsObject* object, const short& fileIndex, const short& definitionIndex,
                            const CVector& position, const CEulerAngles& angles, const CPhysicsObjectBase* parent);
    // Forgets the waiting entry.
    void clear();

    // The game's network flag: the factory describes objects only while it is set. Nothing sets it.
    bool networkGame;
    bool sending;
    bool receiving;
    int count;
    SReplicateObjects entry;
};

extern CObjectFactory* gObjectFactory;
