// The six events through which the kitchen stations announce what happens to them. Native code raises
// them on the event bus; level scripts listen to them by name and receive their fields in a data bag,
// and may raise them from a bag of their own.
#pragma once

#include "foundation/math/vector.h"
#include "script/events/event_data.h"

class CActor;
class cScriptEventManager;

// Liquid meets something: where the splash happens.
class CSplashEventData : public iEventData {
public:
    DECLARE_EVENT_ID()

    CSplashEventData() : Location(kZeroVector) {}
    void DoSerialize(cDataBagArchive& archive) override;

    CVector Location;
};

// A kitchen clock's whole-second count changed.
class CClockSecondsEvent : public iEventData {
public:
    DECLARE_EVENT_ID()

    CClockSecondsEvent() : Clock(nullptr), CurrTime(0), DeltaTime(0) {}
    void DoSerialize(cDataBagArchive& archive) override;

    // The clock actor.
    CActor* Clock;
    // Whole clock seconds after the step, and whole seconds passed in it.
    int CurrTime;
    int DeltaTime;
};

// A player gathered an ingredient.
class CGatherEvent : public iEventData {
public:
    DECLARE_EVENT_ID()

    CGatherEvent() : Player(-1), Target(nullptr) {}
    void DoSerialize(cDataBagArchive& archive) override;

    int Player;
    CActor* Target;
};

// A stove knob came to rest on a notch.
class CKnobReleaseEvent : public iEventData {
public:
    DECLARE_EVENT_ID()

    CKnobReleaseEvent() : Player(-1), Burner(nullptr), Notch(-1), Correct(false) {}
    void DoSerialize(cDataBagArchive& archive) override;

    int Player;
    // The knob actor.
    CActor* Burner;
    int Notch;
    // The notch is the target notch.
    bool Correct;
};

// A cooking meter's run ended.
class CCookingMeterEndEvent : public iEventData {
public:
    DECLARE_EVENT_ID()

    CCookingMeterEndEvent() : Player(-1), Meter(nullptr), ForStyle(false), TotalDuration(0), TotalDings(0) {}
    void DoSerialize(cDataBagArchive& archive) override;

    int Player;
    // The cooking meter actor.
    CActor* Meter;
    // The run had duration 0.
    bool ForStyle;
    // In seconds.
    int TotalDuration;
    // Wrong-heat dings of the run.
    int TotalDings;
};

// A cooking meter scored a ding.
class CCookingMeterStatusEvent : public iEventData {
public:
    DECLARE_EVENT_ID()

    CCookingMeterStatusEvent() : Player(-1), Meter(nullptr), Points(0), Dings(0) {}
    void DoSerialize(cDataBagArchive& archive) override;

    int Player;
    CActor* Meter;
    // Signed points of this ding.
    int Points;
    // Wrong-heat dings so far.
    int Dings;
};
