#include "tests/support/test_state.h"

#include "anim/skeletal_sim_file_cache.h"
#include "cooking/engine_utils.h"
#include "foundation/archives/package.h"
#include "foundation/core/console_os.h"
#include "foundation/files/file_info.h"
#include "game/game.h"
#include "game/game_base.h"
#include "game/game_view.h"
#include "platform/input/controller.h"
#include "platform/input/controls.h"
#include "render/material.h"
#include "sdk/decimal.h"
#include "sdk/dvd/dvd_host.h"
#include "sdk/nand/nand_host.h"
#include "ui/elements/tile_box.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <chrono>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <string>
#include <thread>
#include <type_traits>
#include <vector>

namespace {

// Program-wide variables as the program's start-up left them, written back after every test. Each is
// plain data that tests of many folders change and no fixture owns, such as the registries filled at
// start-up, the disc's look-up hooks, the player count and the hero slots, the game's views, the options
// the menus and the save record apply, the random seed and the materials' clock.
class CStartValues {
public:
    template <class T>
    void keep(T& variable)
    {
        static_assert(std::is_trivially_copyable_v<T>, "only plain data is written back byte for byte");
        const char* const bytes = reinterpret_cast<const char*>(&variable);
        mKept.push_back(SKept{&variable, std::vector<char>(bytes, bytes + sizeof(T))});
    }

    void writeBack() const
    {
        for (const SKept& kept : mKept) {
            memcpy(kept.address, kept.bytes.data(), kept.bytes.size());
        }
    }

private:
    struct SKept {
        void* address;
        std::vector<char> bytes;
    };
    std::vector<SKept> mKept;
};

class CTestStateGuard : public testing::EmptyTestEventListener {
public:
    void OnTestProgramStart(const testing::UnitTest& /*unitTest*/) override
    {
        // Each game set-up registers the whole handler table again: kept, it would fill.
        mStart.keep(packageLoadHandlerCount);
        mStart.keep(getFileInfoHookList);
        mStart.keep(getFileInfoHookCount);
        mStart.keep(nameConcatHook);
        mStart.keep(s_howManyPlayers);
        // A menu's count of one player switches the second remote's pointer off.
        for (SController& controller : gController) {
            mStart.keep(controller.pointerOn);
        }
        // A remote's coming or going left noted would have the next game loop look for its remotes.
        mStart.keep(g_PadStateChange);
        // Kiosk mode skips the look for remotes; a test's level that turned it on would hide the warnings.
        mStart.keep(g_KioskMode);
        mStart.keep(gameBrightness);
        mStart.keep(gQuitFlag);
        // The game loop counts its views and the level's end empties the list but keeps the count.
        mStart.keep(gGameViewList);
        mStart.keep(gGameViewCount);
        mStart.keep(gHeroCount);
        // Each test draws the engine's random numbers and reads the materials' clock as it would alone.
        mStart.keep(gRandomNumber);
        mStart.keep(CMaterial::currentTime);
    }

    void OnTestEnd(const testing::TestInfo& /*test*/) override
    {
        mStart.writeBack();
        // Tests replace or clear the hooks the start-up registers (a fixture's tear-down often empties a
        // table): the start-up's registrations, made again, put them back.
        CGameBase::registerWithFoundation();
        // The hero slots: a test's character would be left dangling there, and objectives pile up.
        for (cHeroInstance& hero : gHeroList) {
            hero = cHeroInstance();
        }
        // Texts a level keeps until it unloads: one test's ".sbs" would be found by the next.
        CSkeletalSimFileCache::reset();
        // The disc drive's and the flash memory's injected faults, queued reads and open files.
        sdk::dvd::resetDrive();
        sdk::nand::reset();
        // The dialogs' tile set holds texture handles of the texture system the test ran with; the next
        // test starts a new one, and the set would give back handles that are no longer its own.
        cTileBoxArtManager::Reset();
    }

private:
    CStartValues mStart;
};

// Stops the program, naming the test, when one test runs longer than the limit: a test waiting on a
// loop that never ends fails instead of holding the run. Its state outlives the listener, which the
// test framework deletes as the program ends while the watching thread may still look.
struct SWatchedTest {
    std::mutex mutex;
    std::string name;
    std::chrono::steady_clock::time_point started;
    bool running = false;
};

class CTestWatchdog : public testing::EmptyTestEventListener {
public:
    explicit CTestWatchdog(int limitSeconds) : mWatched(new SWatchedTest)
    {
        SWatchedTest* const watched = mWatched;
        const std::chrono::seconds limit(limitSeconds);
        std::thread([watched, limit] { watch(*watched, limit); }).detach();
    }

    void OnTestStart(const testing::TestInfo& test) override
    {
        const std::lock_guard<std::mutex> lock(mWatched->mutex);
        mWatched->name = std::string(test.test_suite_name()) + "." + test.name();
        mWatched->started = std::chrono::steady_clock::now();
        mWatched->running = true;
    }

    void OnTestEnd(const testing::TestInfo& /*test*/) override
    {
        const std::lock_guard<std::mutex> lock(mWatched->mutex);
        mWatched->running = false;
    }

private:
    static void watch(SWatchedTest& watched, std::chrono::seconds limit)
    {
        for (;;) {
            std::this_thread::sleep_for(std::chrono::seconds(1));
            const std::lock_guard<std::mutex> lock(watched.mutex);
            if (watched.running && std::chrono::steady_clock::now() - watched.started > limit) {
                fflush(stdout);
                fprintf(stderr, "[ TIMEOUT  ] %s ran longer than %d s: the test program stops here\n",
                        watched.name.c_str(), static_cast<int>(limit.count()));
                fflush(stderr);
                _exit(kTestTimeoutExitCode);
            }
        }
    }

    SWatchedTest* const mWatched;
};

}  // namespace

void installTestStateGuards()
{
    testing::TestEventListeners& listeners = testing::UnitTest::GetInstance()->listeners();
    listeners.Append(new CTestStateGuard);
    long long limit = SIZZLEBROOK_TEST_TIMEOUT;
    // A limit that does not read would otherwise turn the watch off without a word.
    const char* text = getenv("SIZZLEBROOK_TEST_TIMEOUT");
    if (text != nullptr && !sdk::parseDecimal(text, 0, INT_MAX, limit)) {
        fprintf(stderr, "SIZZLEBROOK_TEST_TIMEOUT needs a number of seconds from 0 (no limit) to %d, not \"%s\"\n",
                INT_MAX, text);
        exit(2);
    }
    if (limit > 0) {
        listeners.Append(new CTestWatchdog(static_cast<int>(limit)));
    }
}
