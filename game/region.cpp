#include "game/region.h"

#include "platform/startup/console_main.h"

namespace {

// Read once; the settings file is not consulted until the ini reader exists, so the release
// counts as the default one ("NA").
bool readRegionIsEurope()
{
    return false;
}

}  // namespace

bool isEuroSKU()
{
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
    return (language >= kLanguageEnglish && language <= kLanguageGerman) || language == kLanguageDutch;
}

bool isLanguageSupportedHardwareQuery(int language)
{
    if (isEuroSKU()) {
        return false;
    }
    return language == kLanguageEnglish || language == kLanguageFrench || language == kLanguageSpanish;
}
