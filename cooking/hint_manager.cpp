/*
 * Keeps a single glint effect on the nearest live hinted object and feeds it a size and a
 * brightness. Level scripts add objects through registerHintedObject, which reaches the manager
 * through s_pInstance. SetupHints clears the list for a new level, and UpdateHints then runs each
 * frame. UpdateGlints first drops a target that was deleted or switched off, then weighs one list
 * entry against the current target, then updates the effect's inputs.
 */
#include "cooking/hint_manager.h"

#include "anim/character.h"
#include "effects/vortexa.h"
#include "entity/actor.h"
#include "foundation/core/fatal.h"
#include "foundation/math/fast_sqrt.h"
#include "script/builtins/native_frame.h"
#include "script/events/common_events.h"
#include "script/talvo/talvo_virtual_machine.h"

cHintManager* cHintManager::s_pInstance = nullptr;

namespace {

const char* const kGlintEffectName = "lootGlint.vxa";

// The glint's brightness over the hero's distance; kept out of the tweak table on purpose.
constexpr float s_tweakLootGlintMinDistance = 0.0f;
constexpr float s_tweakLootGlintMaxDistance = 20.0f;
constexpr float s_tweakLootGlintMinIntensity = 1.0f;
constexpr float s_tweakLootGlintMaxIntensity = 15.0f;

// Existing and switched on; a deleted actor's handle reads as null.
CActor* aliveActor(const CEntityHandle<CActor>& handle)
{
    // ptr() is read once, so the null test and the isEnabled() call see the same actor.
    CActor* const actor = handle.ptr();
    return actor != nullptr && actor->isEnabled() ? actor : nullptr;
}

CActor* hero()
{
    return gHeroList[0].GetHeroCharacter();
}

// Cheap on purpose: the glint only needs to know roughly how far away the hero is.
float heroDistanceTo(const CActor& hero, const CActor& actor)
{
    return fastSqrt((actor.pos - hero.pos).lengthSq());
}

// Frame: actor.
void registerHintedObjectProxy(void* frame)
{
    // A script may call this while no manager exists; the request is then dropped. A null actor is
    // turned away by RegisterHintedObject itself.
    if (cHintManager::s_pInstance != nullptr) {
        cHintManager::s_pInstance->RegisterHintedObject(frameObject<CActor>(frame, 0));
    }
}

}  // namespace

cHintManager::cHintManager()
    : m_glintIndex(0), m_pulseIndex(0), m_itemListener(*this, &cHintManager::HandleItemCreated)
{
    m_glint.SetEffectName(kGlintEffectName);
    s_pInstance = this;
}

cHintManager::~cHintManager()
{
    // A manager built later has already taken over s_pInstance, so an older one must not clear it
    // on its way out.
    if (s_pInstance == this) {
        s_pInstance = nullptr;
    }
}

bool cHintManager::HandleItemCreated(const sItemCreatedEvent& /*event*/)
{
    GTFO("cHintManager - an item was created, but the game has no items to hint");
    return false;
}

void cHintManager::SetupHints()
{
    m_hinted.empty();
    m_pulseTargets.empty();
    m_glintIndex = 0;
    m_pulseIndex = 0;
    m_glintTarget = CEntityHandle<CActor>();
    m_pulseTarget = CEntityHandle<CActor>();
    m_glint.Cache();
}

void cHintManager::RegisterHintedObject(CActor* actor)
{
    if (actor == nullptr) {
        return;
    }
    // Compares live pointers, so an entry whose actor was deleted reads as null and never matches
    // the new one. New entries go to the end, which leaves the position of m_glintIndex in the
    // list valid.
    for (int i = 0; i < m_hinted.n(); ++i) {
        if (m_hinted[i].ptr() == actor) {
            return;
        }
    }
    m_hinted.add(CEntityHandle<CActor>(actor));
}

void cHintManager::UpdateHints(float dt)
{
    UpdateGlints(dt);
    UpdatePulse(dt);
}

