/*
 * Publishes the names and numbers of five enumerations to the script virtual machine. The numbers
 * are not written down: each comes from a name's position in its table, so inserting, removing or
 * moving a name renumbers those after it. The animation table has its own loop because some of its
 * names share a number, while the other four go through exportSequence.
 */
#include "script/enums/anim_ai_enums.h"

#include "script/talvo/talvo_virtual_machine.h"

namespace {

// A name that repeats the value of the name before it: the forward walks are the plain walks.
struct SEnumName {
    const char* name;
    // True makes this name take the number of the entry above it and use up no number of its own.
    bool alias;
};

// Stand is 0, Walk and Walk_Forward are both 1, and Walk_Back is 2. Three of the 98 entries are
// aliases, so eAnim_Count comes out as 94, the number of distinct animations, and not its list
// position of 97. The first entry must not be an alias, since it would be exported as -1.
const SEnumName kAnimNames[] = {
    {"eAnim_Stand", false},
    {"eAnim_Walk", false},
    {"eAnim_Walk_Forward", true},
    {"eAnim_Walk_Back", false},
    {"eAnim_Walk_Right", false},
    {"eAnim_Walk_Left", false},
    {"eAnim_Walk_RightBack", false},
    {"eAnim_Walk_LeftBack", false},
    {"eAnim_Walk_Up", false},
    {"eAnim_Walk_Down", false},
    {"eAnim_Walk_RightForward", false},
    {"eAnim_Walk_LeftForward", false},
    {"eAnim_Run", false},
    {"eAnim_Run_Forward", true},
    {"eAnim_Run_Back", false},
    {"eAnim_Run_Right", false},
    {"eAnim_Run_Left", false},
    {"eAnim_Run_RightBack", false},
    {"eAnim_Run_LeftBack", false},
    {"eAnim_Run_Up", false},
    {"eAnim_Run_Down", false},
    {"eAnim_Run_RightForward", false},
    {"eAnim_Run_LeftForward", false},
    {"eAnim_TurnRight", false},
    {"eAnim_TurnLeft", false},
    {"eAnim_TurnLeft90", false},
    {"eAnim_TurnLeft180", false},
    {"eAnim_TurnRight90", false},
    {"eAnim_TurnRight180", false},
    {"eAnim_GetupFront", false},
    {"eAnim_GetupFrontIdle", false},
    {"eAnim_GetupBack", false},
    {"eAnim_GetupBackIdle", false},
    {"eAnim_MeleeSlash", false},
    {"eAnim_MeleeBash", false},
    {"eAnim_MeleeThrust", false},
    {"eAnim_BeginCharge", false},
    {"eAnim_Charge", false},
    {"eAnim_EndCharge", false},
    {"eAnim_JumpCharge", false},
    {"eAnim_Notice", false},
    {"eAnim_Ranged", false},
    {"eAnim_DodgeL", false},
    {"eAnim_DodgeR", false},
    {"eAnim_DodgeB", false},
    {"eAnim_WallJump", false},
    {"eAnim_Injured", false},
    {"eAnim_InjuredRight", false},
    {"eAnim_InjuredLeft", false},
    {"eAnim_InjuredBehind", false},
    {"eAnim_KnockBack", false},
    {"eAnim_KnockBackRight", false},
    {"eAnim_KnockBackLeft", false},
    {"eAnim_KnockBackBehind", false},
    {"eAnim_Dying", false},
    {"eAnim_Dead", false},
    {"eAnim_Stunned", false},
    {"eAnim_Block", false},
    {"eAnim_BlockRecover", false},
    {"eAnim_Shoot", false},
    {"eAnim_Kick", false},
    {"eAnim_WallCrawlBegin", false},
    {"eAnim_WallCrawlEnd", false},
    {"eAnim_WallCrawlUpAndOver", false},
    {"eAnim_Taunt", false},
    {"eAnim_JukeL", false},
    {"eAnim_JukeR", false},
    {"eAnim_JukeF", false},
    {"eAnim_SkitterL", false},
    {"eAnim_SkitterR", false},
    {"eAnim_SkitterF", false},
    {"eAnim_JumpLaunch", false},
    {"eAnim_JumpRise", false},
    {"eAnim_JumpApex", false},
    {"eAnim_JumpLand", false},
    {"eAnim_Fall", false},
    {"eAnim_SpawnStart", false},
    {"eAnim_SpawnFinish", false},
    {"eAnim_DadirPowerHeal", false},
    {"eAnim_DadirPowerCast", false},
    {"eAnim_JumpApexLow", false},
    {"eAnim_Glide", false},
    {"eAnim_GrappleThrow", false},
    {"eAnim_GrappleLaunch", false},
    {"eAnim_GrapplePull", false},
    {"eAnim_GrappleLand", false},
    {"eAnim_GrappleClimb", false},
    {"eAnim_Mounted", false},
    {"eAnim_BashLanding", false},
    {"eAnim_FlyingAttack", false},
    {"eAnim_SwimmingIdle", false},
    {"eAnim_SwimmingMove", false},
    {"eAnim_SwimmingMove_Forward", true},
    {"eAnim_Punted", false},
    {"eAnim_PuntedLand", false},
    {"eAnim_StunRecovery", false},
    {"eAnim_Resurrect", false},
    {"eAnim_Count", false},
};

// None is 0 here, unlike in the action types. All is 22 and Count, which comes last, is 23, so
// Count takes in All as well as the goals before it.
const char* const kGoalTypeNames[] = {
    "eGoalType_None",        "eGoalType_Wander",          "eGoalType_DamageEnemy",     "eGoalType_Flee",
    "eGoalType_Patrol",      "eGoalType_Defend",          "eGoalType_Berserker",       "eGoalType_FollowPlayer",
    "eGoalType_Investigate", "eGoalType_CaptureEnemy",    "eGoalType_Heal",            "eGoalType_GotoPoint",
    "eGoalType_Idle",        "eGoalType_FrightenEnemy",   "eGoalType_AvoidDamage",     "eGoalType_MaintainHeight",
    "eGoalType_MaintainDistance", "eGoalType_MaintainCombatHeight", "eGoalType_PatrolGuard", "eGoalType_Guard",
    "eGoalType_FindHealth",  "eGoalType_EntertainEnemy",  "eGoalType_All",             "eGoalType_Count",
};

// Count, All and then None close the list: None is the largest value, not 0.
const char* const kActionTypeNames[] = {
    "eActionType_MeleeAttackSlash", "eActionType_MeleeAttackBash", "eActionType_MeleeAttackThrust",
    "eActionType_RangedAttack",     "eActionType_EquipWeapon",     "eActionType_EquipAmmo",
    "eActionType_MoveToLocation",   "eActionType_AcquireEnemy",    "eActionType_Wait",
    "eActionType_Charge",           "eActionType_JumpCharge",      "eActionType_Dodge",
    "eActionType_Slime",            "eActionType_Dash",            "eActionType_Block",
    "eActionType_Blink",            "eActionType_WallJump",        "eActionType_Blast",
    "eActionType_Capture",          "eActionType_DiveAttack",      "eActionType_Heal",
    "eActionType_Trap",             "eActionType_SpecialAttack",   "eActionType_TacticalMove",
    "eActionType_Taunt",            "eActionType_Juke",            "eActionType_InsectileMove",
    "eActionType_DiveCharge",       "eActionType_SpawnHealth",     "eActionType_KickPhysics",
    "eActionType_Distance",         "eActionType_TrampleCharge",   "eActionType_ImmobileRangedAttack",
    "eActionType_Count",            "eActionType_All",             "eActionType_None",
};

// The six events run from 0 to 5, which makes Count 6. A new event belongs before Count, or Count
// no longer gives their number.
const char* const kWrangleNames[] = {
    "eWrangleEvent_WrangleReady",      "eWrangleEvent_WrangleNotReady", "eWrangleEvent_WrangleLock",
    "eWrangleEvent_WrangleDashReady",  "eWrangleEvent_WrangleSlamReady", "eWrangleEvent_WrangleLost",
    "eWrangleEvent_Count",
};

// Default is 0 and the last real mode, RunNoSlow, is 3, so Count is 4.
const char* const kMovementModeNames[] = {
    "eMovementMode_Default", "eMovementMode_Walk", "eMovementMode_Run", "eMovementMode_RunNoSlow",
    "eMovementMode_Count",
};

// An enumeration whose values run from 0 upward in list order.
template <int N>
void exportSequence(const char* enumName, const char* const (&names)[N])
{
    // The enumeration is announced first, then its values are attached to it by the same name.
    TalvoVirtualMachine::exportEnum(enumName);
    // N is deduced from the array, so a name added to a table is exported without a length to
    // update.
    for (int i = 0; i < N; ++i) {
        TalvoVirtualMachine::exportEnumValue(enumName, names[i], i);
    }
}

}  // namespace

void QMAnimGlobals::initClass_IMPL()
{
    TalvoVirtualMachine::exportEnum("EAnim");
    int value = 0;
    // The counter holds the next free number. At Walk_Forward it is 2: the alias steps it back to
    // 1, the name is exported as 1, and the increment returns it to 2 for Walk_Back. The same
    // happens at Run_Forward, which shares 11 with Run, and at SwimmingMove_Forward, which shares
    // 89 with SwimmingMove.
    for (const SEnumName& entry : kAnimNames) {
        if (entry.alias) {
            --value;
        }
        TalvoVirtualMachine::exportEnumValue("EAnim", entry.name, value);
        ++value;
    }
}

// These four tables hold no aliases, so list position and value are the same. The action types,
// for example, end with Count at 33, All at 34 and None at 35.
void QMAIGlobals::initClass_IMPL()
{
    exportSequence("EQMGoalType", kGoalTypeNames);
    exportSequence("EActionType", kActionTypeNames);
    exportSequence("EWrangleDataType", kWrangleNames);
    exportSequence("ELocomotionMovementMode", kMovementModeNames);
}
