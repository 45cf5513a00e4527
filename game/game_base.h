// The engine's game-framework base: the one game object, reached through gGameBase. It owns the level's
// actors and their lists, hosts the per-frame script step, paces frames, queues collision notifications
// and defines the hooks the game overrides.
#pragma once

#include "collision/collision_info.h"
#include "foundation/containers/array.h"
#include "foundation/math/vector.h"
#include "foundation/strings/engine_string.h"
#include "foundation/text/message_table.h"
#include "sdk/types.h"

#include <atomic>

class CActor;
class CActorGroup;
class CControlInstance;
class CDevMenuNode;
class CInStream;
class COutStream;
class CRoom;
class CStrList;
class CReader;
class CCinemat;
class CDisplayList;
class TalvoProgram;
struct SDisplayListCallbackInfo;

// The engine's controller kinds; the base game answers only the gamepad.
enum EGameControl {
    eMouseAndKeyboard = 0,
    eGamepad = 1,
};

class CGameBase {
public:
    static constexpr int kMaxActorsInSituation = 2000;
    static constexpr int kMaxWaterActors = 100;
    static constexpr int kMaxWindActors = 64;
    static constexpr int kMaxNearCharacters = 30;
    static constexpr int kMaxLevelSections = 32;
    static constexpr int kLevelSectionNameSize = 64;
    static constexpr int kMaxCinemats = 48;
    static constexpr int kMaxActorNameLength = 32;
    static constexpr int kCollisionNotifyQueueSize = 10;
    static constexpr int kActorDamageHistorySize = 400;
    static constexpr int kMaxQueuedVideos = 8;
    static constexpr int kQueuedVideoNameSize = 64;
    static constexpr int kMaxActiveCinemats = 5;
    static constexpr int kMaxActorNameLabels = 256;
    static constexpr int kResettableCheatCount = 21;
    // Cheat flags the engine reads itself; the screen-saver pass draws the safe-area frame while
    // the second is set.
    static constexpr int kCheatGodMode = 0;
    static constexpr int kCheatShowSafeArea = 1;
    // The rest of the cheat menu's switches; what each does is up to the code that reads it.
    static constexpr int kCheatHideHUD = 2;
    static constexpr int kCheatUnlimitedAmmo = 3;
    static constexpr int kCheatFreezeEnemies = 4;
    static constexpr int kCheatShowActorNames = 5;
    static constexpr int kCheatShowTriggers = 6;
    static constexpr int kCheatCharacterCollision = 7;

    struct SNearCharacter {
        CActor* character;
        // Squared distance to the nearest hero.
        float distanceSq;
    };

    struct SActorDamageHistory {
        CActor* actor;
        int attackId;
    };

    CGameBase();

