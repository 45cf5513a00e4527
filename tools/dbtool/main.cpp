// dbtool: builds the game's packed databases from a readable source (the line format is described
// with parseDatabaseSource in tools/lib/databases/database_writers.h).
//   dbtool levels SOURCE OUT.mxb     the level meta data ("LevelMetaData.mxb")
//   dbtool items SOURCE OUT.xdb      the item database ("ItemDatabase.xdb")
#include "tools/lib/databases/database_writers.h"
#include "tools/lib/source/command_line.h"

#include <cstdio>
#include <cstring>
#include <string>

namespace {

const char kUsage[] =
    "usage: dbtool levels SOURCE OUT.mxb     the level meta data (\"LevelMetaData.mxb\")\n"
    "       dbtool items SOURCE OUT.xdb      the item database (\"ItemDatabase.xdb\")\n"
    "Builds one of the game's packed databases from a readable source (disc/data/ItemDefinitions and\n"
    "disc/data/LevelMetaData hold examples; the lines are described in tools/lib/databases/database_writers.h).\n";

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
    return buildFileFromSource("dbtool", argv[2], argv[3],
                               [levels](const std::string& text, std::string& bytes, std::string& error) {
                                   std::vector<SLevelMetaRecordDesc> levelRecords;
                                   std::vector<SItemDesc> items;
                                   if (!parseDatabaseSource(text, levelRecords, items, error)) {
                                       return false;
                                   }
                                   bytes = levels ? buildLevelMetaDataFile(levelRecords) : buildItemDatabaseFile(items);
                                   return true;
                               });
}
