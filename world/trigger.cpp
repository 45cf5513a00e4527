/*
 * Implements a box or cylinder volume in the level that raises script events when actors, the
 * camera, a player's attention or damage activate it. Set-up turns the level's properties into
 * flags, a local box, a list of candidate actors and cleaned event commands. After that
 * processAutonomy works out each frame whether the trigger is active and raises edge and periodic
 * events, with processNearbyActors following the actors in and around the volume. Player focus is
 * found during the display pass and consumed by the next processAutonomy, while damage arrives
 * through getHurt. An event may switch the trigger off, so code that raises one checks isOn before
 * going on.
 */
#include "world/trigger.h"

#include "anim/character.h"
#include "collision/collision_info.h"
#include "entity/damage_info.h"
#include "foundation/core/address.h"
#include "foundation/math/math_utils.h"
#include "foundation/math/matrix.h"
#include "foundation/strings/str_list.h"
#include "foundation/strings/string_utils.h"
#include "game/game_base.h"
#include "render/display_list.h"
#include "script/builtins/native_frame.h"
#include "script/talvo/talvo_virtual_machine.h"
#include "world/portal_set.h"

#include <cctype>
#include <cmath>
#include <cstring>

int CTrigger::fileVersion = 35;
CEntityClassType CTrigger::registryEntry("CTrigger", &CTrigger::CreateFunc, &CTrigger::fileVersion, 35,
                                         &CActor::registryEntry, sizeof(CTrigger));
// Hook that supplies the camera position. While it is null, the camera counts as outside every
// trigger.
bool (*CTrigger::s_mainCameraPosition)(CVector* out) = nullptr;

namespace {

// Two 32-bit script addresses: the trigger's, then the actor's. The edge events take the trigger
// alone and so need half of that.
constexpr int kActorFrameSize = 8;
constexpr int kEdgeFrameSize = 4;
constexpr int kCommandTextSize = 512;
constexpr int kVicinityCapacity = 256;
constexpr int kDeleteVicinityCapacity = 512;
constexpr float kHeightSlack = 0.01f;
// A query's box-hit flag and a result's trigger flag.
constexpr u32 kTriggerHitFlag = 1;

// An unbound command that has a name still counts as an event. That lets countEvents give the
// right number during set-up, before the commands' own setup has run.
bool isEmptyCommand(const CEventCommand& command)
{
    const int kind = command.getKind();
    return kind == CEventBase::eKind_Nop || (kind == CEventBase::eKind_Unbound && command.getName()[0] == '\0');
}

// Types not listed give 0 and so match no partial mask. Only the all-ones mask, which getHurt
// tests separately, lets them through.
u32 damageTypeBit(int type)
{
    switch (type) {
        case eDamageBullet:
            return 0x1;
        case eDamageFire:
            return 0x2;
        case eDamageExplosion:
            return 0x4;
        case eDamageBlunt:
            return 0x8;
        default:
            return 0;
    }
}

bool isAmong(CActor* const* list, int count, const CActor* actor)
{
    for (int i = 0; i < count; ++i) {
        if (list[i] == actor) {
            return true;
        }
    }
    return false;
}

bool isTrimmedAway(char c)
{
    // The cast matters: isspace is undefined for negative char values other than EOF.
    return c == ';' || isspace(static_cast<unsigned char>(c)) != 0;
}

// The result sits at offset 0, which moves the object to 4 and the argument to 8; in the void
// functions below the object is at 0 and the arguments start at 4. Only the volume is tested here,
// not the trigger's actor filters, and a null actor gives false.
void CTrigger_containsActor_proxy(void* frame)
{
    CTrigger* const trigger =
        frameObjectOrException<CTrigger>(frame, 4, "CTrigger::containsActor - called on NULL object");
    if (trigger == nullptr) {
        return;
    }
    CActor* const actor = frameObject<CActor>(frame, 8);
    setFrameBool(frame, 0, actor != nullptr && trigger->codePoint(actor->getFocusPoint()) == 0);
}

void CTrigger_deleteActorsInsideMe_proxy(void* frame)
{
    CTrigger* const trigger =
        frameObjectOrException<CTrigger>(frame, 0, "CTrigger::deleteActorsInsideMe - called on NULL object");
    if (trigger != nullptr) {
        trigger->deleteActorsInsideMe(frameText(frame, 4));
    }
}

void CTrigger_enableActorsInsideMe_proxy(void* frame)
{
    CTrigger* const trigger =
        frameObjectOrException<CTrigger>(frame, 0, "CTrigger::enableActorsInsideMe - called on NULL object");
    if (trigger != nullptr) {
        trigger->enableActorsInsideMe(frameText(frame, 4), nullptr);
    }
}

void CTrigger_enableActorsInsideMeNameFilter_proxy(void* frame)
{
    CTrigger* const trigger = frameObjectOrException<CTrigger>(
        frame, 0, "CTrigger::enableActorsInsideMeNameFilter - called on NULL object");
    if (trigger != nullptr) {
        trigger->enableActorsInsideMe(frameText(frame, 4), frameText(frame, 8));
    }
}

void CTrigger_talvo_setMaxHitPoints_proxy(void* frame)
{
    CTrigger* const trigger =
        frameObjectOrException<CTrigger>(frame, 0, "CTrigger::talvo_setMaxHitPoints - called on NULL object");
    // The trigger counts its hit points in an int, which the level's own maxHitPoints fills to its ends.
    float hitPoints = 0.0f;
    // A value that frameIntFloat refuses leaves the trigger's hit points as they were.
    if (trigger != nullptr && frameIntFloat(frame, 4, "setMaxHitPoints", "hitPoints", hitPoints)) {
        trigger->talvo_setMaxHitPoints(hitPoints);
    }
}

}  // namespace

