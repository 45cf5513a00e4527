// The engine's texts by key, the current language and the short codes that name languages and
// platforms in folder and file names.
#pragma once

#include "foundation/core/console_os.h"

class CInStream;
class String;

enum EPlatform {
    kPlatformW32 = 1,
    kPlatformMac = 2,
    kPlatformPS2 = 3,
    kPlatformXbox = 4,
    kPlatformGameCube = 5,
    kPlatformXbox2 = 6,
    kPlatformPSP = 7,
    kPlatformEditor = 8,
    kPlatformPS3 = 9,
    kPlatformWii = 10,
};

// The platform this program runs as.
constexpr EPlatform kThisPlatform = kPlatformWii;

// The message table holds at most this many entries.
constexpr int kMaxMessages = 1024;
constexpr int kMessageTableVersion = 1;

// Kept from the message table file; nothing else reads it.
extern int doubleByteFlag;

// "WII" and the like; a value outside the table is a fatal stop.
const char* getPlatformCode(EPlatform platform);

// With the flag, what the console's settings say now; otherwise the language the program started
// in, which never changes while it runs.
ELanguage getCurrentLanguage(bool hardwareQuery);
// Fixes the current language before it is first asked for (tests and tools; the program never does).
void overrideCurrentLanguage(ELanguage language);
// "en", "fr" ...; "??" for a value outside the table.
const char* getLanguageCode(int language);
// The sound kit's folder of the language's spoken sounds.
const char16_t* getLanguageSpecificSoundDirectory(int language);

// Loads the table "world\<language code>\<name with the extension .ddb>"; false when the file
// cannot be opened or is broken.
bool initMessage(const char* name);
// Reads a message table file in place of the loaded one. A file that is not version 1 is a fatal
// stop; any other fault leaves no table loaded and puts the reason in error.
bool loadBinary(CInStream& in, String& error);
// Forgets the loaded table: every key then answers itself.
void killMessage();

// The text for a key: the console's fixed translation, else the table's (keys compare with case),
// else the key itself. Null for a null key.
const char* messageLookup(const char* key, bool hardwareQuery = false);

// The number of entries loaded.
int getMessageCount();
