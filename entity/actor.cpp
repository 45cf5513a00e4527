/*
 * Gives actors their collision filters, alpha fading, custom ambient colour and sound
 * registration, and offers part of this to scripts and to the property system. Script calls arrive
 * in the proxy functions, which unpack the frame, check the arguments and call the matching method
 * or set the member. Fading runs in two steps: startFade sets a target and a rate, and updateAlpha
 * moves the alpha until it arrives; setAlphaFade and setCustomAmbient then copy the state into a
 * display list node. The default ambient colour and the collision pair listener are shared by all
 * actors. The end of the code turns actor handles into names in text and back.
 */
#include "entity/actor.h"

#include "foundation/core/fatal.h"
#include "foundation/streams/stream.h"
#include "foundation/strings/engine_string.h"
#include "foundation/strings/string_utils.h"
#include "foundation/text/rw_base.h"
#include "foundation/text/text_converter_registry.h"
#include "game/game_base.h"
#include "physics/geom.h"
#include "platform/sound/sound_front_end.h"
#include "render/display_list.h"
#include "render/model.h"
#include "render/model_instance.h"
#include "script/builtins/native_frame.h"
#include "script/events/event_manager.h"
#include "script/talvo/talvo_virtual_machine.h"
#include "script/tweaks/global_var_table.h"

#include <cstring>

int CActor::fileVersion = 1;
CEntityClassType CActor::registryEntry("CActor", nullptr, &CActor::fileVersion, 1, &CActorBase::registryEntry,
                                       sizeof(CActor));
int CWeapon::fileVersion = 16;
CEntityClassType CWeapon::registryEntry("CWeapon", nullptr, &CWeapon::fileVersion, 16, &CActor::registryEntry,
                                        sizeof(CWeapon));
const cHashedString<0> sActorEnabledOrDisabledEvent::s_EventID("sActorEnabledOrDisabledEvent::s_EventID");

// The shared default colour, which the getters return for an actor whose own three components are
// all 0.
float CActor::s_defaultCustomAmbientR = 0.2f;
float CActor::s_defaultCustomAmbientG = 0.2f;
float CActor::s_defaultCustomAmbientB = 0.2f;
float CActor::s_tweakWindForceOnActorsScale = 1.0f;