// The defaults filter nothing: 2 in an exclusive filter means no check, and all damage types are
// let through. The commands array points at this object's own event members, so loops over it
// reach all ten; a new event must be added there too, or it will be neither cleaned nor set up.
CTrigger::CTrigger()
    : shape(0),
      triggerSize(10.0f, 10.0f, 9.0f),
      allowedActorClasses("CActor"),
      filterBaseName("*"),
      filterHeroExclusive(2),
      filterDeadExclusive(2),
      filterSBSActiveExclusive(2),
      damageTypes(0xFFFFFFFFu),
      damageThreshold(0),
      maxHitPoints(100),
      causedByEnvironment(2),
      activationType(eActivation_None),
      onEvent("void <actor>_onActive(@CTrigger trigger, @CActor triggerActor)", kActorFrameSize),
      risingEdgeEvent("void <actor>_onRisingEdge(@CTrigger trigger)", kEdgeFrameSize),
      fallingEdgeEvent("void <actor>_onFallingEdge(@CTrigger trigger)", kEdgeFrameSize),
      actorEnterEvent("void <actor>_onActorEnter(@CTrigger trigger, @CActor triggerActor)", kActorFrameSize),
      actorInsideEvent("void <actor>_onActorInside(@CTrigger trigger, @CActor triggerActor)", kActorFrameSize),
      actorLeaveEvent("void <actor>_onactorLeave(@CTrigger trigger, @CActor triggerActor)", kActorFrameSize),
      actorEnterUpStreamEvent("void <actor>_onactorEnterUpStream(@CTrigger trigger, @CActor triggerActor)",
                              kActorFrameSize),
      actorEnterDownStreamEvent("void <actor>_onactorEnterDownStream(@CTrigger trigger, @CActor triggerActor)",
                                kActorFrameSize),
      actorLeaveUpStreamEvent("void <actor>_onactorLeaveUpStream(@CTrigger trigger, @CActor triggerActor)",
                              kActorFrameSize),
      actorLeaveDownStreamEvent("void <actor>_onactorLeaveDownStream(@CTrigger trigger, @CActor triggerActor)",
                                kActorFrameSize),
      target(false),
      oneShot(false),
      onEventPeriod(0.0f),
      playerFocusDistance(3.0f),
      active(false),
      radius(0.0f),
      eventTimer(0.0f),
      hitPoints(0.0f),
      insideCount(0),
      insideCodes(),
      candidateCount(0),
      candidatesListedAt(0),
      seenThisFrame(false),
      seenLastFrame(false),
      commands{&onEvent,
               &risingEdgeEvent,
               &fallingEdgeEvent,
               &actorEnterEvent,
               &actorInsideEvent,
               &actorLeaveEvent,
               &actorEnterUpStreamEvent,
               &actorEnterDownStreamEvent,
               &actorLeaveUpStreamEvent,
               &actorLeaveDownStreamEvent}
{
}

CTrigger::~CTrigger()
{
}

CEntity* CTrigger::CreateFunc()
{
    return new CTrigger;
}

// ---------------------------------------------------------------------------------------------
// Volume and filter

int CTrigger::codePoint(const CVector& p) const
{
    // The transposed rotation takes the world offset into the trigger's own axes, where pos is the
    // middle of the floor: x and z run half the size to either side and y runs upward from 0.
    const CVector local = dirMat.transformTransposed(p - pos);
    // The side depends on the sign of local x alone, however the point lies outside. With the
    // default width of 10, x = 6 gives 1 and x = -6 gives -1, while a point straight above the
    // volume at x = 0 also gives 1.
    const int side = local.x < 0.0f ? -1 : 1;
    const float halfWidth = triggerSize.x * 0.5f;
    const float halfDepth = triggerSize.z * 0.5f;
    // Written as a negated inside test, so a coordinate that is not a number counts as outside.
    // The small slack on y keeps rounding at the floor or the top from putting a point out.
    if (!(local.x >= -halfWidth && local.x <= halfWidth && local.y >= -kHeightSlack &&
          local.y <= triggerSize.y + kHeightSlack && local.z >= -halfDepth && local.z <= halfDepth)) {
        return side;
    }
    // Scales x and z to a unit circle, so unequal sizes give an ellipse. With the default 10 by 9,
    // the point (4, 3) has u = 0.8 and v = 0.67; the squares sum to about 1.08, so it is outside
    // although the box holds it.
    if (shape == 1) {
        const float u = 2.0f * local.x / triggerSize.x;
        const float v = 2.0f * local.z / triggerSize.z;
        if (u * u + v * v > 1.0f) {
            return side;
        }
    }
    return 0;
}

bool CTrigger::isValidOriginator(CActor* actor) const
{
    // Every actor is a CActor: the common default needs no walk of the class expression.
    if (__kvo_stricmp(allowedActorClasses, "CActor") != 0 && !actor->isOfType(allowedActorClasses)) {
        return false;
    }
    const bool anyName = filterBaseName[0] == '*' && filterBaseName[1] == '\0';
    if (!anyName && !simplePatternMatch(filterBaseName, actor->getName(), false)) {
        return false;
    }
    // 1 asks for a hero and 0 refuses one; any other value skips the check. Without a game nobody
    // is a hero, so 1 then refuses everyone.
    if (filterHeroExclusive == 1 || filterHeroExclusive == 0) {
        const bool hero = gGameBase != nullptr && gGameBase->isHero(actor);
        if (hero != (filterHeroExclusive == 1)) {
            return false;
        }
    }
    // The dead and soft-body filters concern characters only. Any other actor passes at this
    // point, even when the filter asks for dead ones.
    const CCharacter* const character = CCharacter::fromActor(actor);
    if (character == nullptr) {
        return true;
    }
    const bool dead = const_cast<CCharacter*>(character)->getDeadState() != 0;
    if ((filterDeadExclusive == 1 && !dead) || (filterDeadExclusive == 0 && dead)) {
        return false;
    }
    const bool softBodyActive = character->isSoftBodyActive();
    if (filterSBSActiveExclusive == 1 && !softBodyActive) {
        return false;
    }
    if (filterSBSActiveExclusive == 0 && softBodyActive) {
        return false;
    }
    return true;
}

