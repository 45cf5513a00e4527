// Writes level files (".lvl") and section files (".sec") for tests and the sample disc, from a
// description or from a readable source. The output is the text property format the game's level
// reader takes: the version and set name, the version lists, the actor list, each actor's property
// block, the heroes, the groups, the cinematics and last the section list, in that order: what the
// reader meets after a section entry counts as that section's, so everything the file itself holds
// comes first and keeps its own number.
#pragma once

#include <string>
#include <utility>
#include <vector>

struct SLevelActorDesc {
    std::string name;
    std::string className;
    // "tag = value" lines (or nested blocks) of the actor's own block, written as they stand; with none,
    // the actor keeps its class defaults and gets no block.
    std::vector<std::string> properties;
};

// Where an actor and each of its property lines stand in a readable source.
struct SLevelActorLines {
    int actor = 0;
    std::vector<int> properties;
};

struct SLevelGroupDesc {
    std::string name;
    std::vector<std::string> members;
    // Where the group stands in a readable source; 0 when it was not read from one.
    int line = 0;
};

struct SLevelCinematDesc {
    std::string name;
    // Lines of the cinematic's block; with none it gets no block.
    std::vector<std::string> lines;
    // Where the cinematic and each line of its block stand in a readable source; 0 and none otherwise.
    int line = 0;
    std::vector<int> lineNumbers;
};

struct SLevelDesc {
    // Negative: no version line (a section file).
    int version = 19;
    std::string setFilename;
    // Where set-filename, each section and each class version stand in a readable source; 0 and none
    // otherwise.
    int setFilenameLine = 0;
    std::vector<int> sectionLines;
    std::vector<int> actorVersionLines;
    std::vector<int> cinematVersionLines;
    std::vector<std::pair<std::string, int>> actorVersions;
    std::vector<SLevelActorDesc> actors;
    // One entry per actor when the level was read from a source; empty otherwise.
    std::vector<SLevelActorLines> actorLines;
    std::vector<std::string> sections;
    // Hero 0 and hero 1 by actor name; empty: none.
    std::string heroes[2];
    // Where each hero stands in a readable source; 0 when it was not read from one.
    int heroLines[2] = {0, 0};
    std::vector<SLevelGroupDesc> groups;
    std::vector<std::pair<std::string, int>> cinematVersions;
    std::vector<SLevelCinematDesc> cinemats;
};

std::string buildLevelFile(const SLevelDesc& level);

// Reads a readable level source line by line; false with the reason and line on a line it does not
// understand, or on a hero slot given a second time. Lines whose first character that is not a blank is '#' are comments.
//   version N                      the level format version ("version none" for a section file)
//   set-filename NAME              the set the level plays in
//   actor-version CLASS N          a class's property-format version
//   actor NAME CLASS               an actor; the indented lines that follow are its properties
//   section NAME                   a section file "NAME.sec"
//   hero 0|1 NAME                  a hero
//   group NAME [MEMBER...]         a group and its members in order
//   cinemat-version CLASS N        a cinematic event class's version
//   cinemat NAME                   a cinematic; the indented lines that follow are its block
bool parseLevelSource(const std::string& text, SLevelDesc& level, std::string& error);

// A character as level text places it: its class, its definition (".cib" in "data") and variant, where
// it stands and which way it faces, whether it starts in play, and its model scale.
struct SLevelCharacterDesc {
    std::string name;
    std::string className = "CDARirovedev";
    std::string definition;
    // Empty: the class default, any variant at random.
    std::string variant;
    float pos[3] = {0, 0, 0};
    // Degrees, as level text keeps angles.
    float heading = 0;
    bool enabled = true;
    float modelScale = 1;
};

SLevelActorDesc levelCharacter(const SLevelCharacterDesc& character);
