// Holds a built physics definition file to the game: it is read back with the game's own reader and
// checked as the game checks it when a level places the object, each fault named by the line of the
// source that wrote it. What the file alone tells is checked as the file is built; what needs the models
// it names is checked once the disc is built.
#pragma once

#include "tools/lib/physics/phys_source.h"

#include <string>
#include <vector>

// From the file alone: every index the game checks that needs no model (properties, gib sets, gibs'
// models, neighbours, components, logical parts, render parts' models); an object, or a chunk one of its
// components becomes, without a collision line (the game refuses to set it up); and a chunk whose
// collision parts lie inside a collision part of another component of the object it breaks from (it is
// made where the object stands, and the two burst apart, the blow breaking the object). A component
// whose logical parts have no render line collides but is never drawn: it goes to warnings, as it can be
// meant (a piece only felt). False with "line N: reason".
bool checkPhysFile(const std::string& bytes, const SPhysSourceLines& lines, std::vector<std::string>& warnings,
                   std::string& error);

// Against the models the file names, each the bytes of its built model file in the order of the file's
// model lines: every part a render line, a gib or a convex collision part names must be a part of its
// model, as the game checks them when the object loads. False with "line N: reason".
bool checkPhysModels(const std::string& bytes, const SPhysSourceLines& lines, const std::vector<std::string>& models,
                     std::string& error);
