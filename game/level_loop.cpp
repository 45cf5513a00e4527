// The level loop: the level that ended is unloaded, the next one chosen, loaded behind the loading
// screen, made ready and run, until no level is requested.
#include "game/game.h"

#include "cooking/engine_utils.h"
#include "cooking/progress/item_database.h"
#include "cooking/progress/level_meta_database.h"
#include "cooking/progress/level_meta_globals.h"
#include "foundation/core/fatal.h"
#include "foundation/files/path_utils.h"
#include "foundation/strings/str_list.h"
#include "foundation/strings/string_utils.h"
#include "ui/elements/game_fonts.h"
#include "game/game_qv.h"
#include "game/level_indicator.h"
#include "platform/input/controls.h"
#include "render/post_process_fx.h"
#include "script/talvo/talvo_virtual_machine.h"
#include "script/time_factor/time_factor.h"
#include "ui/screens/wii_strap_screen.h"
#include "world/portal_set.h"

#include <cstdio>
#include <cstring>
#include <string>

namespace {

// The loading screen's mode for a level.
constexpr int kLevelLoadingMode = 5;
// The preparation errors a fatal stop shows.
constexpr int kShownErrors = 3;

void copyName(char* destination, size_t size, const char* name)
{
    snprintf(destination, size, "%s", name);
}

// A script that chains to the level of an order the level meta data lacks gets an empty name: the stop
// names the database and the order, where the mistake is.
[[noreturn]] void stopOnNoLevelName()
{
    int order = 0;
    if (LevelMetaDataGlobals_lastOrderHadNoLevel(order)) {
        GTFO_AT("game", 3105,
                "Can't load level if no file name provided. The name was asked of the level meta data for order %d, "
                "and none of its levels has that order (reading %s\\%s)",
                order, kLevelMetaDataDirectory, kLevelMetaDataFile);
    }
    GTFO_AT("game", 3105, "Can't load level if no file name provided.");
}

// A level whose name a script took from a record of the level meta data: its failure names the record,
// where the name is to be mended.
void noteNameFromLevelRecord(const char* fileName, String& error)
{
    const char* record = nullptr;
    int order = 0;
    char base[kMaxPathLength];
    if (!LevelMetaDataGlobals_lastLevelNameOfOrder(record, order) ||
        !splitFilename(fileName, nullptr, nullptr, base, nullptr) || __kvo_stricmp(base, record) != 0) {
        return;
    }
    DynamicString note;
    note.printf("; the name came from the level meta data's record \"%s\" for order %d (reading %s\\%s)", record,
                order, kLevelMetaDataDirectory, kLevelMetaDataFile);
    error += static_cast<const char*>(note);
}

// The place of the script ("Kitchen at 0123") whose chainToLevel made the request the level loop has not
// taken yet: a level that will not load is then blamed on the script and the place that asked for it,
// where the name is to be mended, not on whatever the game (or the automation file) was doing when the
// chain was taken. It belongs to that one request: the loop takes it with the request, and a request made
// any other way forgets it, so a later request of the same name is never blamed on that script.
char sChainedBy[256];

}  // namespace

void forgetLevelRequestScript()
{
    sChainedBy[0] = '\0';
}

namespace {

// The script that made the request being taken, into place ("" when none did), and forgets it.
void takeLevelRequestScript(char (&place)[sizeof sChainedBy])
{
    copyName(place, sizeof place, sChainedBy);
    forgetLevelRequestScript();
}

}  // namespace

