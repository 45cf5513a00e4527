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

// The longest line a triangle file holds: nine coordinates, a part and flags need far fewer.
const size_t kMostLineCharacters = 511;

enum ELineRead { eLine_Read, eLine_End, eLine_Nul, eLine_TooLong };

// The next line without its end. A NUL byte or a line past the longest is refused as soon as it is
// read, so a stream without line ends (/dev/zero) is refused at once.
ELineRead readLine(FILE* file, std::string& line)
{
    line.clear();
    int c = getc(file);
    if (c == EOF) {
        return eLine_End;
    }
    for (; c != EOF && c != '\n'; c = getc(file)) {
        if (c == '\0') {
            return eLine_Nul;
        }
        if (line.size() == kMostLineCharacters) {
            return eLine_TooLong;
        }
        line += static_cast<char>(c);
    }
    return eLine_Read;
}

// A line's triangle: nine finite coordinates, then optionally its part and its flags.
bool parseTriangle(const std::vector<std::string>& words, STreeTriangle& tri)
{
    float* const c[9] = {&tri.corners[0].x, &tri.corners[0].y, &tri.corners[0].z, &tri.corners[1].x, &tri.corners[1].y,
                         &tri.corners[1].z, &tri.corners[2].x, &tri.corners[2].y, &tri.corners[2].z};
    if (words.size() < 9 || words.size() > 11) {
        return false;
    }
    for (int i = 0; i < 9; ++i) {
        if (!parseFloat(words[static_cast<size_t>(i)], *c[i])) {
            return false;
        }
    }
    long long part = 0;
    long long flags = 0x3F;
    if ((words.size() > 9 && !parseWholeNumber(words[9], 0, 2047, part)) ||
        (words.size() > 10 && !parseWholeNumber(words[10], 0, 0x3F, flags))) {
        return false;
    }
    tri.part = static_cast<u32>(part);
    tri.flags = static_cast<u32>(flags);
    return true;
}

// One triangle a line; false with the line number in error on a line that is not one.
bool readTriangles(const char* path, std::vector<STreeTriangle>& triangles, std::string& error)
{
    FILE* file = fopen(path, "r");
    if (file == nullptr) {
        error = hostFailure("cannot open", path);
        return false;
    }
    std::string line;
    int number = 0;
    const auto refuse = [&](const std::string& why) {
        error = std::string(path) + ":" + std::to_string(number) + ": " + why;
        return false;
    };
    bool ok = true;
    for (ELineRead read = readLine(file, line); ok && read != eLine_End; read = readLine(file, line)) {
        ++number;
        if (read == eLine_Nul) {
            ok = refuse("a NUL byte, which no line of text holds");
            break;
        }
        if (read == eLine_TooLong) {
            ok = refuse("longer than " + std::to_string(kMostLineCharacters) + " characters");
            break;
        }
        const std::vector<std::string> words = splitWords(line);
        if (words.empty() || words[0][0] == '#') {
            continue;
        }
        STreeTriangle tri;
        if (!parseTriangle(words, tri)) {
            ok = refuse("expected nine finite coordinates, then a part (0 to 2047) and flags (0 to 0x3F)");
        }
        triangles.push_back(tri);
    }
    if (ok && ferror(file) != 0) {
        error = hostFailure("cannot read", path);
        ok = false;
    }
    fclose(file);
    return ok;
}

}  // namespace

int main(int argc, char** argv)
{
    startTool();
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
        std::string error;
        if (!checkMaterialNames(material, error)) {
            return usage("DIFFUSE: " + error);
        }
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
