/*
 * Holds the console settings in plain variables that the sdk::sc setters overwrite and the SC
 * getters return.
 */
#include "sdk/sc/sc.h"

#include "sdk/sc/sc_host.h"

namespace {

u8 sLanguage = SC_LANG_ENGLISH;
u8 sAspectRatio = SC_ASPECT_RATIO_4x3;
u8 sProgressive = 0;

}  // namespace

// Nothing to do: the defaults above already stand before any call.
void SCInit() {}
u8 SCGetLanguage() { return sLanguage; }
u8 SCGetAspectRatio() { return sAspectRatio; }
u8 SCGetProgressiveMode() { return sProgressive; }

namespace sdk::sc {

void setLanguage(u8 language) { sLanguage = language; }
void setAspectRatio(u8 aspectRatio) { sAspectRatio = aspectRatio; }
void setProgressiveMode(u8 progressive) { sProgressive = progressive; }

}  // namespace sdk::sc
