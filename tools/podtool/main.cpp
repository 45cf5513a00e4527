// podtool: builds the disc's archive formats from readable sources.
//   podtool pod FOLDER OUT.POD [--version 3|4|5] [--priority N] [--next NAME] [--pack TYPE] [--text TEXT]
//       every file below FOLDER becomes an entry named by its relative path; --pack packs each entry
//       with the compression type (its number or its name, such as zLib)
//   podtool pkg MANIFEST OUT.pkg
//       a package from a manifest: lines "TAG NAME FILE", "atoc" for a table of contents, # comments
//   podtool msg TEXT OUT.ddb
//       the engine message table from lines "KEY<tab>TEXT"
#include "foundation/codecs/codec.h"
#include "foundation/strings/string_utils.h"
#include "tools/lib/archives/message_table_writer.h"
#include "tools/lib/archives/package_writer.h"
#include "tools/lib/archives/pod_writer.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

namespace {

int usage()
{
    fprintf(stderr,
            "usage: podtool pod FOLDER OUT.POD [--version 3|4|5] [--priority N] [--next NAME] [--pack TYPE] [--text TEXT]\n"
            "       podtool pkg MANIFEST OUT.pkg\n"
            "       podtool msg TEXT OUT.ddb\n");
    return 2;
}

bool parseCompressionType(const char* text, int& type)
{
    for (int i = 0; i < kCompressionTypeCount; ++i) {
        if (__kvo_stricmp(text, kCompressionTypeNames[i]) == 0) {
            type = i;
            return true;
        }
    }
    char* end = nullptr;
    const long value = strtol(text, &end, 10);
    if (end == text || *end != '\0' || value < 0 || value >= kCompressionTypeCount) {
        return false;
    }
    type = static_cast<int>(value);
    return true;
}

int fail(const std::string& message)
{
    fprintf(stderr, "podtool: %s\n", message.c_str());
    return 1;
}

int writeOrFail(const char* path, const std::string& bytes)
{
    return writeHostFile(path, bytes) ? 0 : fail(std::string("can't write ") + path);
}

int makePod(int argc, char** argv)
{
    SPodOptions options;
    int pack = 0;
    for (int i = 4; i < argc; i += 2) {
        if (i + 1 >= argc) {
            return usage();
        }
        const char* value = argv[i + 1];
        if (strcmp(argv[i], "--version") == 0) {
            options.version = atoi(value);
        } else if (strcmp(argv[i], "--priority") == 0) {
            options.priority = atoi(value);
        } else if (strcmp(argv[i], "--next") == 0) {
            options.nextArchive = value;
        } else if (strcmp(argv[i], "--text") == 0) {
            options.text1 = value;
        } else if (strcmp(argv[i], "--pack") == 0) {
            if (!parseCompressionType(value, pack)) {
                return fail(std::string("unknown compression type ") + value);
            }
        } else {
            return usage();
        }
    }
    std::vector<SPodEntrySource> entries;
    std::string error;
    if (!collectFolder(argv[2], entries, error)) {
        return fail(error);
    }
    for (SPodEntrySource& entry : entries) {
        entry.compressionType = pack;
    }
    std::string archive;
    if (!buildPod(entries, options, archive, error)) {
        return fail(error);
    }
    return writeOrFail(argv[3], archive);
}

int makePackage(char** argv)
{
    std::vector<SPackageChunk> chunks;
    SPackageOptions options;
    std::string error;
    std::string package;
    if (!readPackageManifest(argv[2], chunks, options, error) || !buildPackage(chunks, options, package, error)) {
        return fail(error);
    }
    return writeOrFail(argv[3], package);
}

int makeMessageTable(char** argv)
{
    std::string text;
    if (!readHostFile(argv[2], text)) {
        return fail(std::string("can't read ") + argv[2]);
    }
    MessageList messages;
    std::string error;
    std::string table;
    if (!parseMessageText(text, messages, error) || !buildMessageTable(messages, 0, table, error)) {
        return fail(std::string(argv[2]) + ": " + error);
    }
    return writeOrFail(argv[3], table);
}

}  // namespace

int main(int argc, char** argv)
{
    if (argc < 4) {
        return usage();
    }
    if (strcmp(argv[1], "pod") == 0) {
        return makePod(argc, argv);
    }
    if (argc != 4) {
        return usage();
    }
    if (strcmp(argv[1], "pkg") == 0) {
        return makePackage(argv);
    }
    if (strcmp(argv[1], "msg") == 0) {
        return makeMessageTable(argv);
    }
    return usage();
}
