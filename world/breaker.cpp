/*
 * Runs breakable objects made of logical parts: a hit enters through getHurt, adds to the damage,
 * and the damage picks a level that decides which parts show. Entries tie each logical part to
 * render or collision parts in rooms, and setPartStatus carries the part states over to them.
 * Pieces that come off are handed to the portal set as chunks. After loadBinary,
 * slamDamageLevelStuff has to count the damage levels before damage is applied, because loading
 * does not. The proxies at the end open the same methods to Talvo scripts.
 */
#include "world/breaker.h"

#include "entity/actor.h"
#include "entity/damage_info.h"
#include "entity/entity.h"
#include "foundation/core/address.h"
#include "foundation/core/fatal.h"
#include "foundation/math/math_utils.h"
#include "foundation/math/matrix.h"
#include "foundation/streams/set_file_reading.h"
#include "foundation/strings/str_list.h"
#include "physics/geom_container.h"
#include "script/builtins/native_frame.h"
#include "script/talvo/talvo_virtual_machine.h"
#include "effects/particle_fx.h"
#include "effects/vortexa.h"
#include "world/portal_set.h"
#include "world/room.h"

#include <cmath>
#include <new>

namespace {

// Reads through a fixed buffer and assigns the string only on success, so a short file leaves the
// old text in place.
bool readPaddedText(CInStream& in, String& out)
{
    char text[kMaxSetPaddedString];
    if (!readPaddedString(in, text, sizeof text)) {
        return false;
    }
    out = text;
    return true;
}

bool readVector(CInStream& in, CVector& v)
{
    return readBinary(in, &v);
}

// The file holds the angles as a plain vector, whose x, y and z go to the CEulerAngles constructor
// in that order.
bool readAngles(CInStream& in, CEulerAngles& angles)
{
    CVector v;
    if (!readBinary(in, &v)) {
        return false;
    }
    angles = CEulerAngles(v.x, v.y, v.z);
    return true;
}

}  // namespace

// The 8 and 4 equal the byte sizes of the argument frames that getHurt and breakApart build: two
// 32-bit addresses for onGetHurt, one for onBroken.
CBreakerProperties::CBreakerProperties()
    : maxHitPoints(100.0f),
      damageThreshold(0.0f),
      weightInLbs(50.0f),
      onGetHurt("void <breaker>_onGetHurt(@CBreaker breaker, @SDamageInfo dInfo)", 8),
      onBroken("void <breaker>_onBroken(@CBreaker breaker)", 4),
      spare(0)
{
}

bool CBreakerProperties::loadBinary(CInStream& in, String& error)
{
    s32 version = 0;
    if (!readBinary(in, &version)) {
        error = "The file ends in the breaker's properties.";
        return false;
    }
    // One version only is accepted, and the fields below are read in a fixed order with no
    // conversion of other layouts.
    if (version != kVersion) {
        GTFO("CBreakerProperties::loadBinary - Bad version %d must be %d", version, kVersion);
    }
    if (!readBinary(in, &maxHitPoints) || !readBinary(in, &damageThreshold) || !readBinary(in, &weightInLbs)) {
        error = "The file ends in the breaker's properties.";
        return false;
    }
    // The callbacks are handed error to fill in themselves, so no message is set here.
    if (!onGetHurt.loadBinary(in, error) || !onBroken.loadBinary(in, error)) {
        return false;
    }
    if (!readPaddedText(in, breakSoundName) || !readPaddedText(in, breakEffectName) ||
        !readPaddedText(in, hurtSoundName) || !readBinary(in, &spare)) {
        error = "The file ends in the breaker's properties.";
        return false;
    }
    // Both sounds are cached only once the whole block has been read, so a truncated file gets no
    // sound cached here.
    breakSound.cache(breakSoundName, false);
    hurtSound.cache(hurtSoundName, false);
    return true;
}

