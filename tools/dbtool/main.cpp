// dbtool: builds the game's packed databases from a readable source (the line format is described
// with parseDatabaseSource in tools/lib/databases/database_writers.h).
//   dbtool levels SOURCE OUT.mxb     the level meta data ("LevelMetaData.mxb")
//   dbtool items SOURCE OUT.xdb      the item database ("ItemDatabase.xdb")
#include "tools/lib/archives/pod_writer.h"
#include "tools/lib/databases/database_writers.h"
#include "tools/lib/source/command_line.h"

#include <cstdio>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>

namespace {

const char kUsage[] =
    "usage: dbtool levels SOURCE OUT.mxb     the level meta data (\"LevelMetaData.mxb\")\n"
    "       dbtool items SOURCE OUT.xdb      the item database (\"ItemDatabase.xdb\")\n"
    "Builds one of the game's packed databases from a readable source (disc/data/ItemDefinitions and\n"
    "disc/data/LevelMetaData hold examples; the lines are described in tools/lib/databases/database_writers.h).\n";

int fail(const std::string& message)
{
    fprintf(stderr, "dbtool: %s\n", message.c_str());
    return 1;
}

}  // namespace

int main(int argc, char** argv)
{
    if (askedForHelp(argc, argv)) {
        fputs(kUsage, stdout);
        return 0;
    }
    if (argc != 4) {
        return commandLineMistake("dbtool", "expected 3 arguments, not " + std::to_string(argc - 1), kUsage);
    }
    const bool levels = strcmp(argv[1], "levels") == 0;
    if (!levels && strcmp(argv[1], "items") != 0) {
        return commandLineMistake("dbtool", std::string("the database is levels or items, not ") + argv[1], kUsage);
    }
    std::ifstream source(argv[2], std::ios::binary);
    if (!source) {
        return fail(std::string("can't read ") + argv[2]);
    }
    std::stringstream text;
    text << source.rdbuf();
    std::vector<SLevelMetaRecordDesc> levelRecords;
    std::vector<SItemDesc> items;
    std::string error;
    if (!parseDatabaseSource(text.str(), levelRecords, items, error)) {
        return fail(std::string(argv[2]) + ", " + error);
    }
    const std::string bytes = levels ? buildLevelMetaDataFile(levelRecords) : buildItemDatabaseFile(items);
    return writeHostFile(argv[3], bytes) ? 0 : fail(std::string("can't write ") + argv[3]);
}
