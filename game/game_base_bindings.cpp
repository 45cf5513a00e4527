/*
 * Exposes the running game to Talvo scripts by registering an enum, the material system variable
 * and a table of native functions. A script call reaches a proxy with a raw frame; the proxy reads
 * its arguments by byte offset, acts mostly on gGameBase, the animation caches or gGVars, and
 * writes any result back at offset 0. Functions with a result therefore find their arguments from
 * offset 4, void ones from offset 0. Failures the script has to hear about go back as a native
 * function exception. GameBaseGlobals::initClass does the registration through initClass_IMPL.
 */
#include "game/game_base_bindings.h"

#include "anim/animation_file_cache.h"
#include "anim/skeletal_animation.h"
#include "anim/skeleton_cache.h"
#include "entity/actor.h"
#include "entity/actor_group.h"
#include "foundation/core/address.h"
#include "foundation/strings/engine_string.h"
#include "foundation/strings/str_list.h"
#include "foundation/strings/string_utils.h"
#include "game/game_base.h"
#include "render/material_system.h"
#include "script/builtins/native_frame.h"
#include "script/talvo/talvo_virtual_machine.h"
#include "script/tweaks/global_var_table.h"

#include <cstdio>

// Shared by the tweak inserts and removeTweakVarProxy, so a label is removed under the same
// category it was inserted in.
const char* const GameBaseGlobals::kTweakCategory = "Talvo";

