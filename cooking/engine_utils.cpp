/*
 * Drives rumble pulses, wraps named materials and effects, times fades and finds the solid spans
 * along a line through the level. The rumble helper pulses once when its amplitude crosses the
 * threshold, and its update then repeats the pulse on a timer. The effect wrapper keeps a handle
 * and a choice of attachment, and both starting an effect and choosing the actor to follow go
 * through one attaching step. The core sample does its work in its constructor: two opposite ray
 * passes, a sort, then a repair that makes upper and lower surfaces alternate. Its two queries
 * rely on that order.
 */
#include "cooking/engine_utils.h"

#include "anim/deformable_model_instance.h"
#include "anim/skeleton.h"
#include "collision/collision_info.h"
#include "effects/vortexa.h"
#include "entity/actor.h"
#include "foundation/core/fatal.h"
#include "foundation/math/math_utils.h"
#include "foundation/memory/scratch_memory.h"
#include "foundation/strings/engine_string.h"
#include "foundation/strings/str_list.h"
#include "platform/input/controls.h"
#include "render/material.h"
#include "world/portal_set.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

namespace {

// The geometry the material is asked for: what screen-space quads draw.
const s32 kWrappedMaterialGeometry = 2;

const float kMinPulseLength = 0.05f;
const float kMaxPulseLength = 0.2f;
const float kMinPulseWait = 0.0f;
const float kMaxPulseWait = 0.2f;
const float kPulseThreshold = 0.01f;
const float kPulseStrength = 1.0f;
const int kPulsedRemotes = 2;

// The amplitude moved by a random jitter of up to 0.1 either way, kept within 0..1.
float jitteredAmplitude(float amplitude)
{
    // The jitter spans -0.1 to 0.1, so amplitude 0.5 gives 0.4 to 0.6 and, through pulseLength, a
    // pulse of 0.11 to 0.14 around the plain 0.125.
    const float jitter = -0.1f + 0.2f * randomUnit();
    const float a = amplitude + jitter;
    return a < 0.0f ? 0.0f : (a > 1.0f ? 1.0f : a);
}

float pulseLength(float amplitude)
{
    return kMinPulseLength + jitteredAmplitude(amplitude) * (kMaxPulseLength - kMinPulseLength);
}

// The wait shrinks as the amplitude grows and has no jitter: 0.2 at amplitude 0, 0.1 at 0.5 and
// none at 1, where pulses follow back to back.
float pulseWait(float amplitude)
{
    return kMinPulseWait + (1.0f - amplitude) * (kMaxPulseWait - kMinPulseWait);
}

}  // namespace

void DrawDebugLine(const CVector& /*from*/, const CVector& /*to*/, float /*fraction*/, u32 /*colour*/,
                   u32 /*otherColour*/)
{
}

void DrawDebugText(const CVector& /*at*/, const char* /*text*/, u32 /*colour*/) {}

cHeroInstance gHeroList[kMaxHeroes];

void cHeroInstance::SetHeroCharacter(CCharacter* character)
{
    m_heroCharacter = character;
    // The index is the distance from the start of gHeroList, so this may only be called on an
    // element of that array; on a separate instance the subtraction is undefined.
    m_slotIndex = static_cast<int>(this - gHeroList);
}

cMaterialWrapper::~cMaterialWrapper()
{
    CMaterialCache::removeReference(m_material);
}

void cMaterialWrapper::SetMaterialName(const char* name)
{
    CMaterialCache::removeReference(m_material);
    // Cleared at once because the reference is already given up: with a null name the function
    // returns here, and a stale pointer would be released again by the destructor or the next
    // call.
    m_material = nullptr;
    if (name == nullptr) {
        return;
    }
    // The loader's message is dropped; callers learn of a failure from GetMaterial returning null.
    DynamicString error;
    m_material = CMaterialCache::loadByName(name, kWrappedMaterialGeometry, error);
    if (m_material != nullptr) {
        CStrList dependencies;
        m_material->cache(error, dependencies);
    }
}

