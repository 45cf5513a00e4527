// assettool: writes renderer assets for the disc.
//   assettool stock-materials DISC
//       the five stock materials as DISC/materials/stock/*.mtb
//   assettool material OUT.mtb DIFFUSE BLEND FLAGS
//       a one-layer material: DIFFUSE is a texture name ("-" for none), BLEND the blend mode, FLAGS
//       the flag word (0x... accepted)
#include "tools/lib/material/material_writer.h"

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

namespace {

int usage()
{
    fprintf(stderr, "usage: assettool stock-materials DISC\n"
                    "       assettool material OUT.mtb DIFFUSE BLEND FLAGS\n");
    return 2;
}

bool writeFile(const std::string& path, const std::string& bytes)
{
    FILE* file = fopen(path.c_str(), "wb");
    if (file == nullptr) {
        return false;
    }
    const bool written = fwrite(bytes.data(), 1, bytes.size(), file) == bytes.size();
    return fclose(file) == 0 && written;
}

}  // namespace

int main(int argc, char** argv)
{
    if (argc < 2) {
        return usage();
    }
    const std::string command = argv[1];
    if (command == "stock-materials" && argc == 3) {
        const std::string folder = std::string(argv[2]) + "/materials/stock";
        std::error_code ignored;
        std::filesystem::create_directories(folder, ignored);
        for (int i = 0; i < 5; ++i) {
            std::string name = kStockMaterialFileNames[i];
            name = name.substr(name.find('\\') + 1);
            const std::string path = folder + "/" + name + ".mtb";
            if (!writeFile(path, buildMaterialFile(stockMaterial(i)))) {
                fprintf(stderr, "assettool: cannot write %s\n", path.c_str());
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
        material.blendMode = static_cast<s32>(strtol(argv[4], nullptr, 0));
        material.flags = static_cast<s32>(strtoul(argv[5], nullptr, 0));
        if (!writeFile(argv[2], buildMaterialFile(material))) {
            fprintf(stderr, "assettool: cannot write %s\n", argv[2]);
            return 1;
        }
        return 0;
    }
    return usage();
}