// ---------------------------------------------------------------------------------------------
// Set-up and enabling

void CTrigger::cleanCommandTexts()
{
    // Normalises each text before it is counted or bound. For "  open(); ;" the front trim leaves
    // "open(); ;" and the back loop takes off the semicolon, the space and the other semicolon,
    // leaving "open()". A text of nothing but semicolons and spaces ends up empty.
    for (CEventCommand* command : commands) {
        char text[kCommandTextSize];
        snprintf(text, sizeof text, "%s", command->getName());
        // Trim the front, then strip trailing semicolons and white space together.
        const char* start = text;
        while (*start != '\0' && isspace(static_cast<unsigned char>(*start)) != 0) {
            ++start;
        }
        int length = static_cast<int>(strlen(start));
        while (length > 0 && isTrimmedAway(start[length - 1])) {
            --length;
        }
        char cleaned[kCommandTextSize];
        memcpy(cleaned, start, static_cast<size_t>(length));
        cleaned[length] = '\0';
        command->setData(cleaned);
    }
}

void CTrigger::prepareCommands(CStrList& warnings)
{
    // processAutonomy has no case for the collision type and would stop processing in its default
    // branch, so such a trigger is treated as one that contains actors. This has to come before
    // clearUnusedEvents, which switches on the type.
    if (activationType == eActivation_Collision) {
        activationType = eActivation_ContainsActor;
    }
    cleanCommandTexts();
    clearUnusedEvents(warnings);
}

// Empties the events that the activation type does not use, so that countEvents and the warnings
// built on it consider just those that can be raised.
void CTrigger::clearUnusedEvents(CStrList& warnings)
{
    CEventCommand* const stream[4] = {&actorEnterUpStreamEvent, &actorEnterDownStreamEvent, &actorLeaveUpStreamEvent,
                                      &actorLeaveDownStreamEvent};
    switch (activationType) {
        case eActivation_ContainsActor:
        case eActivation_CameraInside:
        case eActivation_ContainsActorOrCamera:
        case eActivation_PlayerLooksAt:
        case eActivation_PlayerNear:
            // processNearbyActors reaches its up-stream and down-stream calls for the contains
            // types as well; emptying the texts is what keeps those events silent there.
            for (CEventCommand* command : stream) {
                command->setData("");
            }
            break;
        case eActivation_None:
        case eActivation_Damage:
            // Damage raises onEvent straight from getHurt, without edges or a timer, so the other
            // events and the period have no use.
            for (CEventCommand* command : commands) {
                if (command != &onEvent) {
                    command->setData("");
                }
            }
            onEventPeriod = 0.0f;
            break;
        case eActivation_Flow: {
            bool anyStream = false;
            for (const CEventCommand* command : stream) {
                anyStream = anyStream || !isEmptyCommand(*command);
            }
            if (!anyStream) {
                warnings.add("Flow trigger doesn't use any actually 'flow' events.  Why not just use a 'contains "
                             "actor' trigger?");
            }
            break;
        }
        default:
            break;
    }
}

int CTrigger::countEvents() const
{
    int count = 0;
    for (const CEventCommand* command : commands) {
        count += isEmptyCommand(*command) ? 0 : 1;
    }
    return count;
}

