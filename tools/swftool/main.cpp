// swftool: writes an interface movie (".trf") and its ".data" companion from a readable description.
//   swftool DESCRIPTION OUT.trf        writes OUT.trf and OUT.trf.data
// The description's lines are listed in tools/lib/swf/swf_source.h.
#include "game/actionscript_bindings.h"
#include "tools/lib/archives/pod_writer.h"
#include "tools/lib/source/command_line.h"
#include "tools/lib/swf/swf_source.h"
#include "tools/lib/swf/trf_writer.h"

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

namespace {

// Converts a movie description into two files that belong together, the movie and its companion
// data. The description is parsed once into a movie structure and a list of textures; the movie
// alone gives the first file, and both together give the second. Parsing and building finish
// before the movie is written, so a description that fails there leaves existing output untouched.
// Failures on the way print a message to stderr and return exit code 1 through fail, while a wrong
// number of arguments is answered with the usage text.
int fail(const std::string& message)
{
    fprintf(stderr, "swftool: %s\n", message.c_str());
    return 1;
}

}  // namespace

// A const at namespace scope has internal linkage in C++, so this name stays private to the tool
// although it stands outside the unnamed namespace. The same text serves as the full help and as
// the answer to a wrong argument count, so a change to the description's syntax needs a matching
// change here.
const char kUsage[] =
    "usage: swftool DESCRIPTION OUT.trf\n"
    "       swftool --list\n"
    "Writes an interface movie OUT.trf and its companion of cached meshes OUT.trf.data from a readable\n"
    "description: one item a line, '#' outside double quotes starts a comment, values with spaces (or a '#')\n"
    "go in double quotes. --list lists the commands the game takes from movies, one a line with the number of\n"
    "arguments after the name (any: -1).\n"
    "Positions and sizes are pixels, colours hexadecimal AARRGGBB (or RRGGBB, opaque).\n"
    "  movie width=640 height=480 rate=30 frames=1 version=8 background=RRGGBB compressed=0|1\n"
    "  font id=N name=TEXT [bold=1] [italic=1]\n"
    "  bitmap id=N kind=lossless|lossless2|mapped|jpeg|jpeg3 size=WxH colour=C [texture=FILE]\n"
    "  shape id=N rect=X0,Y0,X1,Y1 [fill=C] [bitmap=ID] [line=C,WIDTH]\n"
    "  text id=N rect=X0,Y0,X1,Y1 font=ID height=H [colour=C] [var=NAME] [text=TEXT] [align=left|right|center]\n"
    "  button id=N shape=ID [over=ID] [down=ID]\n"
    "  action button=ID on=press|release|over|out call=\"ARG,ARG,...\"  (calls the ExternalInterface: a command\n"
    "      the game takes with its arguments; a ButtonPress name of at most 250 characters)\n"
    "  frame-action call=\"ARG,ARG,...\"  (the same call once, when the movie first advances)\n"
    "  place depth=N id=ID [x=X] [y=Y] [name=NAME] [frame=1|2] [sprite=ID frame=1..1000]\n"
    "  sprite id=N [frames=K]  (a clip; places with sprite=ID put objects on its frames)\n"
    "  tween sprite=ID depth=N from=F to=G [x=X0,X1] [y=Y0,Y1] [xscale=P0,P1] [yscale=P0,P1]\n"
    "      (moves the object at the depth in even steps over frames F to G, F >= 2; scales in percent)\n"
    "  export id=N name=LINKAGE  (for attachMovie)\n"
    "  actions [sprite=ID]  ...  end  (first-frame actions of the main timeline or of each placed sprite,\n"
    "      one a line: push ITEM..., pop dup not add sub mul div mod eq lt return getvar setvar local\n"
    "      getmember setmember callfunc callmethod, label L, jump L, if L, function NAME|- [PARAM...] ... end)\n"
    "Every shape gets a companion mesh of its rectangle; bitmaps carry the texture file given or nothing.\n"
    "Each item takes only the keys shown; ids, depths and frame numbers are whole numbers (ids 1 to 32767,\n"
    "each defined once); a font=, bitmap=, shape=, over=, down= or the id= of a place or an export names a\n"
    "character the description defines; the movie's width, height and rate are more than 0 (a rate below 256);\n"
    "a frame places one thing at a depth (a second place there would replace the first); a sprite's places\n"
    "and tweens stay within its frames; no sprite or button places itself, directly or through others; the\n"
    "sprites' frames together hold at most 32768 placed objects (each frame counts its objects and itself).\n";

int main(int argc, char** argv)
{
    startTool();
    if (askedForHelp(argc, argv)) {
        fputs(kUsage, stdout);
        return 0;
    }
    // The listing is chosen only when --list is the sole argument. With a second argument the run
    // goes on as a normal conversion, and "--list" is taken as the path of the description.
    if (argc == 2 && strcmp(argv[1], "--list") == 0) {
        // The names and argument counts come straight from the game's own command table, so the
        // output keeps up with commands added there.
        for (int i = 0; i < ActionScript::kMovieCommandCount; ++i) {
            printf("%s %d\n", ActionScript::kMovieCommands[i].name, ActionScript::kMovieCommands[i].extra);
        }
        return 0;
    }
    if (argc != 3) {
        return commandLineMistake("swftool", "expected 2 arguments, not " + std::to_string(argc - 1), kUsage);
    }
    std::string source;
    if (!readHostFile(argv[1], source, kMostWholeFileBytes)) {
        return fail(hostFailure("can't read", argv[1]));
    }
    STrfMovie movie;
    // Filled by the same parse as the movie and handed on with it to companionFor below, so the
    // two must come from one description.
    std::vector<std::string> textures;
    std::string error;
    if (!readSwfSource(source, "", movie, textures, error)) {
        // Only errors from the parse carry the description's path; those from buildTrf are printed
        // as they come.
        return fail(std::string(argv[1]) + ", " + error);
    }
    std::string bytes;
    if (!buildTrf(movie, bytes, error)) {
        return fail(error);
    }
    const std::string out = argv[2];
    if (!writeHostFile(out, bytes)) {
        return fail(hostFailure("can't write", out));
    }
    // The suffix is added to the complete name, so "menu.trf" gets "menu.trf.data". This file is
    // written second: if it fails, the movie is already on disk, and the exit code of 1 tells the
    // caller that the pair is incomplete.
    if (!writeHostFile(out + ".data", buildCompanion(companionFor(movie, textures)))) {
        return fail(hostFailure("can't write", out + ".data"));
    }
    return 0;
}
