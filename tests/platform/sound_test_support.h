// A disc with the three global sound banks and their length files, and the sound front end brought
// up over the silent kit on a manual clock.
#pragma once

#include "foundation/archives/pod.h"
#include "foundation/files/disc_errors.h"
#include "foundation/files/file_info.h"
#include "foundation/text/message_table.h"
#include "game/game_base.h"
#include "kits/sound/ak_sound_engine.h"
#include "kits/sound/sound_kit_host.h"
#include "platform/sound/sound_front_end.h"
#include "sdk/dvd/dvd_host.h"
#include "sdk/os/os_host.h"
#include "tests/support/disc_folder.h"

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

namespace sound_test {

typedef std::vector<std::pair<std::string, u32>> Lengths;

// A ".wwl" image: version, count, then each name padded to 4 bytes and its length.
inline std::string lengthFile(const Lengths& entries, int version = 2, int count = -1)
{
    std::string bytes;
    const auto put32 = [&bytes](u32 value) {
        for (int i = 0; i < 4; ++i) {
            bytes += static_cast<char>((value >> (8 * i)) & 0xFF);
        }
    };
    put32(static_cast<u32>(version));
    put32(static_cast<u32>(count >= 0 ? count : static_cast<int>(entries.size())));
    for (const auto& entry : entries) {
        std::string name = entry.first;
        name += '\0';
        while (name.size() % 4 != 0) {
            name += '\x7F';
        }
        bytes += name;
        put32(entry.second);
    }
    return bytes;
}

inline std::string bankFile(const std::string& events)
{
    return std::string(kits::sound::kBankHeader) + "\n" + events;
}

// Over any fixture base (the script tests need the script machine's).
template <typename Base>
class SoundTestOn : public Base {
protected:
    void SetUp() override
    {
        Base::SetUp();
        overrideCurrentLanguage(kLanguageEnglish);
        resetGetFileInfoHooks();
        gShouldNotHitTheDisk = false;
        g_wwiseDiscErrorFlag = false;
        g_bBankLoaded = 0;
        kits::sound::reset();
        sdk::os::setManualClock(true);
        CSoundEngine::sCurrentGameObj = 4;
        folder.write("sound/Wii/Init.bnk", bankFile("event Play_Init 1000\n"));
        folder.write("sound/Wii/Init.wwl", lengthFile({{"shared", 1000}, {"Play_Init", 1000}}));
        // The player's bank is spoken: it lives in the language's folder.
        folder.write("sound/Wii/English(US)/Player.bnk", bankFile("event Say_Hello 100\nmarker 50 Half\n"));
        folder.write("sound/Wii/English(US)/Player.wwl", lengthFile({{"say_hello", 100}}));
        folder.write("sound/Wii/Global.bnk",
                     bankFile("event Play_Sizzle 300\nevent Play_Music\nevent Global_Sound_Off 0\n"
                              "event Global_Sound_On 0\n"));
        folder.write("sound/Wii/Global.wwl", lengthFile({{"shared", 2000}, {"play_sizzle", 300}}));
    }

    void TearDown() override
    {
        if (gSound != nullptr) {
            CSoundEngine::ClearSDM();
        }
        kits::sound::reset();
        resetGetFileInfoHooks();
        gPod->kill();
        sdk::os::setManualClock(false);
        gShouldNotHitTheDisk = false;
        g_wwiseDiscErrorFlag = false;
        Base::TearDown();
    }

    // The front end as the start-up brings it up.
    static void startSound()
    {
        ASSERT_TRUE(CSoundEngine::InitSDM());
        CSoundEngine::PostFilesystemLoad();
        gSound->init(nullptr, false);
    }

    static void startWithGlobalBanks()
    {
        startSound();
        gSound->ResetSoundBanks();
        gSound->LoadGlobalSoundBanks();
    }

    static void advance(int milliseconds) { sdk::os::advanceClock(OSMillisecondsToTicks(milliseconds)); }

    static size_t countCalls(const char* prefix) { return kits::sound::callsStartingWith(prefix).size(); }

    TempDiscFolder folder;
};

typedef SoundTestOn<testing::Test> SoundTest;

}  // namespace sound_test
