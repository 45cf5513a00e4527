// A level and its section files held together as the game reads them: it reads the level first and each
// section file where the level's section list names it (a section's own sections within it), into one
// set of actors, groups and cinematics.
#pragma once

#include "tools/lib/disc/disc_references.h"

#include <string>
#include <vector>

// For each level file among the files (each section file as it names it): a section's actors and groups
// are named apart, in any case, from those of the level and of the sections read before it (the game
// finds one of two by a name); its actor handles and group members name an actor the game has made
// when they are read (the level's, an earlier section's or its own); the cinematics of the level and
// its sections are at most 48, named apart; and each section is listed once (in any case) by the level
// and its sections together, none while it is being read (sections listing each other), at most 32 in
// all; and the level and its sections name a hero. False with "disc.txt, line N: SOURCE, line M: reason"
// at the first fault.
bool checkLevelSections(const std::vector<SDiscLevelFile>& levels, std::string& error);
