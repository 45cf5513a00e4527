// The game object's actor lists: the actor list and the recycler, the name index, unique names, the
// active, render and character sets, and the per-frame process list.
#include "game/game_base.h"

#include "anim/character.h"
#include "cooking/engine_utils.h"
#include "entity/actor.h"
#include "entity/actor_group.h"
#include "entity/wind_actor.h"
#include "foundation/core/fatal.h"
#include "foundation/files/path_utils.h"
#include "foundation/strings/string_utils.h"
#include "game/game_view.h"
#include "platform/network/network.h"
#include "render/mini3d.h"
#include "world/portal_set.h"
#include "world/room.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>

// Set by processActorProcessList around an actor's process call and cleared after it;
// removeActorFromActiveSet clears it too when that very actor is removed.
CActor* gSimActor = nullptr;
// Hero slots in use, counted from slot 0. setHero raises it, and removeHero counts anew after
// closing gaps.
int gHeroCount = 0;

namespace {

// The table entries before the first stranger's: 32,767 feet squared.
constexpr float kFarthestCharacterSq = 1073676288.0f;
// The distance of an empty entry. It lies above kFarthestCharacterSq, the cap on what
// buildActorProcessList stores, so an empty entry reads as farther than a filled one.
constexpr float kEmptyNearCharacterSq = 1.0e30f;
// Characters of the base kept in a generated name, to leave room for the number;
// makeUniqueActorName cuts further when the whole still does not fit in kActorNameSize.
constexpr int kUniqueBaseLimit = 30;

const u32 kWaterActorBaseHash = CEntityClassTypeRegistry::computeHash("CWaterActorBase");

// Orders the name index for qsort, which passes pointers to the table's elements, hence the double
// indirection. The comparison ignores case and must agree with the one in findActorByName, or the
// binary search misses names.
int actorNameListCmpFunc(const void* a, const void* b)
{
    const CActor* const first = *static_cast<CActor* const*>(a);
    const CActor* const second = *static_cast<CActor* const*>(b);
    if (first == second) {
        return 0;
    }
    return __kvo_stricmp(first->getName(), second->getName());
}

// Equal priorities keep no defined order.
bool actorSortByProcessPriority(const CActor* first, const CActor* second)
{
    return first->processPriority < second->processPriority;
}

// The character a hero slot controls, as an actor.
CActor* heroActor(int slot)
{
    return gHeroList[slot].GetHeroCharacter();
}

// An actor is in range when its always-process flag is set or when one of its rooms has a
// simDistance within processRadius. One near room is enough, and an actor in no room gets in by
// the flag alone. The room distances must be fresh, so buildActorProcessList updates them before
// it asks.
bool inProcessRange(const CActor* actor)
{
    if ((actor->flags & kActorFlagAlwaysProcess) != 0) {
        return true;
    }
    for (int i = 0; i < actor->roomCount; ++i) {
        const CRoom* const room = gPortalSet.getRoom(actor->rooms[i]);
        if (room != nullptr && room->simDistance <= actor->processRadius) {
            return true;
        }
    }
    return false;
}

// Removes every entry equal to the actor; the later entries move down.
void removeFromTable(CActor** table, s32& count, const CActor* actor)
{
    // The write position never runs ahead of the read position, so the table can be compacted in
    // place and the remaining entries keep their order.
    int kept = 0;
    for (int i = 0; i < count; ++i) {
        if (table[i] != actor) {
            table[kept++] = table[i];
        }
    }
    count = kept;
}

}  // namespace

// ---------------------------------------------------------------------------------------------
// The actor list and names

void CGameBase::addActorToList(CActor* actor)
{
    if (actor == nullptr) {
        return;
    }
    // Named before it is linked, so that the list does not take in an empty name.
    if (actor->getName()[0] == '\0') {
        giveActorUniqueName(actor);
    }
    actor->addToEndOfList(&firstActor, &lastActor);
    ++actorsAdded;
    // The active set and the name index are just marked stale here, so adding many actors that
    // already have names costs one rebuild of each.
    activeSetDirty = true;
    actorNameIndexValid = false;
}

// Walks the whole main list, disabled actors included; recycled actors are on a list of their own
// and do not count.
int CGameBase::countActors() const
{
    int count = 0;
    for (const CActor* walk = firstActor; walk != nullptr; walk = walk->nextInList) {
        ++count;
    }
    return count;
}

