// What the files of a disc name in one another, gathered as the disc build runs its steps and checked
// once every step has run, against the built disc: a model, set, effect, character, material, physics
// definition, movie, sound bank, level or script that a level, a script, the level meta data or the level
// chooser's list names must be on the disc, a level's script must link to its level and the global
// script, and a physics file's models must be on the disc with the parts it names. A script's constants
// are held to what they name: a section of its level, a challenge of the save record (0 to 11) whose
// medals the point values hold, and a medal's point value the file holds.
#pragma once

#include "tools/lib/dialogue/dialogue_source.h"
#include "tools/lib/level/level_writer.h"
#include "tools/lib/physics/phys_source.h"
#include "tools/lib/talvo_asm/talvo_assembler.h"

#include <string>
#include <vector>

// Where a file of the disc comes from: its step's line in disc.txt, its source and its name on the disc.
struct SDiscFileOrigin {
    int step = 0;
    std::string source;
    std::string out;
};

struct SDiscLevelFile {
    SDiscFileOrigin origin;
    SLevelDesc level;
};

struct SDiscScriptFile {
    SDiscFileOrigin origin;
    STalvoListingFacts facts;
};

// A record of the level meta data: the level it describes, and its line in the database's source.
struct SDiscLevelRecord {
    SDiscFileOrigin origin;
    std::string name;
    int line = 0;
};

// A name a built file gives a texture or a material (a material step's texture, a set's materials, food's
// material), with the line of its source that gives it (0: the step itself gives it).
struct SDiscName {
    SDiscFileOrigin origin;
    int line = 0;
    // What gives the name, as the message says it: "the material's texture", "material".
    std::string who;
    // A texture in "art"; else a material in "materials".
    bool texture = false;
    std::string name;
};

// A physics definition file as built, the models it names and the lines of its source.
struct SDiscPhysicsFile {
    SDiscFileOrigin origin;
    std::string bytes;
    std::vector<std::string> models;
    SPhysSourceLines lines;
};

// A program's dialogue database as a "dialogue" step builds it (origin.out), with its bank.
struct SDiscDialogue {
    SDiscFileOrigin origin;
    std::string bank;
    std::vector<SDialogueLineDesc> lines;
};

struct SDiscContents {
    std::vector<SDiscLevelFile> levels;
    std::vector<SDiscScriptFile> scripts;
    std::vector<SDiscLevelRecord> levelRecords;
    std::vector<SDiscName> names;
    // The fonts the text fields of a movie draw with (the name is the font's), whose faces the game reads.
    std::vector<SDiscName> movieFonts;
    // Files copied as they stand (the level chooser's list among them), with the source folder's path.
    std::vector<SDiscFileOrigin> copies;
    std::vector<SDiscPhysicsFile> physics;
    std::vector<SDiscDialogue> dialogues;
    // The sound banks the "dialogue" and "sounds" steps build (origin.out the bank).
    std::vector<SDiscFileOrigin> banks;
    std::string sourceFolder;
};

// False with "disc.txt, line N: SOURCE, line M: reason" at the first name the game would not find on the
// disc built in discFolder, or the first link of a level's script it would refuse.
bool checkDiscReferences(const SDiscContents& contents, const std::string& discFolder, std::string& error);
