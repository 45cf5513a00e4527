// From a level read into actors to a level ready to run: packages, the set, the level's scripts,
// actor and cinematic set-up. Also the level script's start when the game loop begins.
#include "game/game_base.h"

#include "effects/vortexa.h"
#include "entity/actor.h"
#include "entity/actor_group.h"
#include "foundation/core/fatal.h"
#include "foundation/strings/str_list.h"
#include "foundation/strings/string_utils.h"
#include "foundation/text/message_table.h"
#include "entity/chunk_manager.h"
#include "entity/cinemat.h"
#include "game/level_indicator.h"
#include "script/event_calls/event_call.h"
#include "script/talvo/talvo_program.h"
#include "script/talvo/talvo_virtual_machine.h"
#include "world/breaker.h"
#include "world/portal_set.h"
#include "world/room.h"

namespace {

// These full declarations are the lookup keys: the same text finds the export and then starts the
// thread or makes the call, so the two uses must stay identical.
const char* const kMainDeclaration = "void main()";
const char* const kSetupLevelDeclaration = "void setupLevel()";
const char* const kWarpRoomDeclaration = "void activateWarpRoom()";
// The level's set-up function runs at the game's fixed frame time.
constexpr float kSetupLevelFrameTime = 1.0f / 30.0f;
// The loading screen is redrawn after this many actors are set up.
constexpr int kActorsPerLoadingRedraw = 10;

// Publishes one object under a key made of its kind and its name; false with the machine's message.
bool exportNamedGlobal(const char* kind, const char* name, void* address, TalvoProgram* program, String& error)
{
    // The kind goes first, so a room named Kitchen is published as "CRoom Kitchen" and an actor
    // group of that name gets a different key. The buffer takes 159 characters and the terminator.
    char declaration[160];
    std::__kvo_snprintf(declaration, sizeof declaration, "%s %s", kind, name);
    char message[256];
    // Starts empty so that error receives a proper string even if the machine refuses the export
    // without writing a reason.
    message[0] = '\0';
    if (TalvoVirtualMachine::exportNamedGlobal(declaration, address, program, message) == nullptr) {
        error = message;
        return false;
    }
    return true;
}

// The loaded program that an export belongs to, or null.
TalvoProgram* programOfExport(const TalvoExport* symbol)
{
    // An export carries its program's index field, which is compared with each program's own and
    // not used as a position in programList.
    for (int i = 0; i < TalvoVirtualMachine::programCount; ++i) {
        if (TalvoVirtualMachine::programList[i]->index == symbol->program) {
            return TalvoVirtualMachine::programList[i];
        }
    }
    return nullptr;
}

}  // namespace

// Works in two stages. Until the scene is initialised a failure returns at once, since the later
// steps build on the set. After that, a failed script or cache step only clears result, so the
// remaining steps can add their messages to the same list. CGame::getReady does its own resets
// only if this returns true.
bool CGameBase::getReady(CStrList& errors, CStrList& warnings)
{
    setupAI();
    // These values belong to the game object and outlive a level, so whatever the previous level
    // left in them is undone here.
    letterboxMode = 0;
    letterboxAmount = 0.0f;
    allowHeroDamage = true;
    allowEnemyAttack = true;
    allowHeroControls = true;
    movieCaptureEnabled = false;

    DynamicString message;
    int streamingHeapSize = 0;
    if (!gPortalSet.loadInitializationData(setFilename, &streamingHeapSize, &wantsOutdoorShadowMaps, message)) {
        errors.addf("Can't load %s initialization data: %s", setFilename, static_cast<const char*>(message));
        return false;
    }
    createSpecialTextures();
    // A size of 0 means the set asked for no streaming heap: none is created, and the set is not
    // marked as loading.
    if (streamingHeapSize != 0) {
        if (!gPortalSet.initStreamingHeap(streamingHeapSize, message)) {
            errors.add(message);
            return false;
        }
        gPortalSet.loading = true;
    }
    loadLevelPackages();
    // Nothing is returned by the package load, so a fatal stop or a quit during it is noticed
    // through these globals.
    if (gtfoCalled != 0 || gQuitFlag) {
        return false;
    }
    if (!loadSet(message, warnings)) {
        errors.add(message);
        gPortalSet.loading = false;
        return false;
    }
    gPortalSet.loading = false;
    if (!keepLevelOnLoad && !gPortalSet.initScene(message)) {
        errors.add(message);
        return false;
    }

    bool result = true;
    if (!loadLevelScript(message)) {
        errors.addf("Can't load level script.  %s", static_cast<const char*>(message));
        result = false;
    }
    if (gVortexa != nullptr) {
        gVortexa->resetEffectInstances();
    }
    // Turned off only after the script load has been tried. From here on an event call has to find
    // its function at once.
    CEventBase::allowLateBinding = false;

    ProjectSpecificPreSetupActors();
    // A failure ends the preparation here, but by then setupActors has gone through the whole list
    // and reported each actor that failed.
    if (!setupActors(errors, warnings)) {
        return false;
    }
    ProjectSpecificPostSetupActors();
    setupCinemats(errors, warnings);

    // The set's events are wired up only if a loaded program exports main.
    if (TalvoVirtualMachine::findExport(kMainDeclaration) != nullptr) {
        gPortalSet.setupEvents(warnings);
    }
    CChunkManager::reset();
    if (!cache(errors, warnings)) {
        result = false;
    }
    return result;
}