// Names the actor after its class, without a leading C, plus a number: with no such names in use,
// a CDoor becomes Door0 and the next one Door1. The old name is cleared first, so that an actor
// already in the list neither raises the number nor blocks its own former name.
void CGameBase::giveActorUniqueName(CActor* actor)
{
    actor->setName("");
    // A rename breaks the index's sorted order, so the index is marked stale after both setName
    // calls.
    actorNameIndexValid = false;
    const char* base = actor->getClassName();
    if (base[0] == 'C') {
        ++base;
    }
    char unique[kActorNameSize];
    makeUniqueActorName(unique, base);
    actor->setName(unique);
    actorNameIndexValid = false;
}

// Writes the base plus one more than the largest number found behind it in the main list. With
// Door0, door3 and Doorway in the list and the base Door, Doorway gives no number, largest ends at
// 3 and the result is Door4. The buffer must hold kActorNameSize characters.
void CGameBase::makeUniqueActorName(char* out, const char* base)
{
    int baseLength = static_cast<int>(strlen(base));
    if (baseLength > kUniqueBaseLimit) {
        baseLength = kUniqueBaseLimit;
    }
    // Starting at -1 makes the first number 0 and keeps negative numbers from counting.
    int largest = -1;
    for (const CActor* walk = firstActor; walk != nullptr; walk = walk->nextInList) {
        const char* const name = walk->getName();
        int number = 0;
        if (__kvo_strnicmp(name, base, baseLength) == 0 &&
            sscanf(name + baseLength, "%d", &number) == 1 && number > largest) {
            largest = number;
        }
    }
    // The candidates below are checked through findActorByName, so the first check rebuilds the
    // index from the names now in the list.
    actorNameIndexValid = false;
    int number = largest + 1;
    char candidate[kActorNameSize * 2];
    for (;;) {
        int length = snprintf(candidate, sizeof candidate, "%.*s%d", baseLength, base, number);
        // The base gives up characters, not the number, because the number is what makes the name
        // unique. snprintf returns the full length wanted, so a length of kActorNameSize or more
        // means that the name and its end mark would not fit.
        while (length >= kActorNameSize && baseLength > 0) {
            --baseLength;
            length = snprintf(candidate, sizeof candidate, "%.*s%d", baseLength, base, number);
        }
        // Once the base has been shortened, the scan above no longer covers it and the name may be
        // taken; the number then rises until a name is free.
        if (findActorByName(candidate) == nullptr) {
            break;
        }
        ++number;
    }
    memcpy(out, candidate, kActorNameSize);
    out[kActorNameSize - 1] = '\0';
    actorNameIndexValid = false;
}

// Fills the index from the main list, leaving recycled actors out, and sorts it by name. The
// lookups call it when actorNameIndexValid is false, so code that adds, removes or renames actors
// has to clear that flag.
void CGameBase::buildActorNameIndex()
{
    actorNameIndexCount = 0;
    for (CActor* walk = firstActor; walk != nullptr; walk = walk->nextInList) {
        if (actorNameIndexCount >= kMaxActorsInSituation) {
            GTFO("Too many actors in situation (max is %d)", kMaxActorsInSituation);
        }
        actorNameIndex[actorNameIndexCount++] = walk;
    }
    qsort(actorNameIndex, static_cast<size_t>(actorNameIndexCount), sizeof(CActor*), actorNameListCmpFunc);
    actorNameIndexValid = true;
}

// A binary search over the sorted index, ignoring case. When several actors share the name, the
// one the halving meets first is returned, which need not be the first in the list.
CActor* CGameBase::findActorByName(const char* name)
{
    if (name == nullptr) {
        return nullptr;
    }
    if (!actorNameIndexValid) {
        buildActorNameIndex();
    }
    int low = 0;
    int high = actorNameIndexCount - 1;
    while (low <= high) {
        const int middle = (low + high) / 2;
        const int order = __kvo_stricmp(name, actorNameIndex[middle]->getName());
        if (order == 0) {
            return actorNameIndex[middle];
        }
        if (order < 0) {
            high = middle - 1;
        } else {
            low = middle + 1;
        }
    }
    return nullptr;
}