    // --- Virtual operations, in slot order -----------------------------------------------------
    virtual ~CGameBase();
    // Starts the engine systems the game object needs; true.
    virtual bool init();
    virtual void kill();
    virtual void run() {}
    virtual void unloadEverything();
    // Drops what no level holds any more.
    virtual void resetCaches();
    // The level's shared assets: the 2D textures, the set's, the default light textures and the views'.
    virtual bool cache(CStrList& errors, CStrList& warnings);
    // The fire system's assets.
    virtual void releaseAssets();
    // A query despite its name.
    virtual bool setWantsOutdoorShadowMaps() { return wantsOutdoorShadowMaps; }
    // Creates the render targets the special-texture record lists.
    virtual void createSpecialTextures();
    // Tears the level down: groups, actors, scripts, cinematics, then the systems' per-level state.
    // The set geometry stays loaded for the next level to reuse.
    virtual void unloadLevel();
    virtual void unloadAllMissions() {}
    // Reads "world\<fileName>" into actors; any failure leaves the level fully unloaded.
    virtual bool loadLevel(const char* fileName, String& error);
    // One level or section text; section files recurse through it.
    virtual bool loadLevelFromStream(CInStream& in, String& error);
    // Missions are not supported: a fatal stop.
    virtual bool loadMission(const char* fileName, String& error);
    // Resets the set when it is the one already loaded, else loads it.
    virtual bool loadSet(String& error, CStrList& warnings);
    virtual void loadLevelPackages() { loadLevelPackages(levelName); }
    // The global program, then the level's own.
    virtual bool loadLevelScript(String& error);
    // Loads the program once; a program already loaded is success.
    virtual bool loadScript(const char* programName, String& error);
    // Runs "void setupLevel()" to its end and starts the level program's "void main()".
    virtual bool scriptInitializeLevel(String& error);
    // A new, empty program in place of any of that name; the level's program includes the global one.
    virtual TalvoProgram* createProgram(const char* programName, String& error);
    // Publishes the level's named objects to the level's program only; the flag has no effect.
    virtual bool exportGlobalsForScript(TalvoProgram* program, String& error, bool unused);
    // Runs the level's "void activateWarpRoom()" to its end, when a script has one.
    virtual void activateWarpRoom();
    // Kills every script thread and unloads every loaded program.
    virtual void unloadLevelScript();
    // Everything after the file is read, up to a level ready to run.
    virtual bool getReady(CStrList& errors, CStrList& warnings);
    // Sets up every actor; a failing actor leaves the BSP and the rest are still set up.
    virtual bool setupActors(CStrList& errors, CStrList& warnings);
    virtual bool setupCinemats(CStrList& errors, CStrList& warnings);
    virtual void updateLevelIndicator(const char* /*text*/) {}
    virtual void readIni() {}
    virtual void writeIni() {}
    virtual void getStoredMainWindowPosSizeSettings() {}
    virtual void saveUserProfile() {}
    virtual void loadUserProfile() {}
    virtual void ProjectSpecificPreSetupActors() {}
    virtual void ProjectSpecificPostSetupActors() {}
    // The game's frame; the game overrides it.
    virtual void simulate() {}
    virtual void simBeginFrame() {}
    virtual void simStepPrePhysics() {}
    virtual void simStepPostPhysics();
    virtual void simEndFrame() {}
    virtual bool gameLoopStart(bool restart, String& error);
    virtual void gameLoopGo(bool restart, bool fromMenu);
    virtual void gameLoopPause(bool /*restart*/, bool /*fromMenu*/) {}
    virtual void gameLoopStop(bool restart);
    virtual void gameLoop() {}
    // Sleeps until the pace allows the next frame, then measures it.
    virtual void computeFrameTime(float maxFramesPerSecond);
    virtual void processProfiling() {}
    virtual void processRequestProfile() {}
    virtual void profilerMenu() {}
    // Both reset the obstacle-avoidance state.
    virtual void setupAI();
    virtual void resetAI();
    // Ages the obstacle-avoidance cache by the frame.
    virtual void processAI();
    virtual void debugAI() {}
    // Adds the game's own nodes to the developer menu's "Default" page, before the engine's.
    virtual void buildDefaultMenuPage(CDevMenuNode* /*page*/) {}
    virtual void addDebugVars(CDevMenuNode* /*node*/) {}
    virtual void resetCheats();
    // Called before an actor leaves play: it leaves every actor group.
    virtual void aboutToRemoveActor(CActor* actor);
    // Puts every listed actor into the active set and the BSP and sorts the set by kind.
    virtual void buildSetActorList();
    // Refuses indices above 1; a negative index takes the next free slot. False with two heroes.
    virtual bool setHero(CActor* actor, int index);
    virtual void buildActorProcessList();
    virtual void processActorProcessList();
    virtual void processNetworkSynchronization();
    virtual void installController() {}
    virtual void defaultControls() {}
    // Unless keepPressRecords, the controllers' press records are forgotten too.
    virtual void debounceControls(bool /*keepPressRecords*/) {}
    virtual void resetControls() {}
    virtual void setPlayerPhysicalControllerPort(int /*player*/, int /*port*/) {}
    virtual int getPlayerPhysicalControllerPort(int /*player*/) { return 0; }
    virtual int getPlayerControllerType(int /*player*/) { return eGamepad; }
    virtual bool setPlayerControllerType(int /*player*/, int /*type*/) { return false; }
    virtual int getLogicalControlCount() { return 0; }
    virtual const char* getLogicalControlDisplayName(int /*control*/) { return "Unknown"; }
    virtual const char* getLogicalControlParserTag(int /*control*/) { return "Unknown"; }
    // The physical stick axis or button a logical control (its name between "@@" marks) is mapped
    // to, or a negative value when the name is no mapped control. The engine maps none.
    virtual int getAxisMappingForLogicalControl(const char* /*name*/, int /*player*/) { return -1; }
    virtual int getButtonMappingForLogicalControl(const char* /*name*/, int /*player*/) { return -1; }
    virtual int getKeyMappingForLogicalControl(const char* /*name*/, int /*player*/) { return -1; }
    virtual CControlInstance* getControlInstance(int /*player*/) { return nullptr; }
    // The video "video\<language>\<name>.bik" ("<name>_ws" on a wide screen) waits for the next
    // frame's start; a ninth is a fatal stop.
    virtual void queueVideo(const char* fileName);
    // Plays the queue in order and empties it; the flag has no effect.
    virtual void playQueuedVideos(bool unused);
    // Full screen with the sound engine paused, until the video ends.
    virtual bool playVideo(const char* fileName);
    virtual void setMovieCaptureEnable(bool enable) { movieCaptureEnabled = enable; }
    virtual void queueCredits();
    // Where memory goes: the two arenas against their budgets, then one section per asset family,
    // the actors and the cinematics. The detailed form adds section headers and the tables.
    virtual void getMemoryUsageReport(COutStream& out, bool details);
    virtual void createMemoryUsageHeader() {}
    // The detailed report into "level_mem_<platform>_<level>[_<suffix>].txt"; false when the file
    // cannot be opened.
    virtual bool dumpMemoryReports(const char* suffix);
    virtual void getActorMemoryUsageReport(COutStream& out, bool details);
    virtual void getCinematMemoryUsageReport(COutStream& out, bool details);
    // The first arena's budget less its largest block at start-up (fixed) and now (current); either
    // pointer may be null.
    virtual void getFixedMemoryOverhead(int unused, int* fixed, int* current) const;
    virtual void setTrashEnable(bool /*enable*/) {}
    virtual void setOverlayEnable(bool /*enable*/) {}
    // Any mode but 0 is on; hero damage, enemy attacks and hero controls are allowed only while off.
    virtual void setLetterboxMode(int mode);
    // Slides the bars towards the mode over 0.35 s and draws them across the window.
    virtual void renderLetterbox();
    virtual void setSubtitle(const char* /*text*/) {}
    virtual void renderPerformanceMeters() {}
    virtual void renderMessages() {}
    virtual void renderScreenFade() {}
    // Three nested red outlines around the title-safe area.
    virtual void renderSafeArea();
    // While the letterbox is on and the level's main script thread stands inside its skip handler.
    virtual bool canSkipCinematic();
    // Unwinds the main script thread to its skip handler; false when no skip is offered.
    virtual bool skipCinematic();
    virtual bool supportsLanguage(ELanguage /*language*/, EPlatform /*platform*/) { return true; }
    virtual void setAllowHeroDamageEnable(bool enable) { allowHeroDamage = enable; }
    virtual void setAllowEnemyAttackEnable(bool enable) { allowEnemyAttack = enable; }
    virtual void setAllowHeroControlsEnable(bool enable) { allowHeroControls = enable; }
    virtual bool consoleHasInputFocus() { return false; }
    virtual void notifySetGeometryPartStatusChanged(CRoom* /*room*/, bool /*on*/, bool /*broken*/) {}
    // Copies the notification into the queue of ten; null actors and a full queue drop it.
    virtual void queueCollisionNotify(const SCollisionNotify& note);
    // Delivers the queue grouped per actor, once per actor, then empties it.
    virtual void processCollisionNotify();
    virtual void resetCollisionNotifyQueue() { collisionNotifyQueueCount = 0; }
    virtual void awardAchievement(int /*achievement*/) {}
    virtual void setAchievement(int /*achievement*/, int /*value*/) {}
    virtual bool isAchievementUnlocked(int /*achievement*/) { return false; }