float cHintManager::GlintIntensity(float distance)
{
    // Equal bounds would also make the division below divide by zero.
    static_assert(s_tweakLootGlintMinDistance < s_tweakLootGlintMaxDistance, "the clamp needs an ordered range");
    const float d = distance < s_tweakLootGlintMinDistance   ? s_tweakLootGlintMinDistance
                    : distance > s_tweakLootGlintMaxDistance ? s_tweakLootGlintMaxDistance
                                                             : distance;
    // t runs from 0 at the hero to 1 at the far bound. A distance of 5 gives t = 0.25 and 15 +
    // 0.25 * (1 - 15) = 11.5; a distance of 30 is clamped to 20 and gives 1.
    const float t = (d - s_tweakLootGlintMinDistance) / (s_tweakLootGlintMaxDistance - s_tweakLootGlintMinDistance);
    return s_tweakLootGlintMaxIntensity + t * (s_tweakLootGlintMinIntensity - s_tweakLootGlintMaxIntensity);
}

void cHintManager::UpdateGlints(float /*dt*/)
{
    // A handle that was set but yields no live actor means the target was lost, unlike one that
    // was never set. Clearing it here makes the release run once for each loss.
    if (!m_glintTarget.isEmpty() && aliveActor(m_glintTarget) == nullptr) {
        m_glintTarget = CEntityHandle<CActor>();
        // The running glint follows the target's centre: it must stop reading it before it is released.
        const int handle = m_glint.GetEffectHandle();
        if (handle != 0 && gVortexa != nullptr) {
            gVortexa->detachEffect(handle);
        }
        m_glint.ReleaseEffect();
        // Starting the glint again attaches it where it was last attached before it hears of the new target.
        m_glint.SetAttachActorCenter(nullptr);
    }
    if (m_hinted.n() == 0) {
        return;
    }
    // With three objects the index goes 0, 1, 2 and then wraps here from 3 to 0, so a full pass
    // takes three frames.
    if (m_glintIndex >= m_hinted.n()) {
        m_glintIndex = 0;
    }
    const CActor* const player = hero();
    CActor* const candidate = aliveActor(m_hinted[m_glintIndex]);
    if (candidate != nullptr && player != nullptr) {
        const CActor* const target = m_glintTarget.ptr();
        // The comparison is strict, so a tie keeps the present target, and the target meeting
        // itself in the list does not restart the glint.
        if (target == nullptr || heroDistanceTo(*player, *candidate) < heroDistanceTo(*player, *target)) {
            m_glintTarget = CEntityHandle<CActor>(candidate);
            m_glint.StartEffect();
            m_glint.SetAttachActorCenter(candidate);
        }
    }
    // Advances even when the entry was dead or there is no hero, so one unusable object cannot
    // hold up the pass.
    ++m_glintIndex;

    // Read again because the target may have changed above. The inputs are sent every frame, as
    // the hero and the target can both move.
    const CActor* const target = m_glintTarget.ptr();
    const int handle = m_glint.GetEffectHandle();
    if (target == nullptr || player == nullptr || handle == 0 || gVortexa == nullptr) {
        return;
    }
    gVortexa->setEffectCodeInput(handle, "ScaleInput", CVector(target->getBoundingSphereRadius(), 0.0f, 0.0f));
    gVortexa->setEffectCodeInput(handle, "DistanceInput", GlintIntensity(heroDistanceTo(*player, *target)));
}

void cHintManager::UpdatePulse(float /*dt*/)
{
    if (!m_pulseTarget.isEmpty() && aliveActor(m_pulseTarget) == nullptr) {
        m_pulseTarget = CEntityHandle<CActor>();
        m_rumble.SetAmplitude(0.0f);
    }
}

void HintGlobals::initClass()
{
    TalvoVirtualMachine::forwardDeclareClass("CActor");
    TalvoVirtualMachine::exportNativeFunction(nullptr, "void registerHintedObject(@CActor actor)",
                                              registerHintedObjectProxy);
}