// Adds the actors that match the file name part of the pattern and returns how many were new to
// the group. The text before the first wildcard picks a run of the sorted index: with Box1, Door1,
// door2 and Tree1, the pattern Door* starts at index 1 and stops at Tree1, index 3. A pattern that
// begins with a wildcard has no such text and finds nothing.
int CGameBase::findActorsByWildcard(CActorGroup* group, const char* pattern)
{
    char fileName[kMaxPathLength];
    if (group == nullptr || pattern == nullptr || !splitFilename(pattern, nullptr, nullptr, fileName, nullptr) ||
        fileName[0] == '\0') {
        return 0;
    }
    const size_t prefixLength = strcspn(fileName, "?*");
    if (prefixLength == 0) {
        return 0;
    }
    if (!actorNameIndexValid) {
        buildActorNameIndex();
    }
    // The first name whose prefix is not below the pattern's.
    int low = 0;
    int high = actorNameIndexCount;
    while (low < high) {
        const int middle = (low + high) / 2;
        if (__kvo_strnicmp(actorNameIndex[middle]->getName(), fileName, static_cast<int>(prefixLength)) < 0) {
            low = middle + 1;
        } else {
            high = middle;
        }
    }
    int added = 0;
    for (int i = low; i < actorNameIndexCount; ++i) {
        CActor* const actor = actorNameIndex[i];
        if (__kvo_strnicmp(actor->getName(), fileName, static_cast<int>(prefixLength)) != 0) {
            break;
        }
        // Sharing the prefix is not enough when the pattern goes on behind its first wildcard, so
        // the whole pattern decides. Actors already in the group are not counted.
        if (simplePatternMatch(fileName, actor->getName(), false) && !group->contains(actor)) {
            group->add(actor);
            ++added;
        }
    }
    return added;
}

// Steps the tail of the main list or the recycler back by one when the actor is that tail;
// otherwise nothing changes. It reads the actor's back link, so it has to run before that link is
// cut. In a list of one, the back link is the head itself and the tail becomes null.
void CGameBase::updatePointerToLastActorInList(CActor* actor)
{
    CActor** tail = nullptr;
    CActor** head = nullptr;
    if (actor == lastActor) {
        tail = &lastActor;
        head = &firstActor;
    } else if (actor == lastRecycledActor) {
        tail = &lastRecycledActor;
        head = &firstRecycledActor;
    } else {
        return;
    }
    // The link that points at the actor is the list head or its predecessor's nextInList.
    *tail = actor->previousLink == head ? nullptr : actor->getPrevActorInSituation();
}

// ---------------------------------------------------------------------------------------------
// Enabling and the sets

void CGameBase::enableActor(CActor* actor, bool enable)
{
    if (actor == nullptr) {
        return;
    }
    // An actor whose createStatus is neither enabled nor disabled is left alone. Enabling an
    // enabled actor just renews enabledFrame, without an onEnabled call or a rebuild of the sets.
    if (actor->createStatus == kCreateStatusEnabled) {
        if (enable) {
            actor->enabledFrame = static_cast<s32>(gFrameNumber);
        } else {
            actor->onEnabled(false);
            activeSetDirty = true;
        }
    } else if (actor->createStatus == kCreateStatusDisabled && enable) {
        actor->enabledFrame = static_cast<s32>(gFrameNumber);
        actor->onEnabled(true);
        activeSetDirty = true;
    }
}

bool CGameBase::enableActorsInLevelSection(const char* sectionName, bool enable)
{
    // Only this level's sections: the table keeps an earlier level's names past its own count.
    int section = -1;
    for (int k = 0; k < levelSectionCount && sectionName != nullptr; ++k) {
        if (__kvo_stricmp(levelSections[k], sectionName) == 0) {
            // Actors store their section counted from one, so the name at index 0 belongs to
            // levelSection 1.
            section = k + 1;
            break;
        }
    }
    if (section < 0) {
        return false;
    }
    for (CActor* walk = firstActor; walk != nullptr; walk = walk->nextInList) {
        if (walk->levelSection == section) {
            walk->enable(enable);
        }
    }
    // True says that the section exists, even when no actor belongs to it.
    return true;
}