    // --- Start-up --------------------------------------------------------------------------------
    // Systems every later step needs: the scratch stack, disc reads, controls.
    static void initLowLevelSystems();
    static void killLowLevelSystems();
    // Installs the file-lookup hooks; called once, before any file is opened by name.
    static void initFileSystem();
    static void registerPackageLoadHandlers();
    // What the foundation reaches only through registration: the text converters of the game's
    // types and the loading screen's callbacks. The low-level systems' start-up does it first.
    static void registerWithFoundation();
    // The text forms of the value types an actor's block holds (actor handles, script calls, models,
    // skinned models, textures, colour tracks); a tool reading a level's blocks registers them too.
    static void registerTextConverters();
    // The packages of the level file: the common ones, then the level's own.
    static void loadLevelPackages(const char* levelFile);

    // Frame clock. After any long wait (a menu, a dialog, a save, a video) the clock restarts, so the
    // wait does not count as one long frame.
    void initFrameTime();
    float dT() const { return frameTime; }

    // Runs the script machine for one frame.
    void processScript();
    // Keeps the first script failure text (later ones are ignored until it is consumed); the next
    // pre-physics step stops the program with it.
    void reportScriptException(String& text);
    bool isScriptExceptionPending() const { return scriptExceptionPending; }
    const char* getScriptExceptionText() const { return scriptExceptionText; }
    void clearScriptException();

