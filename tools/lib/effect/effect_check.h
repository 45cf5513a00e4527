// Builds an effect file from its readable source and reads the bytes back with the game's own effect
// loader, so that what the game would refuse, stop on or never show is refused here, with the source's
// line, by fxtool and the disc build's effect step alike.
#pragma once

#include <string>
#include <vector>

// A texture (in "art") or material (in "materials") a renderer of the effect draws with, and the line of
// its module.
struct SEffectLook {
    int line = 0;
    // What names it, as a message says it: "the quad renderer's texture".
    std::string who;
    bool texture = true;
    std::string name;
};

// The effect file built from the source, in bytes. False with "line N: reason" for a line the source
// cannot read; a version other than the one the game reads (it stops on any other); what the game's
// loader refuses (a module type, shape, link, child or frame reference it has not, a module outside the
// tree, a frame built on itself or a later one), named by the line of the record it was reading; a
// record whose fields the loader reads past, or short of, the words its lines give (every later field
// would be read from the wrong place); and values with which the effect never shows: an emitter's rate
// or burst that is never a finite number above 0, a lifetime never a finite number above 0, the duration
// below 0. looks, if given, gets the textures and materials the effect's renderers draw with; warnings,
// if given, "line N: reason" for what leaves some particles unseen (a lifetime that can be below 0).
bool buildEffectFromSource(const std::string& text, std::string& bytes, std::string& error,
                           std::vector<SEffectLook>* looks = nullptr, std::vector<std::string>* warnings = nullptr);