SBreakerLogicalPart::SBreakerLogicalPart()
    : kind(0),
      level(-1),
      state(kShown),
      orientation(0.0f, 0.0f, 0.0f),
      position(kZeroVector),
      size(kZeroVector),
      geomContainer(nullptr)
{
    // setPartStatus lends this matrix to the render parts of a flying part, so it has to hold
    // something valid from the start.
    transform.identity();
}

// The part owns its geom container. Deleting null does nothing, so a part without one needs no
// test.
SBreakerLogicalPart::~SBreakerLogicalPart()
{
    delete geomContainer;
}

// A breaker starts without a portal set. Damage can still be counted then, but no chunks are made
// and no room parts are touched, as the methods test set first.
CBreaker::CBreaker()
    : partCount(0),
      parts(nullptr),
      entryCount(0),
      entries(nullptr),
      lastAttackId(0),
      spare(-1),
      box(kZeroVector, kZeroVector),
      orientation(0.0f, 0.0f, 0.0f),
      damageLevelCount(0),
      currentDamage(0.0f),
      broken(false),
      damageLevel(0),
      masterEnableSwitch(true),
      hasIntactForm(false),
      set(nullptr)
{
    name[0] = '\0';
}

CBreaker::~CBreaker()
{
    freeParts();
}

// Pointers and counts are cleared along with the memory, so a second call does nothing and no loop
// over the counts reaches freed tables.
void CBreaker::freeParts()
{
    delete[] parts;
    parts = nullptr;
    partCount = 0;
    delete[] entries;
    entries = nullptr;
    entryCount = 0;
}

void CBreaker::allocPartLists(int partsWanted, int entriesWanted)
{
    // Releases the tables of an earlier load, so loading into the same breaker again does not leak
    // them.
    freeParts();
    parts = allocTable<SBreakerLogicalPart>(partsWanted, "Out of memory");
    entries = allocTable<SBreakerEntry>(entriesWanted, "Out of memory");
    // The counts are set last; until both tables exist they stay at the zero freeParts left.
    partCount = partsWanted;
    entryCount = entriesWanted;
}

bool CBreaker::loadBinary(CInStream& in, String& error)
{
    s32 version = 0;
    if (!readBinary(in, &version)) {
        error = "The file ends in a breaker.";
        return false;
    }
    if (version != kVersion) {
        GTFO("CBreaker::loadBinary - Bad version %d must be %d", version, kVersion);
    }
    if (!readName(in, name, sizeof name)) {
        error = "The file ends in a breaker.";
        return false;
    }
    if (!properties.loadBinary(in, error)) {
        return false;
    }
    s32 counts[2] = {0, 0};
    if (!readAngles(in, orientation) || !readBinary(in, &spare) || !readBox(in, box) || !readBinary(in, &counts[0]) ||
        !readBinary(in, &counts[1])) {
        error.printf("The file ends in breaker %s.", name);
        return false;
    }
    // The counts come from the file, so they are bounded before anything is allocated from them.
    // Exactly kMaxParts or kMaxEntries still passes.
    if (counts[0] < 0 || counts[0] > kMaxParts || counts[1] < 0 || counts[1] > kMaxEntries) {
        error.printf("Breaker %s has %d parts and %d entries, at most %d and %d.", name, counts[0], counts[1], kMaxParts,
                     kMaxEntries);
        return false;
    }
    // From here a failed read leaves the tables allocated and partly filled. They belong to the
    // breaker and go with its destructor or the next load.
    allocPartLists(counts[0], counts[1]);
    for (int i = 0; i < partCount; ++i) {
        SBreakerLogicalPart& part = parts[i];
        if (!readBinary(in, &part.kind) || !readBinary(in, &part.level) || !readAngles(in, part.orientation) ||
            !readVector(in, part.position) || !readVector(in, part.size)) {
            error.printf("The file ends in breaker %s.", name);
            return false;
        }
    }
    for (int i = 0; i < entryCount; ++i) {
        SBreakerEntry& entry = entries[i];
        if (!readBinary(in, &entry.part) || !readBinary(in, &entry.room) || !readBinary(in, &entry.target)) {
            error.printf("The file ends in breaker %s.", name);
            return false;
        }
    }
    lastAttackId = 0;
    return true;
}

