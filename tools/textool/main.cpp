// textool: writes a ".tex" texture of one flat colour, in a type the renderer loads.
#include "render/texture_cache.h"
#include "render/texture_format.h"
#include "tools/lib/archives/pod_writer.h"
#include "tools/lib/source/command_line.h"
#include "tools/lib/texture/tex_writer.h"

#include <cstdio>
#include <string>

namespace {

const char kUsage[] =
    "usage: textool OUT.tex TYPE WIDTH HEIGHT MIPS COLOUR\n"
    "Writes a \".tex\" texture of one flat colour.\n"
    "  TYPE    the texture type: 3 (linear 32-bit), 11 (compressed), 17 (32-bit), 18 and 19 (8-bit\n"
    "          paletted), 42 (4-bit paletted), 56 (8-bit grey) or 59 (grey with alpha)\n"
    "  WIDTH   the sides in texels: powers of two from 1 to 1024, as the renderer takes them\n"
    "  HEIGHT\n"
    "  MIPS    the mip levels after the first: 0 up to log2 of the smaller side\n"
    "  COLOUR  hexadecimal AARRGGBB, with or without 0x (0xFF00FF00 is opaque green)\n";

// Returns the status that main hands back unchanged, so a refused argument ends the run at the
// point where it is found.
int mistake(const std::string& message)
{
    return commandLineMistake("textool", message, kUsage);
}

// The types the usage lists: every one the writer makes of a flat picture (not the cube maps).
bool isWrittenType(long long type)
{
    static const long long kTypes[] = {kTextureType32Bit,        kTextureTypeGCCompressed, kTextureTypeGC32Bit,
                                       kTextureTypeGCPaletted24, kTextureTypeGCPaletted32, kTextureTypeGCPaletted4,
                                       kTextureTypeGCGrayscale8, kTextureTypeGCGrayscaleAlpha8};
    for (const long long known : kTypes) {
        if (type == known) {
            return true;
        }
    }
    return false;
}

// Counts the halvings that bring the value down to 1, so 1024 gives 10 and 1 gives 0. A value
// between two powers rounds down.
int log2Of(long long value)
{
    int bits = 0;
    while (value > 1) {
        value >>= 1;
        ++bits;
    }
    return bits;
}

}  // namespace

int main(int argc, char** argv)
{
    startTool();
    // Asked before the count is checked, since a call for help need not carry six arguments.
    if (askedForHelp(argc, argv)) {
        fputs(kUsage, stdout);
        return 0;
    }
    // The count includes the program's own name, hence 7 for six arguments.
    if (argc != 7) {
        return mistake("expected 6 arguments, not " + std::to_string(argc - 1));
    }
    long long type = 0;
    long long width = 0;
    long long height = 0;
    long long mips = 0;
    long long colour = 0;
    // The type list is searched only once the text has parsed as a number.
    if (!parseWholeNumber(argv[2], 0, 255, type) || !isWrittenType(type)) {
        return mistake(std::string("TYPE is 3, 11, 17, 18, 19, 42, 56 or 59, not ") + argv[2]);
    }
    // A side the renderer cannot take is refused before any texel is made for it.
    if (!parseWholeNumber(argv[3], 1, kMaxTextureDimension, width) || !isRendererTextureSide(width) ||
        !parseWholeNumber(argv[4], 1, kMaxTextureDimension, height) || !isRendererTextureSide(height)) {
        return mistake(std::string("WIDTH and HEIGHT are powers of two from 1 to ") +
                       std::to_string(kMaxTextureDimension) + ", not " + argv[3] + " and " + argv[4]);
    }
    // The smaller side sets the limit: 64x16 allows 4 further levels, 32x8, 16x4, 8x2 and 4x1.
    // Both sides must have passed their checks by now.
    const int mostMips = log2Of(width < height ? width : height);
    if (!parseWholeNumber(argv[5], 0, mostMips, mips)) {
        return mistake(std::string("MIPS is a whole number from 0 to ") + std::to_string(mostMips) + " for a " +
                       argv[3] + "x" + argv[4] + " texture, not " + argv[5]);
    }
    const std::string colourText = argv[6];
    // Searching backwards from position 0 can match only at the start, so this is a prefix test.
    const bool prefixed = colourText.rfind("0x", 0) == 0 || colourText.rfind("0X", 0) == 0;
    // Bare digits get "0x" put in front to be read as hexadecimal: "80" means 0x80, which is 128.
    // The empty text and a leading minus are refused first, because the added prefix would hide
    // them. The upper limit lets the value fit the u32 it is cast to below.
    if (colourText.empty() || colourText[0] == '-' ||
        !parseWholeNumber(prefixed ? colourText : "0x" + colourText, 0, 0xFFFFFFFFll, colour)) {
        return mistake("COLOUR is hexadecimal AARRGGBB, not " + colourText);
    }
    const STexDesc texture = solidTexture(static_cast<s32>(type), static_cast<s32>(width), static_cast<s32>(height),
                                          static_cast<s32>(mips), static_cast<u32>(colour));
    std::string bytes;
    std::string error;
    // The whole file is built in memory before the output is opened for writing, so a failed build
    // leaves OUT.tex as it was.
    if (!buildTexFile(texture, bytes, error)) {
        fprintf(stderr, "textool: %s\n", error.c_str());
        return 1;
    }
    if (!writeHostFile(argv[1], bytes)) {
        fprintf(stderr, "textool: %s\n", hostFailure("cannot write", argv[1]).c_str());
        return 1;
    }
    return 0;
}