void cFeedbackHelper::SetAmplitude(float amplitude)
{
    // Only a crossing from below the threshold to it or above counts. Going from 0.3 to 0.8
    // changes the strength of later pulses without restarting the countdown.
    const bool switchesOn = m_amplitude < kPulseThreshold && amplitude >= kPulseThreshold;
    m_amplitude = amplitude;
    if (switchesOn) {
        Pulse();
        // The wait is drawn afresh, apart from the pulse just given.
        m_timeToNextPulse = pulseLength(m_amplitude) + pulseWait(m_amplitude);
    }
}

void cFeedbackHelper::Update(float dt)
{
    if (m_amplitude < kPulseThreshold) {
        return;
    }
    m_timeToNextPulse -= dt;
    if (m_timeToNextPulse <= 0.0f) {
        const float wait = pulseWait(m_amplitude);
        // The countdown runs from the start of the pulse, so it must cover the pulse's length as
        // well as the wait. It is set afresh rather than added to, so a long frame gives one pulse
        // and no burst to catch up.
        m_timeToNextPulse = Pulse() + wait;
    }
}

float cFeedbackHelper::Pulse()
{
    const float length = pulseLength(m_amplitude);
    for (int remote = 0; remote < kPulsedRemotes; ++remote) {
        CForceFeedbackManager::toggle(remote, kPulseStrength, kPulseStrength, length);
    }
    return length;
}

cEffectWrapper::cEffectWrapper()
    : m_attachMode(eAttach_Transform), m_fixedTransform(xformIdentity), m_attachActor(nullptr), m_effectHandle(0)
{
}

void cEffectWrapper::SetEffectName(const char* name)
{
    m_effectName = name;
    // The handle belongs to the effect of the old name, so it is released here; the new effect
    // runs only after another StartEffect.
    ReleaseEffect();
}

void cEffectWrapper::Cache()
{
    if (gVortexa != nullptr) {
        gVortexa->cacheEffectUngracefully(m_effectName);
    }
}

void cEffectWrapper::StartEffect()
{
    // The old handle is checked with the effect system rather than against 0, so an effect that
    // ended by itself can be started again.
    if (gVortexa == nullptr || gVortexa->isEffectActive(m_effectHandle) || m_effectName.isEmpty()) {
        return;
    }
    m_effectHandle = gVortexa->startEffect(m_effectName, 0, true);
    ApplyAttachment();
}

void cEffectWrapper::ReleaseEffect()
{
    if (m_effectHandle != 0 && gVortexa != nullptr) {
        gVortexa->releaseEffect(m_effectHandle);
    }
    // Zeroed even when the effect system is gone, so the wrapper does not keep a handle it can no
    // longer use.
    m_effectHandle = 0;
}

int cEffectWrapper::GetEffectHandle()
{
    // An effect can end without the wrapper being told, so a stale handle is noticed and cleared
    // when it is asked for.
    if (m_effectHandle != 0 && (gVortexa == nullptr || !gVortexa->isEffectActive(m_effectHandle))) {
        m_effectHandle = 0;
    }
    return m_effectHandle;
}

void cEffectWrapper::SetAttachActorCenter(const CActor* actor)
{
    m_attachActor = actor;
    m_boneName = nullptr;
    m_attachMode = eAttach_ActorCenter;
    ApplyAttachment();
}

// Does nothing without a running effect; the stored mode and actor are then applied by the next
// StartEffect. The effect system receives addresses of the transform, position and orientation,
// not values.
void cEffectWrapper::ApplyAttachment()
{
    if (m_effectHandle == 0 || gVortexa == nullptr) {
        return;
    }
    if (m_attachMode == eAttach_Transform) {
        gVortexa->attachEffectPositionAndOrientation(m_effectHandle, &m_fixedTransform);
        return;
    }
    if (m_attachActor == nullptr) {
        return;
    }
    const CVector* const position = &m_attachActor->pos;
    const CMatrix* const orientation = &m_attachActor->dirMat;
    switch (m_attachMode) {
    case eAttach_BoneOrTag: {
        const CDeformableModelInstance* const model = const_cast<CActor*>(m_attachActor)->getDFMInstancePtr();
        if (model == nullptr) {
            return;
        }
        const CSkeleton* const skeleton = model->findSkeletonPtr();
        // Without a skeleton, or without a bone of that name, the index is -1 and the same name is
        // tried as a tag of the model.
        const int bone = skeleton != nullptr ? skeleton->findBoneByName(m_boneName) : -1;
        if (bone >= 0) {
            gVortexa->attachEffectToDeformableModelBone(m_effectHandle, model, position, orientation, bone);
        } else {
            gVortexa->attachEffectToDeformableModelTag(m_effectHandle, model, position, orientation, m_boneName);
        }
        return;
    }
    case eAttach_ActorCenter:
        gVortexa->attachEffectPositionAndOrientation(m_effectHandle, &m_attachActor->getBoundsCenter(), orientation);
        return;
    case eAttach_ActorPosition:
    default:
        gVortexa->attachEffectPositionAndOrientation(m_effectHandle, position, orientation);
        return;
    }
}