// Numbers the parts so that they can be compared with damageLevel. With damage-level parts 0, 1
// and 2 the highest is 2, the count becomes 3 and the broken parts get level 4, the value
// computeDamageLevel gives at full damage. Intact parts get level 0.
void CBreaker::slamDamageLevelStuff()
{
    // Starting at -1 makes the count 0 when there are no damage-level parts, and the broken parts
    // then get level 1.
    s32 highest = -1;
    for (int i = 0; i < partCount; ++i) {
        if (parts[i].kind == SBreakerLogicalPart::kDamageLevel && parts[i].level > highest) {
            highest = parts[i].level;
        }
    }
    damageLevelCount = highest + 1;
    hasIntactForm = false;
    for (int i = 0; i < partCount; ++i) {
        if (parts[i].kind == SBreakerLogicalPart::kIntact) {
            parts[i].level = 0;
            hasIntactForm = true;
        } else if (parts[i].kind == SBreakerLogicalPart::kBroken) {
            parts[i].level = damageLevelCount + 1;
        }
    }
}

// Clamps the damage to the range 0 to maxHitPoints and derives the level from it. With three
// levels and 100 hit points, damage 1 gives ceil(0.03) = 1, damage 34 gives ceil(1.02) = 2, and
// damage 100 gives 4, one past the last level.
void CBreaker::computeDamageLevel()
{
    if (currentDamage <= 0.0f) {
        currentDamage = 0.0f;
        damageLevel = 0;
    } else if (currentDamage >= properties.maxHitPoints) {
        currentDamage = properties.maxHitPoints;
        damageLevel = damageLevelCount + 1;
    } else if (damageLevelCount < 1) {
        // Without damage levels the breaker stays at level 0, and so keeps its intact form, until
        // the damage is full.
        damageLevel = 0;
    } else {
        // Rounding up takes even the smallest damage off level 0. The branches above leave only
        // damage strictly between 0 and maxHitPoints, so the divisor is positive here.
        damageLevel = static_cast<s32>(ceilf(static_cast<float>(damageLevelCount) * currentDamage / properties.maxHitPoints));
    }
}

// Takes one hit and returns whether it counted. A hit is refused when it carries the same attack
// id as the last one counted, when the breaker is already broken, or when it is weaker than the
// threshold; a strength equal to the threshold counts.
bool CBreaker::getHurt(SDamageInfo& damage)
{
    if (damage.attackId == lastAttackId || broken || damage.strength < properties.damageThreshold) {
        return false;
    }
    u32 frame[2] = {toAddress32(this), toAddress32(&damage)};
    // The script runs before the strength is added and receives the address of the damage, so a
    // change it makes to the strength there affects this hit.
    properties.onGetHurt.call(frame, sizeof frame, nullptr);
    lastAttackId = damage.attackId;
    currentDamage += damage.strength;
    computeDamageLevel();
    // computeDamageLevel has already cut the damage down to maxHitPoints, so a hit of 120 on 100
    // hit points arrives here as exactly 100 and still breaks it.
    if (currentDamage >= properties.maxHitPoints) {
        breakApart(damage);
    } else if (!hasIntactForm) {
        shedPieces(damage);
    }
    // Comes last, so that the part states left by the break or the shedding reach the rooms.
    setPartStatus();
    return true;
}