bool CGameBase::loadSet(String& error, CStrList& warnings)
{
    // Restarting a level skips the set unload in CGame::loadStateAndRun, so the wanted set may
    // still be in memory. It then only has its state reset, which spares a second load. The names
    // are compared without regard to case.
    if (__kvo_stricmp(gPortalSet.getName(), setFilename) == 0) {
        gPortalSet.resetState();
        return true;
    }
    return gPortalSet.load(setFilename, error, warnings);
}

bool CGameBase::loadLevelScript(String& error)
{
    DynamicString message;
    // The global program must come first, because createProgram names it as the include of the
    // level's program.
    if (!loadScript(kGlobalProgramName, message)) {
        error.printf("Can't load global script.  %s", static_cast<const char*>(message));
        return false;
    }
    if (!loadScript(levelName, message)) {
        error.printf("Can't load script '%s'.  %s", levelName, static_cast<const char*>(message));
        return false;
    }
    return true;
}

bool CGameBase::loadScript(const char* programName, String& error)
{
    // A program already loaded is kept as it is: it is neither created again nor given its exports
    // a second time.
    if (TalvoVirtualMachine::findProgramByName(programName) >= 0) {
        return true;
    }
    TalvoProgram* const program = createProgram(programName, error);
    // The order matters: the exports are published between creation and load, so the level's
    // objects are already known by name when the script is loaded. The first step that fails
    // leaves its message in error and stops the rest.
    return program != nullptr && exportGlobalsForScript(program, error, false) && program->load(error);
}

TalvoProgram* CGameBase::createProgram(const char* programName, String& error)
{
    TalvoVirtualMachine::unloadProgramByName(programName);
    // Only the level's own program gets the include; the global program is created without one.
    const char* const include = __kvo_stricmp(programName, levelName) == 0 ? kGlobalProgramName : nullptr;
    return TalvoVirtualMachine::createProgram(programName, include, error);
}

bool CGameBase::exportGlobalsForScript(TalvoProgram* program, String& error, bool /*unused*/)
{
    if (!program->loadDialogDatabase(error)) {
        return false;
    }
    // Any program but the level's needs just its dialog database. The objects below belong to the
    // level, and only its script is given them by name.
    if (__kvo_stricmp(program->name, levelName) != 0) {
        return true;
    }
    for (CActor* actor = firstActor; actor != nullptr; actor = actor->nextInList) {
        if (!exportNamedGlobal(actor->getClassName(), actor->getName(), actor, program, error)) {
            return false;
        }
    }
    // Rooms, lights and breakers are read from gPortalSet next, so it must hold this level's set.
    // getReady ensures that by calling loadSet before loadLevelScript.
    if (__kvo_stricmp(gPortalSet.getName(), setFilename) != 0) {
        GTFO("CGame::exportGlobalsForScript - set isn't loaded");
    }
    for (int i = 0; i < gPortalSet.roomCount; ++i) {
        CRoom* const room = gPortalSet.rooms[i];
        // The room array holds pointers and may have empty slots; lights and breakers are stored
        // in place and need no such check.
        if (room != nullptr && !exportNamedGlobal("CRoom", room->name, room, program, error)) {
            return false;
        }
    }
    for (int i = 0; i < gPortalSet.lightCount; ++i) {
        CPortalLight& light = gPortalSet.lights[i];
        if (!exportNamedGlobal("CPortalLight", light.name, &light, program, error)) {
            return false;
        }
    }
    for (int i = 0; i < gPortalSet.breakerCount; ++i) {
        CBreaker& breaker = gPortalSet.breakers[i];
        if (!exportNamedGlobal("CBreaker", breaker.name, &breaker, program, error)) {
            return false;
        }
    }
    for (int i = 0; i < actorGroups.n(); ++i) {
        if (!exportNamedGlobal("CActorGroup", actorGroups[i]->name, actorGroups[i], program, error)) {
            return false;
        }
    }
    return true;
}