// Every group lets go of the actor, the ones scripts built too: they would hand the freed actor out.
void CGameBase::aboutToRemoveActor(CActor* actor)
{
    CActorGroup::forgetActor(actor);
}

// Puts the whole main list, disabled actors included, into the active set and then sorts it by
// kind. The dirty flag is left set, so the next buildActiveSetActorList narrows the set to enabled
// actors, while the water and wind tables filled here stay.
void CGameBase::buildSetActorList()
{
    activeSetCount = 0;
    for (CActor* walk = firstActor; walk != nullptr; walk = walk->nextInList) {
        if (activeSetCount >= kMaxActorsInSituation) {
            GTFO("CGameBase::buildSetActorList - Too many actors in current set!");
        }
        activeSet[activeSetCount++] = walk;
        walk->insertIntoBsp();
    }
    buildCharacterList();
    activeSetDirty = true;
}

// Sorts the active set into the character, water and wind tables, so activeSet has to be filled
// first. An actor goes into the first kind that fits. The process list is emptied and has to be
// built again before actors are processed.
void CGameBase::buildCharacterList()
{
    characterSetCount = 0;
    processListCount = 0;
    waterActorCount = 0;
    windActorCount = 0;
    for (int i = 0; i < activeSetCount; ++i) {
        CActor* const actor = activeSet[i];
        if (CCharacter::isCharacter(actor)) {
            characterSet[characterSetCount++] = actor;
        } else if (actor->isOfTypeHash(kWaterActorBaseHash)) {
            if (waterActorCount >= kMaxWaterActors) {
                GTFO("Too many water actors in the set.");
            }
            waterActors[waterActorCount++] = actor;
        } else if (actor->isOfTypeHash(CWindActor::registryEntry.nameHash)) {
            if (windActorCount >= kMaxWindActors) {
                GTFO("Too many wind actors in the set.");
            }
            windActors[windActorCount++] = actor;
        }
    }
}

// Rebuilds the active, render and character sets from the enabled actors in list order, but just
// when something marked them dirty. The BSP tree follows along: disabled actors leave it and
// enabled ones not yet in it enter, a negative bspNode meaning outside. The process list is
// emptied, so buildActorProcessList has to come after this.
void CGameBase::buildActiveSetActorList()
{
    if (!activeSetDirty) {
        return;
    }
    activeSetDirty = false;
    activeSetCount = 0;
    renderSetCount = 0;
    characterSetCount = 0;
    processListCount = 0;
    for (CActor* walk = firstActor; walk != nullptr; walk = walk->nextInList) {
        if (!walk->isEnabled()) {
            if (walk->bspNode >= 0) {
                walk->removeFromBsp();
            }
            continue;
        }
        if (activeSetCount >= kMaxActorsInSituation) {
            GTFO("CGameBase::buildActiveSetActorList - Too many actors in current set!");
        }
        activeSet[activeSetCount++] = walk;
        if (CCharacter::isCharacter(walk)) {
            characterSet[characterSetCount++] = walk;
        }
        if ((walk->flags & kActorFlagDrawn) != 0) {
            renderSet[renderSetCount++] = walk;
        }
        if (walk->bspNode < 0) {
            walk->insertIntoBsp();
        }
    }
    // Cleared once more, so a mark made during the walk does not cause another rebuild.
    activeSetDirty = false;
}

void CGameBase::removeActorFromActiveSet(CActor* actor)
{
    // Every set, not just the active one: an actor deleted during a frame must not be processed,
    // drawn or counted as a near character before the sets are rebuilt.
    removeFromTable(activeSet, activeSetCount, actor);
    removeFromTable(renderSet, renderSetCount, actor);
    removeFromTable(characterSet, characterSetCount, actor);
    removeFromTable(waterActors, waterActorCount, actor);
    removeFromTable(windActors, windActorCount, actor);
    removeFromTable(processList, processListCount, actor);
    int kept = 0;
    for (int i = 0; i < nearCharacterCount; ++i) {
        if (nearCharacters[i].character != actor) {
            nearCharacters[kept++] = nearCharacters[i];
        }
    }
    // Entries past the new count are emptied. With four entries and one removed, kept is 3 and
    // entry 3 is cleared; it would otherwise still hold the removed actor or a character already
    // moved down to entry 2.
    for (int i = kept; i < nearCharacterCount; ++i) {
        nearCharacters[i].character = nullptr;
        nearCharacters[i].distanceSq = kEmptyNearCharacterSq;
    }
    nearCharacterCount = kept;
    if (gSimActor == actor) {
        gSimActor = nullptr;
    }
    if (isHero(actor)) {
        removeHero(actor);
    }
}

