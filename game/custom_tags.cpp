#include "game/game.h"
#include "platform/sound/dialog_database.h"
#include "script/talvo/talvo_virtual_machine.h"

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>

CDialogDatabase* CGame::s_gameDatabase = nullptr;

namespace {

const char* const kDegreeOpen = "<deg>";
const char* const kDegreeClose = "</deg>";
const char* const kDegreeSymbol = "<deg-sym>";
const int kTokenSize = 256;

bool useCelsius()
{
    return gGameBase != nullptr && gGameBase->displayCelsius;
}

int toCelsius(int fahrenheit)
{
    // Oven settings round to the dial's marks.
    switch (fahrenheit) {
        case 350:
            return 175;
        case 375:
            return 190;
        case 450:
            return 225;
        default:
            break;
    }
    // (F - 32) x 5 / 9, truncated, in 64-bit integers: exact over the whole int (a float's 24 bits put the
    // int's ends tens of degrees off), and the quotient fits an int again.
    const int c = static_cast<int>((static_cast<s64>(fahrenheit) - 32) * 5 / 9);
    const int rounded = 5 * (c / 5);
    return c - rounded > 2 ? rounded + 5 : rounded;
}

}  // namespace

bool CGame::CustomTagFind(const char* text)
{
    return text != nullptr && (strstr(text, kDegreeOpen) != nullptr || strstr(text, kDegreeSymbol) != nullptr);
}

DynamicString CGame::CustomTagConvert(const char* text)
{
    DynamicString result;
    if (text == nullptr) {
        return result;
    }
    char token[kTokenSize] = {};
    const char* tagStart = strstr(text, kDegreeOpen);
    const char* rest = nullptr;
    if (tagStart != nullptr) {
        const char* const valueStart = tagStart + strlen(kDegreeOpen);
        const char* const close = strstr(valueStart, kDegreeClose);
        if (close == nullptr || close == valueStart) {
            return result;
        }
        char value[kTokenSize];
        snprintf(value, sizeof value, "%.*s", static_cast<int>(close - valueStart), valueStart);
        // A number past the int's range reads as its nearest end, as a converted number does.
        const long long read = strtoll(value, nullptr, 10);
        int v = static_cast<int>(read < INT32_MIN ? INT32_MIN : (read > INT32_MAX ? INT32_MAX : read));
        if (useCelsius()) {
            v = toCelsius(v);
        }
        snprintf(token, sizeof token, "%d", v);
        rest = close + strlen(kDegreeClose);
    } else {
        tagStart = strstr(text, kDegreeSymbol);
        if (tagStart == nullptr) {
            return result;
        }
        const char* const entryName = useCelsius() ? "DEGREES_C" : "DEGREES_F";
        const CDialogDatabaseEntry* const entry = TalvoVirtualMachine::findDialogEntryByTag(entryName);
        if (entry != nullptr) {
            snprintf(token, sizeof token, "%s", static_cast<const char*>(entry->text));
        } else {
            snprintf(token, sizeof token, "[Undefined text tag '%s']", entryName);
        }
        rest = tagStart + strlen(kDegreeSymbol);
    }
    if (token[0] == '\0') {
        return result;
    }
    // The text before the tag, the token and the rest, whatever their length: a dialogue entry may be long.
    const size_t head = static_cast<size_t>(tagStart - text);
    const size_t tokenLength = strlen(token);
    const size_t restLength = strlen(rest);
    char* const joined = new char[head + tokenLength + restLength + 1];
    memcpy(joined, text, head);
    memcpy(joined + head, token, tokenLength);
    memcpy(joined + head + tokenLength, rest, restLength + 1);
    result = joined;
    delete[] joined;
    return result;
}

void CGame::ConvertCustomTags(const char* text, DynamicString& out)
{
    // Each pass replaces the first tag and goes on after the inserted token, so a token that itself
    // holds a tag is never read again and the loop always ends.
    DynamicString done;
    DynamicString pending(text != nullptr ? text : "");
    while (CustomTagFind(pending)) {
        const char* const source = pending;
        const char* const open = strstr(source, kDegreeOpen);
        const char* const symbol = strstr(source, kDegreeSymbol);
        // Split after the earliest tag, so the head holds exactly one.
        const bool openFirst = open != nullptr && (symbol == nullptr || open < symbol);
        const char* afterTag = nullptr;
        if (openFirst) {
            const char* const close = strstr(open + strlen(kDegreeOpen), kDegreeClose);
            afterTag = close != nullptr ? close + strlen(kDegreeClose) : nullptr;
        } else {
            afterTag = symbol + strlen(kDegreeSymbol);
        }
        if (afterTag == nullptr) {
            out = "";
            return;
        }
        // Convert the head up to and including the first tag, keep the tail for the next pass.
        DynamicString head;
        {
            char* const buffer = new char[static_cast<size_t>(afterTag - source) + 1];
            memcpy(buffer, source, static_cast<size_t>(afterTag - source));
            buffer[afterTag - source] = '\0';
            head = CustomTagConvert(buffer);
            delete[] buffer;
        }
        if (head.isEmpty()) {
            out = "";
            return;
        }
        DynamicString joined = done;
        joined += head;
        done = joined;
        DynamicString tail(afterTag);
        pending = tail;
    }
    DynamicString joined = done;
    joined += pending;
    out = joined;
}

const char* CGame::ResolveGameDatabaseTag(const char* tag)
{
    if (s_gameDatabase == nullptr) {
        return nullptr;
    }
    const CDialogDatabaseEntry* const entry = s_gameDatabase->find(tag);
    return entry != nullptr ? static_cast<const char*>(entry->text) : nullptr;
}