namespace {

// Both limits are exclusive: a script asking for exactly 1000000 is refused.
constexpr float kMaxAlphaSortBias = 1000000.0f;

// The last guard for the ambient setters. Script values are tested earlier, in scriptAmbient, so a
// bad script call fails there and does not end up here.
void checkAmbient(float red, float green, float blue)
{
    const float limit = CDisplayListNode::kMaxCustomAmbientValue;
    const float components[3] = {red, green, blue};
    for (const float component : components) {
        // Written as a negated range test so that a NaN, which fails both comparisons, is rejected
        // too.
        if (!(component >= -limit && component <= limit)) {
            reallyGTFO("ambient color invalid, must be -CDisplayListNode::kMaxCustomAmbientValue .. "
                       "CDisplayListNode::kMaxCustomAmbientValue");
        }
    }
}

// The frame layout shared by the proxies: a native with a result has the result at offset 0, the
// object at 4 and its arguments from 8. A native without a result has the object at 0 and its
// arguments from 4. The offsets must agree with the signature exported in initClass.
void CActor_getTagCount_proxy(void* frame)
{
    CActor* const actor = frameObjectOrException<CActor>(frame, 4, "CActor::getTagCount - called on NULL object");
    if (actor != nullptr) {
        setFrameInt(frame, 0, actor->getTagCount());
    }
}

void CActor_getTagName_proxy(void* frame)
{
    CActor* const actor = frameObjectOrException<CActor>(frame, 4, "CActor::getTagName - called on NULL object");
    if (actor != nullptr) {
        // The index goes through unchecked because getTagName answers one out of range with an
        // empty string.
        setFrameText(frame, 0, actor->getTagName(frameInt(frame, 8)));
    }
}

void CActor_startFade_proxy(void* frame)
{
    CActor* const actor = frameObjectOrException<CActor>(frame, 0, "CActor::startFade - called on NULL object");
    // The alpha, 0..1, is drawn as a byte.
    float alpha = 0.0f;
    // startFade does not limit the alpha itself, so the range is applied here, and only once the
    // object is known to exist.
    if (actor != nullptr && frameClampedFloat(frame, 4, "CActor::startFade", "alphaValue", 0.0f, 1.0f, alpha)) {
        actor->startFade(alpha, frameFloat(frame, 8));
    }
}

void CActor_getFadeValue_proxy(void* frame)
{
    CActor* const actor = frameObjectOrException<CActor>(frame, 4, "CActor::getFadeValue - called on NULL object");
    if (actor != nullptr) {
        setFrameFloat(frame, 0, actor->getFadeValue());
    }
}

void CActor_setAlphaSortBiasEnabled_proxy(void* frame)
{
    CActor* const actor = frameObjectOrException<CActor>(frame, 4, "CActor::setAlphaSortBiasEnabled - called on NULL object");
    if (actor != nullptr) {
        // The script gets the previous setting back, so it must be stored in the result before the
        // member changes.
        setFrameBool(frame, 0, actor->useAlphaBias);
        actor->useAlphaBias = frameBool(frame, 8);
    }
}

void CActor_setAlphaSortBiasValue_proxy(void* frame)
{
    CActor* const actor = frameObjectOrException<CActor>(frame, 4, "CActor::setAlphaSortBiasValue - called on NULL object");
    if (actor != nullptr) {
        const float value = frameFloat(frame, 8);
        setFrameFloat(frame, 0, actor->alphaSortBias);
        // A value out of range, or a NaN, leaves the bias as it was. The script receives the
        // previous value either way, so the result does not tell whether the new one was taken.
        if (value > -kMaxAlphaSortBias && value < kMaxAlphaSortBias) {
            actor->alphaSortBias = value;
        }
    }
}

void CActor_setAlphaSortRadiusValue_proxy(void* frame)
{
    CActor* const actor = frameObjectOrException<CActor>(frame, 4, "CActor::setAlphaSortRadiusValue - called on NULL object");
    if (actor != nullptr) {
        const float value = frameFloat(frame, 8);
        setFrameFloat(frame, 0, actor->alphaSortRadius);
        // The constructor starts the radius at 0, but this test refuses 0, so a script that has
        // set a radius cannot go back to that start value through this native.
        if (value > 0.0f) {
            actor->alphaSortRadius = value;
        }
    }
}

// A script's ambient colour outside the range fails the script, naming the native and the component,
// rather than stopping the game with no word of which script asked.
bool scriptAmbient(const void* frame, int offset, const char* native, float (&rgb)[3])
{
    // The components lie 4 bytes apart from offset: 4, 8 and 12 for the actor's native, 0, 4 and 8
    // for the global one. The first bad component ends the loop with rgb partly filled, so callers
    // use it only on true.
    const float limit = CDisplayListNode::kMaxCustomAmbientValue;
    const char* const names[3] = {"red", "green", "blue"};
    for (int i = 0; i < 3; ++i) {
        if (!frameCheckedFloat(frame, offset + 4 * i, native, names[i], -limit, limit, rgb[i])) {
            return false;
        }
    }
    return true;
}

void CActor_setCustomAmbientParameters_proxy(void* frame)
{
    CActor* const actor = frameObjectOrException<CActor>(frame, 0, "CActor::setCustomAmbientParameters - called on NULL object");
    float rgb[3];
    if (actor != nullptr && scriptAmbient(frame, 4, "setCustomAmbientParameters", rgb)) {
        actor->setCustomAmbientParameters(rgb[0], rgb[1], rgb[2]);
    }
}

// A global native with neither object nor result, so its arguments begin at offset 0.
void Actor_setDefaultCustomAmbient_proxy(void* frame)
{
    float rgb[3];
    if (scriptAmbient(frame, 0, "setDefaultCustomAmbient", rgb)) {
        CActor::setDefaultCustomAmbient(rgb[0], rgb[1], rgb[2]);
    }
}

void noPairListener(const CActor* /*actor*/, const CActor* /*otherActor*/) {}

}  // namespace

// Starts as a function that does nothing, so collisionNotify can call it without a null test;
// whoever replaces it must keep it non-null.
CActor::TCollisionPairListener CActor::s_collisionPairListener = noPairListener;

