/*
 * Gives damage records their attack numbers and default values, and opens them to scripts as a
 * class whose fields are read and written in place. Because a script can leave anything in those
 * fields, native code has two checks here: one that the record and the actors it points to are
 * live, and one that its enum words and floats hold usable values. The enum tables drive both the
 * export of names to scripts and the check of words coming back, so the two agree.
 */
#include "entity/damage_info.h"

#include "entity/actor.h"
#include "script/builtins/native_frame.h"
#include "script/talvo/talvo_virtual_machine.h"

#include <cmath>
#include <cstddef>
#include <cstdio>
#include <cstring>
#include <new>

// Holds the last number handed out, shared by all records. It is raised before use, so the first
// attack gets 1.
u32 SDamageInfo::nextAttackId = 0;

namespace {

struct SEnumValue {
    const char* name;
    int value;
};

// A damage type left out of this table is unknown to scripts by name and is also refused by
// checkScriptFields, so a new enumerator needs a row here. The same holds for the two tables
// below.
const SEnumValue kDamageTypes[] = {
    {"eDamageNone", eDamageNone},           {"eDamageSilent", eDamageSilent},
    {"eDeathCrushed", eDeathCrushed},       {"eDeathFallApart", eDeathFallApart},
    {"eDeathElectrocute", eDeathElectrocute}, {"eDamageGeneric", eDamageGeneric},
    {"eDamageBullet", eDamageBullet},       {"eDamageFire", eDamageFire},
    {"eDamageExplosion", eDamageExplosion}, {"eDamageCrush", eDamageCrush},
    {"eDamagePhysics", eDamagePhysics},     {"eDamageBlunt", eDamageBlunt},
    {"eDamageConcussion", eDamageConcussion}, {"eDamageSlam", eDamageSlam},
    {"eDamageRegen", eDamageRegen},         {"eDamageWaggle", eDamageWaggle},
    {"eDamageSlash", eDamageSlash},         {"eDamageBash", eDamageBash},
    {"eDamageThrust", eDamageThrust},
};

const SEnumValue kAmmoTypes[] = {
    {"eAmmoNone", eAmmoNone},       {"eAmmoGeneric", eAmmoGeneric}, {"eAmmoM16", eAmmoM16},
    {"eAmmoAK47", eAmmoAK47},       {"eAmmoM249", eAmmoM249},       {"eAmmo9mm", eAmmo9mm},
    {"eAmmoAT4", eAmmoAT4},         {"eAmmoRPG", eAmmoRPG},         {"eAmmoTurret", eAmmoTurret},
    {"eAmmoBuckShot", eAmmoBuckShot}, {"eAmmoSniper", eAmmoSniper}, {"eAmmoGrenade", eAmmoGrenade},
};

const SEnumValue kAttackLevels[] = {
    {"eAttackLevelLight", eAttackLevelLight},
    {"eAttackLevelHeavy", eAttackLevelHeavy},
    {"eAttackLevelUnblockable", eAttackLevelUnblockable},
};

template <int Count>
void exportEnumValues(const char* enumName, const SEnumValue (&values)[Count])
{
    for (int i = 0; i < Count; ++i) {
        TalvoVirtualMachine::exportEnumValue(enumName, values[i].name, values[i].value);
    }
}

// The enum word at the field, read as the int it is: a word no enum value has must not be loaded as
// the enum.
template <int Count>
bool isEnumWord(const void* field, const SEnumValue (&values)[Count])
{
    // The copy takes four bytes from the field, so the enums checked this way must be at least
    // that wide.
    s32 word = 0;
    memcpy(&word, field, sizeof word);
    for (int i = 0; i < Count; ++i) {
        if (values[i].value == word) {
            return true;
        }
    }
    return false;
}

// Raises the script exception and returns false in every case, so a check can report and fail in
// one return statement.
bool refuseEnumWord(const char* native, const char* field, const void* address, const char* enumName)
{
    s32 word = 0;
    memcpy(&word, address, sizeof word);
    char message[192];
    snprintf(message, sizeof message, "%s - %s %d is not an %s", native, field, static_cast<int>(word), enumName);
    TalvoVirtualMachine::nativeFunctionException(message, eProcessTick_NativeFailure);
    return false;
}

// Turns away NaN as well as both infinities, raising the script error through refuseScriptNumber.
bool isFiniteField(float value, const char* native, const char* field)
{
    if (std::isfinite(value)) {
        return true;
    }
    refuseScriptNumber(native, field, value, -HUGE_VALF, HUGE_VALF);
    return false;
}

// A script's record lives in script memory and is built there field by field.
void constructorProxy(void* frame)
{
    // Without an object in the frame nothing is constructed; otherwise placement new builds the
    // record in the memory the script already owns, allocating none.
    SDamageInfo* const info = frameNewObject<SDamageInfo>(frame, 0);
    if (info != nullptr) {
        new (info) SDamageInfo;
    }
}

// Scripts get a destructor to call, but ending a record runs no native code.
void destructorProxy(void* /*frame*/) {}

}  // namespace