// The order matters: the bounding box gives the radius, the class expression is checked before
// actors are matched against it, and the command texts are cleaned and pruned before they are
// counted and finally set up. A false result leaves the reason in error, while warnings do not
// stop the set-up.
bool CTrigger::setup(String& error, CStrList& warnings)
{
    if (!CActor::setup(error, warnings)) {
        return false;
    }
    // A trigger takes no part in drawing or collision unless its type depends on it: damage has to
    // be hit by queries, and the two player types are detected in addToDisplayList.
    flags &= ~(kActorFlagDrawn | kActorFlagCollidable);
    if (activationType == eActivation_Damage) {
        flags |= kActorFlagCollidable;
    }
    if (activationType == eActivation_PlayerLooksAt || activationType == eActivation_PlayerNear) {
        flags |= kActorFlagDrawn;
    }

    active = false;
    // Same extents as codePoint tests, in local axes. The default size of 10, 10, 9 gives a box
    // from (-5, 0, -4.5) to (5, 10, 4.5).
    setBoundingBox(CBoundingBox3D(CVector(-triggerSize.x * 0.5f, 0.0f, -triggerSize.z * 0.5f),
                                  CVector(triggerSize.x * 0.5f, triggerSize.y, triggerSize.z * 0.5f)));
    radius = lBoundingBox.computeBoundingSphereRadiusFromOrigin();
    eventTimer = 0.0f;
    hitPoints = static_cast<float>(maxHitPoints);

    if (!allowedActorClasses.isEmpty() && !CEntityClassTypeRegistry::isValidClassTypeExp(allowedActorClasses)) {
        error = "Invalid character in allowedActorClasses string. Only class name and logical operators allowed";
        return false;
    }

    // Only the class is matched in advance. Name, hero, dead and soft-body filters are left to
    // isValidOriginator each frame, since an actor's state can change after set-up.
    candidateCount = 0;
    for (CActor* actor = gGameBase != nullptr ? gGameBase->firstActor : nullptr; actor != nullptr;
         actor = actor->nextInList) {
        if (!actor->isOfType(allowedActorClasses)) {
            continue;
        }
        // Too many matches empty the list completely. A count of 0 means there is no prepared
        // list, and processNearbyActors then searches for actors instead; a partial list would
        // make it miss the rest.
        if (candidateCount == kMaxCandidates) {
            candidateCount = 0;
            break;
        }
        candidates[candidateCount++] = HActor(actor);
    }
    // Remembered so that processNearbyActors can tell when the list has gone stale.
    candidatesListedAt = gGameBase != nullptr ? gGameBase->actorsAdded : 0;

    prepareCommands(warnings);

    const int events = countEvents();
    if (events == 0 && activationType != eActivation_None) {
        warnings.add("Trigger has no events.  If you don't need to 'activate' the trigger, then please set it to the "
                     "'none' type");
    }
    if (events > 1 && oneShot) {
        warnings.add("One-shot trigger specifies multiple events that can be raised.");
    }
    if (activationType == eActivation_Damage && damageTypes == 0) {
        warnings.add("Damage trigger doesn't have any allowed damage types.  Will never be activated.");
    }
    if (shape == 1 && activationType == eActivation_Damage) {
        warnings.add("Cylindrical triggers can't be activated by collision or damage.  This trigger will act like a box");
    }
    // A one-shot trigger is switched off by its first event, so a period would have nothing to
    // repeat. The test must follow prepareCommands, which may have emptied onEvent.
    if (isEmptyCommand(onEvent) || oneShot) {
        onEventPeriod = 0.0f;
    }
    for (CEventCommand* command : commands) {
        if (!command->setup(error)) {
            return false;
        }
    }
    return true;
}

void CTrigger::onEnabled(bool on)
{
    CActor::onEnabled(on);
    if (!on) {
        return;
    }
    // Forgetting the previous state makes a trigger that is switched on again raise its rising
    // edge afresh if it is active, and clears any wait left on the period.
    seenThisFrame = false;
    seenLastFrame = false;
    active = false;
    eventTimer = 0.0f;
    // Actors created since set-up are not among the prepared candidates.
    if (gGameBase != nullptr && gGameBase->gameLoopRunning) {
        candidateCount = 0;
    }
}

// ---------------------------------------------------------------------------------------------
// Raising events

void CTrigger::callEventCommandPassingThis(const CEventCommand& command)
{
    // An empty command returns before the one-shot step, so it does not use the trigger up. A
    // one-shot trigger with only an inside event survives the empty enter call and goes off on the
    // inside one.
    if (isEmptyCommand(command)) {
        return;
    }
    CActorBase::callEventCommandPassingThis(command);
    if (oneShot && gGameBase != nullptr) {
        gGameBase->enableActor(this, false);
    }
}

void CTrigger::callEventCommandPassingThisAndTriggerActor(const CEventCommand& command, CActor* actor)
{
    if (isEmptyCommand(command)) {
        return;
    }
    // The layout must match the signatures declared in the constructor: trigger at offset 0, actor
    // at 4. Events that take the trigger alone go through callEventCommandPassingThis instead. The
    // actor is null for events that no particular actor caused.
    u32 frame[2] = {toAddress32(this), toAddress32(actor)};
    command.call(frame, sizeof frame, nullptr);
    if (oneShot && gGameBase != nullptr) {
        gGameBase->enableActor(this, false);
    }
}

// ---------------------------------------------------------------------------------------------
// Tracking

void CTrigger::dropInside(int index)
{
    // Fills the gap with the last entry, so the order is not kept. A loop that drops an entry must
    // look at the same index again, as another actor now stands there. The vacated handle is
    // reset.
    --insideCount;
    insideActors[index] = insideActors[insideCount];
    insideCodes[index] = insideCodes[insideCount];
    insideActors[insideCount] = HActor();
}


