// Which release this is and which languages it offers.
#pragma once

// True for the European release ("region" of section "game" in "settings.ini" reads "EU").
bool isEuroSKU();
bool isLanguageSupported(int language);
bool isLanguageSupportedHardwareQuery(int language);
