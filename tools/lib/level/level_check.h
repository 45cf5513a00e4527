// Checks a level's actors against the game's own actor classes before the level is written, so a
// mistake in a level source is found where it is made rather than by a game that skips it unseen.
#pragma once

#include "tools/lib/level/level_writer.h"

#include <memory>
#include <string>
#include <vector>

class CEntity;

// Every actor's class must be an actor class of the game, every tag of its block one its class takes
// (its property table or its own reader) and given once, and every number, vector and angle must read
// whole as the game reads it. An actor's and a cinematic's lines must be the items of their block as the
// game reads them, each nested block closed by its own name among them, and a path's keys given once
// each, all that KeyCount announces, with the properties and values a key takes (a duration 0 or more);
// other nested blocks and multi-line values are the classes' own and are not looked into. A cinematic's
// block must read with the game's cinematic reader and event registry, and the cinematics be at most 48,
// named apart in any case within 63 characters. Actor and group names must differ (in any case) and fit
// the game's 31 characters, a group name each member once; in a level file every hero, group member and
// actor handle (a property the game reads as an actor's name) must name one of its actors, a hero a
// character, each slot and group given once; a section file's hero naming one of its own actors is a
// character too, and a handle naming an actor of the same file names one it may (handleTargetFits); a
// section file names no set. A level file that lists no section names a hero (the game stops as it
// starts a level without one). A file lists each section once (in any case), at most 32, each named in at
// most 63 characters; its actor-version and cinemat-version lines name classes the game has (it ignores
// the others); a trigger names no event its activation type never raises (the game empties it). A text fits its class's field, an actor's pos lies within kMaxActorCoordinate
// of the origin on every axis,
// and the values that read well but leave an actor doing nothing are refused: a camera path without keys,
// looks of cookable food or a mixing bowl with a gap, food whose heat between two looks is below 0, a drop
// spot the pointer can never hit, a water or bowl whose grid the game does not draw or whose mSize has no
// width or depth, a cinematic's duration below 0. A class, event class or property (of an actor, a key, a
// cinematic or an event) the game does not know is refused with the closest it does. False with the
// first fault: "line N: actor NAME (CLASS) ..." with the source's line when the level was read from a
// source. What is taken but likely a mistake (handleTargetWarning) is added to the warnings, given.
// The first call registers the game's classes in this process, as the game's start-up does.
bool checkLevelActors(const SLevelDesc& level, std::string& error, std::vector<std::string>* warnings = nullptr);

// What a refusal of a level without a hero says after its file: who names none ("the level names").
std::string levelWithoutHeroText(const std::string& who);

// True when the class is a character's (CCharacter or a class derived from it): a hero is one.
bool isCharacterClass(const std::string& className);
// What a refusal of a hero that is no character says after "hero N NAME".
std::string heroNoCharacterText(const SLevelActorDesc& actor);

// What a handle's actor must name beyond an actor of the level: a platform's path (hPathActor) and a
// bone-sim's (hCameraPath) are camera paths, which the actor itself is not. False with the reason.
bool handleTargetFits(const SLevelActorDesc& holder, const std::string& tag, const SLevelActorDesc& target,
                      std::string& why);
// A platform's path that can never move it (one key, or keys that all last 0 s) is taken, but warned of:
// the reason, or empty.
std::string handleTargetWarning(const SLevelActorDesc& holder, const std::string& tag, const SLevelActorDesc& target);

// A property that an actor's own block gives and the game reads as an actor's name (a handle): the
// actor (its index among the level's), the tag as written, the name (empty: none) and its line.
struct SLevelActorHandle {
    size_t actor = 0;
    std::string tag;
    std::string name;
    int line = 0;
};

// Every handle the actors of a level give, for a level checkLevelActors takes: each property whose
// class types it a handle or reads it as one itself.
std::vector<SLevelActorHandle> levelActorHandles(const SLevelDesc& level);

// A script function an actor's own block names by a property the game binds as it makes the level ready
// (a command or a condition of the class's table; the value is the function's whole export declaration):
// the actor (its index among the level's), the tag as written, the name as the game reads it (empty:
// none), its line, and whether it is a condition, which "true" and "false" answer without a function.
struct SLevelActorCall {
    size_t actor = 0;
    std::string tag;
    std::string function;
    int line = 0;
    bool condition = false;
};

// Every function the actors of a level name so, for a level checkLevelActors takes.
std::vector<SLevelActorCall> levelActorCalls(const SLevelDesc& level);

// The actor made by its class and read from its block by the game's own reader, so that a check sees
// the values the game would set it up with: those its block gives and its class's defaults for the
// rest. Its handles are left out of the read (empty): the actors they name are the running level's.
// Null with the game's reason when the class makes no actor or the block does not read.
std::unique_ptr<CEntity> readLevelActor(const SLevelActorDesc& actor, std::string& error);

// A property as the game writes it of an actor or event made only to be asked: its tag, the name of its
// type (empty for one its class reads itself) and its class's default value.
struct SLevelClassProperty {
    std::string tag;
    std::string type;
    std::string value;
};

// What the game writes of an entity: each property with its value, its table's first and then those the
// class writes itself (a character's carried actors), each with the type its table gives it (for the
// class's own, HActor for a handle and none for the others). Of an actor made only to be asked, the values
// are its class's defaults.
std::vector<SLevelClassProperty> writtenProperties(CEntity& entity);

// What "lvltool --list" prints: every class a level may place (an actor class the game makes) and
// every cinematic event class it makes, each with its ancestors and its properties, their types and
// defaults as the game writes them.
std::string levelClassList();

// The value of a "tag = value" line as the game's reader decodes it (quotes and escapes); empty when it
// does not read.
std::string decodedLevelValue(const std::string& line);

// A script function a cinematic's event calls: an event property of the type CEventCommand, with the
// name its line gives (decoded) and the line.
struct SLevelCinematCall {
    std::string cinemat;
    std::string eventClass;
    std::string tag;
    std::string function;
    int line = 0;
};

// Every function the cinematics of a level name, for a level checkLevelActors takes.
std::vector<SLevelCinematCall> levelCinematCalls(const SLevelDesc& level);