    // --- Actor lists -----------------------------------------------------------------------------
    // Appends at the end of the actor list; a nameless actor gets a unique name first.
    void addActorToList(CActor* actor);
    // Names the actor after its class (one leading 'C' left out) and a number no actor has.
    void giveActorUniqueName(CActor* actor);
    // Writes into out (32 bytes) the base followed by a number, a name no listed actor has.
    void makeUniqueActorName(char* out, const char* base);
    // The actor carrying the name (case-blind), or null. With several of one name, any one of them.
    CActor* findActorByName(const char* name);
    // Adds the actors whose names match the pattern (which must start with a plain character) to the
    // group; the number added.
    int findActorsByWildcard(CActorGroup* group, const char* pattern);
    void invalidateActorNameIndex() { actorNameIndexValid = false; }
    // The actors of the list; the game keeps at most kMaxActorsInSituation.
    int countActors() const;
    // Keeps a list's tail valid when the actor is being unlinked.
    void updatePointerToLastActorInList(CActor* actor);
    // The game's side of enabling or disabling an actor: onEnabled runs only when the status changes,
    // and then the active set is rebuilt.
    void enableActor(CActor* actor, bool enable);
    // Enables or disables every actor of the section of this level that the name (any case) names; false,
    // changing nothing, when the level has no section of that name.
    bool enableActorsInLevelSection(const char* sectionName, bool enable);
    // Rebuilds the active, render and character sets when something changed.
    void buildActiveSetActorList();
    // Sorts the active set into characters, water actors and wind actors.
    void buildCharacterList();
    // Takes the actor out of every set it is in; the later entries move down.
    void removeActorFromActiveSet(CActor* actor);
    // A parked actor of exactly the class put back into play, or null.
    CActor* getActorFromTransientRecycler(const char* className);
    // Parks a transient actor (flag 0x40); other actors are left alone.
    void addActorToTransientRecycler(CActor* actor);
    bool isHero(const CActor* actor) const;
    // The actor in the hero slot (0 or 1); null for an empty slot or another index.
    static CActor* getHeroActor(int slot);
    void removeHero(const CActor* actor);
    // The wind at the point: the first wind actor that covers it, else the default wind.
    bool getWindVel(const CVector& point, CVector* velocity);
    // Empties the near-character table.
    void resetNearCharacters();

    // --- Presentation ----------------------------------------------------------------------------
    // Starts the level's cinematic of that name (any case); false with the reason.
    bool playCinemat(const char* name, String& error);
    bool stopCinemat(const char* name, String& error);
    // Whether the level holds a cinematic of that name (any case).
    bool holdsCinemat(const char* name) const;
    // Ends every playing cinematic and forgets them.
    void endActiveCinemats();
    // Darkens or brightens the whole picture away from the neutral 0.5 of gameBrightness.
    void renderBrightness();
    // The safe-area frame when asked for, the idle darkening after five minutes, then brightness.
    void renderScreenSaver();
    // The title-safe area: 95 % of the window's width and 84 % of its height, centred.
    int getSafeAreaBorderX();
    int getSafeAreaBorderY();
    int getSafeAreaSizeX();
    int getSafeAreaSizeY();
    // One debug node that draws every visible actor's name above it.
    void addDebugActorName3DToDisplayList(CDisplayList& displayList);

    // One actor-name label of the debug overlay, and the frame's block of them.
    struct SActorNameLabel {
        char name[kMaxActorNameLength];
        CVector position;
        u32 color;
    };
    struct SActorNameLabelBlock {
        int count;
        SActorNameLabel* labels;
    };
    // The labels of the visible actors, copied into the display list's arena; null when there are none.
    SActorNameLabelBlock* setupActorNameDisplayListData(CDisplayList& displayList);
    static void actorNameDisplayListCallback(SDisplayListCallbackInfo* info);
    static void renderActorNameDebug3d(const SActorNameLabelBlock* block);
    // --- Automation ------------------------------------------------------------------------------
    // An unattended run reads "autorun.txt" one command a line, logs to "automation\autorun.log" and
    // keeps the line to resume from in "automation\auto_recovery.log" while it runs.
    static constexpr int kAutorunCommandSize = 64;
    static constexpr int kAutorunLineSize = 1024;
    // Command results.
    enum {
        kAutorunError = -1,
        kAutorunDone = 0,
        kAutorunWait = 1,
        kAutorunLoadLevel = 2,
        kAutorunUnloadLevel = 3,
        kAutorunWaitForCall = 4,
        kAutorunExitGame = 8,
    };

