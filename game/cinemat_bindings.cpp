// The level scripts' hold on streamed cinematics: every refusal becomes a script exception.
#include "foundation/files/path_utils.h"
#include "foundation/strings/engine_string.h"
#include "game/cinemat_stream.h"
#include "script/builtins/native_frame.h"
#include "script/talvo/talvo_virtual_machine.h"

#include <cstdio>
#include <cstring>

namespace {

void raise(const String& message)
{
    TalvoVirtualMachine::nativeFunctionException(message, eProcessTick_NativeFailure);
}

// A null audioName loads the cinematic's header alone, with no audio or subtitles.
void cacheOrRaise(const char* name, const char* audioName)
{
    DynamicString error;
    if (!cacheStreamingCinematAndAudio(name, audioName, error)) {
        raise(error);
    }
}

// Arguments sit in the script frame at byte offsets, 4 bytes each. A native that returns nothing
// finds its first argument at 0 and its second at 4.
void CinematGlobals_cacheStreamingCinemat_proxy(void* frame)
{
    if (frameNameFits(frame, 0, "cacheStreamingCinemat", "cinematName")) {
        cacheOrRaise(frameText(frame, 0), nullptr);
    }
}

void CinematGlobals_cacheStreamingCinematAndAudio_proxy(void* frame)
{
    const char* const native = "cacheStreamingCinematAndAudio";
    // Both names must fit before anything is cached, so a bad audio name does not leave the
    // cinematic half set up.
    if (frameNameFits(frame, 0, native, "cinematName") && frameNameFits(frame, 4, native, "audioFileName")) {
        cacheOrRaise(frameText(frame, 0), frameText(frame, 4));
    }
}

void CinematGlobals_cueStreamingCinemat_proxy(void* frame)
{
    DynamicString error;
    // Raises only when the cue itself refuses. A name that fails frameNameFits skips the cue and
    // leaves error empty, so there is nothing to raise from here.
    if (frameNameFits(frame, 0, "cueStreamingCinemat", "cinematName") &&
        !cueStreamingCinemat(frameText(frame, 0), frameFloat(frame, 4), error)) {
        raise(error);
    }
}

// The calling script can be held up here: play sleeps and tries again until the first two frame
// records have come off the disc.
void CinematGlobals_playStreamingCinemat_proxy(void* frame)
{
    DynamicString error;
    if (frameNameFits(frame, 0, "playStreamingCinemat", "cinematName") &&
        !playStreamingCinemat(frameText(frame, 0), error)) {
        raise(error);
    }
}

// Unlike cue and play, a name that was never cached, or a cinematic that is not playing, is passed
// over without an exception.
void CinematGlobals_stopStreamingCinemat_proxy(void* frame)
{
    stopStreamingCinemat(frameText(frame, 0));
}

// The return value takes the first 4 bytes of the frame, which moves the name to offset 4.
void CinematGlobals_isStreamingCinematPlaying_proxy(void* frame)
{
    const CStreamingCinemat* const cinemat = findStreamingCinemat(frameText(frame, 4));
    setFrameBool(frame, 0, cinemat != nullptr && cinemat->isPlaying());
}

// An uncached name gives 0, which a script cannot tell from a cinematic standing at its first
// frame.
void CinematGlobals_streamingCinematGetFrame_proxy(void* frame)
{
    const CStreamingCinemat* const cinemat = findStreamingCinemat(frameText(frame, 4));
    setFrameFloat(frame, 0, cinemat != nullptr ? cinemat->getFrame() : 0.0f);
}

void CinematGlobals_streamingCinematGetDuration_proxy(void* frame)
{
    const CStreamingCinemat* const cinemat = findStreamingCinemat(frameText(frame, 4));
    setFrameFloat(frame, 0, cinemat != nullptr ? cinemat->getDuration() : 0.0f);
}

void CinematGlobals_restartStreamingCinemat_proxy(void* frame)
{
    restartStreamingCinemat(frameText(frame, 0));
}

}  // namespace

// Each declaration fixes the frame layout its proxy reads, so the two must change together: giving
// a void native a return value moves its arguments up by 4 bytes.
void CinematGlobals::initClass()
{
    const struct {
        const char* declaration;
        void (*proxy)(void*);
    } exports[] = {
        {"void cacheStreamingCinemat(string cinematName)", CinematGlobals_cacheStreamingCinemat_proxy},
        {"void cacheStreamingCinematAndAudio(string cinematName, string audioFileName)",
         CinematGlobals_cacheStreamingCinematAndAudio_proxy},
        {"void cueStreamingCinemat(string cinematName, float initialCursorPos = 0.0)",
         CinematGlobals_cueStreamingCinemat_proxy},
        {"void playStreamingCinemat(string cinematName)", CinematGlobals_playStreamingCinemat_proxy},
        {"void stopStreamingCinemat(string cinematName)", CinematGlobals_stopStreamingCinemat_proxy},
        {"bool isStreamingCinematPlaying(string cinematName)", CinematGlobals_isStreamingCinematPlaying_proxy},
        {"float streamingCinematGetFrame(string cinematName)", CinematGlobals_streamingCinematGetFrame_proxy},
        {"float streamingCinematGetDuration(string cinematName)", CinematGlobals_streamingCinematGetDuration_proxy},
        {"void restartStreamingCinemat(string cinematName)", CinematGlobals_restartStreamingCinemat_proxy},
    };
    for (const auto& entry : exports) {
        TalvoVirtualMachine::exportNativeFunction(nullptr, entry.declaration, entry.proxy);
    }
}
