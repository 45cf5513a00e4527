// Small helpers the game layer shares with the engine code that calls up into it.
#pragma once

#include "cooking/objective_manager.h"
#include "foundation/containers/array.h"
#include "foundation/core/fatal.h"
#include "foundation/math/vector.h"
#include "foundation/math/xform.h"
#include "foundation/strings/engine_string.h"

class CActor;
class CCharacter;
class CMaterial;
class CVector;

// A debug hook of the camera code: draws nothing.
void DrawDebugLine(const CVector& from, const CVector& to, float fraction, u32 colour, u32 otherColour);
// A debug hook that names a point of a debug drawing: draws nothing.
void DrawDebugText(const CVector& at, const char* text, u32 colour);

// One hero slot: the character a player controls. The two slots form gHeroList.
class cHeroInstance {
public:
    cHeroInstance() : m_slotIndex(0), m_heroCharacter(nullptr), m_flag(false) {}

    // Stores the character (null empties the slot) and takes the slot index from the record's place
    // in gHeroList.
    void SetHeroCharacter(CCharacter* character);
    CCharacter* GetHeroCharacter() const { return m_heroCharacter; }

    int m_slotIndex;
    CCharacter* m_heroCharacter;
    bool m_flag;
    cObjectiveManager m_objectives;
};

constexpr int kMaxHeroes = 2;
extern cHeroInstance gHeroList[kMaxHeroes];

// A named material of the material cache, held with one reference of its own; null when none.
class cMaterialWrapper {
public:
    cMaterialWrapper() : m_material(nullptr) {}
    ~cMaterialWrapper();

    // Lets the held material go, then loads the named one and makes its textures resident. A name
    // that cannot be loaded (or null) leaves none.
    void SetMaterialName(const char* name);
    CMaterial* GetMaterial() const { return m_material; }

private:
    cMaterialWrapper(const cMaterialWrapper&) = delete;
    cMaterialWrapper& operator=(const cMaterialWrapper&) = delete;

    CMaterial* m_material;
};

// Rumble pulses whose strength and rhythm follow an amplitude of 0 to 1: stronger means longer pulses
// with shorter waits between them. Below 0.01 no new pulse starts.
class cFeedbackHelper {
public:
    cFeedbackHelper() : m_timeToNextPulse(0.0f), m_amplitude(0.0f) {}

    // Switching the pulses on pulses at once; switching them off lets a running pulse end by itself.
    void SetAmplitude(float amplitude);
    // Counts down to the next pulse while the pulses are on.
    void Update(float dt);
    // Rumbles remotes 0 and 1 for a length drawn around the amplitude; returns the length.
    float Pulse();

    float GetAmplitude() const { return m_amplitude; }
    float GetTimeToNextPulse() const { return m_timeToNextPulse; }

private:
    float m_timeToNextPulse;
    float m_amplitude;
};

// A named effect that starts at most once at a time and follows what it is attached to.
class cEffectWrapper {
public:
    enum EAttachMode {
        eAttach_Transform = 0,
        // A bone, else a tag, of the attach actor's skinned model.
        eAttach_BoneOrTag = 1,
        eAttach_ActorCenter = 2,
        eAttach_ActorPosition = 3,
    };

    cEffectWrapper();

    // Stores the name and releases a running effect.
    void SetEffectName(const char* name);
    const char* GetEffectName() const { return m_effectName; }
    // Loads the named effect ahead of use, ignoring errors.
    void Cache();
    // Starts the named effect unless it is already running or the name is empty, then attaches it.
    void StartEffect();
    void ReleaseEffect();
    // The running effect's handle; 0 once it has ended.
    int GetEffectHandle();

    // Makes the effect follow the actor's centre; a running effect is attached at once. The followed
    // actor must outlive the effect.
    void SetAttachActorCenter(const CActor* actor);

private:
    cEffectWrapper(const cEffectWrapper&) = delete;
    cEffectWrapper& operator=(const cEffectWrapper&) = delete;

    void ApplyAttachment();

    int m_attachMode;
    DynamicString m_effectName;
    CXForm m_fixedTransform;
    const CActor* m_attachActor;
    DynamicString m_boneName;
    int m_effectHandle;
};

// A fade-out timer: GetFade falls from 1 to 0 over the seconds given to StartFadeOut, and reads 0
// before any fade and after it has run out.
class cFader {
public:
    cFader() : m_duration(0.0f), m_time(0.0f) {}

    void StartFadeOut(float seconds) { m_duration = m_time = -seconds; }
    void Update(float dt) { m_time += dt; }
    float GetFade() const;

private:
    // Both kept negated, counting up towards 0.
    float m_duration;
    float m_time;
};

class CCollisionInfo;

// The solid spans along a line through the level, found by casting rays both ways: each surface met
// going from the first point towards the second faces up, each met coming back faces down. Spans
// whose other side no ray could see get the missing boundary filled in.
class cCoreSample {
public:
    enum ECoreSampleFacing {
        kFacingUp = 0,
        kFacingDown = 1,
    };
    struct sCoreSampleEntry {
        // 0 at the first point, 1 at the second.
        float t;
        ECoreSampleFacing facing;
        // Null for the level's own geometry.
        CActor* actor;
    };
    typedef bool (*tActorFilter)(CActor* actor);

    // Samples at once. The template's settings (purpose, ignored actors) are copied into the query the
    // rays use; points nearly equal on every axis give no entries.
    cCoreSample(const CVector& first, const CVector& second, const CCollisionInfo* queryTemplate);

    // t itself when it lies outside every solid span, else the top of the span it lies in.
    float FindNextHighestOutsidePos(float t) const;
    // t of the first upward surface whose actor passes the filter (every one without a filter); 1.0
    // without one.
    float GetFirstUpwardFacingInterval(tActorFilter filter) const;
    void DrawDebug() const {}

    int GetEntryCount() const { return m_entries.n(); }
    const sCoreSampleEntry& GetEntry(int index) const { return m_entries[index]; }

private:
    void samplePass(CCollisionInfo& query, const CVector& from, const CVector& to, ECoreSampleFacing facing);
    void sortEntries();
    void fillMissingBoundaries();

    CVector m_first;
    CVector m_second;
    Array<sCoreSampleEntry> m_entries;
    int m_passCount;
};
