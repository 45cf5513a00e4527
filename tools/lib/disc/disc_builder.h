// Builds a disc folder in staging mode (loose files) from the readable sources of a source folder. The
// steps are listed in the source folder's "disc.txt", one a line; '#' starts a comment. Output names
// are relative to the disc folder, source names to the source folder, with '/' between folders:
//   copy OUT SOURCE                          the file as it stands (text files the game reads)
//   texture OUT.tex SOURCE.png [TYPE [MIPS]] a texture of the picture (TYPE: the texture type
//                                            number, 17 by default; MIPS: levels after the first)
//   font OUT.fnt OUT.tex FACE PIXELS PAGE    a bitmap font drawn from a TrueType face of the face folder
//   face OUT.ttf FACE                        a TrueType face of the face folder, copied
//   stock-materials                          the stock materials under "materials/stock"
//   material OUT.mtb DIFFUSE [BLEND [FLAGS]] a one-layer material ("-": no texture)
//   level OUT.lvl SOURCE                     a level from its readable source (lvltool's format)
//   set OUT.bst SOURCE                       a set from its readable source (tools/lib/set/set_source.h)
//   script OUT.talvo SOURCE                  a script program assembled from its listing
//   items OUT.xdb SOURCE                     the item database (dbtool's format)
//   levels OUT.mxb SOURCE                    the level meta data (dbtool's format)
//   effect OUT.vxb SOURCE                    an effect file from its readable source (fxtool's format)
//   physics OUT.phys2b SOURCE                a physics definition file from its readable source
//                                            (tools/lib/physics/phys_source.h)
//   model OUT.smb SOURCE                     a rigid model of coloured boxes from its readable source
//                                            (tools/lib/model/model_source.h)
//   food OUT.bfm OUT.skb MATERIAL SOURCE     the same source as a skinned model of one bone and its
//                                            skeleton, drawn in the named material, for food whose
//                                            looks follow its heat
//   character OUT.skb OUT.bfm OUT.cib        the default character: its rig's skeleton, its model and
//                                            its definition (tools/lib/anim/hero_character.h)
//   movie OUT.trf SOURCE                     an interface movie and its OUT.trf.data companion from
//                                            its readable description (tools/lib/swf/swf_source.h)
//   dialogue OUT.ddb OUT.bnk SOURCE          a program's dialogue database (world/LANGUAGE/PROGRAM.ddb)
//                                            and the sound bank of its lines with its OUT.wwl length
//                                            table (tools/lib/dialogue/dialogue_source.h)
//   sounds OUT.bnk SOURCE                    a sound bank of events and its OUT.wwl length table
#pragma once

#include <string>

struct SDiscBuild {
    std::string sourceFolder;
    std::string discFolder;
    // Where the TrueType faces named by "font" and "face" steps are read.
    std::string faceFolder;
    // Holds the sources to the game, as disctool does: each level to its actor classes, as lvltool does,
    // each listing to the game's exports, as talvo_asm does, and, once every step has run, what the files
    // name in one another to the built disc (disc_references.h). False: written as the sources give them.
    bool checkContent = false;
    // Told what builds but will not come out as meant ("disc.txt, line N: SOURCE, line M: ..."); null:
    // nothing is told.
    void (*warn)(const std::string& warning) = nullptr;
};

// Builds every step into a new folder beside the disc folder and then puts it in the disc folder's place,
// replacing an earlier disc there (a folder that has files but no "staging.yes" is refused, so nothing
// else is ever removed). False with the reason, naming the source file and line, at the first step that
// fails: the disc folder is then left as it was.
bool buildDisc(const SDiscBuild& build, std::string& error);
