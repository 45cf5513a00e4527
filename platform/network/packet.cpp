/*
 * Keeps the fixed list of registered packet types and fills in each new packet's header from its
 * type. A type computes its name hash when it is constructed, and packets copy it, so the type
 * must exist before the first packet of it. Of the sending calls, only sendToAllRemote can reach
 * an installed transport.
 */
#include "platform/network/packet.h"

#include "foundation/core/fatal.h"
#include "foundation/strings/string_utils.h"

CPacketTypeInfo* gPacketTypeList[kMaxPacketTypes];
int gPacketTypeCount = 0;

CPacketTypeInfo::CPacketTypeInfo(const char* typeName, u16 number, s32 bytes, s32 typeFlags)
    : name(typeName),
      typeNumber(number),
      payloadSize(bytes),
      flags(typeFlags),
      packetId(0),
      nameHash(static_cast<u16>(computeStringHashIgnoreCase(typeName, 0) & 0xFFFF))
{
}

void registerPacketType(CPacketTypeInfo* type)
{
    // The list is fixed; a type too many would write past it.
    if (gPacketTypeCount >= kMaxPacketTypes) {
        GTFO("Packet type list full");
    }
    gPacketTypeList[gPacketTypeCount++] = type;
}

CPacket::CPacket(const CPacketTypeInfo& type) : header()
{
    header.nameHash = type.nameHash;
    header.typeNumber = type.typeNumber;
    header.payloadSize = type.payloadSize;
}

CPacket::~CPacket() {}

void CPacket::receive(s32 /*senderAddress*/) {}

void CPacket::swapEndian() {}

void CPacket::setPayloadSize(s32 bytes)
{
    // The type comes from a virtual call that is pure in CPacket, so this must not be called from
    // the base constructor.
    const CPacketTypeInfo* type = getPacketTypeInfo();
    if (type != nullptr && (type->flags & CPacketTypeInfo::kVariablePayload) != 0) {
        header.payloadSize = bytes;
    }
}

PacketTransportFunction gPacketTransport = nullptr;

void CPacket::sendToAllRemote() const
{
    if (gPacketTransport != nullptr) {
        gPacketTransport(*this);
    }
}

void CPacket::sendTo(const CNetHost* /*host*/) const {}

void CPacket::broadcast() const {}
