// Packets of local multiplayer sessions: the registry of packet types and the packet base the
// entities and the session layer build. On this console no transport delivers packets: sending does
// nothing, and the receive handlers only run if a transport ever hands one over.
#pragma once

#include "sdk/types.h"

class CNetHost;

// One registered packet type.
struct CPacketTypeInfo {
    // Bit 0 of the flags: a packet's payload size may differ from the type's.
    static constexpr s32 kVariablePayload = 0x1;

    // Keeps the values and the low 16 bits of the name's case-insensitive hash; identifier 0.
    CPacketTypeInfo(const char* typeName, u16 number, s32 bytes, s32 typeFlags);

    const char* name;
    u16 typeNumber;
    s32 payloadSize;
    s32 flags;
    // The identifying word of a packet of the type: name hash in the high half, number in the low.
    u32 packetId;
    u16 nameHash;
};

constexpr int kMaxPacketTypes = 64;
extern CPacketTypeInfo* gPacketTypeList[kMaxPacketTypes];
extern int gPacketTypeCount;
// Appends the type; one more than the list holds is a fatal stop.
void registerPacketType(CPacketTypeInfo* type);

// The packet's header as it travels: 24 bytes, then the payload.
struct SPacketHeader {
    u16 nameHash;
    u16 typeNumber;
    s32 payloadSize;
    s32 sender;
    u32 sequence;
    u32 reserved[2];
};
static_assert(sizeof(SPacketHeader) == 24, "packet headers are 24 bytes");

class CPacket {
public:
    explicit CPacket(const CPacketTypeInfo& type);
    virtual ~CPacket();

    // Acts on a packet that arrived from the sender's address.
    virtual void receive(s32 senderAddress);
    // Payloads travel in the console's byte order; the session packets hold nothing to swap.
    virtual void swapEndian();
    virtual const CPacketTypeInfo* getPacketTypeInfo() const = 0;
    virtual const char* getClassName() const = 0;

    // Changes the payload size only for a type whose payload may vary.
    void setPayloadSize(s32 bytes);
    s32 getPayloadSize() const { return header.payloadSize; }
    u32 getPacketId() const { return (static_cast<u32>(header.nameHash) << 16) | header.typeNumber; }

    // No transport on this console: these send nothing (sendToAllRemote hands the packet to
    // gPacketTransport when one is installed).
    void sendToAllRemote() const;
    void sendTo(const CNetHost* host) const;
    void broadcast() const;

    SPacketHeader header;
};

// Where packets for all remote peers go; null (the console's case) drops them.
typedef void (*PacketTransportFunction)(const CPacket& packet);
extern PacketTransportFunction gPacketTransport;
