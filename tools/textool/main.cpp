// textool: writes a ".tex" texture of one flat colour.
//   textool OUT.tex TYPE WIDTH HEIGHT MIPS COLOUR
//       TYPE is the texture type number (3, 11, 17, 18, 19, 42, 56 or 59), COLOUR is 0xAARRGGBB
#include "tools/lib/texture/tex_writer.h"

#include <cstdio>
#include <cstdlib>
#include <string>

namespace {

int usage()
{
    fprintf(stderr, "usage: textool OUT.tex TYPE WIDTH HEIGHT MIPS 0xAARRGGBB\n");
    return 2;
}

}  // namespace

int main(int argc, char** argv)
{
    if (argc != 7) {
        return usage();
    }
    const STexDesc texture = solidTexture(atoi(argv[2]), atoi(argv[3]), atoi(argv[4]), atoi(argv[5]),
                                          static_cast<u32>(strtoul(argv[6], nullptr, 16)));
    std::string bytes;
    std::string error;
    if (texture.width <= 0 || texture.height <= 0 || !buildTexFile(texture, bytes, error)) {
        fprintf(stderr, "textool: %s\n", error.empty() ? "bad size" : error.c_str());
        return 1;
    }
    FILE* file = fopen(argv[1], "wb");
    if (file == nullptr || fwrite(bytes.data(), 1, bytes.size(), file) != bytes.size() || fclose(file) != 0) {
        fprintf(stderr, "textool: cannot write %s\n", argv[1]);
        return 1;
    }
    return 0;
}