    bool isInAutorunMode() const { return autorunLine >= 0; }
    // True when "autorun.txt" exists, every line of it parses and there is a line left to run.
    bool enterAutorunMode();
    // Runs lines until one needs the caller: -1 error or automation over, 0 the file is finished,
    // 1 busy (call again later), 2 run the level in gLevelToLoad, 3 unload the level, 8 exit the game.
    int processAutorunFile();
    // Ends automation: the log is closed and the recovery file emptied, also when it had ended.
    void exitAutorunMode();
    // Appends the formatted text to the automation log; a text longer than the buffer is cut.
    void updateAutorunLog(const char* format, ...) __attribute__((format(printf, 2, 3)));
    // A failure of the automation: logged as updateAutorunLog does, and said on the host's error
    // output too with the automation file's line, since an unattended run's log may never be read.
    // A failure that a script caused names the script instead, beginning with kScriptPlace.
    void reportAutorunError(const char* format, ...) __attribute__((format(printf, 2, 3)));
    static constexpr const char* kScriptPlace = "script ";
    int executeAutorunCommand(const char* command, const CStrList& tags, const CStrList& values);
    // One command line: "name" or "name(tag[=value], ...)"; a value is a double-quoted text or the
    // text up to the next ','. The command buffer holds kAutorunCommandSize bytes.
    static bool parseBatchCommandLine(const char* line, char* command, CStrList& tags, CStrList& values);

    // --- Attack history --------------------------------------------------------------------------
    // True the first time the pair is seen among the last 400.
    static bool actorDamagedByAttack(const CActor* actor, int attackId);
    static void resetActorAttackHistory();

    // --- Data ------------------------------------------------------------------------------------
    char levelName[64];
    char levelDescription[256];
    char setFilename[64];
    bool wantsOutdoorShadowMaps;
    // Owners' private shadow lights take shadow-map slots from here on.
    s32 firstPrivateShadowSlot = 0;
    s32 levelSectionCount;
    // The input debounce state the game's control code keeps.
    s32 controlDebouncePlayer;
    bool controlDebounceFlags[3];
    float controlDebounceTimer;
    s32 controlDebounceCount;
    // getTimeMs when the last frame ended.
    u32 frameStart;
    // Seconds of the current frame: clamped, unclamped, for video pacing, and for the actors.
    float frameTime;
    float rawFrameTime;
    float videoFrameTime;
    float processTime;
    // Lines of the automation file consumed so far; -1 while no automation runs.
    s32 autorunLine;
    // The last command's result.
    s32 autorunStatus;
    // A wait's remaining seconds, or the handle of the script thread a call started.
    union {
        float waitTime;
        s32 threadHandle;
    } autorunParam;
    // The first is god mode; the rest are the game's.
    s32 cheatFlags[kResettableCheatCount];
    Array<CActorGroup*> actorGroups;

    s32 activeSetCount;
    CActor* activeSet[kMaxActorsInSituation];
    s32 renderSetCount;
    CActor* renderSet[kMaxActorsInSituation];
    s32 characterSetCount;
    CActor* characterSet[kMaxActorsInSituation];
    s32 nearCharacterCount;
    SNearCharacter nearCharacters[kMaxNearCharacters];
    s32 waterActorCount;
    CActor* waterActors[kMaxWaterActors];
    s32 windActorCount;
    CActor* windActors[kMaxWindActors];
    s32 processListCount;
    CActor* processList[kMaxActorsInSituation];