// ---------------------------------------------------------------------------------------------
// The recycler

void CGameBase::addActorToTransientRecycler(CActor* actor)
{
    // Transient actors alone are parked for reuse; for others the call does nothing.
    if (actor == nullptr || (actor->flags & kActorFlagTransient) == 0) {
        return;
    }
    aboutToRemoveActor(actor);
    activeSetDirty = true;
    actorNameIndexValid = false;
    // The actor leaves the main list before it joins the recycler, since both lists run through
    // the same link fields. It leaves the sets as well, so the frame loops do not reach it while
    // it waits.
    actor->detachFromList();
    removeActorFromActiveSet(actor);
    if (actor->getName()[0] == '\0') {
        giveActorUniqueName(actor);
    }
    actor->addToEndOfList(&firstRecycledActor, &lastRecycledActor);
    actor->attachParent = nullptr;
}

// Moves the first recycled actor of the named class to the end of the main list and returns it.
// The class must match exactly, so a derived class does not serve. Null comes back when the class
// is unknown or none is waiting. Because recycled actors are appended, the one that has waited
// longest is taken first.
CActor* CGameBase::getActorFromTransientRecycler(const char* className)
{
    const CEntityClassType* const type =
        gActorClassRegistry != nullptr ? gActorClassRegistry->findByClassName(className) : nullptr;
    if (type == nullptr) {
        return nullptr;
    }
    CActor* actor = firstRecycledActor;
    while (actor != nullptr && actor->getClassType() != type) {
        actor = actor->nextInList;
    }
    if (actor == nullptr) {
        return nullptr;
    }
    actor->attachParent = nullptr;
    actor->detachFromList();
    if (actor->getName()[0] == '\0') {
        giveActorUniqueName(actor);
    }
    actor->addToEndOfList(&firstActor, &lastActor);
    ++actorsAdded;
    activeSetDirty = true;
    actorNameIndexValid = false;
    return actor;
}

// ---------------------------------------------------------------------------------------------
// Heroes and wind

void CGameBase::setHeroSlot(int slot, CActor* actor)
{
    gHeroList[slot].SetHeroCharacter(CCharacter::fromActor(actor));
}

// Puts the actor into a hero slot; a negative index asks for the first free one. The actor is
// taken out of the slots beforehand so that it cannot hold two, which may move the heroes behind
// it down.
bool CGameBase::setHero(CActor* actor, int index)
{
    if (index >= kMaxHeroes) {
        return false;
    }
    if (actor != nullptr) {
        removeHero(actor);
    }
    if (gHeroCount >= kMaxHeroes) {
        return false;
    }
    if (index >= 0 && actor == nullptr) {
        removeHero(heroActor(index));
        return true;
    }
    // Slots fill in order: a later index with an earlier slot empty takes the first free one, so
    // the per-frame hero loops never meet a gap.
    const int slot = index >= 0 && index < gHeroCount ? index : gHeroCount;
    setHeroSlot(slot, actor);
    // With no heroes yet, index 1 ends up in slot 0 and the count becomes 1. An index below the
    // count replaces that slot's hero and leaves the count as it is.
    if (slot >= gHeroCount) {
        gHeroCount = slot + 1;
    }
    return true;
}

// Refills the slots without the actor, the others moving down in order: with A and B as heroes,
// removing A leaves B in slot 0 and a count of 1. The unused entries of kept are null, so the
// slots behind the last hero are emptied.
void CGameBase::removeHero(const CActor* actor)
{
    CActor* kept[kMaxHeroes] = {};
    int count = 0;
    for (int slot = 0; slot < kMaxHeroes; ++slot) {
        CActor* const hero = heroActor(slot);
        if (hero != nullptr && hero != actor) {
            kept[count++] = hero;
        }
    }
    for (int slot = 0; slot < kMaxHeroes; ++slot) {
        setHeroSlot(slot, kept[slot]);
    }
    gHeroCount = count;
}