void CBreaker::breakApart(SDamageInfo& damage)
{
    // Set before the onBroken script runs, so a further hit from inside that script is refused by
    // getHurt.
    broken = true;
    for (int i = 0; i < partCount; ++i) {
        SBreakerLogicalPart& part = parts[i];
        // Pieces shed by earlier hits are already in the air and must not become a second chunk.
        if (part.state == SBreakerLogicalPart::kFlying) {
            continue;
        }
        bool flies = part.kind == SBreakerLogicalPart::kPiece;
        // With an intact form, a random piece has about an even chance of flying off; otherwise it
        // is shown where it stands, and setPartStatus leaves it so. Without an intact form random
        // pieces do not fly.
        if (part.kind == SBreakerLogicalPart::kRandomPiece && hasIntactForm) {
            flies = randomUnit() < 0.5f;
            if (!flies) {
                part.state = SBreakerLogicalPart::kShown;
            }
        }
        if (flies && set != nullptr) {
            set->createChunkFromBreaker(this, i, damage);
        }
    }
    u32 frame[1] = {toAddress32(this)};
    properties.onBroken.call(frame, sizeof frame, nullptr);
    const CVector centre = box.center();
    properties.breakSound.start(centre, this);
    // An empty name means the breaker has no break effect.
    if (properties.breakEffectName[0] != '\0') {
        const u32 effect = gFx.startEffect(properties.breakEffectName, 0, true);
        gFx.setEffectPosition(effect, centre);
        gFx.setEffectOrientation(effect, orientation);
    }
    if (set != nullptr) {
        // The radius is half the diagonal of the box, so the sphere round the centre encloses it:
        // a box of 2 by 4 by 4 has a diagonal of 6 and gives 3.
        set->notifyActorsGeometryChanged(centre, (box.max - box.min).length() * 0.5f);
    }
}

// Throws off pieces until the share still attached matches the hit points left, starting with
// those nearest the point of contact. Only kPiece parts take part; random pieces are neither
// counted nor thrown.
void CBreaker::shedPieces(SDamageInfo& damage)
{
    int pieces = 0;
    int attached = 0;
    for (int i = 0; i < partCount; ++i) {
        if (parts[i].kind == SBreakerLogicalPart::kPiece) {
            ++pieces;
            attached += parts[i].state == SBreakerLogicalPart::kShown ? 1 : 0;
        }
    }
    // Adding 0.5 before the floor rounds to the nearest whole piece. Ten pieces at damage 34 of
    // 100 give 6.6 + 0.5 = 7.1, so 7 stay; if 9 were still attached, two come off.
    const int keep = static_cast<int>(floorf(static_cast<float>(pieces) * (1.0f - currentDamage / properties.maxHitPoints) + 0.5f));
    const CVector& contact = damage.collision.point;
    bool first = true;
    while (attached > keep && set != nullptr) {
        int nearest = -1;
        float nearestSq = 1e30f;
        // The search goes over the entries, not the parts, because the world box belongs to the
        // render part in the room. A part with several entries is judged by its nearest one.
        for (int i = 0; i < entryCount; ++i) {
            const SBreakerEntry& entry = entries[i];
            const SBreakerLogicalPart& part = parts[entry.part];
            if (entry.isCollisionTarget() || part.kind != SBreakerLogicalPart::kPiece ||
                part.state != SBreakerLogicalPart::kShown) {
                continue;
            }
            const CVector gap = set->getRoom(entry.room)->renderParts[entry.getTargetIndex()].worldBox.center() - contact;
            // Squared distances order the same way as distances and need no square root.
            const float distanceSq = gap.dotProduct(gap);
            if (distanceSq < nearestSq) {
                nearestSq = distanceSq;
                nearest = entry.part;
            }
        }
        // A shown piece may have no render entry and so never be found. Without this exit, index
        // -1 would be passed on as a part.
        if (nearest < 0) {
            break;
        }
        set->createChunkFromBreaker(this, nearest, damage);
        --attached;
        // The hurt sound plays once per hit however many pieces come off, and not at all when none
        // does.
        if (first) {
            properties.hurtSound.start(box.center(), this);
            first = false;
        }
    }
}

// Kills through getHurt, so callbacks, sounds and chunks follow as for a real hit, and a breaker
// already broken is left alone.
void CBreaker::die()
{
    SDamageInfo damage;
    // Takes the larger of the two so that the threshold cannot refuse the blow. With 100 hit
    // points and a threshold of 150 the strength is 150, and the damage is then clamped to 100.
    damage.strength = properties.maxHitPoints > properties.damageThreshold ? properties.maxHitPoints : properties.damageThreshold;
    getHurt(damage);
}

