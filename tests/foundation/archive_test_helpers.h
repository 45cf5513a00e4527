// Archives, packages and message tables written into a test's disc folder with the tool library.
#pragma once

#include "tests/support/disc_folder.h"
#include "tools/lib/archives/message_table_writer.h"
#include "tools/lib/archives/package_writer.h"
#include "tools/lib/archives/pod_writer.h"
#include "tools/lib/home_button/home_button_files.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

inline std::string podBytes(const std::vector<SPodEntrySource>& entries, const SPodOptions& options = SPodOptions())
{
    std::string archive;
    std::string error;
    EXPECT_TRUE(buildPod(entries, options, archive, error)) << error;
    return archive;
}

inline void writePod(const TempDiscFolder& folder, const std::string& name, const std::vector<SPodEntrySource>& entries,
                     const SPodOptions& options = SPodOptions())
{
    folder.write(name, podBytes(entries, options));
}

inline std::string packageBytes(const std::vector<SPackageChunk>& chunks, const SPackageOptions& options = SPackageOptions())
{
    std::string package;
    std::string error;
    EXPECT_TRUE(buildPackage(chunks, options, package, error)) << error;
    return package;
}

inline std::string messageTableBytes(const MessageList& messages)
{
    std::string table;
    std::string error;
    EXPECT_TRUE(buildMessageTable(messages, 0, table, error)) << error;
    return table;
}

inline void putLittle32(std::string& bytes, size_t at, unsigned value)
{
    storeLittle32(bytes, at, value);
}

inline void putBig32(std::string& bytes, size_t at, unsigned value)
{
    for (int i = 0; i < 4; ++i) {
        bytes[at + static_cast<size_t>(i)] = static_cast<char>((value >> (8 * (3 - i))) & 0xFF);
    }
}

inline unsigned bigEndian32At(const std::string& bytes, size_t at)
{
    unsigned value = 0;
    for (int i = 0; i < 4; ++i) {
        value = (value << 8) | static_cast<unsigned char>(bytes[at + static_cast<size_t>(i)]);
    }
    return value;
}

inline unsigned littleEndian32At(const std::string& bytes, size_t at)
{
    unsigned value = 0;
    for (int i = 3; i >= 0; --i) {
        value = (value << 8) | static_cast<unsigned char>(bytes[at + static_cast<size_t>(i)]);
    }
    return value;
}

// What the start-up needs on the disc when it mounts the default archives: the required archives (the
// art archive with the given entries, the others with one entry named after themselves) and the Home
// Button Menu's files, which the first mount brings up.
inline void writeStartupDisc(const TempDiscFolder& folder, const std::vector<SPodEntrySource>& artEntries = {})
{
    for (const char* name : {"WIIART.POD", "WIISET.POD", "WIIMODEL.POD", "WIISOUND.POD", "LANGUAGE.POD", "COMMON.POD",
                             "WIISWF.POD"}) {
        std::vector<SPodEntrySource> entries = {{std::string("from_") + name, name}};
        if (std::string(name) == "WIIART.POD") {
            entries.insert(entries.end(), artEntries.begin(), artEntries.end());
        }
        writePod(folder, name, entries);
    }
    for (const auto& file : homeButtonFiles()) {
        folder.write("HomeButton2/" + file.first, file.second);
    }
}
