// Reads the readable source of a set: rooms built of boxes, each box a vertex-lit render part of one
// material and a collision part whose faces are in the room's tree. Lines whose first word starts with
// '#' are comments.
//   ambient R G B                       the set's ambient light (0 to 1), also the least light baked
//                                       into the vertex colours of the boxes that follow
//   light X Y Z RADIUS R G B            a point light baked into the vertex colours of the boxes that
//                                       follow: its colour on a surface facing it, fading to nothing
//                                       at the radius
//   tile FEET                           how far one repeat of a texture reaches on the boxes that
//                                       follow (2 until set)
//   material NAME                       a material of the disc by name ("kitchen\floor"); the first
//                                       is number 0
//   room NAME                           a room; the box lines that follow are its parts
//   box PART MATERIAL X1 Y1 Z1 X2 Y2 Z2 RGB565
//                                       an axis-aligned box between two corners, drawn in the
//                                       material of that number, its texture tinted by the colour
//                                       (0x...) and the light that reaches it; its sides are cut
//                                       into one-foot cells, whose triangles go into render parts
//                                       of the box's name of at most 27,198 vertices each, the
//                                       most whole cells a packet the renderer draws holds
// Coordinates lie within +-255 feet, and a box side holds at most 31 texture repeats.
#pragma once

#include "tools/lib/set/bst_writer.h"

#include <string>

// False with the line and the reason on a line it does not understand, a box without a room, a
// material number that names no material, or a box whose coordinates or texture repeats a packet
// cannot hold.
bool parseSetSource(const std::string& text, SSetDesc& set, std::string& error);