// Repairs the breaker and switches it on again. With a set, rememberLoadedBoxes must have run
// before, since the boxes are put back from what it stored. The last attack id is kept, so the
// attack counted last is still refused afterwards.
void CBreaker::resetState()
{
    if (set != nullptr) {
        set->releaseChunksOfBreaker(this);
        restoreLoadedBoxes();
    }
    currentDamage = 0.0f;
    damageLevel = 0;
    broken = false;
    masterEnableSwitch = true;
    // Needs the damage already at zero, as that is what puts pieces back to their starting state.
    setPartStatus();
}

// Saves the box of each target for restoreLoadedBoxes. It has to run while the boxes are still as
// loaded, because another call overwrites the saved ones with whatever the rooms hold then.
void CBreaker::rememberLoadedBoxes()
{
    if (set == nullptr) {
        return;
    }
    for (int i = 0; i < entryCount; ++i) {
        SBreakerEntry& entry = entries[i];
        const CRoom* const room = set->getRoom(entry.room);
        entry.loadedBox = entry.isCollisionTarget() ? room->collisionParts[entry.getTargetIndex()].box
                                                    : room->renderParts[entry.getTargetIndex()].worldBox;
    }
}

// The caller must have checked that set is not null, as resetState does.
void CBreaker::restoreLoadedBoxes()
{
    for (int i = 0; i < entryCount; ++i) {
        const SBreakerEntry& entry = entries[i];
        CRoom* const room = set->getRoom(entry.room);
        if (entry.isCollisionTarget()) {
            room->collisionParts[entry.getTargetIndex()].box = entry.loadedBox;
        } else {
            room->renderParts[entry.getTargetIndex()].worldBox = entry.loadedBox;
        }
    }
}

// Changes only the amount, the level and which parts show. Unlike getHurt it runs no callbacks,
// makes no chunks or sounds, and leaves broken as it was. Amounts out of range are clamped by
// computeDamageLevel.
void CBreaker::setCurrentDamage(float amount)
{
    currentDamage = amount;
    computeDamageLevel();
    setPartStatus();
}

// Switching off hides the targets but keeps the part states, so switching on again shows what the
// damage calls for.
void CBreaker::setMasterEnableSwitch(bool on)
{
    masterEnableSwitch = on;
    setPartStatus();
}

