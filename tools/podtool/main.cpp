// podtool: builds the disc's archive formats from readable sources.
//   podtool pod FOLDER OUT.POD [--version 3|4|5] [--priority N] [--next NAME] [--pack TYPE] [--text TEXT]
//       every file below FOLDER becomes an entry named by its relative path; --pack packs each entry
//       with the compression type (its number or its name, such as zLib)
//   podtool pkg MANIFEST OUT.pkg
//       a package from a manifest: lines "TAG NAME FILE", "atoc" for a table of contents, # comments
//   podtool msg TEXT OUT.ddb
//       the engine message table from lines "KEY<tab>TEXT"
//   podtool --help: the commands, options, compression names and the manifest format
#include "foundation/codecs/codec.h"
#include "foundation/strings/string_utils.h"
#include "tools/lib/archives/message_table_writer.h"
#include "tools/lib/archives/package_writer.h"
#include "tools/lib/archives/pod_writer.h"
#include "tools/lib/source/command_line.h"

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

namespace {

// Turns one of three readable sources into an archive file, building the whole result in memory
// before anything is written. The entry point settles help, the command word and the argument
// count, so the three makers can read argv[2] as the source and argv[3] as the output without
// checking. Each maker runs in the same order: read the source, build the bytes, write them, and a
// failed step ends the run with its message. Mistakes on the command line go through refuse, which
// shows the usage, while failures of files or their contents go through fail and give exit code 1.
const char kUsage[] =
    "usage: podtool pod FOLDER OUT.POD [--version 3|4|5] [--priority N] [--next NAME] [--pack TYPE] [--text TEXT]\n"
    "       podtool pkg MANIFEST OUT.pkg\n"
    "       podtool msg TEXT OUT.ddb\n";

// The longest header text an archive holds (its field ends in a zero byte).
constexpr size_t kLongestHeaderText = 79;

int refuse(const std::string& message)
{
    return commandLineMistake("podtool", message, kUsage);
}

int help()
{
    fputs(kUsage, stdout);
    printf("\n"
           "pod   every file below FOLDER becomes an entry named by its relative path.\n"
           "      --version V   archive version 3, 4 or 5 (default 4)\n"
           "      --priority N  search priority, lower first (default 1000)\n"
           "      --next NAME   version 5 only: the next archive of a set\n"
           "      --pack TYPE   pack every entry with a compression type, by number or name:\n"
           "                    ");
    // The index is the type number that --pack accepts, so the list printed here follows the name
    // table without further edits.
    for (int i = 0; i < kCompressionTypeCount; ++i) {
        printf("%s%d %s", i > 0 ? ", " : "", i, kCompressionTypeNames[i]);
    }
    printf("\n"
           "      --text TEXT   the first text field of the archive's header\n"
           "pkg   a package from a manifest, one line each (# starts a comment):\n"
           "        TAG NAME FILE   a chunk: a four-letter tag, its name and a file relative to the manifest\n"
           "                        (the file of a \"1tez\", \"_vxz\" or \"_cbz\" chunk is packed on the way)\n"
           "        atoc            the table of contents of the chunks after it (once, chunks must follow)\n"
           "        NoMo            optional, only as the last line: the end mark (always written)\n"
           "msg   the engine message table from lines \"KEY<tab>TEXT\".\n"
           "Exit codes: 0 done, 1 a file could not be read, made or written, 2 a mistake on the command line.\n");
    return 0;
}

// The range must fit in an int, since the cast back from long long is unchecked. On failure number
// keeps its old value, so a default set by the caller survives.
bool parseNumber(const char* text, long long low, long long high, int& number)
{
    long long value = 0;
    if (!parseWholeNumber(text, low, high, value)) {
        return false;
    }
    number = static_cast<int>(value);
    return true;
}

// Names are tried before numbers, and the position of the matching name is the type. Other text
// must be a whole number from 0 to kCompressionTypeCount - 1, and type stays unchanged when
// neither fits.
bool parseCompressionType(const char* text, int& type)
{
    for (int i = 0; i < kCompressionTypeCount; ++i) {
        if (__kvo_stricmp(text, kCompressionTypeNames[i]) == 0) {
            type = i;
            return true;
        }
    }
    return parseNumber(text, 0, kCompressionTypeCount - 1, type);
}

int fail(const std::string& message)
{
    fprintf(stderr, "podtool: %s\n", message.c_str());
    return 1;
}

// The result is already an exit code, so the makers return it directly as their last step.
int writeOrFail(const char* path, const std::string& bytes)
{
    return writeHostFile(path, bytes) ? 0 : fail(hostFailure("can't write", path));
}

int makePod(int argc, char** argv)
{
    SPodOptions options;
    int pack = 0;
    // Options come in pairs from argv[4] on. Whatever follows an option is its value, even if it
    // begins with dashes, and a repeated option overwrites the earlier one, except that a repeated
    // --text or --next with an empty value clears it.
    for (int i = 4; i < argc; i += 2) {
        const bool known = strcmp(argv[i], "--version") == 0 || strcmp(argv[i], "--priority") == 0 ||
                           strcmp(argv[i], "--next") == 0 || strcmp(argv[i], "--text") == 0 ||
                           strcmp(argv[i], "--pack") == 0;
        if (!known) {
            return refuse(std::string("unknown option ") + argv[i]);
        }
        // With "pod DIR OUT.POD --next", argc is 5 and i is 4, so i + 1 reaches argc and there is
        // no value to read.
        if (i + 1 >= argc) {
            return refuse(std::string(argv[i]) + " needs a value");
        }
        const char* value = argv[i + 1];
        if (strcmp(argv[i], "--version") == 0) {
            if (!parseNumber(value, 3, 5, options.version)) {
                return refuse(std::string("--version takes 3, 4 or 5, not ") + value);
            }
        } else if (strcmp(argv[i], "--priority") == 0) {
            if (!parseNumber(value, INT_MIN, INT_MAX, options.priority)) {
                return refuse(std::string("--priority takes a whole number, not ") + value);
            }
        } else if (strcmp(argv[i], "--next") == 0) {
            options.nextArchive = value;
        } else if (strcmp(argv[i], "--text") == 0) {
            options.text1 = value;
        } else if (strcmp(argv[i], "--pack") == 0) {
            if (!parseCompressionType(value, pack)) {
                return refuse(std::string("unknown compression type ") + value);
            }
        }
    }
    // Rules that join two options wait until the loop has ended, because --next may stand before
    // the --version it depends on. An empty name counts as no --next.
    if (!options.nextArchive.empty() && options.version < 5) {
        return refuse("--next needs --version 5 (archives before version 5 name no next archive)");
    }
    // Type 0 is also the starting value of pack, so an explicit "--pack 0" passes with version 3.
    if (pack != 0 && options.version == 3) {
        return refuse("--pack needs --version 4 or 5 (version 3 archives hold no packed entries)");
    }
    // Both lengths are counted in bytes: 79 passes and 80 is refused, which leaves room for the
    // closing zero.
    if (options.text1.size() > kLongestHeaderText || options.nextArchive.size() > kLongestHeaderText) {
        return refuse("--text and --next take at most " + std::to_string(kLongestHeaderText) + " characters");
    }
    std::vector<SPodEntrySource> entries;
    std::string error;
    // The folder is read only after the options have passed, so a command-line mistake is reported
    // before any file work.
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
    // The || stops at the first failure, so buildPackage sees only a manifest that was read
    // completely, and error holds the message of the step that failed.
    if (!readPackageManifest(argv[2], chunks, options, error) || !buildPackage(chunks, options, package, error)) {
        return fail(error);
    }
    return writeOrFail(argv[3], package);
}

int makeMessageTable(char** argv)
{
    std::string text;
    if (!readHostFile(argv[2], text, kMostWholeFileBytes)) {
        return fail(hostFailure("can't read", argv[2]));
    }
    MessageList messages;
    std::string error;
    std::string table;
    // Parsing and building share one error string and one exit; the source path is put in front
    // whichever of them failed.
    if (!parseMessageText(text, messages, error) || !buildMessageTable(messages, 0, table, error)) {
        return fail(std::string(argv[2]) + ": " + error);
    }
    return writeOrFail(argv[3], table);
}

}  // namespace

int main(int argc, char** argv)
{
    startTool();
    if (askedForHelp(argc, argv)) {
        return help();
    }
    // A missing command becomes an empty string, which fails the test below and gets its own
    // wording there.
    const std::string command = argc > 1 ? argv[1] : "";
    if (command != "pod" && command != "pkg" && command != "msg") {
        return refuse(argc > 1 ? "unknown command " + command + " (pod, pkg or msg)"
                               : std::string("expected a command: pod, pkg or msg"));
    }
    // Only pod may have more than the two paths; makePod judges the extras. The count in the
    // message leaves out the program name and the command, so "podtool pkg a" reports 1.
    if (argc < 4 || (command != "pod" && argc != 4)) {
        return refuse(command + " takes 2 arguments" + (command == "pod" ? " and options" : "") + ", not " +
                      std::to_string(argc - 2));
    }
    if (command == "pod") {
        return makePod(argc, argv);
    }
    return command == "pkg" ? makePackage(argv) : makeMessageTable(argv);
}
