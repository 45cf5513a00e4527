// Texts the platform must show in the console's own wording whatever the message table says: the
// hard translations, stored in the Latin-1 code page the ROM font draws.
#pragma once

constexpr int kHardTransLanguages = 17;
// The European release's own wording of English, French and Spanish.
constexpr int kHardTransEuroEnglish = 14;
constexpr int kHardTransEuroFrench = 15;
constexpr int kHardTransEuroSpanish = 16;

struct SHardTransText {
    const char* key;
    const char* text[kHardTransLanguages];
};

constexpr int kHardTransEntries = 2;
extern const SHardTransText g_hardTransText[kHardTransEntries];
// The key of the console's fatal disc error text.
inline constexpr char kFatalDiscErrorKey[] =
    "An error has occurred.\n\nPress the Eject Button, remove the disc,\nand turn off the power to the "
    "console.\nPlease read the Wii Operations Manual\nfor further instructions.";

// The hard translation of the key for the current language (the console's own language with the
// hardware flag), or null when the key is not in the table. Keys compare exactly.
const char* platformMessageLookup(const char* key, bool hardwareQuery);
