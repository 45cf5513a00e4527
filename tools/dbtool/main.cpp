// dbtool: builds the game's packed databases from a readable source.
//   dbtool levels SOURCE OUT.mxb     the level meta data ("LevelMetaData.mxb")
//   dbtool items SOURCE OUT.xdb      the item database ("ItemDatabase.xdb")
#include "tools/lib/databases/database_writers.h"
#include "tools/lib/source/command_line.h"

#include <cstdio>
#include <cstring>
#include <string>

namespace {

// The short half of the help. A command-line mistake shows this text alone, while a request for
// help prints it followed by the list of source lines.
const char kUsage[] =
    "usage: dbtool levels SOURCE OUT.mxb     the level meta data (\"LevelMetaData.mxb\")\n"
    "       dbtool items SOURCE OUT.xdb      the item database (\"ItemDatabase.xdb\")\n"
    "Builds one of the game's packed databases from a readable source (its lines: dbtool --help).\n";

// Text for the reader only: parseDatabaseSource decides what is accepted, so a change to the
// source's lines there has to be repeated here by hand.
const char kLines[] =
    "The source's lines ('#' starts a comment; disc/data/ItemDefinitions and disc/data/LevelMetaData hold\n"
    "examples):\n"
    "  level NAME                 starts a level record; the lines after it, one each:\n"
    "    menu 0|1                   order N                    tag TEXT\n"
    "    parent NAME                collectables N             meteorites N\n"
    "    goal NAME                  image NAME FILE            sprite NAME IMAGE HALIGN VALIGN [TEXT...]\n"
    "    unlock NAME FILE TYPE KIND VALUE                      stat float|int|savefloat|saveint NAME DEFAULT\n"
    "  item NAME                  starts an item; the lines after it, one each:\n"
    "    asset FILE                 icon NAME                  sound NAME\n"
    "    effect NAME                ammo-effect NAME (up to three)                   always-cache 0|1\n"
    "Numbers are whole (decimal, or hexadecimal after 0x) except a float stat's default. Level names differ\n"
    "(in any case), each order (0 or more) belongs to one level, and a level gives its order once. A sprite's\n"
    "IMAGE is the NAME of an image of its record (- for none: the game's dimmer), and item names differ (in\n"
    "any case).\n";

}  // namespace

int main(int argc, char** argv)
{
    startTool();
    // Asked before the arguments are counted, because a lone --help would otherwise be refused as
    // one argument instead of three.
    if (askedForHelp(argc, argv)) {
        fputs(kUsage, stdout);
        fputs(kLines, stdout);
        return 0;
    }
    // argc counts the program's own name, so 4 means the database, SOURCE and OUT. With "dbtool
    // levels a.txt" argc is 3 and the message says "not 2".
    if (argc != 4) {
        return commandLineMistake("dbtool", "expected 3 arguments, not " + std::to_string(argc - 1), kUsage);
    }
    // One flag is enough for two databases: any word but "levels" or "items" is refused just
    // below, so from there on false means items. The comparison is exact, so "Levels" is refused
    // too.
    const bool levels = strcmp(argv[1], "levels") == 0;
    if (!levels && strcmp(argv[1], "items") != 0) {
        return commandLineMistake("dbtool", std::string("the database is levels or items, not ") + argv[1], kUsage);
    }
    return buildFileFromSource("dbtool", argv[2], argv[3],
                               [levels](const std::string& text, std::string& bytes, std::string& error) {
                                   // The parser is not told which database is wanted and fills a
                                   // list for each kind, so both have to exist whichever was asked
                                   // for.
                                   std::vector<SLevelMetaRecordDesc> levelRecords;
                                   std::vector<SItemDesc> items;
                                   if (!parseDatabaseSource(text, levelRecords, items, error)) {
                                       return false;
                                   }
                                   // Only the list of the chosen kind reaches a builder; the other
                                   // is dropped when the callback returns.
                                   bytes = levels ? buildLevelMetaDataFile(levelRecords) : buildItemDatabaseFile(items);
                                   return true;
                               });
}
