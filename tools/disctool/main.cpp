// disctool: builds a disc folder in staging mode from the readable sources of a source folder, by the
// steps of its "disc.txt" (listed in tools/lib/disc/disc_builder.h).
//   disctool SOURCE DISC FACES
//       FACES is the folder of the TrueType faces the fonts are drawn from
#include "tools/lib/disc/disc_builder.h"

#include <cstdio>
#include <string>

int main(int argc, char** argv)
{
    if (argc != 4) {
        fprintf(stderr, "usage: disctool SOURCE DISC FACES\n");
        return 2;
    }
    SDiscBuild build;
    build.sourceFolder = argv[1];
    build.discFolder = argv[2];
    build.faceFolder = argv[3];
    std::string error;
    if (!buildDisc(build, error)) {
        fprintf(stderr, "disctool: %s/%s\n", argv[1], error.c_str());
        return 1;
    }
    return 0;
}
