// The animation identifiers and the character AI's enumerations, published to level scripts so that
// compiled scripts naming them link. No native code reads these values back from a script.
#pragma once

class QMAnimGlobals {
public:
    // Exports "EAnim".
    static void initClass() { initClass_IMPL(); }
    static void initClass_IMPL();
};

class QMAIGlobals {
public:
    // Exports "EQMGoalType", "EActionType", "EWrangleDataType" and "ELocomotionMovementMode", in that order.
    static void initClass() { initClass_IMPL(); }
    static void initClass_IMPL();
};
