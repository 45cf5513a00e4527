// fnttool: draws a TrueType face into a bitmap font.
//   fnttool FACE.ttf PIXELS PAGE OUT.fnt OUT.tex
//       PIXELS is the glyph size, PAGE the page's side (a power of two up to 1024)
#include "tools/lib/font/fnt_writer.h"

#include <cstdio>
#include <cstdlib>
#include <string>

namespace {

bool writeFile(const char* path, const std::string& bytes)
{
    FILE* const file = fopen(path, "wb");
    if (file == nullptr) {
        return false;
    }
    const bool written = fwrite(bytes.data(), 1, bytes.size(), file) == bytes.size();
    return fclose(file) == 0 && written;
}

}  // namespace

int main(int argc, char** argv)
{
    if (argc != 6) {
        fprintf(stderr, "usage: fnttool FACE.ttf PIXELS PAGE OUT.fnt OUT.tex\n");
        return 2;
    }
    SFntBuild font;
    std::string error;
    std::string page;
    if (!buildBitmapFont(argv[1], atoi(argv[2]), atoi(argv[3]), font, error) ||
        !buildTexFile(font.page, page, error)) {
        fprintf(stderr, "fnttool: %s\n", error.c_str());
        return 1;
    }
    if (!writeFile(argv[4], font.fnt) || !writeFile(argv[5], page)) {
        fprintf(stderr, "fnttool: cannot write the output\n");
        return 1;
    }
    return 0;
}
