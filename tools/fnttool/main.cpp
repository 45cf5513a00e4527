// fnttool: draws a TrueType face into a bitmap font (".fnt") and its page (".tex").
#include "render/texture_cache.h"
#include "tools/lib/archives/pod_writer.h"
#include "tools/lib/font/fnt_writer.h"
#include "tools/lib/source/command_line.h"

#include <cstdio>
#include <string>

namespace {

const char kUsage[] =
    "usage: fnttool FACE.ttf PIXELS PAGE OUT.fnt OUT.tex\n"
    "Draws the characters 32 to 126 of a TrueType face into a bitmap font and its page texture.\n"
    "  PIXELS  the glyph size in pixels, from 1 to 256\n"
    "  PAGE    the page's side in texels: a power of two from 8 to 1024\n";

// For faults the user can cure by changing the arguments. The result is the exit status, so main
// returns it directly.
int mistake(const std::string& message)
{
    return commandLineMistake("fnttool", message, kUsage);
}

// Prints its own failure, so main only turns the result into an exit status.
bool writeFile(const char* path, const std::string& bytes)
{
    if (!writeHostFile(path, bytes)) {
        fprintf(stderr, "fnttool: %s\n", hostFailure("cannot write", path).c_str());
        return false;
    }
    return true;
}

}  // namespace

int main(int argc, char** argv)
{
    startTool();
    if (askedForHelp(argc, argv)) {
        fputs(kUsage, stdout);
        return 0;
    }
    if (argc != 6) {
        return mistake("expected 5 arguments, not " + std::to_string(argc - 1));
    }
    long long pixels = 0;
    long long page = 0;
    if (!parseWholeNumber(argv[2], 1, 256, pixels)) {
        return mistake(std::string("PIXELS is a whole number from 1 to 256, not ") + argv[2]);
    }
    // The range is tested first, then the shape: 100 is in range but no power of two, so it is
    // refused. The usage text spells these limits out as 8 and 1024 and must change with the
    // constants.
    if (!parseWholeNumber(argv[3], kLeastFontPage, kMaxTextureDimension, page) || !isRendererTextureSide(page)) {
        return mistake("PAGE is a power of two from " + std::to_string(kLeastFontPage) + " to " +
                       std::to_string(kMaxTextureDimension) + ", not " + argv[3]);
    }
    SFntBuild font;
    std::string error;
    std::string pageBytes;
    const bool built = buildBitmapFont(argv[1], static_cast<int>(pixels), static_cast<int>(page), font, error);
    // Whether the glyphs fit is known only once the font is built, yet other arguments cure it, so
    // it is told as a mistake and not as a plain failure.
    if (!built && font.pageTooSmall) {
        return mistake(std::string("the glyphs of PIXELS ") + argv[2] + " do not fit on a PAGE of " + argv[3] + "x" +
                       argv[3] + ": give a larger PAGE or smaller PIXELS");
    }
    // When the font failed, buildTexFile is not called, so error still holds the font's own
    // reason.
    if (!built || !buildTexFile(font.page, pageBytes, error)) {
        fprintf(stderr, "fnttool: %s\n", error.c_str());
        return 1;
    }
    // Both files are complete in memory before either is written, so a failed build touches
    // neither. If the font cannot be written, the page is not tried.
    return writeFile(argv[4], font.fnt) && writeFile(argv[5], pageBytes) ? 0 : 1;
}