// Works in two passes: first the actors already tracked, then newcomers. Tracked actors include
// those outside the volume but within reach, because the side they were last seen on decides which
// stream event their entry raises. Sets isActive when an accepted actor is inside and otherwise
// leaves it alone. False means that an event switched the trigger off, and the caller must stop
// for this frame.
bool CTrigger::processNearbyActors(bool* isActive)
{
    const float reach = radius + kReachSlack;
    const float reachSq = reach * reach;
    int i = 0;
    while (i < insideCount) {
        CActor* const actor = insideActors[i].ptr();
        // The actor no longer exists, so it goes without a leave event; there is nobody to pass.
        if (actor == nullptr) {
            dropInside(i);
            continue;
        }
        // A disabled actor keeps its place and its last code, and raises nothing until it is
        // enabled again.
        if (!actor->isEnabled()) {
            ++i;
            continue;
        }
        const CVector centre = actor->getFocusPoint();
        const int code = codePoint(centre);
        const int previous = insideCodes[i];
        if (code == 0) {
            // The filters may stop matching while the actor stands inside, for instance when it
            // dies. It then leaves with the plain leave event, without a stream event, since it
            // did not go out by either side.
            if (!isValidOriginator(actor)) {
                if (previous == 0) {
                    callEventCommandPassingThisAndTriggerActor(actorLeaveEvent, actor);
                    if (!isOn()) {
                        return false;
                    }
                }
                dropInside(i);
                continue;
            }
            // Events are raised in a fixed order: stream, enter, inside. An actor last seen at
            // code 1 raises all three; one that was already inside (previous 0) raises the inside
            // event alone, and does so again each frame it stays.
            const CEventCommand* entries[3] = {nullptr, nullptr, nullptr};
            if (previous > 0) {
                entries[0] = &actorEnterUpStreamEvent;
            } else if (previous < 0) {
                entries[0] = &actorEnterDownStreamEvent;
            }
            if (previous != 0) {
                entries[1] = &actorEnterEvent;
            }
            entries[2] = &actorInsideEvent;
            for (const CEventCommand* entry : entries) {
                if (entry == nullptr) {
                    continue;
                }
                callEventCommandPassingThisAndTriggerActor(*entry, actor);
                if (!isOn()) {
                    return false;
                }
            }
            *isActive = true;
            // Stored only once the events have gone through, so the choice above was made from the
            // old side.
            insideCodes[i] = 0;
            ++i;
            continue;
        }
        // Decided before the leave events but acted on after them, so an actor that moves from
        // inside to beyond reach in one frame still raises its leave events before it is dropped.
        const CVector gap = centre - pos;
        const bool dropped = gap.dotProduct(gap) > reachSq;
        if (previous == 0) {
            // Up-stream means travel toward negative local x. An actor crossing from the positive
            // to the negative side raises the up-stream enter and then the up-stream leave;
            // crossing the other way raises the down-stream pair.
            callEventCommandPassingThisAndTriggerActor(code < 0 ? actorLeaveUpStreamEvent : actorLeaveDownStreamEvent,
                                                       actor);
            if (!isOn()) {
                return false;
            }
            callEventCommandPassingThisAndTriggerActor(actorLeaveEvent, actor);
            if (!isOn()) {
                return false;
            }
        }
        if (dropped) {
            dropInside(i);
            continue;
        }
        insideCodes[i] = code;
        ++i;
    }

    // The tracked actors resolved once, so each candidate is checked against plain pointers.
    CActor* tracked[kMaxInside];
    for (int t = 0; t < insideCount; ++t) {
        tracked[t] = insideActors[t].ptr();
    }

    CActor* found[kVicinityCapacity];
    int foundCount = 0;
    CActor* const* list = found;
    // An actor the game added since the candidates were listed may be inside: the search finds it.
    if (candidateCount > 0 && gGameBase != nullptr && gGameBase->actorsAdded != candidatesListedAt) {
        candidateCount = 0;
    }
    if (candidateCount > 0) {
        for (int c = 0; c < candidateCount; ++c) {
            CActor* const actor = candidates[c].ptr();
            if (actor != nullptr) {
                found[foundCount++] = actor;
            }
        }
    } else if (filterHeroExclusive == 1) {
        // Only heroes can pass the filter, so the two hero slots replace a search of the
        // surroundings.
        for (int slot = 0; slot < 2; ++slot) {
            CActor* const hero = CGameBase::getHeroActor(slot);
            if (hero != nullptr) {
                found[foundCount++] = hero;
            }
        }
    } else {
        // The default class accepts every actor, so the search is given no class filter at all.
        const char* const filter = __kvo_stricmp(allowedActorClasses, "CActor") == 0 ? nullptr
                                                                                    : static_cast<const char*>(
                                                                                          allowedActorClasses);
        foundCount = gPortalSet.findActorsInVicinity(pos, reach, found, kVicinityCapacity, filter, -1);
    }

    for (int c = 0; c < foundCount; ++c) {
        CActor* const actor = list[c];
        // The trigger is an actor too and may turn up in its own search.
        if (actor == this) {
            continue;
        }
        const CVector centre = actor->getFocusPoint();
        const CVector gap = centre - pos;
        // The distance test is the cheapest and comes first. Tracked actors were dealt with in the
        // first pass and would otherwise raise their events twice in a frame.
        if (gap.dotProduct(gap) > reachSq || isAmong(tracked, insideCount, actor) || !isValidOriginator(actor)) {
            continue;
        }
        const int code = codePoint(centre);
        // No earlier side is known for a newcomer, so an actor first met inside raises enter and
        // inside but neither stream event.
        if (code == 0) {
            callEventCommandPassingThisAndTriggerActor(actorEnterEvent, actor);
            if (!isOn()) {
                return false;
            }
            callEventCommandPassingThisAndTriggerActor(actorInsideEvent, actor);
            if (!isOn()) {
                return false;
            }
            *isActive = true;
        }
        // A further actor is offered again next frame.
        if (insideCount < kMaxInside) {
            // The plain list grows along with the handles, so an actor that appears twice among
            // the found ones is taken once.
            tracked[insideCount] = actor;
            insideActors[insideCount] = HActor(actor);
            insideCodes[insideCount] = code;
            ++insideCount;
        }
    }
    return true;
}

bool CTrigger::cameraInside() const
{
    CVector camera;
    return s_mainCameraPosition != nullptr && s_mainCameraPosition(&camera) && codePoint(camera) == 0;
}

// ---------------------------------------------------------------------------------------------
// Per frame

void CTrigger::process(float /*dt*/)
{
}