// Works in two passes: first each logical part gets its state from the damage, then each entry
// copies the state of its part to a render or collision part. Without a set only the first pass
// runs.
void CBreaker::setPartStatus()
{
    // True only for the level one past the last, which computeDamageLevel gives at full damage: 4
    // when there are three levels.
    const bool pastLevels = damageLevel > damageLevelCount;
    for (int i = 0; i < partCount; ++i) {
        SBreakerLogicalPart& part = parts[i];
        switch (part.kind) {
        case SBreakerLogicalPart::kIntact:
            part.state = damageLevel == 0 ? SBreakerLogicalPart::kShown : SBreakerLogicalPart::kHidden;
            break;
        case SBreakerLogicalPart::kDamageLevel:
            part.state = damageLevel == part.level ? SBreakerLogicalPart::kShown : SBreakerLogicalPart::kHidden;
            break;
        case SBreakerLogicalPart::kBroken:
            part.state = pastLevels ? SBreakerLogicalPart::kShown : SBreakerLogicalPart::kHidden;
            break;
        case SBreakerLogicalPart::kPiece:
        case SBreakerLogicalPart::kRandomPiece:
            // Undamaged pieces go back to their start: hidden behind an intact form, or shown when
            // they are themselves the whole object. This also overrides a flying state.
            if (currentDamage <= 0.0f) {
                part.state = hasIntactForm ? SBreakerLogicalPart::kHidden : SBreakerLogicalPart::kShown;
            } else if (part.kind == SBreakerLogicalPart::kPiece && part.state == SBreakerLogicalPart::kShown && pastLevels) {
                part.state = SBreakerLogicalPart::kHidden;
            }
            break;
        case SBreakerLogicalPart::kAlways:
            part.state = SBreakerLogicalPart::kShown;
            break;
        default:
            part.state = SBreakerLogicalPart::kHidden;
            break;
        }
    }
    if (set == nullptr) {
        return;
    }
    bool collisionChanged = false;
    for (int i = 0; i < entryCount; ++i) {
        const SBreakerEntry& entry = entries[i];
        SBreakerLogicalPart& part = parts[entry.part];
        CRoom* const room = set->getRoom(entry.room);
        if (entry.isCollisionTarget()) {
            u32& flags = room->collisionParts[entry.getTargetIndex()].flags;
            const u32 before = flags;
            // Only a shown part collides here. The collision part of a flying piece is hidden,
            // although its render part stays visible.
            if (masterEnableSwitch && part.state == SBreakerLogicalPart::kShown) {
                flags &= ~CCollisionPart::kFlagHidden;
            } else {
                flags |= CCollisionPart::kFlagHidden;
            }
            // Remembers whether any flag really changed, so the collision cache is not thrown away
            // by calls that alter nothing.
            collisionChanged = collisionChanged || flags != before;
            continue;
        }
        CRenderPart& renderPart = room->renderParts[entry.getTargetIndex()];
        if (!masterEnableSwitch || part.state == SBreakerLogicalPart::kHidden) {
            renderPart.flags |= CRenderPart::kFlagHidden;
            renderPart.ownTransform = nullptr;
        } else {
            renderPart.flags &= ~CRenderPart::kFlagHidden;
            // A flying part is drawn with its own moving transform, the others with none. The room
            // keeps a pointer into the parts table, so the table must stay where it is while the
            // part flies.
            renderPart.ownTransform = part.state == SBreakerLogicalPart::kFlying ? &part.transform : nullptr;
        }
    }
    // The queries' cached triangle lists hold the parts as they were.
    if (collisionChanged) {
        CBoundingVolumeTree::invalidateCollisionCache();
    }
}

// Prepares only the break effect; the two sounds were already cached when the properties were
// loaded.
void CBreaker::cache()
{
    if (properties.breakEffectName[0] != '\0' && gVortexa != nullptr) {
        gVortexa->cacheEffectUngracefully(properties.breakEffectName);
    }
}

// Measures from the actor's position to the centre of the breaker, and gives 0 for a null actor.
float CBreaker::getDistanceFromActor(const CActor* actor) const
{
    return actor != nullptr ? (actor->pos - getPosAtCenter()).length() : 0.0f;
}

