// Host view of the software keyboard stand-in: what a player does on the keyboard (types a text,
// presses OK or cancel, makes it play a sound) and what the program did with it. The keyboard acts on
// these at its next calc (text, OK, cancel) or updateInput (sounds). Used by tests, never by the system.
#pragma once

#include "kits/keyboard/keyboard_kit.h"
#include "sdk/host_memory.h"

#include <string>

namespace kits::keyboard {

// The first bytes of the placeholder archive and font.
extern const char kArchiveMagic[8];
extern const char kFontMagic[8];

// Replaces the keyboard's text (cut to its length limit) while it takes input.
void typeText(const std::u16string& text);
void pressOK();
void pressCancel();
void playSound(int number);

constexpr size_t kLoggedCalls = 1024;

struct Record {
    // The operations in the order the program called them ("create", "setLanguage" ...), the newest
    // kLoggedCalls of them; calc, draw and updateInput are counted instead.
    sdk::HostRing<const char*> calls{kLoggedCalls};
    int calcs;
    int draws;
    int inputs;
    // Of the last updateInput.
    int channel;
    f32 x;
    f32 y;
    u32 trigger;
    u32 hold;
    u32 release;
    // Keyboards alive and ever created.
    int alive;
    int created;
};
const Record& record();

// Forgets the records and anything a player did that was not yet delivered.
void reset();

}  // namespace kits::keyboard