// ---------------------------------------------------------------------------------------------
// cFader

float cFader::GetFade() const
{
    // A zero duration would divide by zero below. Otherwise both values are negative during a
    // fade: two seconds start at -2 over -2, which is 1, and after half a second -1.5 over -2
    // gives 0.75. Once the time passes 0 the ratio turns negative and the clamp holds it at 0.
    if (m_duration == 0.0f) {
        return m_time < 0.0f ? 1.0f : 0.0f;
    }
    return std::clamp(m_time / m_duration, 0.0f, 1.0f);
}

// ---------------------------------------------------------------------------------------------
// cCoreSample

namespace {

// Points closer than this on every axis make no line to sample.
const float kCoreSampleSamePoint = 0.0001f;
// How far past each hit the next ray starts, in feet.
const float kCoreSampleStep = 0.1f;
// A hit this near an entry already taken is moved off it, in feet.
const float kCoreSampleMergeDistance = 0.01f;
// A ray restarted this near the far point would find nothing new.
const float kCoreSampleEnd = 0.999f;

}  // namespace

cCoreSample::cCoreSample(const CVector& first, const CVector& second, const CCollisionInfo* queryTemplate)
    : m_first(first), m_second(second), m_passCount(0)
{
    // The passes divide by the distance between the points, so nearly equal points must stop here,
    // leaving no entries.
    if (std::fabs(first.x - second.x) < kCoreSampleSamePoint && std::fabs(first.y - second.y) < kCoreSampleSamePoint
        && std::fabs(first.z - second.z) < kCoreSampleSamePoint) {
        return;
    }
    CCollisionInfo* const query = new (pushScratchMemory(sizeof(CCollisionInfo))) CCollisionInfo;
    CScratchLocalCleanupHelper<CCollisionInfo> release(query, __FILE__, __LINE__);
    if (queryTemplate != nullptr) {
        query->copyCommon(*queryTemplate);
    }
    samplePass(*query, first, second, kFacingUp);
    samplePass(*query, second, first, kFacingDown);
    sortEntries();
    fillMissingBoundaries();
}

// Casts a ray from one point to the other, records the hit, restarts a little past it and repeats
// until nothing is hit or the far end is reached. The entries are added unsorted, in the order the
// rays find them.
void cCoreSample::samplePass(CCollisionInfo& query, const CVector& from, const CVector& to,
                             ECoreSampleFacing facing)
{
    const float length = distance(from, to);
    const float step = kCoreSampleStep / length;
    const float tolerance = kCoreSampleMergeDistance / length;
    float u = 0.0f;
    const CActor* ignored = nullptr;
    query.setupRay(from, to);
    while (gPortalSet.collisionDetection(query)) {
        const float h = std::min(query.maxT, 1.0f);
        // The hit is a fraction of the shortened ray, not of the whole line. With u at 0.4 and a
        // hit halfway along the rest, u becomes 0.4 + 0.6 * 0.5 = 0.7.
        u += (1.0f - u) * h;
        // The second pass starts at the far point, so its fraction is turned round to keep t
        // measured from the first point.
        float t = facing == kFacingUp ? u : 1.0f - u;
        for (int i = 0; i < m_entries.n(); ++i) {
            if (std::fabs(m_entries[i].t - t) < tolerance) {
                // A lower surface found on top of an upper one moves towards the second point, so
                // after sorting a very thin solid still opens before it closes.
                t += facing == kFacingUp ? -tolerance : tolerance;
                break;
            }
        }
        CActor* const actor = query.getResultCount() > 0 ? query.getResult(query.getResultCount() - 1)->actor : nullptr;
        m_entries.add(sCoreSampleEntry{t, facing, actor});
        u += step;
        if (u >= kCoreSampleEnd) {
            break;
        }
        query.setupRay(from + (to - from) * u, to);
        if (ignored != nullptr) {
            query.removeIgnoredActor(ignored);
        }
        // The actor just hit is ignored for the next ray only, so that ray passes through the rest
        // of it; the one before it has already been made visible again.
        ignored = actor;
        if (ignored != nullptr) {
            query.ignoreActor(ignored);
        }
        ++m_passCount;
    }
    // The second pass reuses this query, and an actor left ignored would hide its lower surface
    // from that pass.
    if (ignored != nullptr) {
        query.removeIgnoredActor(ignored);
    }
}