namespace {

// The offset depends on the return type, since the result comes first in the frame. The breaker is
// at 0 for void methods, at 4 after a float, bool or string, and at 12 after a vector; arguments
// follow it.
CBreaker* breakerOrException(void* frame, int offset, const char* message)
{
    return frameObjectOrException<CBreaker>(frame, offset, message);
}

void CBreaker_getCurrentDamage_proxy(void* frame)
{
    const CBreaker* const breaker = breakerOrException(frame, 4, "CBreaker::getCurrentDamage - called on NULL object");
    if (breaker != nullptr) {
        setFrameFloat(frame, 0, breaker->currentDamage);
    }
}

void CBreaker_setCurrentDamage_proxy(void* frame)
{
    CBreaker* const breaker = breakerOrException(frame, 0, "CBreaker::setCurrentDamage - called on NULL object");
    // The damage picks a damage level by conversion to an int; every finite amount is held to the
    // breaker's range there.
    float amount = 0.0f;
    if (breaker != nullptr &&
        frameCheckedFloat(frame, 4, "CBreaker::setCurrentDamage", "amount", -HUGE_VALF, HUGE_VALF, amount)) {
        breaker->setCurrentDamage(amount);
    }
}

// Scripts call this fixIt, while the message uses the native name resetState.
void CBreaker_fixIt_proxy(void* frame)
{
    CBreaker* const breaker = breakerOrException(frame, 0, "CBreaker::resetState - called on NULL object");
    if (breaker != nullptr) {
        breaker->resetState();
    }
}

void CBreaker_isEnabled_proxy(void* frame)
{
    const CBreaker* const breaker = breakerOrException(frame, 4, "CBreaker::getMasterEnableSwitch - called on NULL object");
    if (breaker != nullptr) {
        setFrameBool(frame, 0, breaker->masterEnableSwitch);
    }
}

void CBreaker_enable_proxy(void* frame)
{
    CBreaker* const breaker = breakerOrException(frame, 0, "CBreaker::setMasterEnableSwitch - called on NULL object");
    if (breaker != nullptr) {
        breaker->setMasterEnableSwitch(frameBool(frame, 4));
    }
}

void CBreaker_getDistanceFromActor_proxy(void* frame)
{
    const CBreaker* const breaker =
        breakerOrException(frame, 4, "CBreaker::getDistanceFromActor - called on NULL object");
    if (breaker == nullptr) {
        return;
    }
    const CActor* const actor = frameObject<CActor>(frame, 8);
    if (actor == nullptr) {
        // Only a zero word is reported here as a null pointer. A word that is not zero but yields
        // no actor skips this report, and both cases return 0.
        if (frameWord(frame, 8) == 0) {
            TalvoVirtualMachine::nativeFunctionException("CBreaker::getDistanceFromActor() called with NULL pointer",
                                                         eProcessTick_NativeFailure);
        }
        setFrameFloat(frame, 0, 0.0f);
        return;
    }
    setFrameFloat(frame, 0, breaker->getDistanceFromActor(actor));
}

void CBreaker_getPosAtCenter_proxy(void* frame)
{
    const CBreaker* const breaker = breakerOrException(frame, 12, "CBreaker::getPosAtCenter - called on NULL object");
    if (breaker != nullptr) {
        setFrameVector(frame, 0, breaker->getPosAtCenter());
    }
}

void CBreaker_getName_proxy(void* frame)
{
    const CBreaker* const breaker = breakerOrException(frame, 4, "CBreaker::getName - called on NULL object");
    if (breaker != nullptr) {
        setFrameText(frame, 0, breaker->name);
    }
}

void CBreaker_die_proxy(void* frame)
{
    CBreaker* const breaker = breakerOrException(frame, 0, "CBreaker::die - called on NULL object");
    if (breaker != nullptr) {
        breaker->die();
    }
}

void CBreaker_talvo_getHurt_proxy(void* frame)
{
    CBreaker* const breaker = breakerOrException(frame, 0, "CBreaker::talvo_getHurt - called on NULL object");
    if (breaker == nullptr) {
        return;
    }
    SDamageInfo* const damage = frameObject<SDamageInfo>(frame, 4);
    if (damage == nullptr) {
        // As with the actor above, only a zero word raises the null exception here; either way no
        // damage is dealt.
        if (frameWord(frame, 4) == 0) {
            TalvoVirtualMachine::nativeFunctionException("CBreaker::getHurt() called with NULL pointer",
                                                         eProcessTick_NativeFailure);
        }
        return;
    }
    breaker->getHurt(*damage);
}

void CBreaker_getHealth_proxy(void* frame)
{
    const CBreaker* const breaker = breakerOrException(frame, 4, "CBreaker::getHealth - called on NULL object");
    if (breaker != nullptr) {
        setFrameFloat(frame, 0, breaker->properties.maxHitPoints - breaker->currentDamage);
    }
}

// Gives a fraction, not a number out of a hundred: damage 30 of 100 returns 0.7.
void CBreaker_getHealthPct_proxy(void* frame)
{
    const CBreaker* const breaker = breakerOrException(frame, 4, "CBreaker::getHealthPct - called on NULL object");
    if (breaker != nullptr) {
        setFrameFloat(frame, 0,
                      (breaker->properties.maxHitPoints - breaker->currentDamage) / breaker->properties.maxHitPoints);
    }
}

void CBreaker_getOrient_proxy(void* frame)
{
    const CBreaker* const breaker = breakerOrException(frame, 12, "CBreaker::getOrient - called on NULL object");
    if (breaker != nullptr) {
        // Scripts get the angles as a vector with pitch in x, heading in y and bank in z.
        setFrameVector(frame, 0, CVector(breaker->orientation.pitch, breaker->orientation.heading, breaker->orientation.bank));
    }
}

}  // namespace