// A new actor is opaque with no fade running. Its zero ambient colour means that the shared
// default applies.
CActor::CActor()
    : wwiseGameObjectEnabled(false),
      mCurrentAlpha(1.0f),
      targetAlpha(1.0f),
      fadeRate(0.0f),
      useAlphaBias(false),
      alphaSortBias(0.0f),
      alphaSortRadius(0.0f),
      m_fCustomAmbientRed(0.0f),
      m_fCustomAmbientGreen(0.0f),
      m_fCustomAmbientBlue(0.0f)
{
}

CActor::~CActor()
{
    // The flag is true only after enableWwiseGameObject has registered the actor, and the sound
    // system may already be gone when the actor dies.
    if (wwiseGameObjectEnabled && gSound != nullptr) {
        gSound->unregisterActor(this);
    }
    // The BSP, the attachments, the resting links and the game's lists and sets hold CActor pointers:
    // the actor leaves them while it still is one.
    removeFromBsp();
    detachMe();
    // Each detachMe must take its actor off the head of this list, or the loop would not end.
    while (firstAttachedActor != nullptr) {
        firstAttachedActor->detachMe();
    }
    // Resting links run both ways: first this actor leaves what it rests on, then those resting on
    // it let go.
    stopRestingOnActor();
    stopActorsRestingOnMe();
    detachFromList();
    if (gGameBase != nullptr) {
        gGameBase->removeActorFromActiveSet(this);
    }
}

void CActor::onEnabled(bool on)
{
    // The base class handles the change first, so listeners to the event find that work done.
    CActorBase::onEnabled(on);
    if (cEventManager::m_Instance != nullptr) {
        cEventManager::m_Instance->TriggerEvent(sActorEnabledOrDisabledEvent(this, on));
    }
}

bool CActor::setup(String& error, CStrList& warnings)
{
    // A damage filter that names no function fails here, as any actor's command of its own does: taken
    // as set up, the actor would never filter its damage and nothing would say why.
    return CActorBase::setup(error, warnings);
}

void CActor::collisionNotify(int count, SCollisionNotify* notes)
{
    // The listener hears of all the pairs before the base class handles any of the notes. A note
    // without another actor is skipped for the listener but still reaches the base class, and two
    // notes with the same actor call the listener twice.
    for (int i = 0; i < count; ++i) {
        if (notes[i].otherActor != nullptr) {
            s_collisionPairListener(this, notes[i].otherActor);
        }
    }
    CActorBase::collisionNotify(count, notes);
}

int CActor::getTagCount()
{
    const CModelInstance* const instance = getModelInstancePtr();
    // An actor can lack an instance, or have one without a model; both count as no tags.
    if (instance == nullptr || instance->getModelPtr() == nullptr) {
        return 0;
    }
    return instance->getModelPtr()->getTagCount();
}

const char* CActor::getTagName(int index)
{
    const CModelInstance* const instance = getModelInstancePtr();
    // With three tags the valid indices are 0 to 2. Anything else gives an empty string and not
    // null, so callers always have text to read.
    if (instance == nullptr || instance->getModelPtr() == nullptr || index < 0 ||
        index >= instance->getModelPtr()->getTagCount()) {
        return "";
    }
    return instance->getModelPtr()->getTagName(index);
}

// ---------------------------------------------------------------------------------------------
// Collision filters

bool CActor::nameInList(const char* list, const char* name)
{
    // The list holds names or patterns separated by single spaces. A null list or name matches
    // nothing.
    if (list == nullptr || name == nullptr) {
        return false;
    }
    const char* cursor = list;
    for (;;) {
        // Entries are compared in place, so no entry length is too long.
        const size_t length = strcspn(cursor, " ");
        // The lengths must agree as well, since comparing only the entry's characters would let
        // the entry "Rat" match the name "Rats".
        const bool same = length == strlen(name) && __kvo_strnicmp(cursor, name, static_cast<int>(length)) == 0;
        if (same || simplePatternMatch(cursor, static_cast<int>(length), name, false)) {
            return true;
        }
        // The end is tested before the cursor moves, so it cannot step past the terminator. In
        // "Crate Barrel" the first length is 5 and the cursor moves on by 6, to the B.
        if (cursor[length] == '\0') {
            return false;
        }
        cursor += length + 1;
    }
}