// First decides whether the trigger is active now, then compares that with the last frame to raise
// the edges, and finally raises onEvent at its period. Each early return follows an event that
// switched the trigger off, except the one in the default case.
void CTrigger::processAutonomy(float dt)
{
    bool now = false;
    switch (activationType) {
        case eActivation_ContainsActor:
        case eActivation_Flow:
            if (!processNearbyActors(&now)) {
                return;
            }
            break;
        case eActivation_CameraInside:
            now = cameraInside();
            break;
        case eActivation_ContainsActorOrCamera:
            if (!processNearbyActors(&now)) {
                return;
            }
            now = now || cameraInside();
            break;
        case eActivation_PlayerLooksAt:
        case eActivation_PlayerNear: {
            // addToDisplayList sets seenThisFrame while drawing; here it is taken over and cleared
            // for the next pass. If the trigger is seen in frames 1 and 2 but not in 3, the enter
            // event comes in frame 1 and the leave event in frame 3, both with a null actor.
            now = seenThisFrame;
            const bool wasSeen = seenLastFrame;
            seenLastFrame = seenThisFrame;
            seenThisFrame = false;
            if (wasSeen && !now) {
                callEventCommandPassingThisAndTriggerActor(actorLeaveEvent, nullptr);
            } else if (now && !wasSeen) {
                callEventCommandPassingThisAndTriggerActor(actorEnterEvent, nullptr);
            }
            if (!isOn()) {
                return;
            }
            break;
        }
        default:
            // The remaining types have nothing to do per frame, so the trigger gives up its
            // processing flag.
            flags &= ~kActorFlagWantsProcessing;
            return;
    }

    // The timer also runs while the trigger is inactive, so leaving and returning within the
    // period does not bring the next onEvent forward. With a period of 0.5 and frames of 0.25,
    // onEvent is raised at once and then on every second frame; a period of 0 raises it on each
    // active frame.
    eventTimer -= dt;
    if (eventTimer < 0.0f) {
        eventTimer = 0.0f;
    }
    const bool previous = active;
    // Stored before the events are raised, so the early returns below leave it up to date.
    active = now;
    if (now) {
        if (!previous) {
            callEventCommandPassingThis(risingEdgeEvent);
            if (!isOn()) {
                return;
            }
        }
        if (!isEmptyCommand(onEvent) && eventTimer <= 0.0f) {
            callEventCommandPassingThisAndTriggerActor(onEvent, nullptr);
            if (!isOn()) {
                return;
            }
            eventTimer = onEventPeriod;
        }
    } else if (previous) {
        // Nothing follows this event, so isOn needs no check.
        callEventCommandPassingThis(fallingEdgeEvent);
    }
}

// ---------------------------------------------------------------------------------------------
// Player focus

bool CTrigger::heroFocuses(CActor* heroActor, CDisplayList& /*list*/)
{
    // Only characters have the camera position and direction used below, so any other actor never
    // focuses.
    CCharacter* const hero = CCharacter::fromActor(heroActor);
    if (hero == nullptr) {
        return false;
    }
    // Distance is measured on the ground plane alone; a difference in height does not count. For
    // the near type this is the whole test, with no regard to walls or to where the player looks.
    const float dx = hero->pos.x - pos.x;
    const float dz = hero->pos.z - pos.z;
    if (dx * dx + dz * dz > playerFocusDistance * playerFocusDistance) {
        return false;
    }
    if (activationType == eActivation_PlayerNear) {
        return true;
    }
    CMatrix look;
    look.genMatrix(hero->cameraDir);
    // The look ray is as long as the focus distance, so t is a fraction of it: with the default 3,
    // t = 0.5 means the ray meets the box 1.5 along. Eye and ray are both turned into the
    // trigger's axes because the box is local.
    const CVector ray = look.getBodyZAxisInInertialSpace() * playerFocusDistance;
    const CVector localEye = dirMat.transformTransposed(hero->cameraPos - pos);
    const CVector localRay = dirMat.transformTransposed(ray);
    const float t = lBoundingBox.rayIntersect(localEye, localRay, nullptr);
    if (!isBetween(0.0f, t, 1.0f)) {
        return false;
    }
    // The ray meets the box right at the eye, so nothing can stand between them and the wall test
    // is not needed.
    if (t == 0.0f) {
        return true;
    }
    // The query ends where the ray enters the box, so geometry behind that point does not block
    // the view. The hero is ignored because his own body may lie in front of the camera.
    CCollisionInfo query;
    query.setupRay(hero->cameraPos, hero->cameraPos + ray * t);
    query.ignoreActor(hero);
    return !gPortalSet.collisionDetection(query);
}

bool CTrigger::addToDisplayList(CDisplayList& list)
{
    // Draws nothing and returns false in every case; the display pass serves to find out whether a
    // player focuses on the trigger. One hero is enough.
    if (activationType != eActivation_PlayerLooksAt && activationType != eActivation_PlayerNear) {
        return false;
    }
    instance(list);
    if ((list.checkBox(lBoundingBox, 0x2) & 0x2) != 0) {
        for (int slot = 0; slot < 2; ++slot) {
            CActor* const hero = CGameBase::getHeroActor(slot);
            if (hero != nullptr && heroFocuses(hero, list)) {
                seenThisFrame = true;
                break;
            }
        }
    }
    // Undoes the level that instance opened on the list. A return added between the two would
    // leave the depth wrong for whatever is drawn next.
    --list.instanceDepth;
    return false;
}

// ---------------------------------------------------------------------------------------------
// Damage and queries