bool CGameBase::scriptInitializeLevel(String& error)
{
    // Threads left from before must not run on beside the new level's.
    TalvoVirtualMachine::killAllThreads();
    const TalvoExport* const setupLevel = TalvoVirtualMachine::findExport(kSetupLevelDeclaration);
    if (setupLevel != nullptr) {
        const int slot = TalvoVirtualMachine::createThread(kSetupLevelDeclaration, 0,
                                                           programOfExport(setupLevel), error);
        if (slot < 0) {
            return false;
        }
        // Runs setupLevel to its end before the game loop goes on, one slice of 1/30 second per
        // pass however long the pass really takes. A setupLevel that never finishes would
        // therefore hold the game here.
        for (;;) {
            TalvoVirtualMachine::threadList[slot].timeSlice = kSetupLevelFrameTime;
            // The machine has one current thread, so the caller's selection is put back after each
            // pass.
            const int previous = TalvoVirtualMachine::currentThreadIndex;
            TalvoVirtualMachine::selectThread(slot);
            const int result = TalvoVirtualMachine::processCurrentThread(error);
            TalvoVirtualMachine::selectThread(previous);
            if (result < 0) {
                // Named as a failure in main is: the program, the code address and the listing's line.
                TalvoVirtualMachine::appendThreadFailurePlace(slot, error);
                // Killed only after the failure's place has been read from its slot.
                TalvoVirtualMachine::killThread(slot);
                return false;
            }
            // The thread may also have ended without reporting that it finished, so the slot is
            // checked as well.
            if (result == eProcessTick_Finished || !TalvoVirtualMachine::threadList[slot].isLive()) {
                TalvoVirtualMachine::killThread(slot);
                break;
            }
        }
    }
    // Position 0 holds the machine's built-in program; the loaded ones follow, "global" first.
    if (TalvoVirtualMachine::programCount - 1 >= 2) {
        // With three programs, built-in, global and level, the test gives 3 - 1 = 2 and position 2
        // is the level's script. With only two, no main is started. The thread is just created
        // here, and its message is dropped, so the result stays true either way.
        DynamicString ignored;
        TalvoVirtualMachine::createThread(kMainDeclaration, 0, TalvoVirtualMachine::programList[2], ignored);
    }
    return true;
}

void CGameBase::activateWarpRoom()
{
    if (TalvoVirtualMachine::findExport(kWarpRoomDeclaration) == nullptr) {
        return;
    }
    // The call is made now or not at all: it must not be left unbound for a later attempt.
    const bool lateBinding = CEventBase::allowLateBinding;
    CEventBase::allowLateBinding = false;
    CEventCommand warp(kWarpRoomDeclaration, 0);
    warp.setData(kWarpRoomDeclaration);
    warp.call(nullptr, 0, nullptr);
    // Puts back the caller's setting, which getReady leaves off.
    CEventBase::allowLateBinding = lateBinding;
}

bool CGameBase::setupActors(CStrList& errors, CStrList& /*warnings*/)
{
    updateLevelIndicator(messageLookup("Setting up actors"));
    bool result = true;
    int count = 0;
    for (CActor* actor = firstActor; actor != nullptr; actor = actor->nextInList) {
        // Redraws before the 11th, 21st and 31st actor and so on: with 25 actors, twice. The first
        // actor never triggers it.
        if (count > 0 && count % kActorsPerLoadingRedraw == 0 && gLevelIndicator != nullptr) {
            gLevelIndicator->render(1);
        }
        ++count;
        // An actor's warnings are not the level's.
        CStrList actorWarnings;
        DynamicString message;
        if (!actor->setupGracefully(message, actorWarnings)) {
            errors.addf("Actor '%s': %s", actor->getName(), static_cast<const char*>(message));
            // A failed actor is taken out of the BSP and the loop goes on, so one pass reports all
            // the actors that fail.
            actor->removeFromBsp();
            result = false;
        }
    }
    return result;
}

bool CGameBase::setupCinemats(CStrList& errors, CStrList& warnings)
{
    bool result = true;
    for (int i = 0; i < cinematCount; ++i) {
        CStrList cinematWarnings;
        DynamicString message;
        if (!cinemats[i]->setup(message, cinematWarnings)) {
            errors.add(message);
            result = false;
        }
        // Unlike the actors' warnings, these are passed on, each prefixed with its cinemat's name,
        // even when the set-up failed.
        for (int w = 0; w < cinematWarnings.getCount(); ++w) {
            warnings.addf("Cinemat %s\t%s", cinemats[i]->getName(), cinematWarnings.get(w));
        }
    }
    return result;
}