// Returns true when the pair may collide. Only the lists of the actor passed as data are
// consulted, not those of the other actor.
bool CActor::collideFilter(void* data, dxGeom* /*mine*/, dxGeom* other)
{
    const CActor* const self = static_cast<const CActor*>(data);
    const CActor* const otherActor = other != nullptr ? GeomGetActor(other) : nullptr;
    if (self == nullptr || otherActor == nullptr) {
        // Filters work on actors alone, so a geom with no actor behind it is not filtered out.
        return true;
    }
    // Once either "only" list is filled, it alone decides and the "never" lists are ignored. A
    // match in one of the two is enough: an actor of a listed class passes even if its name is not
    // listed.
    if (!self->onlyCollideWithClasses.isEmpty() || !self->onlyCollideWithActors.isEmpty()) {
        return (!self->onlyCollideWithClasses.isEmpty() && otherActor->isOfType(self->onlyCollideWithClasses)) ||
               (!self->onlyCollideWithActors.isEmpty() &&
                nameInList(self->onlyCollideWithActors, otherActor->getName()));
    }
    if (!self->neverCollideWithClasses.isEmpty() && otherActor->isOfType(self->neverCollideWithClasses)) {
        return false;
    }
    return self->neverCollideWithActors.isEmpty() || !nameInList(self->neverCollideWithActors, otherActor->getName());
}

// ---------------------------------------------------------------------------------------------
// Custom ambient and alpha

void CActor::setDefaultCustomAmbient(float red, float green, float blue)
{
    // The check covers all three components before any is stored, so the shared colour is not left
    // half changed.
    checkAmbient(red, green, blue);
    s_defaultCustomAmbientR = red;
    s_defaultCustomAmbientG = green;
    s_defaultCustomAmbientB = blue;
}

void CActor::setCustomAmbientParameters(float red, float green, float blue)
{
    checkAmbient(red, green, blue);
    m_fCustomAmbientRed = red;
    m_fCustomAmbientGreen = green;
    m_fCustomAmbientBlue = blue;
}

float CActor::getCustomAmbientRed() const
{
    // Any non-zero component makes the whole colour the actor's own: with (0.5,0,0) green is 0,
    // not the default 0.2. Setting (0,0,0) therefore returns the actor to the default.
    const bool own = m_fCustomAmbientRed != 0.0f || m_fCustomAmbientGreen != 0.0f || m_fCustomAmbientBlue != 0.0f;
    return own ? m_fCustomAmbientRed : s_defaultCustomAmbientR;
}

float CActor::getCustomAmbientGreen() const
{
    // The same test over all three components stands in each getter, so a colour is never mixed
    // from the actor's and the default values.
    const bool own = m_fCustomAmbientRed != 0.0f || m_fCustomAmbientGreen != 0.0f || m_fCustomAmbientBlue != 0.0f;
    return own ? m_fCustomAmbientGreen : s_defaultCustomAmbientG;
}

float CActor::getCustomAmbientBlue() const
{
    const bool own = m_fCustomAmbientRed != 0.0f || m_fCustomAmbientGreen != 0.0f || m_fCustomAmbientBlue != 0.0f;
    return own ? m_fCustomAmbientBlue : s_defaultCustomAmbientB;
}

void CActor::setCustomAmbient(CDisplayListNode* node) const
{
    // The colour is written even when custom ambient is off; the flag bit is only added, never
    // cleared here. Unlike setAlphaFade, this needs a non-null node.
    node->customAmbientEnabled = isCustomAmbientEnabled();
    node->customAmbient[0] = getCustomAmbientRed();
    node->customAmbient[1] = getCustomAmbientGreen();
    node->customAmbient[2] = getCustomAmbientBlue();
    if (node->customAmbientEnabled) {
        node->flags |= CDisplayListNode::kFlagCustomAmbient;
    }
}

