// Writes the sound kit's banks and the length tables the game reads beside them, and holds both to the
// readers that take them.
//
// A bank is the kit's own text: the line "SILENTBANK 1", then for each event "event NAME LENGTH_MS" and
// its "marker POSITION_MS LABEL" lines (kits/sound/sound_kit_host.h). Its length table, the file of the
// bank's name with ".wwl", is what the game times events by: version 2, the entry count, then each
// event's name in lower case, ended by a zero and padded to 4 bytes, and its length in milliseconds
// (32-bit little-endian numbers).
#pragma once

#include <string>
#include <utility>
#include <vector>

struct SBankEventDesc {
    std::string name;
    // Milliseconds, 1 or more; negative: the event plays until it is stopped, and the length table
    // leaves it out.
    int lengthMs = -1;
    // Position in milliseconds and label.
    std::vector<std::pair<unsigned, std::string>> markers;
    // The source's line that gives it (0: none), for the messages that name it.
    int line = 0;
};

std::string buildSoundBankFile(const std::vector<SBankEventDesc>& events);
std::string buildSoundLengthFile(const std::vector<SBankEventDesc>& events);

// Both files read back as the kit reads the bank and the game's sound front end its length table: each
// event is posted by the id the game binds its whole name to, for its length and with its markers, and
// timed by its whole name. False with the reason (naming the event's line) otherwise.
bool checkSoundBankFiles(const std::string& bank, const std::string& lengths, const std::vector<SBankEventDesc>& events,
                         std::string& error);
