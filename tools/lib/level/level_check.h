// Checks a level's actors against the game's own actor classes before the level is written, so a
// mistake in a level source is found where it is made rather than by a game that skips it unseen.
#pragma once

#include "tools/lib/level/level_writer.h"

#include <string>

// Every actor's class must be an actor class of the game, every tag of its block one its class takes
// (its property table or its own reader) and given once, and every number, vector and angle must read
// whole as the game reads it. An actor's and a cinematic's lines must be the items of their block as the
// game reads them, each nested block closed by its own name among them, and a path's keys given once
// each, all that KeyCount announces, with the properties and values a key takes; other nested blocks and
// multi-line values are the classes' own and are not looked into. Actor and group names must differ (in
// any case) and fit the game's 31 characters; in a level file every hero and group member must name one
// of its actors, a hero a character, each slot and group given once. A text fits its class's field, and
// the values that read well but leave an actor doing nothing are refused: a camera path without keys,
// cookable food whose looks have a gap or whose heat between two looks is below 0, a drop spot without a
// size. False with the first fault: "line N:
// actor NAME (CLASS) ..." with the source's line when the level was read from a source. The first call
// registers the game's classes in this process, as the game's start-up does.
bool checkLevelActors(const SLevelDesc& level, std::string& error);

// The value of a "tag = value" line as the game's reader decodes it (quotes and escapes); empty when it
// does not read.
std::string decodedLevelValue(const std::string& line);