// Lets the portal sets look for the pointer among their breakers, telling them where the count is
// and how to reach each one. The pointer itself is not dereferenced here.
bool CBreaker::isLiveObject(const CBreaker* breaker)
{
    return CPortalSet::aLiveSetHolds(breaker, &CPortalSet::breakerCount,
                                     [](const CPortalSet& set, int i) { return &set.breakers[i]; });
}

// The class is exported before its members, and SDamageInfo is declared ahead because the
// signature of talvo_getHurt names it. Each signature must agree with the frame offsets its proxy
// uses: changing a return type moves the object and the arguments.
void CBreaker::initClass()
{
    TalvoVirtualMachine::exportClass("CBreaker", nullptr, -1);
    TalvoVirtualMachine::forwardDeclareClass("SDamageInfo");
    TalvoVirtualMachine::exportNativeFunction("CBreaker", "float getCurrentDamage()", CBreaker_getCurrentDamage_proxy);
    TalvoVirtualMachine::exportNativeFunction("CBreaker", "void setCurrentDamage(float amount)",
                                              CBreaker_setCurrentDamage_proxy);
    TalvoVirtualMachine::exportNativeFunction("CBreaker", "void fixIt()", CBreaker_fixIt_proxy);
    TalvoVirtualMachine::exportNativeFunction("CBreaker", "bool isEnabled()", CBreaker_isEnabled_proxy);
    TalvoVirtualMachine::exportNativeFunction("CBreaker", "void enable(bool flag)", CBreaker_enable_proxy);
    // Exported by offset, with no setter to recompute the level. A new limit written this way
    // takes effect the next time the damage is computed.
    TalvoVirtualMachine::exportMemberVariable("CBreaker", "float maxHitPoints",
                                              static_cast<int>(ENTITY_MEMBER_OFFSET(CBreaker, properties.maxHitPoints)));
    TalvoVirtualMachine::exportMemberVariable("CBreaker", "float damageThreshold",
                                              static_cast<int>(ENTITY_MEMBER_OFFSET(CBreaker, properties.damageThreshold)));
    TalvoVirtualMachine::exportMemberVariable("CBreaker", "float weightInLbs",
                                              static_cast<int>(ENTITY_MEMBER_OFFSET(CBreaker, properties.weightInLbs)));
    TalvoVirtualMachine::exportNativeFunction("CBreaker", "float getDistanceFromActor(@CActor a)",
                                              CBreaker_getDistanceFromActor_proxy);
    TalvoVirtualMachine::exportNativeFunction("CBreaker", "vector getPosAtCenter()", CBreaker_getPosAtCenter_proxy);
    TalvoVirtualMachine::exportNativeFunction("CBreaker", "string getName()", CBreaker_getName_proxy);
    TalvoVirtualMachine::exportNativeFunction("CBreaker", "void die()", CBreaker_die_proxy);
    TalvoVirtualMachine::exportNativeFunction("CBreaker", "void talvo_getHurt(@SDamageInfo info)",
                                              CBreaker_talvo_getHurt_proxy);
    TalvoVirtualMachine::exportNativeFunction("CBreaker", "float getHealth()", CBreaker_getHealth_proxy);
    TalvoVirtualMachine::exportNativeFunction("CBreaker", "float getHealthPct()", CBreaker_getHealthPct_proxy);
    TalvoVirtualMachine::exportNativeFunction("CBreaker", "vector getOrient()", CBreaker_getOrient_proxy);
}
