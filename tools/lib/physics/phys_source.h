// The readable source of a physics definition file, one item a line ('#' starts a comment):
//   versions FILE BASE PROPERTIES           the three versions (6 2 1 unless given)
//   dependency NAME                         a line of the build-dependency list
//   model NAME                              a model of the file, indexed from 0 in order
//   gibset MODEL PART [MODEL PART ...]      a gib set: pieces as model index and part index
//   definition NAME                         a definition in file order (the first lands in the last slot,
//                                           the last is the object); the lines below fill it:
//     propertiesIndex N | hitPointThreshold F | gibSetIndex N
//     mass box TOTAL LX LY LZ               a solid box of that total mass and those sides
//     mass raw MASS CX CY CZ I11 I12 I13 I21 I22 I23 I31 I32 I33
//     component KIND CHUNK ANCHOR HITPOINTS PROPERTIES THRESHOLD LEVELS GIBSET [NEIGHBOUR ...]
//                                           CHUNK "-" for none, else a definition given before this
//                                           one (or this one), as the game reads them
//     logical KIND COMPONENT LEVEL MASS...  MASS as after "mass"
//     render LOGICAL MODEL PART
//     collision LOGICAL MODEL HANDLE SHAPE OX OY OZ SX SY SZ [GROUND MATERIAL]
//   properties                              a properties record, indexed from 0 in order; lines
//                                           "FIELD VALUE" below fill it, FIELD one of the record's names
//                                           (gibChance, damageSound, breakEffect, flags, touchDamage, ...)
#pragma once

#include "tools/lib/physics/phys_writer.h"

#include <string>
#include <vector>

// The line of the source that wrote each item, in file order (0: none wrote it).
struct SPhysSourceLines {
    struct SDefinition {
        int line = 0;
        // The definition's "propertiesIndex" line (its "definition" line when it has none).
        int propertiesIndex = 0;
        std::vector<int> components;
        std::vector<int> logicalParts;
        std::vector<int> renderParts;
        std::vector<int> collisionParts;
    };

    int versions = 0;
    std::vector<int> models;
    std::vector<int> gibSets;
    std::vector<SDefinition> definitions;
};

// False with "line N: reason" at the first line that is not an item, at versions the game does not read,
// at a definition whose properties index is below 0, or at a component whose chunk is no definition of
// the file or one defined after the component's own (the game would not find it). Where each item was
// written goes to lines when given.
bool parsePhysSource(const std::string& text, SPhysFileDesc& file, std::string& error,
                     SPhysSourceLines* lines = nullptr);
