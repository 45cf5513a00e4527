// Holds what a listing links to against what the game exports, so that a program the game would refuse
// to load (or load without the function it means to call) is refused where it is written.
#pragma once

#include "tools/lib/talvo_asm/talvo_assembler.h"

#include <set>
#include <string>

struct STalvoLinkContext {
    // The listing of the program's parent ("global", which a level's program includes); null: none.
    const STalvoListingFacts* parent = nullptr;
    // The parent is not known yet (a level's program assembled before the disc's global one): what only
    // the parent could export is left for later.
    bool parentLater = false;
    // The objects a level publishes to its program, in lower case ("cprop pan", "cactorgroup grabbables");
    // null when the level is not known, so data the game and the listings do not export is taken.
    const std::set<std::string>* levelObjects = nullptr;
    // The level objects hold the lines of dialogue its programs publish ("cdialogdatabaseentry tag"), which
    // are otherwise taken as they are named.
    bool dialogueKnown = false;
};

// False with "line N: reason" at the first link the game would refuse: a native, member, class size or
// integer the game does not export (or exports as another kind), a script function neither the listing
// nor its parent exports, data no one exports (when the level is known), an assumption that what is
// exported when the game reads it (the game's symbols and the parent's, not the listing's own) does not
// hold, an export the game or the parent makes already, or no initialisation function.
bool checkTalvoLinks(const STalvoListingFacts& listing, const STalvoLinkContext& context, std::string& error);

// The name of a function in a declaration as a listing writes it: "ActionScript_DefineMovie" of
// "void ActionScript_DefineMovie(string,string)", "getString" of "string CDataBag::getString{@CDataBag}(string)".
std::string talvoFunctionName(const std::string& declaration);
