// The readable source of a program's dialogue and of a sound bank, as the disc build's "dialogue" and
// "sounds" steps read it: one item a line, '#' outside double quotes starts a comment.
//   line TAG SECONDS TEXT...   a line of dialogue: its tag (which names its sound event too), the length
//                              of its sound in seconds ("-": no sound), and its text, the rest of the
//                              line (in double quotes to keep a '#' or blanks at its ends)
//   event NAME SECONDS         a sound event that is no line of dialogue ("-": it plays until stopped)
// Tags and names are 1 to 255 letters, digits, '_', '-' and '.', and differ in more than case (the game
// and the sound kit find them in any case). A length is above 0 and at most 2,147,483 seconds, whole
// milliseconds as the kit and the length table keep it.
//
// A dialogue database (".ddb", 32-bit little-endian numbers) holds version 1, the entry count, then
// each entry's tag and text, each ended by a zero and padded to 4 bytes; the entries come in the order
// the game searches them, by tag ignoring case. Each line with a sound is an event of the bank of that
// tag and length, with a marker at its start labelled with the tag: the host dialogue manager shows a
// queued line's subtitle when its marker is reached.
#pragma once

#include "tools/lib/dialogue/sound_bank_writer.h"

#include <string>
#include <vector>

struct SDialogueLineDesc {
    std::string tag;
    std::string text;
    // The source's line that gives it.
    int line = 0;
};

struct SDialogueSource {
    std::vector<SDialogueLineDesc> lines;
    // The bank's events: the lines with a sound, then the plain events, in the source's order.
    std::vector<SBankEventDesc> events;
    // "line N: ..." of what reads but will not come out as meant (text the game's fonts do not hold).
    std::vector<std::string> warnings;
};

// False with "line N: reason" at the first line that does not read, or that the game or the kit would
// take otherwise than written.
bool parseDialogueSource(const std::string& text, SDialogueSource& source, std::string& error);

std::string buildDialogueDatabaseFile(const std::vector<SDialogueLineDesc>& lines);

// The database read back with the game's reader: every line found by its tag with its text and bound to
// its tag's sound event, and each tag a name the game can publish to the program's scripts, as
// "CDialogDatabaseEntry TAG", beside what the game exports. False with the reason, naming the line.
bool checkDialogueDatabase(const std::string& bytes, const std::vector<SDialogueLineDesc>& lines, std::string& error);

// The name under which the game publishes a line to the scripts of the program that loads it.
std::string dialogueEntryExport(const std::string& tag);
