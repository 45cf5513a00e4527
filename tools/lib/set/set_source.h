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
//   breaker NAME HITPOINTS [THRESHOLD]  a breakable piece of the set, which scripts find by NAME (at most 31
//                                       characters, in any case): it breaks once the damage it takes reaches
//                                       HITPOINTS (above 0), and a hit below THRESHOLD (0 or more, 0 unless
//                                       given) does nothing. The lines below belong to the last breaker line
//                                       above them; each names boxes (of any room, in any case: every box of
//                                       the name), and each box is a part of its own:
//   intact BOX...                       shown while the breaker is undamaged
//   damaged LEVEL BOX...                shown at damage level LEVEL (1 or more, the levels given without a
//                                       gap): the hit points split evenly into the damage levels 1 up to one
//                                       more than the highest given, and in that last one none of them shows
//   broken BOX...                       shown once it is broken
//   piece BOX...                        breaks off and flies as debris: when it breaks if an intact form is
//                                       given (hidden until then), else one by one, nearest to the hit first,
//                                       as the damage grows
//   loose BOX...                        as piece, but when it breaks only one in two flies (at random), and
//                                       only if an intact form is given
//   always BOX...                       always shown
//   on-hurt DECLARATION                 the level script's function called with each hit it takes, as its
//                                       listing exports it ("void jarHurt(@CBreaker b, @SDamageInfo d)")
//   on-broken DECLARATION               the function called when it breaks ("void jarBroken(@CBreaker b)")
// Coordinates lie within +-255 feet, and a box side holds at most 31 texture repeats.
#pragma once

#include "tools/lib/set/bst_writer.h"

#include <string>

// False with the line and the reason on a line it does not understand, a box without a room, a
// material number that names no material, a box whose coordinates or texture repeats a packet
// cannot hold, or a breaker the game would not read or could not show: a name too long or given twice,
// hit points not above 0, a threshold below 0, no parts, a box no box of the set is named, a box given
// twice, a gap in its damage levels, or more parts than the game's reader takes.
bool parseSetSource(const std::string& text, SSetDesc& set, std::string& error);
