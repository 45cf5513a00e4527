// The packets that carry entity state between the machines of a networked game: one replicated
// property value of one entity, and (registered beside it) a script remote call.
#pragma once

#include "platform/network/packet.h"
#include "sdk/types.h"

class CEntity;
class CEntityProperty;

class CPacket_CEntityProperty : public CPacket {
public:
    static constexpr int kMaxValueBytes = 512;
    // Handle slot, unique id and property index ahead of the value.
    static constexpr int kAddressBytes = 6;

    CPacket_CEntityProperty();

    // Addresses the packet to the entity's property and copies the value's bytes in; the payload
    // becomes the value size + 6. False when the property has no replicated size.
    bool pack(const CEntity& entity, const CEntityProperty& property);
    // Applies an arrived value: a stale handle, an index outside the class's table, a value shorter
    // than the property's or over 512 bytes, or a remote call of the wrong size drops the packet.
    void receive(s32 senderAddress) override;
    // Converts the address and the value between host order and the console's (big-endian) order;
    // each call flips the order the packet is in.
    void swapEndian() override;
    const CPacketTypeInfo* getPacketTypeInfo() const override { return &sTypeInfo; }
    const char* getClassName() const override { return "CPacket_CEntityProperty"; }

    // Registers this type and "CPacket_TalvoRPC", each once however often it is called.
    static void initClass();

    static CPacketTypeInfo sTypeInfo;
    static CPacketTypeInfo sTalvoRPCTypeInfo;

    u16 slot;
    u16 uniqueId;
    s16 propertyIndex;
    u8 value[kMaxValueBytes];
    // True while the fields are in the console's order (as sent and as arrived).
    bool inWireOrder;
};
