// Breakers: breakable pieces of the level. A breaker names room render and collision parts, shows
// one form of them per damage level, lets pieces break off as it is hurt and raises two script
// events. The set loads them with its file and keeps them in one array.
#pragma once

#include "foundation/math/bounding_box.h"
#include "foundation/math/vector.h"
#include "foundation/math/xform.h"
#include "foundation/strings/engine_string.h"
#include "platform/sound/sound_handles.h"
#include "script/event_calls/event_call.h"
#include "sdk/types.h"

class CActor;
class CGeomContainer;
class CInStream;
class CPortalSet;
struct SDamageInfo;

class CBreakerProperties {
public:
    static const s32 kVersion = 3;

    CBreakerProperties();

    // Reads the properties block and binds both sounds; false on a short read.
    bool loadBinary(CInStream& in, String& error);

    float maxHitPoints;
    float damageThreshold;
    // For scripts; the breaker itself does not weigh anything.
    float weightInLbs;
    CEventCommand onGetHurt;
    CEventCommand onBroken;
    DynamicString breakSoundName;
    HSound breakSound;
    DynamicString breakEffectName;
    DynamicString hurtSoundName;
    HSound hurtSound;
    s32 spare;
};

// One group of room geometry that a damage level shows or hides, or a piece that breaks off.
struct SBreakerLogicalPart {
    enum EKind { kIntact = 1, kDamageLevel = 2, kBroken = 3, kPiece = 4, kRandomPiece = 5, kAlways = 6 };
    enum EState { kHidden = 0, kShown = 1, kFlying = 2 };
    static const int kFileBytes = 44;

    SBreakerLogicalPart();
    ~SBreakerLogicalPart();
    SBreakerLogicalPart(const SBreakerLogicalPart&) = delete;
    SBreakerLogicalPart& operator=(const SBreakerLogicalPart&) = delete;

    s32 kind;
    // The damage level a kind-2 part shows at; derived for the intact and broken forms.
    s32 level;
    s32 state;
    // The piece's displacement from its place once it flies.
    CXForm transform;
    CEulerAngles orientation;
    CVector position;
    CVector size;
    // Owned; nothing in the set gives a piece collision shapes of its own, so it stays null.
    CGeomContainer* geomContainer;
};

// Links a logical part to a room's geometry.
struct SBreakerEntry {
    static const int kFileBytes = 6;
    // A target with this bit names a collision part (the other bits), else a render part.
    static const u16 kCollisionTarget = 0x8000;

    bool isCollisionTarget() const { return (static_cast<u16>(target) & kCollisionTarget) != 0; }
    int getTargetIndex() const { return static_cast<u16>(target) & 0x7FFF; }

    s16 part;
    s16 room;
    s16 target;
    // The target's box as the set loaded it: a flying piece moves the box with it.
    CBoundingBox3D loadedBox = CBoundingBox3D(CVector(0.0f, 0.0f, 0.0f), CVector(0.0f, 0.0f, 0.0f));
};

class CBreaker {
public:
    static const s32 kVersion = 11;
    // Limits of this reader: the format has none.
    static const int kMaxParts = 2048;
    static const int kMaxEntries = 8192;

    CBreaker();
    ~CBreaker();

    // Reads one breaker block; a wrong version stops fatally, a short read or a count past the
    // limits fails with the reason.
    bool loadBinary(CInStream& in, String& error);
    // (Re)creates both arrays, every part new.
    void allocPartLists(int parts, int entries);
    // The number of damage levels and the levels of the intact and broken forms.
    void slamDamageLevelStuff();
    // Applies the damage when it is a new attack at or above the threshold; true when applied.
    bool getHurt(SDamageInfo& damage);
    // Breaks at once.
    void die();
    // Intact and enabled again: pieces still in flight stop, and every part is back in its place.
    void resetState();
    // Keeps the boxes of the room parts the entries name, as loaded, for resetState.
    void rememberLoadedBoxes();
    // The current damage and its level, without breaking anything.
    void setCurrentDamage(float amount);
    void setMasterEnableSwitch(bool on);
    // Shows, hides and moves the room geometry by the parts' states.
    void setPartStatus();
    // Loads the break effect.
    void cache();
    CVector getPosAtCenter() const { return box.center(); }
    float getDistanceFromActor(const CActor* actor) const;
    // Exports the script class "CBreaker".
    static void initClass();
    // Scripts reach the breakers of the loaded set.
    static bool isLiveObject(const CBreaker* breaker);

    char name[32];
    CBreakerProperties properties;
    s32 partCount;
    SBreakerLogicalPart* parts;
    s32 entryCount;
    SBreakerEntry* entries;
    // 0 never names an attack.
    s32 lastAttackId;
    s32 spare;
    CBoundingBox3D box;
    CEulerAngles orientation;
    s32 damageLevelCount;
    float currentDamage;
    bool broken;
    // 0 intact, 1 to damageLevelCount damaged, damageLevelCount + 1 broken.
    s32 damageLevel;
    // Off: every part hidden and out of radius damage; the damage state is kept.
    bool masterEnableSwitch;
    bool hasIntactForm;
    // The set whose rooms the entries name; set when the set loads the breaker.
    CPortalSet* set;

private:
    CBreaker(const CBreaker&) = delete;
    CBreaker& operator=(const CBreaker&) = delete;

    void freeParts();
    // The level the damage gives, by the damage levels' even share of the hit points.
    void computeDamageLevel();
    void breakApart(SDamageInfo& damage);
    // Pieces fly off in proportion to the damage, the nearest to the hit first.
    void shedPieces(SDamageInfo& damage);
    void restoreLoadedBoxes();
};
