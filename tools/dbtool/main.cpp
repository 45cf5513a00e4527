// dbtool: builds the game's packed databases from a readable source (the line format is described
// with parseDatabaseSource in tools/lib/databases/database_writers.h).
//   dbtool levels SOURCE OUT.mxb     the level meta data ("LevelMetaData.mxb")
//   dbtool items SOURCE OUT.xdb      the item database ("ItemDatabase.xdb")
#include "tools/lib/archives/pod_writer.h"
#include "tools/lib/databases/database_writers.h"

#include <cstdio>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>

namespace {

int usage()
{
    fprintf(stderr, "usage: dbtool levels SOURCE OUT.mxb\n       dbtool items SOURCE OUT.xdb\n");
    return 2;
}

int fail(const std::string& message)
{
    fprintf(stderr, "dbtool: %s\n", message.c_str());
    return 1;
}

}  // namespace

int main(int argc, char** argv)
{
    if (argc != 4) {
        return usage();
    }
    const bool levels = strcmp(argv[1], "levels") == 0;
    if (!levels && strcmp(argv[1], "items") != 0) {
        return usage();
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