    s32 queuedVideoCount;
    char queuedVideos[kMaxQueuedVideos][kQueuedVideoNameSize];
    float videoPlayerValue;
    float playTime;
    float secondGameClock;
    s32 renderPassCounter;
    bool gameLoopRunning;
    s32 letterboxMode;
    // Exported to scripts as "int subtitleMode".
    s32 subtitleMode;
    float letterboxAmount;
    s32 shadowMapSetting;
    bool allowHeroDamage;
    bool allowEnemyAttack;
    bool allowHeroControls;
    bool movieCaptureEnabled;
    bool displayCelsius;
    // Whether the hosts give cooking tips; the save record's option.
    bool playTips;
    // Scripts hide the HUD with it.
    bool hudOff;
    // Draws the main world's geoms in every view; nothing in the game turns it on.
    bool physicsDebug;
    // The developer's keys and the full layouts of the engine's start and pause menus; only the
    // constructor writes it, so a release never shows them.
    s32 debugKeys;

    CActor* firstActor;
    CActor* lastActor;
    // Every actor the list has taken, counted: a list made from it (a trigger's candidates) knows when it
    // may be missing one.
    u32 actorsAdded;
    CActor* firstRecycledActor;
    CActor* lastRecycledActor;
    bool activeSetDirty;
    // The actor list sorted by name, rebuilt on the first lookup after any change.
    bool actorNameIndexValid;
    s32 actorNameIndexCount;
    CActor* actorNameIndex[kMaxActorsInSituation];

    bool scriptExceptionPending;
    DynamicString scriptExceptionText;
    bool keepLevelOnLoad;
    s32 cinematCount;
    CCinemat* cinemats[kMaxCinemats];
    // The cinematics playing, in start order.
    s32 activeCinematCount;
    CCinemat* activeCinemats[kMaxActiveCinemats];

    static char levelSections[kMaxLevelSections][kLevelSectionNameSize];
    static SCollisionNotify collisionNotifyQueueList[kCollisionNotifyQueueSize];
    static int collisionNotifyQueueCount;
    static SActorDamageHistory actorDamageHistoryList[kActorDamageHistorySize];
    static int actorDamageHistoryPtr;

private:
    CGameBase(const CGameBase&) = delete;
    CGameBase& operator=(const CGameBase&) = delete;

    void buildActorNameIndex();
    // Every way automation ends: the closing log line, the recovery file emptied, god mode off.
    void endAutorunMode();
    // The level reader's steps; open holds which block kinds are open.
    bool beginLevelBlock(CReader& reader, const char* name, String& error);
    bool readLevelBlockStart(CReader& reader, const char* name, bool* open, String& error);
    bool readLevelProperty(CReader& reader, const char* tag, const bool* open, String& error);
    bool readLevelActor(CReader& reader, const char* name, String& error);
    bool readLevelSection(CReader& reader, const char* tag, String& error);
    bool readLevelActorGroup(CReader& reader, const char* name, String& error);
    // One level or section file read through loadLevelFromStream; a failure names the file and the
    // line where reading stopped ("world\<name>, line N: ..."), the innermost file of a section only.
    bool readLevelFile(const char* shownName, CInStream& in, String& error);

    // The file loadLevelFromStream is reading, for its notes; the line of its last failure, and
    // whether a file already named its place in the failure's message.
    const char* levelFileReading = nullptr;
    int levelErrorLine = 0;
    bool levelErrorPlaced = false;

    // Sets a hero slot to the actor taken as a character (none when it is not one).
    void setHeroSlot(int slot, CActor* actor);
    // Starts each near character that is not processing and lays out the process list.
    void finishProcessList(CActor** others, int otherCount);

    // The process list's non-character entries while they are gathered.
    CActor* processScratch[kMaxActorsInSituation];
};

// The folder of level and section files, and the script program every level includes.
extern const char* const kLvlDirectory;
extern const char* const kGlobalProgramName;

// The one game object (null until it is built).
extern CGameBase* gGameBase;
// The actor whose per-frame processing is running, else null.
extern CActor* gSimActor;
// The number of filled hero slots (0 to 2); the slots are gHeroList.
extern int gHeroCount;
extern char gLevelToLoad[256];
// A request for gLevelToLoad made other than by a script's chainToLevel (the automation's loadLevel)
// forgets the script a pending chain named, so a level that will not load is not blamed on it.
void forgetLevelRequestScript();
// 1 while the engine menu's new game or continue runs the level loop (a level is being played).
extern int inTheGame;

// The texture loader skips the first mip level of every texture while this is set ("skipmip.yes").
extern bool gForceSkipFirstMIP;
// Set when the player quits: long loads stop early.
extern bool gQuitFlag;
// The player's brightness option; 0.5 is neutral.
extern float gameBrightness;

// Skips the build-dependency list at the head of a binary asset file.
void skipAssetBuildDependencyList(CInStream& in);
