/*
 * Carries one property value of one entity between machines. pack() fills the address and copies
 * the value out of the entity; swapEndian() turns the whole packet between host and wire order;
 * receive() looks the address up again and hands the value to the property's callback or its
 * network history. pack() and receive() work in host order, so the swap belongs after the one and
 * before the other. The value's layout is not in the packet: both sides take it from the entity
 * class's property table.
 */
#include "entity/entity_packets.h"

#include "entity/entity.h"
#include "entity/entity_handle.h"
#include "foundation/streams/stream.h"

#include <cstring>
#include <initializer_list>

CPacketTypeInfo CPacket_CEntityProperty::sTypeInfo("CPacket_CEntityProperty", 1, 520, 1);
CPacketTypeInfo CPacket_CEntityProperty::sTalvoRPCTypeInfo("CPacket_TalvoRPC", 1, 516, 2);

namespace {

// The number 1 is stored as bytes 01 00 on a little-endian host and 00 01 on a big-endian one, so
// a first byte of 0 means big-endian.
bool hostIsBigEndian()
{
    const u16 probe = 1;
    u8 first;
    memcpy(&first, &probe, 1);
    return first == 0;
}

void swap16(void* field)
{
    u8* b = static_cast<u8*>(field);
    const u8 t = b[0];
    b[0] = b[1];
    b[1] = t;
}

// Works byte by byte, so the buffer needs no alignment: 11 22 33 44 becomes 44 33 22 11.
void swapWords(u8* bytes, int words)
{
    for (int i = 0; i < words; ++i, bytes += 4) {
        u8 t = bytes[0];
        bytes[0] = bytes[3];
        bytes[3] = t;
        t = bytes[1];
        bytes[1] = bytes[2];
        bytes[2] = t;
    }
}

// The value's 32-bit words that change with the byte order; text, flags and raw bytes have none.
int swappedWords(const CEntityProperty& property)
{
    switch (property.type) {
    case CEntityProperty::eType_int:
    case CEntityProperty::eType_unsigned:
    case CEntityProperty::eType_float:
    case CEntityProperty::eType_HActor:
        return 1;
    case CEntityProperty::eType_CVector:
    case CEntityProperty::eType_CEulerAngles:
        return 3;
    case CEntityProperty::eType_RPC:
        // Remote-call records are all floats (a position and a matrix).
        return property.size / 4;
    default:
        return 0;
    }
}

// The addressed entity and property, or null when the packet names nothing that exists now.
const CEntityProperty* findProperty(u16 slot, u16 uniqueId, s16 index, CEntity** entityOut)
{
    CEntityHandleBase handle;
    handle.slot = slot;
    handle.uniqueId = uniqueId;
    // Set before the index is checked, so receive() can tell a vanished entity (null) from a bad
    // index on a live one.
    CEntity* const entity = handle.ptr();
    *entityOut = entity;
    if (entity == nullptr) {
        return nullptr;
    }
    const CEntityClassType* const type = entity->getClassType();
    if (index < 0 || index >= type->propertyCount) {
        return nullptr;
    }
    return &type->properties[index];
}

}  // namespace

CPacket_CEntityProperty::CPacket_CEntityProperty()
    : CPacket(sTypeInfo), slot(0), uniqueId(0), propertyIndex(-1), inWireOrder(false)
{
    memset(value, 0, sizeof value);
}

bool CPacket_CEntityProperty::pack(const CEntity& entity, const CEntityProperty& property)
{
    const int bytes = property.getNetValueSize();
    if (bytes < 0 || bytes > kMaxValueBytes) {
        return false;
    }
    slot = entity.handleSlot;
    uniqueId = entity.uniqueId;
    propertyIndex = static_cast<s16>(property.index);
    memcpy(value, property.getAs_void(&entity), static_cast<size_t>(bytes));
    inWireOrder = false;
    // A value of 12 bytes makes a payload of 18.
    setPayloadSize(bytes + kAddressBytes);
    return true;
}

void CPacket_CEntityProperty::swapEndian()
{
    // The flag alone picks the direction, and it flips on big-endian hosts too, where no byte
    // moves.
    const bool toWire = !inWireOrder;
    inWireOrder = toWire;
    if (hostIsBigEndian()) {
        return;
    }
    // The value's layout comes from the property, found with the index in host order.
    if (!toWire) {
        swap16(&slot);
        swap16(&uniqueId);
        swap16(&propertyIndex);
    }
    CEntity* entity = nullptr;
    const CEntityProperty* const property = findProperty(slot, uniqueId, propertyIndex, &entity);
    if (property != nullptr) {
        const int words = swappedWords(*property);
        // Swaps nothing unless the whole value is there: a vector needs 12 bytes, so a payload
        // under 18 leaves it as it came.
        if (words * 4 <= getPayloadSize() - kAddressBytes && words * 4 <= kMaxValueBytes) {
            swapWords(value, words);
        }
    }
    // Going out, the address is swapped last, because findProperty() above needed it in host
    // order.
    if (toWire) {
        swap16(&slot);
        swap16(&uniqueId);
        swap16(&propertyIndex);
    }
}

void CPacket_CEntityProperty::receive(s32 /*senderAddress*/)
{
    CEntity* entity = nullptr;
    CEntityProperty* const property =
        const_cast<CEntityProperty*>(findProperty(slot, uniqueId, propertyIndex, &entity));
    if (entity == nullptr) {
        return;
    }
    // What a peer sends is checked before use: a bad index or size is dropped, not trusted.
    if (property == nullptr) {
        gOutStreamDebug.printf("%s Property Index %d Out of Bounds - packet dropped\n", entity->getClassName(),
                               propertyIndex);
        return;
    }
    const int bytes = property->getNetValueSize();
    const int arrived = getPayloadSize() - kAddressBytes;
    // A value longer than the property is let through up to the buffer's 512 bytes, and just its
    // first bytes reach the history; a remote call must match exactly.
    const bool badSize = bytes < 0 || bytes > kMaxValueBytes || arrived < bytes || arrived > kMaxValueBytes ||
                         (property->type == CEntityProperty::eType_RPC && arrived != bytes);
    if (badSize) {
        gOutStreamDebug.printf("%s property %s: %d value bytes for %d - packet dropped\n", entity->getClassName(),
                               property->tag, arrived, bytes);
        return;
    }
    // A callback that returns true has consumed the value; on false it still goes into the
    // history.
    if (property->receiveFunction != nullptr && property->receiveFunction(entity, property, value)) {
        return;
    }
    CEntityNetHistoryBase* const history =
        static_cast<CEntityNetHistoryBase*>(property->getAs_networkHistory(entity));
    if (history != nullptr) {
        history->pushBytes(value, bytes);
    }
}

void CPacket_CEntityProperty::initClass()
{
    for (CPacketTypeInfo* type : {&sTypeInfo, &sTalvoRPCTypeInfo}) {
        // The name's hash fills the high half and the type number the low one: hash 0x1234 with
        // number 1 gives 0x12340001.
        type->packetId = (static_cast<u32>(type->nameHash) << 16) | type->typeNumber;
        // The entity class may be set up again (a registry rebuilt); the types are listed once.
        bool listed = false;
        for (int i = 0; i < gPacketTypeCount && !listed; ++i) {
            listed = gPacketTypeList[i] == type;
        }
        if (!listed) {
            registerPacketType(type);
        }
    }
}
