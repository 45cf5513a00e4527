// Reads the readable source of a rigid model: a prop built of coloured boxes, each box one mesh part
// drawn unlit in its colour (the top face as given, the sides and bottom darker, so a box reads as a
// solid without lights). Lines whose first word starts with '#' are comments.
//   box PART RGB565 X1 Y1 Z1 X2 Y2 Z2   an axis-aligned box between two corners, in the colour (0x...)
//   collision PART X1 Y1 Z1 X2 Y2 Z2    an unseen box that pointer rays and physics meet (a collision part)
// Coordinates lie within +-255 feet (what a packet holds); a model has at least one box and part names
// are unique.
#pragma once

#include "tools/lib/anim/bfm_writer.h"
#include "tools/lib/model/smb_writer.h"

#include <string>

// False with the line and the reason on a line it does not understand, a repeated part name, a box
// with no volume or out of reach, or a source without boxes.
bool parseModelSource(const std::string& text, SModelDesc& model, std::string& error);

// The same source as a skinned model of one bone ("root") for food whose looks follow its heat: every
// box in one packet on the root, its part "body" spanning every box and collision box (collision lines
// add no geometry), on the skeleton skeletonName, which is also made, drawn in the disc's material
// materialName (its first look, which the food's looks replace as it is drawn). The packet holds no
// more vertices than the game skins in one (113 boxes).
bool parseFoodSource(const std::string& text, const std::string& skeletonName, const std::string& materialName,
                     SBfmDesc& model, SSkeletonDesc& skeleton, std::string& error);
