/*
 * Ties one sound event to the life of an effect instance. cache binds the event by name,
 * setupInstance builds the per-instance state in the instance's memory, process starts the event
 * and later stops it, and killInstance takes the state down. The playback value only moves
 * forward, so process starts the event once and stops it once.
 */
#include "effects/vortexa_sound_effect.h"

#include "effects/vortexa_effect.h"
#include "foundation/strings/str_list.h"

#include <new>

namespace {

const AkOSChar kStopEvent[] = u"Vortexa_Stop";

}  // namespace

// Null when the module's index is outside the slot array; process and killInstance both test for
// it.
CVortexaSoundEffect::SInstanceData* CVortexaSoundEffect::dataOf(CEffectInstance* instance) const
{
    if (index < 0 || index >= kMaxVortexaModules) {
        return nullptr;
    }
    return static_cast<SInstanceData*>(instance->moduleData[index]);
}

void CVortexaSoundEffect::cache()
{
    CVortexaModule::cache();
    DynamicString error;
    CStrList warnings;
    sound.cache(soundName, error, warnings, true);
}

bool CVortexaSoundEffect::loadBinary(CInStream& in, String& error)
{
    if (!CVortexaModule::loadBinary(in, error)) {
        return false;
    }
    if (!soundName.readBinary(in, -4)) {
        error = "Corrupt CVortexaSoundEffect record";
        return false;
    }
    return true;
}

bool CVortexaSoundEffect::setupInstance(CEffectInstance* instance)
{
    CVortexaModule::setupInstance(instance);
    if (index < 0 || index >= kMaxVortexaModules) {
        return false;
    }
    void* const memory = instance->allocInstanceMemory(static_cast<int>(sizeof(SInstanceData)));
    if (memory == nullptr) {
        return false;
    }
    // Built in place because the sound object needs its constructor run; killInstance calls the
    // destructor by hand to match.
    SInstanceData* const data = new (memory) SInstanceData;
    data->playback = ePlayback_NotStarted;
    instance->moduleData[index] = data;
    return true;
}

void CVortexaSoundEffect::killInstance(CEffectInstance* instance)
{
    SInstanceData* const data = dataOf(instance);
    if (data != nullptr) {
        if (data->playback != ePlayback_StopSent) {
            data->object.PostEvent(kStopEvent);
        }
        data->~SInstanceData();
    }
    CVortexaModule::killInstance(instance);
}

void CVortexaSoundEffect::process(float /*dt*/, CEffectInstance* instance)
{
    SInstanceData* const data = dataOf(instance);
    if (!enabled || !sound || data == nullptr) {
        return;
    }
    // The position is set before the start so the event begins where the instance is. An instance
    // already released on this frame still starts, and gets its stop at the next processed frame.
    if (data->playback == ePlayback_NotStarted) {
        data->object.SetPosition(&instance->position, nullptr);
        sound.start(data->object);
        data->playback = ePlayback_Playing;
    } else if (data->playback == ePlayback_Playing && instance->state == CEffectInstance::eState_Released) {
        data->object.PostEvent(kStopEvent);
        data->playback = ePlayback_StopSent;
    }
    data->object.SetPosition(&instance->position, nullptr);
}