void CGame::loadStateAndRun()
{
    gTimeFactor->init();
    char lastLoaded[sizeof gLevelToLoad] = "";
    char askedBy[sizeof sChainedBy] = "";
    for (;;) {
        char previous[sizeof levelName];
        copyName(previous, sizeof previous, levelName);
        unloadLevel();

        bool fullReload = true;
        if (gLevelToLoad[0] != '\0') {
            char base[kMaxPathLength];
            if (!splitFilename(gLevelToLoad, nullptr, nullptr, base, nullptr) || base[0] == '\0') {
                stopOnNoLevelName();
            }
            if (__kvo_stricmp(base, previous) == 0) {
                fullReload = false;
            }
            copyName(lastLoaded, sizeof lastLoaded, gLevelToLoad);
            takeLevelRequestScript(askedBy);
        } else {
            // No request: a chain withdrawn before the loop took it (the automation's unloadLevel, a quit)
            // names no later request, such as one a menu makes once the loop has returned; and loading
            // the last level again is no script's request.
            forgetLevelRequestScript();
            askedBy[0] = '\0';
            if (gSaveGameId == -1) {
                return;
            }
            if (gSaveGameId == 2) {
                gSaveGameId = -1;
                fullReload = false;
            }
            // Nothing was loaded yet in this run: there is no level to load again.
            if (lastLoaded[0] == '\0') {
                return;
            }
        }
        const char* const name = lastLoaded;

        CLevelIndicatorAnchor anchor(kLevelLoadingMode, name);
        if (fullReload && gWiiStrapScreen == nullptr) {
            unloadLevel();
            gPortalSet.unload();
            resetCaches();
            cacheFonts();
        }
        if (gLevelIndicator != nullptr) {
            gLevelIndicator->cache();
        }

        DynamicString error;
        if (!loadLevel(name, error)) {
            noteNameFromLevelRecord(name, error);
            const char* const asker = askedBy[0] != '\0' ? askedBy : nullptr;
            if (asker != nullptr) {
                DynamicString note;
                note.printf("; chainToLevel asked for it in the script %s", asker);
                error += static_cast<const char*>(note);
            }
            if (isInAutorunMode()) {
                // The lines take the script's place where a script asked, not the automation's line.
                DynamicString place;
                if (asker != nullptr) {
                    place.printf("%s%s : ", kScriptPlace, asker);
                }
                reportAutorunError("%s**ERROR** Failed to load level %s\n", static_cast<const char*>(place), name);
                reportAutorunError("\t%s%s\n", static_cast<const char*>(place), static_cast<const char*>(error));
                return;
            }
            GTFO_AT("game", 3204, "Can't load level %s.\n%s", name, static_cast<const char*>(error));
        }
        if (fullReload) {
            for (int i = 0; i < gHeroCount && i < kMaxHeroes; ++i) {
                gHeroList[i].m_objectives.Clear();
            }
        }
        ValidateMPLS();

        CStrList errors;
        CStrList warnings;
        const bool ready = getReady(errors, warnings);
        g_KioskMode = false;
        if (!ready) {
            if (isInAutorunMode()) {
                reportAutorunError("**ERROR** Failed to prepare level %s\n", name);
                for (int i = 0; i < errors.getCount(); ++i) {
                    reportAutorunError("\t%s\n", errors.get(i));
                }
                return;
            }
            std::string shown;
            for (int i = 0; i < errors.getCount() && i < kShownErrors; ++i) {
                shown += errors.get(i);
                shown += "\n";
            }
            GTFO_AT("game", 3281, "Unable to get ready for level '%s'\n\n%s", name, shown.c_str());
        }
        warnings.removeAll();
        gameLoop();
    }
}

bool CGame::getReady(CStrList& errors, CStrList& warnings)
{
    cacheFonts();
    if (!CGameBase::getReady(errors, warnings)) {
        return false;
    }
    gPostProcessFx->reset();
    CGameBase::resetActorAttackHistory();
    m_cinematSkipTimer = 0.0f;
    return true;
}

void CGame::newGame()
{
    playTime = 0.0f;
    if (gWiiStrapScreen == nullptr) {
        unloadEverything();
    }
    if (m_itemDatabase != nullptr) {
        m_itemDatabase->loadDatabase();
    }
    if (m_levelMetaDatabase != nullptr) {
        m_levelMetaDatabase->vLoadDatabase();
    }
    bAllowAttrackMode = true;
    loadStateAndRun();
}

void CGame::chainToNextLevel(const char* levelName)
{
    if (levelName == nullptr || strlen(levelName) >= sizeof gLevelToLoad) {
        GTFO("CGame::chainToNextLevel - level name too long");
    }
    gSaveGameId = -1;
    copyName(gLevelToLoad, sizeof gLevelToLoad, levelName);
    TalvoVirtualMachine::currentScriptPosition(sChainedBy);
    m_levelChaining = true;
    quitLevel = true;
}
