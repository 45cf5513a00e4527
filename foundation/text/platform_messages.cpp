/*
 * Answers the few keys whose wording is fixed in code, ahead of the message table.
 * platformMessageLookup scans for the key, then turns the current language into a column, falling
 * back to English and switching to the European wording where the release has one. A null result
 * tells messageLookup to go on to its own table.
 */
#include "foundation/text/platform_messages.h"

#include "foundation/text/message_table.h"
#include "foundation/text/region.h"

#include <cstring>

// Columns are indexed by language number, 0 to 13 in the order of getLanguageCode's codes, and 14
// to 16 hold the European wordings, so a text must not change place. Some literals are split, as
// in "\xE9" "f\xE9rer": a hex escape takes in every hex digit that follows it, so without the
// split the f would become part of the character code. The same goes for the c after \xFC.
const SHardTransText g_hardTransText[kHardTransEntries] = {
    {"     ",
     {
        "     ",
        "     ",
        "     ",
        "     ",
        "     ",
        "     ",
        "     ",
        "     ",
        "     ",
        "     ",
        "     ",
        "     ",
        "     ",
        "     ",
        "     ",
        "     ",
        "     ",
     }},
    {kFatalDiscErrorKey,
     {
        // 0
        "An error has occurred.\n"
        "\n"
        "Press the Eject Button, remove the disc,\n"
        "and turn off the power to the console.\n"
        "Please read the Wii Operations Manual\n"
        "for further instructions.",
        // 1
        "Une erreur est survenue.\n"
        "\n"
        "Appuyez sur le bouton EJECT,\n"
        "retirez le disque et \xE9teignez\n"
        "la console.\n"
        "Veuillez vous r\xE9" "f\xE9rer au Mode\n"
        "d'emploi de la Wii pour plus de d\xE9tails.",
        // 2
        "Si \xE8 verificato un errore.\n"
        "\n"
        "Premi il pulsante EJECT, estrai il disco\n"
        "e spegni la console.\n"
        "Per maggiori informazioni, consulta\n"
        "il manuale di istruzioni della console Wii.",
        // 3
        "Ocurri\xF3 un Error.\n"
        "\n"
        "Oprime el Bot\xF3n EJECT, saca el\n"
        "disco y apaga la consola.\n"
        "Consulta el manual de operaciones\n"
        "de la consola Wii para obtener\n"
        "m\xE1s informaci\xF3n.",
        // 4
        "Ein Fehler ist aufgetreten.\n"
        "\n"
        "Dr\xFC" "cke den Ausgabeknopf, entnimm \n"
        "die Disc und schalte die \n"
        "Wii-Konsole aus.\n"
        "Bitte lies die Wii-Bedienungsanleitung, \n"
        "um weitere Informationen zu erhalten.",
        // 5
        "",
        // 6
        "",
        // 7
        "Er is een fout opgetreden.\n"
        "\n"
        "Druk op de EJECT-knop,\n"
        "verwijder de disk en zet het\n"
        "Wii-systeem uit.\n"
        "Lees de Wii-handleiding\n"
        "voor meer informatie.",
        // 8
        "",
        // 9
        "",
        // 10
        "",
        // 11
        "",
        // 12
        "",
        // 13
        "[An error has occurred.\n"
        "\n"
        "Press the Eject Button, remove the\n"
        "Game Disc, and turn off the power\n"
        "to the console.\n"
        "Please read the Wii Operations Manual for further instructions.]",
        // 14
        "An error has occurred.\n"
        "\n"
        "Press the EJECT Button,\n"
        "remove the Disc, and turn off\n"
        "the power to the console.\n"
        "Please refer to the Wii Operations Manual\n"
        "for details.",
        // 15
        "Une erreur est survenue.\n"
        "\n"
        "Appuyez sur le bouton EJECT,\n"
        "retirez le disque et \xE9teignez\n"
        "la console.\n"
        "Veuillez vous r\xE9" "f\xE9rer au mode\n"
        "d'emploi Wii pour plus de d\xE9tails.",
        // 16
        "Se ha producido un error.\n"
        "\n"
        "Pulsa el Bot\xF3n EJECT, extrae el\n"
        "disco y apaga la consola.\n"
        "Consulta el manual de instrucciones\n"
        "de la consola Wii para obtener\n"
        "m\xE1s informaci\xF3n.",
     }},
};

const char* platformMessageLookup(const char* key, bool hardwareQuery)
{
    if (key == nullptr) {
        return nullptr;
    }
    for (const SHardTransText& entry : g_hardTransText) {
        if (strcmp(entry.key, key) != 0) {
            continue;
        }
        // Asked after a key has matched, so other keys pass through without reading settings or
        // fixing the cached language.
        int language = getCurrentLanguage(hardwareQuery);
        // In the European release isLanguageSupportedHardwareQuery accepts no language, so a
        // hardware query there becomes 0 here and column 14 below.
        if (hardwareQuery && !isLanguageSupportedHardwareQuery(language)) {
            language = 0;
        }
        // Keeps the index inside the 17 columns.
        if (language < 0 || language >= kHardTransLanguages) {
            language = 0;
        }
        // Comes after both fallbacks, so a language that fell back to 0 gets the European English
        // too. French goes from 1 to 15 and Spanish from 3 to 16, while German stays at 4 because
        // it has no second wording.
        if (isEuroSKU()) {
            if (language == 0) {
                language = kHardTransEuroEnglish;
            } else if (language == 1) {
                language = kHardTransEuroFrench;
            } else if (language == 3) {
                language = kHardTransEuroSpanish;
            }
        }
        return entry.text[language];
    }
    return nullptr;
}
