/*
 * Decides from the settings file whether this is the European release, and from that which
 * languages are accepted.
 */
#include "foundation/text/region.h"

#include "foundation/core/console_os.h"
#include "foundation/files/ini_file.h"
#include "foundation/strings/string_utils.h"

namespace {

// An empty or missing region counts as the default release ("NA").
bool readRegionIsEurope()
{
    char region[64] = "NA";
    CIniFile settings("settings.ini", "game");
    settings.getString("region", region, sizeof region);
    return __kvo_stricmp(region, "EU") == 0;
}

}  // namespace

bool isEuroSKU()
{
    // -1 means not read yet. The file is read once, so a later change to it goes unseen until a
    // restart.
    static int cached = -1;
    if (cached < 0) {
        cached = readRegionIsEurope() ? 1 : 0;
    }
    return cached == 1;
}

bool isLanguageSupported(int language)
{
    if (!isEuroSKU()) {
        return language == kLanguageEnglish;
    }
    // The range takes in the enum's values from English to German; Dutch is tested by itself.
    return (language >= kLanguageEnglish && language <= kLanguageGerman) || language == kLanguageDutch;
}

bool isLanguageSupportedHardwareQuery(int language)
{
    if (isEuroSKU()) {
        return false;
    }
    return language == kLanguageEnglish || language == kLanguageFrench || language == kLanguageSpanish;
}