bool CTrigger::getHurt(SDamageInfo& damage)
{
    damage.handled = false;
    if (activationType != eActivation_Damage) {
        return false;
    }
    // The all-ones mask is tested by itself so that it also accepts types for which damageTypeBit
    // has no bit.
    if (damageTypes != 0xFFFFFFFFu && (damageTypeBit(damage.damageType) & damageTypes) == 0) {
        return false;
    }
    if (damage.strength < static_cast<float>(damageThreshold)) {
        return false;
    }
    // Only the strength is cleared here. The continuous strength still counts when the hit points
    // are reduced below.
    if (!CGameBase::actorDamagedByAttack(this, damage.attackId)) {
        damage.strength = 0.0f;
    }
    if (!CActorBase::getHurt(damage)) {
        return false;
    }
    // 0 refuses damage without an attacker, 1 refuses damage that has one, and any other value
    // takes both. An attacker must also pass the same filters as an actor entering the volume.
    CActor* const attacker = damage.whoFired;
    if (attacker == nullptr) {
        if (causedByEnvironment == 0) {
            return false;
        }
    } else if (causedByEnvironment == 1 || !isValidOriginator(attacker)) {
        return false;
    }
    // With 100 hit points, two hits of 60 leave 40 and then -20, which raises onEvent and refills
    // to 100. The excess is not carried over to the next round.
    hitPoints -= damage.strength + damage.continuousStrength;
    if (hitPoints <= 0.0f) {
        callEventCommandPassingThisAndTriggerActor(onEvent, attacker);
        hitPoints = static_cast<float>(maxHitPoints);
    }
    return true;
}

bool CTrigger::collideWithMe(CCollisionInfo& query)
{
    // Other queries pass straight through, so the volume does not block movement or sight.
    if (activationType != eActivation_Damage || (query.purpose != 2 && query.purpose != 5)) {
        return false;
    }
    // The flag stays on the query only during this box test and is cleared before the miss
    // returns, so it cannot carry over to the next object tested with the same query.
    query.context.userWord1 = kTriggerHitFlag;
    const bool hit = collideWithMyBoundingBox(query);
    query.context.userWord1 = 0;
    if (!hit) {
        return false;
    }
    // A hit need not have stored a result, so the count is checked before the last one is marked.
    if (query.getResultCount() > 0) {
        query.getResult(query.getResultCount() - 1)->userWord1 = kTriggerHitFlag;
    }
    return true;
}

int CTrigger::getAimPointList(CVector* points)
{
    // The centre of the box in the trigger's local axes, not in the world: (0, 5, 0) for the
    // default size.
    points[0] = CVector((lBoundingBox.min.x + lBoundingBox.max.x) * 0.5f, (lBoundingBox.min.y + lBoundingBox.max.y) * 0.5f,
                        (lBoundingBox.min.z + lBoundingBox.max.z) * 0.5f);
    return 1;
}

// ---------------------------------------------------------------------------------------------
// What is inside

void CTrigger::deleteActorsInsideMe(const char* classes)
{
    // The search gathers the actors first, so switching them off does not disturb it. It covers a
    // sphere around pos, and codePoint then narrows that to the real volume. Actors are switched
    // off through enableActor, and one call handles at most 512 found.
    CActor* found[kDeleteVicinityCapacity];
    const int count = gPortalSet.findActorsInVicinity(pos, radius, found, kDeleteVicinityCapacity, classes, -1);
    for (int i = 0; i < count; ++i) {
        CActor* const actor = found[i];
        if (actor != this && codePoint(actor->getFocusPoint()) == 0 && gGameBase != nullptr) {
            gGameBase->enableActor(actor, false);
        }
    }
}

void CTrigger::enableActorsInsideMe(const char* classes, const char* nameFilter)
{
    if (gGameBase == nullptr) {
        return;
    }
    // Walks the game's whole actor list and takes only actors that are switched off. The cheaper
    // class and name tests come before the volume test; a null or empty name filter lets any name
    // pass.
    for (CActor* actor = gGameBase->firstActor; actor != nullptr; actor = actor->nextInList) {
        if (actor == this || actor->isEnabled() || !actor->isOfType(classes)) {
            continue;
        }
        if (nameFilter != nullptr && nameFilter[0] != '\0' && !simplePatternMatch(nameFilter, actor->getName(), false)) {
            continue;
        }
        if (codePoint(actor->getFocusPoint()) == 0) {
            gGameBase->enableActor(actor, true);
        }
    }
}

void CTrigger::talvo_setMaxHitPoints(float value)
{
    // The maximum loses its fraction while the current value keeps it: 2.5 leaves 2.5 hit points
    // now, but 2 after the next refill. The value must fit an int, which the script proxy checks
    // before calling.
    maxHitPoints = static_cast<int>(value);
    hitPoints = value;
}

// ---------------------------------------------------------------------------------------------
// Class

