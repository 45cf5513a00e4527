// A disc folder and an output folder of their own for one test, removed afterwards. Files are
// written as the disc would hold them.
#pragma once

#include "sdk/dvd/dvd_host.h"
#include "tests/support/temp_folder.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

class TempDiscFolder {
public:
    TempDiscFolder()
    {
        root = makeTempFolder("test");
        if (root.empty()) {
            ADD_FAILURE() << "cannot make a temporary folder";
        }
        std::filesystem::create_directories(root + "/disc");
        sdk::dvd::setDiscRoot(disc().c_str());
        sdk::dvd::setOutputRoot(out().c_str());
        sdk::dvd::resetDrive();
    }

    ~TempDiscFolder()
    {
        sdk::dvd::resetDrive();
        sdk::dvd::setDiscRoot("");
        sdk::dvd::setOutputRoot("");
        std::error_code ignored;
        std::filesystem::remove_all(root, ignored);
    }

    std::string disc() const { return root + "/disc"; }
    std::string out() const { return root + "/out"; }

    // Writes a file below the disc folder (relative name with '/').
    void write(const std::string& name, const std::string& bytes) const { writeFile(disc() + "/" + name, bytes); }

    static void writeFile(const std::string& path, const std::string& bytes)
    {
        std::filesystem::create_directories(std::filesystem::path(path).parent_path());
        std::ofstream file(path, std::ios::binary | std::ios::trunc);
        file.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    }

    // Read in large blocks: a character at a time costs a second for each few tens of megabytes, and
    // some tests read hundreds of them (every frame of a run), more slowly still under the sanitizers.
    static std::string readFile(const std::string& path)
    {
        std::string bytes;
        FILE* file = fopen(path.c_str(), "rb");
        if (file == nullptr) {
            return bytes;
        }
        std::vector<char> block(1 << 16);
        size_t got = 0;
        while ((got = fread(block.data(), 1, block.size(), file)) > 0) {
            bytes.append(block.data(), got);
        }
        fclose(file);
        return bytes;
    }

    // Bytes 0, 1, 2 ... wrapping at 251, so every position of a long file has a known value.
    static std::string pattern(int size)
    {
        std::string bytes(static_cast<size_t>(size), '\0');
        for (int i = 0; i < size; ++i) {
            bytes[static_cast<size_t>(i)] = static_cast<char>(i % 251);
        }
        return bytes;
    }

    std::string root;
};
