// assettool: writes renderer assets for the disc.
//   assettool stock-materials DISC
//       the five stock materials as DISC/materials/stock/*.mtb
//   assettool material OUT.mtb DIFFUSE BLEND FLAGS
//       a one-layer material: DIFFUSE is a texture name ("-" for none), BLEND the blend mode, FLAGS
//       the flag word (0x... accepted)
//   assettool tree OUT TRIANGLES.txt
//       a bounding-volume tree block over the triangles of a text file: one triangle a line, nine
//       coordinates, then optionally its collision part and its six edge and vertex flags; blank
//       lines and lines starting with '#' are skipped
#include "tools/lib/archives/pod_writer.h"
#include "tools/lib/material/material_writer.h"
#include "tools/lib/source/command_line.h"
#include "tools/lib/tree/tree_writer.h"

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

namespace {

const char kUsage[] =
    "usage: assettool stock-materials DISC\n"
    "           the five stock materials as DISC/materials/stock/*.mtb\n"
    "       assettool material OUT.mtb DIFFUSE BLEND FLAGS\n"
    "           a one-layer material: DIFFUSE is a texture name (\"-\" for none), BLEND the blend mode and\n"
    "           FLAGS the flag word, whole numbers (decimal, or hexadecimal after 0x)\n"
    "       assettool tree OUT TRIANGLES.txt\n"
    "           a bounding-volume tree block over the triangles of a text file: one triangle a line, nine\n"
    "           coordinates, then optionally its collision part (0 to 2047) and its six edge and vertex\n"
    "           flags (0 to 0x3F); blank lines and lines starting with '#' are skipped\n";

int usage(const std::string& message)
{
    return commandLineMistake("assettool", message, kUsage);
}

// One triangle a line; false with the line number in error on a line that is not one.
bool readTriangles(const char* path, std::vector<STreeTriangle>& triangles, std::string& error)
{
    FILE* file = fopen(path, "r");
    if (file == nullptr) {
        error = hostFailure("cannot open", path);
        return false;
    }
    char line[512];
    int number = 0;
    bool ok = true;
    while (ok && fgets(line, sizeof line, file) != nullptr) {
        ++number;
        const char* p = line;
        while (*p == ' ' || *p == '\t') {
            ++p;
        }
        if (*p == '#' || *p == '\n' || *p == '\r' || *p == '\0') {
            continue;
        }
        STreeTriangle tri;
        unsigned part = 0;
        unsigned flags = 0x3F;
        float* c[9] = {&tri.corners[0].x, &tri.corners[0].y, &tri.corners[0].z, &tri.corners[1].x, &tri.corners[1].y,
                       &tri.corners[1].z, &tri.corners[2].x, &tri.corners[2].y, &tri.corners[2].z};
        const int read = sscanf(p, "%f %f %f %f %f %f %f %f %f %u %i", c[0], c[1], c[2], c[3], c[4], c[5], c[6], c[7],
                                c[8], &part, &flags);
        bool finite = read >= 9;
        for (int i = 0; finite && i < 9; ++i) {
            finite = std::isfinite(*c[i]);
        }
        if (!finite || part > 2047 || flags > 0x3F) {
            error = std::string(path) + ":" + std::to_string(number) +
                    ": expected nine finite coordinates, then a part (0 to 2047) and flags (0 to 0x3F)";
            ok = false;
        }
        tri.part = part;
        tri.flags = flags;
        triangles.push_back(tri);
    }
    fclose(file);
    return ok;
}

}  // namespace

int main(int argc, char** argv)
{
    if (askedForHelp(argc, argv)) {
        fputs(kUsage, stdout);
        return 0;
    }
    if (argc < 2) {
        return usage("expected a command: stock-materials, material or tree");
    }
    const std::string command = argv[1];
    if (command == "stock-materials" && argc == 3) {
        std::error_code ignored;
        std::filesystem::create_directories(std::string(argv[2]) + "/materials/stock", ignored);
        for (int i = 0; i < 5; ++i) {
            const std::string path = std::string(argv[2]) + "/" + stockMaterialFilePath(i);
            if (!writeHostFile(path, buildMaterialFile(stockMaterial(i)))) {
                fprintf(stderr, "assettool: %s\n", hostFailure("cannot write", path).c_str());
                return 1;
            }
        }
        return 0;
    }
    if (command == "material" && argc == 6) {
        SMaterialDesc material;
        if (std::string(argv[3]) != "-") {
            material.diffuse[0] = argv[3];
        }
        long long blend = 0;
        long long flags = 0;
        if (!parseWholeNumber(argv[4], INT32_MIN, INT32_MAX, blend)) {
            return usage(std::string("BLEND is a whole number, not ") + argv[4]);
        }
        if (!parseWholeNumber(argv[5], 0, 0xFFFFFFFFll, flags)) {
            return usage(std::string("FLAGS is a whole number from 0 to 0xFFFFFFFF, not ") + argv[5]);
        }
        material.blendMode = static_cast<s32>(blend);
        material.flags = static_cast<s32>(static_cast<u32>(flags));
        if (!writeHostFile(argv[2], buildMaterialFile(material))) {
            fprintf(stderr, "assettool: %s\n", hostFailure("cannot write", argv[2]).c_str());
            return 1;
        }
        return 0;
    }
    if (command == "tree" && argc == 4) {
        std::vector<STreeTriangle> triangles;
        std::string error;
        if (!readTriangles(argv[3], triangles, error)) {
            fprintf(stderr, "assettool: %s\n", error.c_str());
            return 1;
        }
        if (!writeHostFile(argv[2], buildTreeBlock(buildTree(triangles)))) {
            fprintf(stderr, "assettool: %s\n", hostFailure("cannot write", argv[2]).c_str());
            return 1;
        }
        return 0;
    }
    return usage("unknown command or wrong number of arguments: " + command);
}