namespace {

// Reports a failure to the virtual machine and then comes back to the proxy, so a caller with work
// left after it has to return by itself.
void raise(const String& message)
{
    TalvoVirtualMachine::nativeFunctionException(message, eProcessTick_NativeFailure);
}

// Frame words hold 32-bit addresses, so an object pointer is converted with toAddress32 before it
// is stored. A null object is written as 0, which is how a failed lookup reaches the script.
void setFrameObject(void* frame, int offset, const void* object)
{
    setFrameWord(frame, offset, object != nullptr ? toAddress32(object) : 0u);
}

// Loads the file into the cache and lets go of it again: it stays only where a skeleton's
// animation binds it.
bool cacheAnimationFile(const char* fileName, String& error)
{
    CStrList dependencies;
    CSkeletalAnimationFile* const file = CSkeletalAnimationFileCache::load(fileName, error, dependencies);
    if (file == nullptr) {
        return false;
    }
    // Gives back the reference taken by load. A failed load returned earlier with no file, so
    // there is none to give back on that path.
    CSkeletalAnimationFileCache::removeReference(file);
    return true;
}

void getPlayerControllerTypeProxy(void* frame)
{
    setFrameInt(frame, 0, gGameBase->getPlayerControllerType(0));
}

// Serves both findActorByName and tryFindActorByName: neither raises an exception here when there
// is no such actor, and a null result is stored as 0.
void findActorByNameProxy(void* frame)
{
    setFrameObject(frame, 0, gGameBase->findActorByName(frameText(frame, 4)));
}

// The int result takes offset 0, which moves the group to 4 and the wildcard to 8.
void findActorsByWildcardProxy(void* frame)
{
    setFrameInt(frame, 0, gGameBase->findActorsByWildcard(frameObject<CActorGroup>(frame, 4), frameText(frame, 8)));
}

void findActorGroupByNameProxy(void* frame)
{
    const char* const name = frameText(frame, 4);
    CActorGroup* found = nullptr;
    // Stops at the first group whose name matches without regard to case, so with duplicate names
    // the lowest index wins. When none matches, found stays null and the script receives 0.
    for (int i = 0; i < gGameBase->actorGroups.n() && found == nullptr; ++i) {
        if (__kvo_stricmp(gGameBase->actorGroups[i]->name, name) == 0) {
            found = gGameBase->actorGroups[i];
        }
    }
    setFrameObject(frame, 0, found);
}

// A section the level does not hold would change nothing, and the script would go on without the actors
// it meant to show or hide, unsaid.
void enableActorsInLevelSectionProxy(void* frame)
{
    // The order matters: the name is checked with frameNameFits before it is used, and when that
    // check fails the right-hand side is skipped, so neither the level nor the message below
    // touches the name.
    if (frameNameFits(frame, 0, "enableActorsInLevelSection", "levelSection") &&
        !gGameBase->enableActorsInLevelSection(frameText(frame, 0), frameBool(frame, 4))) {
        DynamicString message;
        message.printf("enableActorsInLevelSection - the level holds no section \"%s\"", frameText(frame, 0));
        raise(message);
    }
}

void cacheSkeletalAnimationProxy(void* frame)
{
    DynamicString error;
    // The script's text is used directly as the file name here, unlike
    // cacheSkeletalAnimationByNameProxy, which looks the file up from an animation name.
    if (frameNameFits(frame, 0, "cacheSkeletalAnimation", "animationName") && !cacheAnimationFile(frameText(frame, 0), error)) {
        DynamicString message;
        message.printf("Error in cacheSkeletalAnimation_proxy: %s", static_cast<const char*>(error));
        raise(message);
    }
}

void cacheSkeletalAnimationByNameProxy(void* frame)
{
    if (!frameNameFits(frame, 0, "cacheSkeletalAnimationByName", "animationName")) {
        return;
    }
    const char* const name = frameText(frame, 0);
    // Turns an animation name into its file by way of the skeletons, so a skeleton holding the
    // animation must already be in CSkeletonCache when the script calls this.
    const CSkeletalAnimation* const animation = CSkeletonCache::getSkeletalAnimation(name);
    DynamicString message;
    if (animation == nullptr) {
        message.printf("cacheSkeletalAnimationByName: %s not found in any skeleton", name);
        raise(message);
        return;
    }
    DynamicString error;
    if (!cacheAnimationFile(animation->getFileName(), error)) {
        message.printf("cacheSkeletalAnimationByName: %s", animation->getFileName());
        raise(message);
    }
}

// Only the level's main thread may bring the bars in or take them away.
void letterboxProxy(void* frame)
{
    // A call from another thread is dropped without an exception, and the letterbox mode stays as
    // it was.
    if (TalvoVirtualMachine::currentThreadIndex == 0) {
        gGameBase->setLetterboxMode(frameBool(frame, 0) ? 1 : 0);
    }
}

// Keeps snapProfile and pauseEditor callable from scripts with no effect. It suits only void
// declarations, since it writes no result word.
void nothingProxy(void* /*frame*/) {}

// A tweak outlives the call that makes it, and the debug menu and the automation write through it:
// it may name only a variable of a loaded program's data, whose tweaks go with the program. Null,
// after raising the script exception, for anything else.
template <typename T>
T* tweakVariable(void* frame, int offset)
{
    T* const variable = frameObject<T>(frame, offset);
    // The size is part of the check, so the whole variable has to lie in program data, not just
    // its first byte. A null reference skips the check and is returned as null with no exception;
    // the insert proxies then add no tweak.
    if (variable != nullptr && !TalvoVirtualMachine::isProgramData(variable, sizeof(T))) {
        TalvoVirtualMachine::nativeFunctionException("Tweak variable outside the program's data",
                                                     eProcessTick_NativeFailure);
        return nullptr;
    }
    return variable;
}

void insertTweakVarIntProxy(void* frame)
{
    // The frame follows the declaration one word at a time: label at 0, variable at 4, minimum at
    // 8, maximum at 12, increment at 16. Reordering the declared parameters means changing these
    // offsets too.
    int* const variable = tweakVariable<int>(frame, 4);
    if (variable != nullptr) {
        gGVars->insertInt(GameBaseGlobals::kTweakCategory, frameText(frame, 0), variable, frameInt(frame, 8),
                          frameInt(frame, 12), frameInt(frame, 16));
    }
}

void insertTweakVarFloatProxy(void* frame)
{
    float* const variable = tweakVariable<float>(frame, 4);
    if (variable != nullptr) {
        gGVars->insertFloat(GameBaseGlobals::kTweakCategory, frameText(frame, 0), variable, frameFloat(frame, 8),
                            frameFloat(frame, 12), frameFloat(frame, 16));
    }
}

void insertTweakVarBoolProxy(void* frame)
{
    // A script bool is a word; the tweak reads its value byte.
    bool* const variable = tweakVariable<bool>(frame, 4);
    if (variable != nullptr) {
        gGVars->insertBool(GameBaseGlobals::kTweakCategory, frameText(frame, 0), variable);
    }
}

void removeTweakVarProxy(void* frame)
{
    gGVars->remove(GameBaseGlobals::kTweakCategory, frameText(frame, 0));
}

void setLevelDescriptionProxy(void* frame)
{
    // Copies the text, cutting it to the buffer size with the terminator included. The "%s" keeps
    // percent signs in the script's text from being read as formats, and sizeof works only while
    // levelDescription is an array, not a pointer.
    snprintf(gGameBase->levelDescription, sizeof gGameBase->levelDescription, "%s", frameText(frame, 0));
}

void queueVideoProxy(void* frame)
{
    gGameBase->queueVideo(frameText(frame, 0));
}

void rollCreditsProxy(void* /*frame*/)
{
    gGameBase->queueCredits();
}

void allowEnemyAttackProxy(void* frame)
{
    gGameBase->setAllowEnemyAttackEnable(frameBool(frame, 0));
}

void allowHeroControlsProxy(void* frame)
{
    gGameBase->setAllowHeroControlsEnable(frameBool(frame, 0));
}

void allowHeroDamageProxy(void* frame)
{
    gGameBase->setAllowHeroDamageEnable(frameBool(frame, 0));
}

// A cinematic the level does not hold would begin nothing, and the script would wait on it in silence;
// the other refusals (one already running, five running) leave what runs as it is.
void beginCinematProxy(void* frame)
{
    if (!frameNameFits(frame, 0, "beginCinemat", "name")) {
        return;
    }
    DynamicString ignored;
    // Asked before playing, so that a missing cinematic can be told apart from the other refusals:
    // this one raises an exception, while whatever playCinemat reports afterwards is dropped.
    if (!gGameBase->holdsCinemat(frameText(frame, 0))) {
        DynamicString message;
        message.printf("beginCinemat - the level holds no cinematic \"%s\"", frameText(frame, 0));
        raise(message);
        return;
    }
    gGameBase->playCinemat(frameText(frame, 0), ignored);
}

// Unlike beginCinematProxy, this raises nothing of its own, so a script gets no exception from
// here for a name that is not running.
void endCinematProxy(void* frame)
{
    DynamicString ignored;
    gGameBase->stopCinemat(frameText(frame, 0), ignored);
}

// Answers both isRunningOnGen3Platform and isDemoBuild. The result word has to be written even for
// a constant answer, because the script reads it from the frame.
void falseProxy(void* frame)
{
    setFrameBool(frame, 0, false);
}

void setMovieCaptureEnableProxy(void* frame)
{
    gGameBase->setMovieCaptureEnable(frameBool(frame, 0));
}

}  // namespace

