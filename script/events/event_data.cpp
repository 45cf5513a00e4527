/*
 * Moves an event's fields between the event object and a data bag. One DoSerialize per event class
 * serves both directions, because the archive's flag decides for each field whether it is read or
 * written. For an outgoing event the bag is attached empty and filled at the first
 * GetPopulatedBag; for an incoming one UsePopulatedBag loads the fields at once. The bag belongs
 * to the caller, and the event keeps a bare pointer to it.
 */
#include "script/events/event_data.h"

#include "foundation/core/fatal.h"
#include "foundation/strings/engine_string.h"
#include "script/events/data_bag.h"
#include "script/talvo/talvo_virtual_machine.h"

void cDataBagArchive::SerializeBool(const char* name, bool& value)
{
    if (m_loading) {
        value = m_bag->getBool(name);
    } else {
        m_bag->setBool(name, value);
    }
}

void cDataBagArchive::SerializeInt(const char* name, int& value)
{
    if (m_loading) {
        value = m_bag->getInt(name);
    } else {
        m_bag->setInt(name, value);
    }
}

void cDataBagArchive::SerializeFloat(const char* name, float& value)
{
    if (m_loading) {
        value = m_bag->getFloat(name);
    } else {
        m_bag->setFloat(name, value);
    }
}

void cDataBagArchive::SerializeVector(const char* name, CVector& value)
{
    if (m_loading) {
        value = m_bag->getVector(name);
    } else {
        m_bag->setVector(name, value);
    }
}

void cDataBagArchive::SerializeString(const char* name, DynamicString& value)
{
    if (m_loading) {
        value = m_bag->getString(name);
    } else {
        m_bag->setString(name, value);
    }
}

namespace {

// A bag a script filled may name anything as an object; the event's listeners follow what it reads, so
// anything but a live object of the class reads as none.
template <typename T>
T* liveEntityOrNull(T* object, const char* className)
{
    // A null object skips the test, and with no test installed the pointer passes unchanged.
    // className must name T, since the test sees just the string.
    const TalvoVirtualMachine::EntityClassTestFcn test = TalvoVirtualMachine::entityClassTest;
    return object == nullptr || test == nullptr || test(object, className) ? object : nullptr;
}

}  // namespace

void cDataBagArchive::SerializeActor(const char* name, CActor*& value)
{
    if (m_loading) {
        value = liveEntityOrNull(m_bag->getActor(name), "CActor");
    } else {
        m_bag->setActor(name, value);
    }
}

void cDataBagArchive::SerializeDARirovedev(const char* name, CDARirovedev*& value)
{
    if (m_loading) {
        value = liveEntityOrNull(m_bag->getDARirovedev(name), "CDARirovedev");
    } else {
        m_bag->setDARirovedev(name, value);
    }
}

// An event that does not override this adds nothing to its bag, though GetPopulatedBag still marks
// it populated.
void iEventData::DoSerialize(cDataBagArchive&) {}

void iEventData::RefuseBagForm()
{
    GTFO("iEventData::DoSerialize() called; this should not happen");
}

CDataBag* iEventData::GetPopulatedBag() const
{
    // A filled bag is returned as it stands, so a field changed after the first request does not
    // reach it.
    if (m_bag == nullptr || m_populated) {
        return m_bag;
    }
    // Saving only reads the fields; the event stays as it was.
    cDataBagArchive archive(m_bag, false);
    const_cast<iEventData*>(this)->DoSerialize(archive);
    m_populated = true;
    return m_bag;
}

void iEventData::CheckBagForLoading(const CDataBag* bag)
{
    if (bag == nullptr) {
        GTFO("iEventData::Deserialize() called with null bag pointer");
    }
}

void iEventData::UsePopulatedBag(const CDataBag* bag)
{
    CheckBagForLoading(bag);
    // The bag stays the raiser's; listeners only read it through the event.
    m_bag = const_cast<CDataBag*>(bag);
    // Marked populated so that TriggerEvent leaves this bag attached and GetPopulatedBag does not
    // write the fields back into it.
    m_populated = true;
    cDataBagArchive archive(m_bag, true);
    DoSerialize(archive);
}

void iEventData::UseUnpopulatedBag(CDataBag* bag) const
{
    m_bag = bag;
    m_populated = false;
}

void iEventData::ClearBag() const
{
    // TriggerEvent's bag lives on its stack, so the pointer must go before that call returns.
    m_bag = nullptr;
    m_populated = false;
}
