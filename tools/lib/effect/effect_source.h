// Reads the readable source of an effect (".vxb"): one record a line, in file order; '#' starts a
// comment. Whole numbers are decimal, or hexadecimal after 0x; colours are hexadecimal AARRGGBB with or
// without 0x.
//   version N                     the file's version (8 unless given)
//   duration SECONDS              how long an instance runs (0: until released)
//   sort VALUE                    the effect's sort value
//   depend NAME                   a file this one needs, in the dependency list
//   variable TYPE [KEY=VALUE...]  a variable; the keys its type reads (see SEffectVariableDesc):
//                                   name=TEXT  values=A[,B[,C]]  vector=X,Y,Z (a second one fills the
//                                   second slot)  ints=A[,B[,C]]  colour=AARRGGBB (twice at most)
//                                   pair=A,B (repeated)  curve=C or curve=T:V/T:V/... (a constant or
//                                   a key-frame curve; repeated, in slot order)
//                                   key=T,A,R,G,B (repeated: the colour track)
//   frame TYPE [FIELD...]         a reference frame and its int fields as the file holds them
//   module TYPE [KEY=VALUE...]    a module's common record:
//                                   frame=N linked=N enabled=0|1 order=N children=A,B,...
//                                   shape=KIND surface=N thickness=F flags=A[,B[,C]] sizes=X[,Y[,Z]]
//     data WORD...                words added to the last module's own fields: i:INT, f:FLOAT,
//                                   c:AARRGGBB, n:NAME (a padded name)
//     particles SIZE OFFSET...    the last module's particle-system fields: record size and offsets
//     shape KIND [KEY=VALUE...]   a shape's record added to the last module's own fields (the shape
//                                   modules hold theirs there), with the shape keys above
//   root [KEY=VALUE...]           the effect's own last record, with the module record's keys
#pragma once

#include "tools/lib/effect/effect_writer.h"

#include <string>
#include <vector>

// The source line each record came from; 0 for one no line gives (the default frame, version or
// duration).
struct SEffectSourceLines {
    int version = 0;
    int duration = 0;
    std::vector<int> variables;
    std::vector<int> frames;
    std::vector<int> modules;
    int root = 0;
};

// False with the line and the reason on a line it does not understand: an unknown record or key, a
// number that does not read whole, a "data", "particles" or "shape" line before any module, or a second
// "root". lines, if given, gets each record's line.
bool parseEffectSource(const std::string& text, SEffectFileDesc& effect, std::string& error,
                       SEffectSourceLines* lines = nullptr);