void GameBaseGlobals::initClass()
{
    char error[256];
    TalvoVirtualMachine::exportGlobalVariable("CMaterialSystem gMaterialSystem", &gMaterialSystem, nullptr, error);
    initClass_IMPL();
}

void GameBaseGlobals::initClass_IMPL()
{
    // Each row ties a script declaration to the proxy that decodes its frame, and the compiler
    // cannot check that the two agree. Changing a return type between void and a value shifts each
    // argument by one word: the flag of letterbox is at 0, but would be at 4 if letterbox returned
    // an int.
    const struct {
        const char* declaration;
        TalvoNativeFunction proxy;
    } functions[] = {
        {"EGameControl getPlayerControllerType()", getPlayerControllerTypeProxy},
        {"@CActor findActorByName(string actorName)", findActorByNameProxy},
        {"@CActor tryFindActorByName(string actorName)", findActorByNameProxy},
        {"int findActorsByWildcard(@CActorGroup groupName, string wildcard)", findActorsByWildcardProxy},
        {"@CActorGroup findActorGroupByName(string groupName)", findActorGroupByNameProxy},
        {"void enableActorsInLevelSection(string levelSection, bool flag)", enableActorsInLevelSectionProxy},
        {"void cacheSkeletalAnimation(string animationName)", cacheSkeletalAnimationProxy},
        {"void cacheSkeletalAnimationByName(string animationName)", cacheSkeletalAnimationByNameProxy},
        {"void letterbox(bool flag)", letterboxProxy},
        {"void snapProfile()", nothingProxy},
        {"void pauseEditor(string msg)", nothingProxy},
        {"void insertTweakVarInt(string label, @int variablePtr, int minVal, int maxVal, int increment)",
         insertTweakVarIntProxy},
        {"void insertTweakVarFloat(string label, @float variablePtr, float minVal, float maxVal, float increment)",
         insertTweakVarFloatProxy},
        {"void insertTweakVarBool(string label, @bool variablePtr)", insertTweakVarBoolProxy},
        {"void removeTweakVar(string label)", removeTweakVarProxy},
        {"void setLevelDescription(string name)", setLevelDescriptionProxy},
        {"void queueVideo(string name)", queueVideoProxy},
        {"void rollCredits()", rollCreditsProxy},
        {"void allowEnemyAttack(bool flag)", allowEnemyAttackProxy},
        {"void allowHeroControls(bool flag)", allowHeroControlsProxy},
        {"void allowHeroDamage(bool flag)", allowHeroDamageProxy},
        {"void beginCinemat(string name)", beginCinematProxy},
        {"void endCinemat(string name)", endCinematProxy},
        {"bool isRunningOnGen3Platform()", falseProxy},
        {"void setMovieCaptureEnable(bool flag)", setMovieCaptureEnableProxy},
        {"bool isDemoBuild()", falseProxy},
    };
    // The enum is exported ahead of the loop, whose first declaration already names EGameControl
    // as its return type. Its values come from the C++ enumerators, so scripts and native code
    // share the same numbers.
    TalvoVirtualMachine::exportEnum("EGameControl");
    TalvoVirtualMachine::exportEnumValue("EGameControl", "eMouseAndKeyboard", eMouseAndKeyboard);
    TalvoVirtualMachine::exportEnumValue("EGameControl", "eGamepad", eGamepad);
    for (const auto& function : functions) {
        TalvoVirtualMachine::exportNativeFunction(nullptr, function.declaration, function.proxy);
    }
}
