/*
 * Builds the placeholder set in memory as name and content pairs, seven layouts first and then two
 * sound archives, a table and a configuration text; nothing is written to disk here.
 */
#include "tools/lib/home_button/home_button_files.h"

std::vector<std::pair<std::string, std::string>> homeButtonFiles()
{
    std::vector<std::pair<std::string, std::string>> files;
    const char* const layouts[] = {
        "homeBtn.arc", "homeBtn_ENG.arc", "homeBtn_GER.arc", "homeBtn_FRA.arc",
        "homeBtn_SPA.arc", "homeBtn_ITA.arc", "homeBtn_NED.arc",
    };
    for (const char* layout : layouts) {
        // The file's own name ends its text, so no two layouts have equal content.
        files.emplace_back(layout, std::string("Sizzlebrook placeholder menu layout: ") + layout + "\n");
    }
    files.emplace_back("SpeakerSe.arc", "Sizzlebrook placeholder remote speaker sounds\n");
    files.emplace_back("HomeButtonSe.arc", "Sizzlebrook placeholder menu sounds\n");
    files.emplace_back("home.csv", "id,text\nresume,Close\nreset,Reset\nmenu,Wii Menu\n");
    files.emplace_back("config.txt", "# Sizzlebrook placeholder menu configuration\nbuttons=3\n");
    return files;
}
