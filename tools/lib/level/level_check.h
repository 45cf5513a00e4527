// Checks a level's actors against the game's own actor classes before the level is written, so a
// mistake in a level source is found where it is made rather than by a game that skips it unseen.
#pragma once

#include "tools/lib/level/level_writer.h"

#include <string>

// Every actor's class must be an actor class of the game, every tag of its block one its class takes
// (its property table or its own reader), and every number, vector and angle must read as the game reads
// it. False with the first fault: "line N: actor NAME (CLASS) ..." with the source's line when the level
// was read from a source. Nested blocks and multi-line values are the classes' own and are not looked
// into. The first call registers the game's classes in this process, as the game's start-up does.
bool checkLevelActors(const SLevelDesc& level, std::string& error);