void CActor::setAlphaFade(CDisplayListNode* node)
{
    // The exact comparison works because updateAlpha ends a fade by assigning the target itself,
    // so a fade to 1 lands on exactly 1 and the node is left opaque.
    if (node == nullptr || mCurrentAlpha == 1.0f) {
        return;
    }
    node->flags |= CDisplayListNode::kFlagTransparent | CDisplayListNode::kFlagAlpha;
    node->alpha = mCurrentAlpha;
}

float CActor::updateAlpha(float dt)
{
    // The sign of the rate tells which side of the target to stop on, so a long step cannot
    // overshoot: alpha 0.9 rising at 0.5 a second for 0.5 seconds would be 1.15 and becomes 1.
    // With a rate of 0 the alpha stays put, even if it differs from the target.
    if (fadeRate > 0.0f) {
        mCurrentAlpha = mCurrentAlpha + dt * fadeRate < targetAlpha ? mCurrentAlpha + dt * fadeRate : targetAlpha;
    } else if (fadeRate < 0.0f) {
        mCurrentAlpha = mCurrentAlpha + dt * fadeRate > targetAlpha ? mCurrentAlpha + dt * fadeRate : targetAlpha;
    }
    // Clearing the rate on arrival ends the fade, and later calls leave the alpha alone.
    if (mCurrentAlpha == targetAlpha) {
        fadeRate = 0.0f;
    }
    return mCurrentAlpha;
}

void CActor::startFade(float alphaValue, float overTime)
{
    targetAlpha = alphaValue;
    if (overTime > 0.0f) {
        // The rate is signed and starts from the current alpha, so a new fade can take over from a
        // running one without a jump. From 1 to 0.25 over 3 seconds it is -0.25 a second.
        fadeRate = (targetAlpha - mCurrentAlpha) / overTime;
    } else {
        // A time of 0 or less applies the alpha at once, which also keeps the division above from
        // a zero time.
        mCurrentAlpha = targetAlpha;
        fadeRate = 0.0f;
    }
}

void CActor::enableWwiseGameObject()
{
    // Repeated calls register the actor once. With no sound system the flag stays false, so a
    // later call can still register it.
    if (wwiseGameObjectEnabled || gSound == nullptr) {
        return;
    }
    gSound->registerActor(this);
    wwiseGameObjectEnabled = true;
}

// ---------------------------------------------------------------------------------------------
// Registration

void CActor::initClass(CEntityClassTypeRegistry* registry)
{
    registryEntry.registerAndInherit(registry);
    initProperties();
    TalvoVirtualMachine::exportClass("CActor", "CActorBase", -1);
    // The declaration text tells the script side the arguments and result, so a changed signature
    // needs its proxy's frame offsets changed with it.
    TalvoVirtualMachine::exportNativeFunction("CActor", "int getTagCount()", CActor_getTagCount_proxy);
    TalvoVirtualMachine::exportNativeFunction("CActor", "string getTagName(int index)", CActor_getTagName_proxy);
    TalvoVirtualMachine::exportNativeFunction("CActor", "void startFade(float alphaValue, float overTime)",
                                              CActor_startFade_proxy);
    TalvoVirtualMachine::exportNativeFunction("CActor", "float getFadeValue()", CActor_getFadeValue_proxy);
    TalvoVirtualMachine::exportNativeFunction("CActor", "bool setAlphaSortBiasEnabled(bool bEnabled)",
                                              CActor_setAlphaSortBiasEnabled_proxy);
    TalvoVirtualMachine::exportNativeFunction("CActor", "float setAlphaSortBiasValue(float newValue)",
                                              CActor_setAlphaSortBiasValue_proxy);
    TalvoVirtualMachine::exportNativeFunction("CActor", "float setAlphaSortRadiusValue(float newRadius)",
                                              CActor_setAlphaSortRadiusValue_proxy);
    TalvoVirtualMachine::exportNativeFunction("CActor",
                                              "void setCustomAmbientParameters(float red, float green, float blue)",
                                              CActor_setCustomAmbientParameters_proxy);
}