void cCoreSample::sortEntries()
{
    // Insertion keeps entries of equal t in the order they were found.
    for (int i = 1; i < m_entries.n(); ++i) {
        const sCoreSampleEntry entry = m_entries[i];
        int j = i;
        // The strict comparison matters: the upward entries were added first, so at equal t an
        // upper surface stays ahead of a lower one.
        while (j > 0 && m_entries[j - 1].t > entry.t) {
            m_entries[j] = m_entries[j - 1];
            --j;
        }
        m_entries[j] = entry;
    }
}

// Makes the sorted entries alternate. Uppers at 0.2 and 0.5 with a lower at 0.8 become upper 0.2,
// lower 0.5, upper 0.5, lower 0.8, which is two touching spans.
void cCoreSample::fillMissingBoundaries()
{
    // A first entry that faces down means the line begins inside a solid. This also keeps the
    // index i - 1 below valid, since the outside state cannot meet a lower surface at entry 0.
    bool outside = m_entries.n() == 0 || m_entries[0].facing == kFacingUp;
    for (int i = 0; i < m_entries.n(); ++i) {
        // A copy, because the insertions below move the entries.
        const sCoreSampleEntry entry = m_entries[i];
        if (outside) {
            if (entry.facing == kFacingUp) {
                outside = false;
            } else {
                // A lower surface with no upper one above it: the span starts where the last one ended.
                m_entries.insert(i, sCoreSampleEntry{m_entries[i - 1].t, kFacingUp, entry.actor});
                // Steps over the original entry, which the insertion pushed one place on; the
                // state stays outside, as the new pair is closed.
                ++i;
            }
        } else if (entry.facing == kFacingDown) {
            outside = true;
        } else {
            // An upper surface inside a span: close the span there first.
            m_entries.insert(i, sCoreSampleEntry{entry.t, kFacingDown, i > 0 ? m_entries[i - 1].actor : nullptr});
            ++i;
        }
    }
}

// The first entry at or past t decides: an upper one means t is in the open, a lower one that t is
// inside a span. With a span from 0.3 to 0.5, 0.4 gives 0.3 and 0.2 gives 0.2. A span already open
// at the line's start gives 0.
float cCoreSample::FindNextHighestOutsidePos(float t) const
{
    for (int i = 0; i < m_entries.n(); ++i) {
        if (m_entries[i].t >= t) {
            if (m_entries[i].facing == kFacingUp) {
                return t;
            }
            return i > 0 ? m_entries[i - 1].t : 0.0f;
        }
    }
    if (m_entries.n() == 0 || m_entries[m_entries.n() - 1].facing == kFacingDown) {
        return t;
    }
    // The last span was not closed, so it reaches to the end of the line and t lies in it.
    return m_entries[m_entries.n() - 1].t;
}

float cCoreSample::GetFirstUpwardFacingInterval(tActorFilter filter) const
{
    for (int i = 0; i < m_entries.n(); ++i) {
        const sCoreSampleEntry& entry = m_entries[i];
        // Boundaries filled in by the repair count too; they carry the actor of the lower surface
        // they were made for.
        if (entry.facing == kFacingUp && (filter == nullptr || filter(entry.actor))) {
            return entry.t;
        }
    }
    return 1.0f;
}