CActor* CGameBase::getHeroActor(int slot)
{
    return slot >= 0 && slot < kMaxHeroes ? heroActor(slot) : nullptr;
}

bool CGameBase::isHero(const CActor* actor) const
{
    return actor != nullptr && (actor == heroActor(0) || actor == heroActor(1));
}

// Asks the wind actors in table order, and the first that answers for the point decides; their
// winds are not added up. After them comes the global wind, and without one the answer is true
// with a zero velocity.
bool CGameBase::getWindVel(const CVector& point, CVector* velocity)
{
    for (int i = 0; i < windActorCount; ++i) {
        if (static_cast<CWindActor*>(windActors[i])->getWindVel(point, velocity)) {
            return true;
        }
    }
    if (gWind == nullptr) {
        *velocity = kZeroVector;
        return true;
    }
    return gWind->getWindVel(point, velocity);
}

// ---------------------------------------------------------------------------------------------
// The process list

void CGameBase::resetNearCharacters()
{
    nearCharacterCount = 0;
    for (int i = 0; i < kMaxNearCharacters; ++i) {
        nearCharacters[i].character = nullptr;
        nearCharacters[i].distanceSq = kEmptyNearCharacterSq;
    }
}

// Picks the actors to process: the heroes, the characters nearest to them, and the other actors in
// range. It scans activeSet, so the sets have to be current. With no heroes it returns early, the
// near table empty and the process list as it was.
void CGameBase::buildActorProcessList()
{
    resetNearCharacters();
    if (gHeroCount == 0) {
        return;
    }
    // Hero slots that control nothing have no position and take no place in the table.
    CVector heroPositions[kMaxHeroes];
    int heroPositionCount = 0;
    for (int slot = 0; slot < gHeroCount; ++slot) {
        CActor* const hero = heroActor(slot);
        if (hero == nullptr) {
            continue;
        }
        nearCharacters[nearCharacterCount].character = hero;
        nearCharacters[nearCharacterCount].distanceSq = 0.0f;
        ++nearCharacterCount;
        heroPositions[heroPositionCount++] = hero->pos;
    }
    // Entries below this index are heroes. The search for a character to replace starts here, so a
    // hero is not pushed out.
    const int heroEntries = nearCharacterCount;

    // The order matters: the reset comes before the heroes' updates, and visible rooms are set to
    // 0 after them, so that no update overwrites the 0.
    gPortalSet.resetSimDistances();
    for (int i = 0; i < heroPositionCount; ++i) {
        gPortalSet.updateSimDistancesFromPoint(heroPositions[i]);
    }
    // What a player sees is simulated however far it is from the heroes.
    for (int v = 0; v < gGameViewCount; ++v) {
        const CGameView* const view = gGameViewList[v];
        if (view == nullptr) {
            continue;
        }
        for (int r = 0; r < view->visibleRoomCount; ++r) {
            CRoom* const room = gPortalSet.getRoom(view->visibleRooms[r]);
            if (room != nullptr) {
                room->simDistance = 0.0f;
            }
        }
    }

    int otherCount = 0;
    for (int i = 0; i < activeSetCount; ++i) {
        CActor* const actor = activeSet[i];
        if ((actor->flags & kActorFlagWantsProcessing) == 0) {
            continue;
        }
        if (!inProcessRange(actor)) {
            if ((actor->flags & kActorFlagProcessing) != 0) {
                actor->stopProcessing(eStopProcessing_OutOfRange);
            }
            continue;
        }
        const bool character = CCharacter::isCharacter(actor);
        const bool hero = isHero(actor);
        // Actors that are not characters, and characters other than heroes with a dead state of 2
        // or more, go to the sorted list and use up no place in the near table.
        if (!character || (actor->getDeadState() >= 2 && !hero)) {
            if ((actor->flags & kActorFlagProcessing) == 0) {
                actor->startProcessing();
            }
            processScratch[otherCount++] = actor;
            continue;
        }
        // Heroes were entered ahead of the scan; a second entry would have them processed twice a
        // frame.
        if (hero) {
            continue;
        }
        // The starting value caps the result, so a character beyond that distance from all heroes
        // is stored with the cap.
        float nearestSq = kFarthestCharacterSq;
        for (int h = 0; h < heroPositionCount; ++h) {
            const float distanceSq = (actor->pos - heroPositions[h]).lengthSq();
            if (distanceSq < nearestSq) {
                nearestSq = distanceSq;
            }
        }
        if (nearCharacterCount < kMaxNearCharacters) {
            nearCharacters[nearCharacterCount].character = actor;
            nearCharacters[nearCharacterCount].distanceSq = nearestSq;
            ++nearCharacterCount;
            continue;
        }
        // The table is full, so the newcomer takes the place of the farthest character that is
        // farther than itself. With stored squares of 100, 900 and 400 and a newcomer at 250, both
        // 900 and 400 qualify and the 900 entry goes. On a tie the earlier character stays.
        int farthest = -1;
        for (int k = heroEntries; k < nearCharacterCount; ++k) {
            if (nearCharacters[k].distanceSq > nearestSq &&
                (farthest < 0 || nearCharacters[k].distanceSq > nearCharacters[farthest].distanceSq)) {
                farthest = k;
            }
        }
        if (farthest < 0) {
            continue;
        }
        CActor* const replaced = nearCharacters[farthest].character;
        if ((replaced->flags & kActorFlagProcessing) != 0) {
            replaced->stopProcessing(eStopProcessing_OutOfRange);
        }
        nearCharacters[farthest].character = actor;
        nearCharacters[farthest].distanceSq = nearestSq;
    }
    // Sorted in place with an inlined comparison: this runs every frame over up to 2,000 actors.
    std::sort(processScratch, processScratch + otherCount, actorSortByProcessPriority);
    finishProcessList(processScratch, otherCount);
}