void CActor::initProperties()
{
    // Each entry describes a member by type, offset and size, so changing a member's type means
    // changing its entry as well.
    CEntityClassType& type = registryEntry;
    type.add(CEntityProperty::eType_String, "Only Collide Classes", "onlyCollideWithClasses",
             ENTITY_MEMBER_OFFSET(CActor, onlyCollideWithClasses), true, sizeof(DynamicString));
    type.add(CEntityProperty::eType_String, "Only Collide Actors", "onlyCollideWithActors",
             ENTITY_MEMBER_OFFSET(CActor, onlyCollideWithActors), true, sizeof(DynamicString));
    type.add(CEntityProperty::eType_String, "Never Collide Classes", "neverCollideWithClasses",
             ENTITY_MEMBER_OFFSET(CActor, neverCollideWithClasses), true, sizeof(DynamicString));
    type.add(CEntityProperty::eType_String, "Never Collide Actors", "neverCollideWithActors",
             ENTITY_MEMBER_OFFSET(CActor, neverCollideWithActors), true, sizeof(DynamicString));
    // This is the same member that fading moves, not a separate starting value.
    type.add(CEntityProperty::eType_float, "Initial Alpha", "mCurrentAlpha", ENTITY_MEMBER_OFFSET(CActor, mCurrentAlpha),
             true, 4);
    type.add(CEntityProperty::eType_bool, "Enable Alpha Sort Bias", "useAlphaBias",
             ENTITY_MEMBER_OFFSET(CActor, useAlphaBias), true, 1);
    type.add(CEntityProperty::eType_float, "Bias: +/- 1 Million, applies to effective depth distance", "alphaSortBias",
             ENTITY_MEMBER_OFFSET(CActor, alphaSortBias), true, 4);
    type.add(CEntityProperty::eType_float, "Radius: Must be > zero, replaces true bounding radius", "alphaSortRadius",
             ENTITY_MEMBER_OFFSET(CActor, alphaSortRadius), true, 4);
    type.add(CEntityProperty::eType_float, "Red - custom ambient (-4..4)", "m_fCustomAmbientRed",
             ENTITY_MEMBER_OFFSET(CActor, m_fCustomAmbientRed), true, 4);
    type.add(CEntityProperty::eType_float, "Green - custom ambient (-4..4)", "m_fCustomAmbientGreen",
             ENTITY_MEMBER_OFFSET(CActor, m_fCustomAmbientGreen), true, 4);
    type.add(CEntityProperty::eType_float, "Blue - custom ambient (-4..4)", "m_fCustomAmbientBlue",
             ENTITY_MEMBER_OFFSET(CActor, m_fCustomAmbientBlue), true, 4);
}

void CActor::sInitTweaks()
{
    // The tweak is given the variable's address, so the variable must outlive the table's use of
    // it.
    gGVars->insertPersistentFloat("Wind", "Force", &s_tweakWindForceOnActorsScale, 0.0f, 10.0f, 0.1f);
}

void Actor::initClass()
{
    // The null class name makes this a global function, so its frame carries no object.
    TalvoVirtualMachine::exportNativeFunction(nullptr, "void setDefaultCustomAmbient(float red, float green, float blue)",
                                              Actor_setDefaultCustomAmbient_proxy);
}

void CActor::registerTextConverter()
{
    CTextConverterRegistry::addTyped<HActor, CRWBase::writeText_HActor, CRWBase::readText_HActor>("HActor");
}

bool CRWBase::writeText_HActor(COutStream& out, const HActor* value, String& error)
{
    const CActor* const actor = value->ptr();
    // A handle without an actor is written as an empty string, which readText_HActor turns back
    // into an empty handle.
    return writeText_cstring(out, actor != nullptr ? actor->getName() : "", error);
}

bool CRWBase::readText_HActor(CInStream& in, HActor* value, String& error)
{
    char line[kLineBufferSize];
    if (!readValueLine(in, line, error)) {
        return false;
    }
    if (line[0] == '\0') {
        *value = HActor();
        return true;
    }
    // The name is looked up at once, so the actor must already exist when the text is read. With
    // no game, or no such actor, the read fails and value keeps its old handle.
    CActor* const actor = gGameBase != nullptr ? gGameBase->findActorByName(line) : nullptr;
    if (actor == nullptr) {
        error.printf("Failed to find actor (%s)", line);
        return false;
    }
    *value = HActor(actor);
    return true;
}
