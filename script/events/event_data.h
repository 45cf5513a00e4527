// Events: small objects raised on the event bus and identified by a hashed name. Each event class
// can move its fields into a data bag and back through one function, DoSerialize; the bus fills a
// bag only when a listener asks for one.
#pragma once

#include "foundation/strings/hashed_string.h"

class CDataBag;
class CVector;
class DynamicString;
class CActor;
class CDARirovedev;

// What DoSerialize works on: the bag, and which way the fields go.
class cDataBagArchive {
public:
    cDataBagArchive(CDataBag* bag, bool loading) : m_bag(bag), m_loading(loading) {}

    CDataBag& GetBag() const { return *m_bag; }
    // True when the fields are read from the bag, false when they are written into it.
    bool IsLoading() const { return m_loading; }

    // One field each: read from the bag when loading, written when saving, under the given name.
    void SerializeBool(const char* name, bool& value);
    void SerializeInt(const char* name, int& value);
    void SerializeFloat(const char* name, float& value);
    void SerializeVector(const char* name, CVector& value);
    void SerializeString(const char* name, DynamicString& value);
    void SerializeActor(const char* name, CActor*& value);
    void SerializeDARirovedev(const char* name, CDARirovedev*& value);

private:
    CDataBag* m_bag;
    bool m_loading;
};

// Base of every event. Events live on the stack of whoever raises them, for one dispatch, so the
// base needs no virtual destructor.
class iEventData {
public:
    iEventData() : m_bag(nullptr), m_populated(false) {}

    virtual const cHashedString<0>& GetEventID() const = 0;
    virtual void DoSerialize(cDataBagArchive& archive);

    // The bag holding this event's fields: null without a bag; filled on the first request.
    CDataBag* GetPopulatedBag() const;
    // Takes the bag as this event's content: the fields are loaded from it. A null bag is a fatal stop.
    void UsePopulatedBag(const CDataBag* bag);
    // Attaches an empty bag to be filled on request.
    void UseUnpopulatedBag(CDataBag* bag) const;
    void ClearBag() const;
    bool HasPopulatedBag() const { return m_bag != nullptr && m_populated; }

    // The stop for a missing bag where one must be loaded.
    static void CheckBagForLoading(const CDataBag* bag);
    // The DoSerialize of an event that serves native listeners only: asking for its bag is a fault.
    static void RefuseBagForm();

protected:
    ~iEventData() {}

private:
    mutable CDataBag* m_bag;
    mutable bool m_populated;
};

// Declares the identifier of an event class; the definition names the event.
#define DECLARE_EVENT_ID()                                                                          \
    static const cHashedString<0> s_EventID;                                                        \
    const cHashedString<0>& GetEventID() const override { return s_EventID; }