int SDamageInfo::getNextAttackId()
{
    // Counted unsigned so the wrap is defined.
    ++nextAttackId;
    // Zero is skipped at the wrap: after 4294967295 the increment gives 0, which becomes 1.
    if (nextAttackId == 0) {
        nextAttackId = 1;
    }
    // Numbers above 2147483647 come out negative, so callers may compare ids for equality but not
    // rely on their sign or order.
    return static_cast<int>(nextAttackId);
}

bool SDamageInfo::isLiveObject(const SDamageInfo* info)
{
    // The memory test must stay first: the && stops there for a bad pointer, before any actor
    // field is read through it.
    return isProgramMemory(info, sizeof *info, true) && CActor::isNullOrLive(info->weapon) &&
           CActor::isNullOrLive(info->whoFired) && CActor::isNullOrLive(info->collision.actor) &&
           CActor::isNullOrLive(info->collision.otherActor);
}

void SDamageInfo::reset()
{
    // Each reset draws a fresh number, so a reused record counts as a new attack and two reset
    // records don't share an id until the counter wraps.
    attackId = getNextAttackId();
    damageType = eDamageGeneric;
    attackLevel = eAttackLevelLight;
    ammoType = eAmmoGeneric;
    strength = 0.0f;
    continuousStrength = 0.0f;
    wSourceOfDamage = kZeroVector;
    weapon = nullptr;
    whoFired = nullptr;
    collision.reset();
    convertToCollision = false;
    stopAtFirstActor = false;
    handled = false;
    impulseForce = 0.0f;
    impulseUpAngle = 0.0f;
}

// Stops at the first bad field, so a script sees one error per call, with enums tested before
// numbers. The actor pointers are not looked at here; isLiveObject covers those.
bool SDamageInfo::checkScriptFields(const SDamageInfo& info, const char* native)
{
    if (!isEnumWord(&info.damageType, kDamageTypes)) {
        return refuseEnumWord(native, "damageType", &info.damageType, "EDamageType");
    }
    if (!isEnumWord(&info.attackLevel, kAttackLevels)) {
        return refuseEnumWord(native, "attackLevel", &info.attackLevel, "EAttackLevel");
    }
    if (!isEnumWord(&info.ammoType, kAmmoTypes)) {
        return refuseEnumWord(native, "ammoType", &info.ammoType, "EAmmoType");
    }
    return isFiniteField(info.strength, native, "strength") &&
           isFiniteField(info.continuousStrength, native, "continuousStrength") &&
           isFiniteField(info.wSourceOfDamage.x, native, "wSourceOfDamage.x") &&
           isFiniteField(info.wSourceOfDamage.y, native, "wSourceOfDamage.y") &&
           isFiniteField(info.wSourceOfDamage.z, native, "wSourceOfDamage.z") &&
           isFiniteField(info.impulseForce, native, "impulseForce") &&
           isFiniteField(info.impulseUpAngle, native, "impulseUpAngle");
}

void SDamageInfo::initClass()
{
    // The exported size is that of the whole native record, so a script's copy also has room for
    // fields it cannot name, such as attackId and collision.
    TalvoVirtualMachine::exportClass("SDamageInfo", nullptr, static_cast<int>(sizeof(SDamageInfo)));
    TalvoVirtualMachine::exportEnum("EDamageType");
    TalvoVirtualMachine::exportEnum("EAmmoType");
    TalvoVirtualMachine::exportEnum("EAttackLevel");
    TalvoVirtualMachine::exportNativeFunction("SDamageInfo", "void constructor()", constructorProxy);
    TalvoVirtualMachine::exportNativeFunction("SDamageInfo", "void destructor()", destructorProxy);
    // The collision record derives from the result record, so the type is not standard layout; it has no
    // virtual or virtual base, and the compiler's offsetof gives the members' places as scripts see them.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Winvalid-offsetof"
    const struct {
        // The script type in the text must match the C++ field's type and width, since scripts
        // reach the field directly at the offset.
        const char* declaration;
        size_t offset;
    } members[] = {
        {"EDamageType damageType", offsetof(SDamageInfo, damageType)},
        {"EAttackLevel attackLevel", offsetof(SDamageInfo, attackLevel)},
        {"EAmmoType ammoType", offsetof(SDamageInfo, ammoType)},
        {"float strength", offsetof(SDamageInfo, strength)},
        {"float continuousStrength", offsetof(SDamageInfo, continuousStrength)},
        {"vector wSourceOfDamage", offsetof(SDamageInfo, wSourceOfDamage)},
        {"@CActor weapon", offsetof(SDamageInfo, weapon)},
        {"@CActor whoFired", offsetof(SDamageInfo, whoFired)},
        {"float impulseForce", offsetof(SDamageInfo, impulseForce)},
        {"float impulseUpAngle", offsetof(SDamageInfo, impulseUpAngle)},
    };
#pragma GCC diagnostic pop
    for (const auto& member : members) {
        TalvoVirtualMachine::exportMemberVariable("SDamageInfo", member.declaration, static_cast<int>(member.offset));
    }
}

// Fills in the enumerators of the three enums that SDamageInfo::initClass declares by name; the
// enum names must be spelled alike in both places.
void GamesysGlobals::initClass_IMPL()
{
    exportEnumValues("EDamageType", kDamageTypes);
    exportEnumValues("EAmmoType", kAmmoTypes);
    exportEnumValues("EAttackLevel", kAttackLevels);
}