// Writes the final order: the near characters, heroes first, then the others by rising priority.
// The others must arrive sorted, because the end of their list is what gets cut when places run
// short.
void CGameBase::finishProcessList(CActor** others, int otherCount)
{
    processListCount = 0;
    for (int i = 0; i < nearCharacterCount; ++i) {
        CActor* const actor = nearCharacters[i].character;
        if ((actor->flags & kActorFlagProcessing) == 0) {
            actor->startProcessing();
        }
        processList[processListCount++] = actor;
    }
    // A hero outside the active set takes a place of its own, so a full set can overflow the list: the
    // others of the largest priorities wait, stopped, for a frame with room.
    const int room = kMaxActorsInSituation - processListCount;
    // With five others and room for three, entries 3 and 4 are stopped and entries 0 to 2 are
    // copied.
    for (int i = room; i < otherCount; ++i) {
        if ((others[i]->flags & kActorFlagProcessing) != 0) {
            others[i]->stopProcessing(eStopProcessing_OutOfRange);
        }
    }
    const int kept = otherCount < room ? otherCount : room;
    memcpy(&processList[processListCount], others, sizeof(CActor*) * static_cast<size_t>(kept));
    processListCount += kept;
}

// The count is read anew on each pass, because process may remove actors and shorten the list
// under the loop. Removing one earlier entry works out too: in A, B, C, when B removes A, C moves
// to index 1, where the loop goes on.
void CGameBase::processActorProcessList()
{
    int i = 0;
    while (i < processListCount) {
        CActor* const actor = processList[i];
        gSimActor = actor;
        // An actor processed earlier in the frame may have stopped this one after the list was
        // built.
        if ((actor->flags & kActorFlagProcessing) != 0) {
            actor->process(frameTime);
        }
        gSimActor = nullptr;
        // An actor that deleted itself has left the list; the next one has moved into its place.
        if (i < processListCount && processList[i] == actor) {
            ++i;
        }
    }
}

// Syncs the processing actors in list order and then the global entity, which is handled apart
// from the list. Outside multiplayer, or in a frame where no time passes, nothing is synced.
void CGameBase::processNetworkSynchronization()
{
    if (!gMultiplayer || frameTime <= 0.0f) {
        return;
    }
    for (int i = 0; i < processListCount; ++i) {
        if ((processList[i]->flags & kActorFlagProcessing) != 0) {
            processList[i]->sync(frameTime);
        }
    }
    if (gGlobalEntity != nullptr) {
        gGlobalEntity->sync(frameTime);
    }
}
