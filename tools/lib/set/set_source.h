// Reads the readable source of a set: rooms built of boxes, each box a render part of one material and
// a collision part whose faces are in the room's tree. Lines whose first word starts with '#' are comments.
//   ambient R G B                       the set's ambient light (0 to 1)
//   material NAME                       a material of the disc by name ("kitchen\floor"); the first
//                                       is number 0
//   room NAME                           a room; the box lines that follow are its parts
//   box PART MATERIAL X1 Y1 Z1 X2 Y2 Z2 RGB565
//                                       an axis-aligned box between two corners, drawn in the
//                                       material of that number, its vertices in the colour (0x...)
#pragma once

#include "tools/lib/set/bst_writer.h"

#include <string>

// False with the line and the reason on a line it does not understand, a box without a room or a
// material number that names no material.
bool parseSetSource(const std::string& text, SSetDesc& set, std::string& error);