void CTrigger::initClass(CEntityClassTypeRegistry* registry)
{
    // Registered before the properties are added to the same entry. Each property gives the
    // member's offset and byte size, so changing a member's type means changing its line here as
    // well, such as the 12 for the three floats of triggerSize.
    registryEntry.registerAndInherit(registry);
    CEntityClassType& type = registryEntry;
    type.add(CEntityProperty::eType_int, "Shape", "shape", ENTITY_MEMBER_OFFSET(CTrigger, shape), true, 4);
    type.add(CEntityProperty::eType_CVector, "Size", "triggerSize", ENTITY_MEMBER_OFFSET(CTrigger, triggerSize), true,
             12);
    type.add(CEntityProperty::eType_String, "Actor Classes", "allowedActorClasses",
             ENTITY_MEMBER_OFFSET(CTrigger, allowedActorClasses), true, sizeof(DynamicString));
    type.add(CEntityProperty::eType_cstring, "Actor name filter wildcard", "filterBaseName",
             ENTITY_MEMBER_OFFSET(CTrigger, filterBaseName), true, 32);
    type.add(CEntityProperty::eType_int, "Hero filter", "filterHeroExclusive",
             ENTITY_MEMBER_OFFSET(CTrigger, filterHeroExclusive), true, 4);
    type.add(CEntityProperty::eType_int, "Dead filter", "filterDeadExclusive",
             ENTITY_MEMBER_OFFSET(CTrigger, filterDeadExclusive), true, 4);
    type.add(CEntityProperty::eType_int, "SBS active filter", "filterSBSActiveExclusive",
             ENTITY_MEMBER_OFFSET(CTrigger, filterSBSActiveExclusive), true, 4);
    type.add(CEntityProperty::eType_unsigned, "Damage Types", "damageTypes",
             ENTITY_MEMBER_OFFSET(CTrigger, damageTypes), true, 4);
    type.add(CEntityProperty::eType_int, "Threshold", "damageThreshold",
             ENTITY_MEMBER_OFFSET(CTrigger, damageThreshold), true, 4);
    type.add(CEntityProperty::eType_int, "Max Hit-points", "maxHitPoints", ENTITY_MEMBER_OFFSET(CTrigger, maxHitPoints),
             true, 4);
    type.add(CEntityProperty::eType_int, "Caused by environment filter (not from actor)", "causedByEnvironment",
             ENTITY_MEMBER_OFFSET(CTrigger, causedByEnvironment), true, 4);
    type.add(CEntityProperty::eType_int, "Activation Type", "activationType",
             ENTITY_MEMBER_OFFSET(CTrigger, activationType), true, 4);
    type.add(CEntityProperty::eType_CEventCommand, "On Event", "onEvent", ENTITY_MEMBER_OFFSET(CTrigger, onEvent), true,
             20);
    type.add(CEntityProperty::eType_CEventCommand, "Rising edge event", "risingEdgeEvent",
             ENTITY_MEMBER_OFFSET(CTrigger, risingEdgeEvent), true, 20);
    type.add(CEntityProperty::eType_CEventCommand, "Falling edge event", "fallingEdgeEvent",
             ENTITY_MEMBER_OFFSET(CTrigger, fallingEdgeEvent), true, 20);
    type.add(CEntityProperty::eType_CEventCommand, "Actor enter event", "actorEnterEvent",
             ENTITY_MEMBER_OFFSET(CTrigger, actorEnterEvent), true, 20);
    type.add(CEntityProperty::eType_CEventCommand, "Actor inside event", "actorInsideEvent",
             ENTITY_MEMBER_OFFSET(CTrigger, actorInsideEvent), true, 20);
    type.add(CEntityProperty::eType_CEventCommand, "Actor leave event", "actorLeaveEvent",
             ENTITY_MEMBER_OFFSET(CTrigger, actorLeaveEvent), true, 20);
    type.add(CEntityProperty::eType_CEventCommand, "Actor enter up-stream event", "actorEnterUpStreamEvent",
             ENTITY_MEMBER_OFFSET(CTrigger, actorEnterUpStreamEvent), true, 20);
    type.add(CEntityProperty::eType_CEventCommand, "Actor enter down-stream event", "actorEnterDownStreamEvent",
             ENTITY_MEMBER_OFFSET(CTrigger, actorEnterDownStreamEvent), true, 20);
    type.add(CEntityProperty::eType_CEventCommand, "Actor leave up-stream event", "actorLeaveUpStreamEvent",
             ENTITY_MEMBER_OFFSET(CTrigger, actorLeaveUpStreamEvent), true, 20);
    type.add(CEntityProperty::eType_CEventCommand, "Actor leave down-stream event", "actorLeaveDownStreamEvent",
             ENTITY_MEMBER_OFFSET(CTrigger, actorLeaveDownStreamEvent), true, 20);
    type.add(CEntityProperty::eType_bool, "Is targetable ?", "target", ENTITY_MEMBER_OFFSET(CTrigger, target), true, 1);
    type.add(CEntityProperty::eType_bool, "Is one shot ?", "oneShot", ENTITY_MEMBER_OFFSET(CTrigger, oneShot), true, 1);
    type.add(CEntityProperty::eType_float, "On event period", "onEventPeriod",
             ENTITY_MEMBER_OFFSET(CTrigger, onEventPeriod), true, 4);
    type.add(CEntityProperty::eType_float, "Player focus distance", "playerFocusDistance",
             ENTITY_MEMBER_OFFSET(CTrigger, playerFocusDistance), true, 4);

    // The script signatures must agree with the frame offsets their proxies read, so a new
    // parameter needs a change in both places.
    TalvoVirtualMachine::exportClass("CTrigger", "CActor", -1);
    TalvoVirtualMachine::exportNativeFunction("CTrigger", "bool containsActor(@CActor actorToTest = NULL)",
                                              CTrigger_containsActor_proxy);
    // Scripts know this function by a different name from the method it calls,
    // deleteActorsInsideMe.
    TalvoVirtualMachine::exportNativeFunction("CTrigger", "void deleteAllActorsInside(String classes)",
                                              CTrigger_deleteActorsInsideMe_proxy);
    TalvoVirtualMachine::exportNativeFunction("CTrigger", "void enableActorsInsideMe(String classes)",
                                              CTrigger_enableActorsInsideMe_proxy);
    TalvoVirtualMachine::exportNativeFunction(
        "CTrigger", "void enableActorsInsideMeNameFilter(String classes, String actorNameFilter)",
        CTrigger_enableActorsInsideMeNameFilter_proxy);
    TalvoVirtualMachine::exportNativeFunction("CTrigger", "void setMaxHitPoints(float hitPoints)",
                                              CTrigger_talvo_setMaxHitPoints_proxy);
}
