#include "cooking/gestures/scoring_manager.h"

#include "cooking/interaction/interact_manager.h"
#include "entity/actor.h"
#include "foundation/core/fatal.h"
#include "foundation/files/file_stream.h"
#include "foundation/memory/platform_heap.h"
#include "foundation/strings/string_utils.h"
#include "script/builtins/native_frame.h"
#include "script/events/common_events.h"
#include "script/events/data_bag.h"
#include "script/events/event_manager.h"
#include "script/talvo/talvo_virtual_machine.h"
#include "sdk/os/os.h"
#include "ui/swf/html_text.h"

// The parser's first pool is pointValuesBuffer, a 4,096-byte block of its own, which a point-value
// file fits in; a larger file takes further pools of that size from the heap. The document's
// built-in pool is left at a byte, so the first node already goes to the block; each pool request
// (its header and alignment slack included) is then exactly the block's size.
constexpr size_t kPointValuesBufferSize = 4096;
#define RAPIDXML_STATIC_POOL_SIZE 1
#define RAPIDXML_DYNAMIC_POOL_SIZE (kPointValuesBufferSize - sizeof(char*) - (2 * sizeof(void*) - 2))
#include <rapidxml/rapidxml.hpp>

#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>

SScoreHudHooks gScoreHudHooks = {};
sScoreData mScoreData[kScorePlayerCount] = {};

namespace {

const char* const kPointValuesFolder = "data";
const char* const kPointValuesFile = "pointValues.txt";

char* pointsXMLFile = nullptr;
char* pointValuesBuffer = nullptr;
bool sPointValuesBufferInUse = false;
rapidxml::xml_document<char>* pointValues = nullptr;

// The missing keys said so far for the loaded file; past the table's size they go unsaid.
constexpr int kMaxMissingKeys = 32;
constexpr int kMissingKeySize = 64;
char sMissingKeys[kMaxMissingKeys][kMissingKeySize];
int sMissingKeyCount = 0;

// The parser's pools: the first is pointValuesBuffer, the rest come from the heap.
void* allocatePointValuesPool(size_t size)
{
    if (!sPointValuesBufferInUse && size <= kPointValuesBufferSize) {
        sPointValuesBufferInUse = true;
        return pointValuesBuffer;
    }
    return new char[size];
}

void freePointValuesPool(void* pool)
{
    if (pool == pointValuesBuffer) {
        sPointValuesBufferInUse = false;
        return;
    }
    delete[] static_cast<char*>(pool);
}

class CScoreLevelExitGuard {
public:
    bool onLevelExit(const cLevelExitEvent& /*event*/)
    {
        ScoreMgr_ForgetAll();
        return true;
    }
};

CScoreLevelExitGuard sLevelExitGuard;
cAutoEventListener sLevelExitListener;

// Listens on the event bus that is up now; registering again replaces an older registration, also one
// on a bus that has since been replaced.
void listenForLevelExit()
{
    if (cEventManager::m_Instance != nullptr) {
        sLevelExitListener.Register(sLevelExitGuard, &CScoreLevelExitGuard::onLevelExit);
    }
}

sScoreData* scoreData(int player)
{
    return player >= 0 && player < kScorePlayerCount ? &mScoreData[player] : nullptr;
}

// The value's text of the first top-level element of that name, in any case; null when missing.
const char* pointValueText(const char* name)
{
    if (pointValues == nullptr || name == nullptr) {
        return nullptr;
    }
    const rapidxml::xml_node<char>* const node = pointValues->first_node(name, 0, false);
    return node != nullptr ? node->value() : nullptr;
}

// The value's text; a key the loaded file lacks is said once, by its name.
const char* neededPointValueText(const char* name)
{
    const char* const text = pointValueText(name);
    if (text != nullptr || pointValues == nullptr || name == nullptr) {
        return text;
    }
    for (int i = 0; i < sMissingKeyCount; ++i) {
        if (__kvo_stricmp(sMissingKeys[i], name) == 0) {
            return nullptr;
        }
    }
    if (sMissingKeyCount < kMaxMissingKeys) {
        snprintf(sMissingKeys[sMissingKeyCount++], kMissingKeySize, "%s", name);
        OSReportError("ScoreMgr: %s\\%s has no point value \"%s\"; it reads as 0", kPointValuesFolder,
                      kPointValuesFile, name);
    }
    return nullptr;
}

// The line of a byte of the file, counted in the file itself: parsing in place writes over the text.
// With back to the text, the line of the last character before it that is not blank: a '>' the
// parser missed after skipping a line break belongs to the tag before that break.
int lineAt(CInStreamFile& file, int offset, bool backToText)
{
    int line = 1;
    int textLine = 1;
    if (file.seek(0, 0) != 1) {
        return line;
    }
    for (int i = 0; i < offset; ++i) {
        const int c = file.getChar();
        if (c < 0) {
            break;
        }
        line += c == '\n' ? 1 : 0;
        textLine = isspace(c) ? textLine : line;
    }
    return backToText ? textLine : line;
}

// Skips the file's text up to and with the given end; false when the file ends first.
bool skipPast(CInStreamFile& file, const char* end, int& line)
{
    const size_t length = strlen(end);
    size_t matched = 0;
    for (int c = file.getChar(); c >= 0; c = file.getChar()) {
        line += c == '\n' ? 1 : 0;
        matched = c == end[matched] ? matched + 1 : (c == end[0] ? 1 : 0);
        if (matched == length) {
            return true;
        }
    }
    return false;
}

// The name of the closing tag that ends just before the byte at the offset: the parser stops past it.
void closingNameBefore(const char* text, int offset, char* name, int size)
{
    int start = offset;
    while (start > 0 && text[start - 1] != '/') {
        --start;
    }
    snprintf(name, static_cast<size_t>(size), "%.*s", offset - start, text + start);
}

// A text that ends with an element still open is reported by the parser at its end; the element left
// open (a closing tag broken on the way) is the fault. Finds the outermost one, its name and line;
// false when every element is closed.
bool findUnclosedElement(CInStreamFile& file, char* name, int size, int& elementLine)
{
    if (file.seek(0, 0) != 1) {
        return false;
    }
    int line = 1;
    int depth = 0;
    for (int c = file.getChar(); c >= 0; c = file.getChar()) {
        if (c == '\n') {
            ++line;
        }
        if (c != '<') {
            continue;
        }
        const int next = file.peek();
        if (next == '?' || next == '!') {
            const bool comment = next == '!' && file.getChar() >= 0 && file.peek() == '-';
            if (!skipPast(file, next == '?' ? "?>" : (comment ? "-->" : ">"), line)) {
                break;
            }
            continue;
        }
        const bool closing = next == '/';
        const int startLine = line;
        char tag[64];
        int length = 0;
        bool inName = !closing;
        int previous = c;
        for (c = file.getChar(); c >= 0 && c != '>'; previous = c, c = file.getChar()) {
            line += c == '\n' ? 1 : 0;
            if (c == ' ' || c == '\t' || c == '\n' || c == '/') {
                inName = false;
            } else if (inName && length < static_cast<int>(sizeof tag) - 1) {
                tag[length++] = static_cast<char>(c);
            }
        }
        tag[length] = '\0';
        if (closing) {
            depth -= depth > 0 ? 1 : 0;
        } else if (c == '>' && previous != '/') {
            if (depth++ == 0) {
                snprintf(name, static_cast<size_t>(size), "%s", tag);
                elementLine = startLine;
            }
        }
    }
    return depth > 0;
}

// A value whose text is no number (a letter O for a nought, a unit after it) reads as the number it
// starts with, or as 0, and changes every score in silence: each is said with its line as the file loads.
void sayValuesThatAreNoNumbers(CInStreamFile& file)
{
    for (const rapidxml::xml_node<char>* node = pointValues->first_node(); node != nullptr;
         node = node->next_sibling()) {
        if (node->type() != rapidxml::node_element || node->value_size() == 0 ||
            ScoreMgr_IsWrittenNumber(node->value(), node->value_size())) {
            continue;
        }
        const std::string_view read = ScoreMgr_NumberReadFrom(node->value());
        OSReportError("ScoreMgr: %s\\%s, line %d: the point value <%s> is \"%.*s\", which is no number; it reads as %.*s",
                      kPointValuesFolder, kPointValuesFile,
                      lineAt(file, static_cast<int>(node->name() - pointsXMLFile), false), node->name(),
                      static_cast<int>(node->value_size() < 40 ? node->value_size() : 40), node->value(),
                      read.empty() ? 1 : static_cast<int>(read.size()), read.empty() ? "0" : read.data());
    }
}

struct SGrade {
    const char* colorKey;
    const char* outlineKey;
    const char* textKey;
};

const SGrade kGreat = {"feedback_color_good", "feedback_outline_good", "scoremanager_great"};
const SGrade kTooSlow = {"feedback_color_neutral", "feedback_outline_neutral", "scoremanager_too_slow"};
const SGrade kWayTooSlow = {"feedback_color_terrible", "feedback_outline_terrible", "scoremanager_way_too_slow"};

void showScore(int player, int points, const sScoreData& data, const SGrade& grade)
{
    String color;
    String outline;
    String message;
    TalvoVirtualMachine::translateDatabaseEntry(grade.colorKey, color);
    TalvoVirtualMachine::translateDatabaseEntry(grade.outlineKey, outline);
    TalvoVirtualMachine::translateDatabaseEntry(grade.textKey, message);
    CDataBag bag;
    bag.setString("color", color);
    bag.setString("outline", outline);
    const DynamicString markup = HTMLText(message, &bag);
    if (gScoreHudHooks.addScoreWithText != nullptr) {
        gScoreHudHooks.addScoreWithText(player, points, data.m_recipeName, markup, true, data.m_spawnActor.ptr());
    }
}

// --- Script proxies ---------------------------------------------------------------------------

void resetAllProxy(void* /*frame*/)
{
    ScoreMgr_ResetAll();
}

// Frame: result, name.
void getPointValueProxy(void* frame)
{
    setFrameInt(frame, 0, ScoreMgr_GetPointValue(frameText(frame, 4)));
}

// Frame: player, recipe, points per action, speed bonus, window, perfect bonus, actor.
void startScoringProxy(void* frame)
{
    ScoreMgr_StartScoring(frameInt(frame, 0), frameText(frame, 4), frameInt(frame, 8), frameInt(frame, 12),
                          frameFloat(frame, 16), frameInt(frame, 20), frameObject<CActor>(frame, 24));
}

// Frame: player, actor.
void resetSpeedWindowProxy(void* frame)
{
    ScoreMgr_ResetSpeedWindow(frameInt(frame, 0), frameObject<CActor>(frame, 4));
}

// Frame: result, player.
void stopScoringProxy(void* frame)
{
    setFrameFloat(frame, 0, ScoreMgr_StopScoring(frameInt(frame, 4)));
}

// Frame: result, player.
void addToScoreProxy(void* frame)
{
    setFrameInt(frame, 0, ScoreMgr_AddToScore(frameInt(frame, 4)));
}

// Frame: name, type.
void dumpMemoryUsageProxy(void* frame)
{
    DumpMemoryUsage(frameText(frame, 0), frameInt(frame, 4));
}

}  // namespace

void ScoreMgr_LoadXML()
{
    ScoreMgr_Unload();
    CInStreamFile file;
    if (file.open(kPointValuesFolder, kPointValuesFile, kFileModeBinary) == 0) {
        GTFO("ScoreMgr: Unable to load pointValues.txt!! Did you remember to include global dependencies when "
             "building PODs?");
    }
    const int size = file.getFileSize() > 0 ? file.getFileSize() : 0;
    pointsXMLFile = new char[size + 1];
    if (size > 0 && file.read(pointsXMLFile, size) < size) {
        GTFO("ScoreMgr: Problem reading %s\n", kPointValuesFile);
    }
    pointsXMLFile[size] = '\0';
    pointValuesBuffer = new char[kPointValuesBufferSize];
    pointValues = new rapidxml::xml_document<char>;
    pointValues->set_allocator(allocatePointValuesPool, freePointValuesPool);
    try {
        // A closing tag that does not match its element (a name mistyped, a byte flipped) would close it
        // anyway and leave the value under the opening name: the one the game asks for reads as 0.
        pointValues->parse<rapidxml::parse_validate_closing_tags>(pointsXMLFile);
    } catch (const rapidxml::parse_error& fault) {
        // A broken file keeps the values before the fault and the game plays on with those, but the
        // values lost read as 0, which changes every score: the player must hear of it.
        char element[64];
        int line = 0;
        if (strcmp(fault.what(), "unexpected end of data") == 0 &&
            findUnclosedElement(file, element, sizeof element, line)) {
            OSReportError("ScoreMgr: %s\\%s is damaged at line %d: the element <%s> is not closed; the point values "
                          "after it read as 0",
                          kPointValuesFolder, kPointValuesFile, line, element);
            return;
        }
        const int offset = static_cast<int>(fault.where<char>() - pointsXMLFile);
        if (strcmp(fault.what(), "invalid closing tag name") == 0) {
            closingNameBefore(pointsXMLFile, offset, element, sizeof element);
            OSReportError("ScoreMgr: %s\\%s is damaged at line %d: the closing tag </%s> does not match its "
                          "element's name; the point values from that element on read as 0",
                          kPointValuesFolder, kPointValuesFile, lineAt(file, offset, false), element);
            return;
        }
        OSReportError("ScoreMgr: %s\\%s is damaged at line %d: %s; the point values after it read as 0",
                      kPointValuesFolder, kPointValuesFile,
                      lineAt(file, offset, strcmp(fault.what(), "expected >") == 0), fault.what());
        return;
    }
    if (pointValues->first_node() == nullptr) {
        OSReportError("ScoreMgr: %s\\%s holds no point values; every one reads as 0", kPointValuesFolder,
                      kPointValuesFile);
    }
    sayValuesThatAreNoNumbers(file);
}

void ScoreMgr_Unload()
{
    sMissingKeyCount = 0;
    delete pointValues;
    pointValues = nullptr;
    delete[] pointValuesBuffer;
    pointValuesBuffer = nullptr;
    delete[] pointsXMLFile;
    pointsXMLFile = nullptr;
}

int ScoreMgr_GetPointValue(const char* pointValueName)
{
    const char* const text = neededPointValueText(pointValueName);
    return text != nullptr ? atoi(text) : 0;
}

float GetFloatPointValue(const char* pointValueName)
{
    const char* const text = neededPointValueText(pointValueName);
    return text != nullptr ? static_cast<float>(atof(text)) : 0.0f;
}

bool ScoreMgr_FindPointValue(const char* pointValueName, int& value)
{
    const char* const text = pointValueText(pointValueName);
    if (text == nullptr) {
        return false;
    }
    value = atoi(text);
    return true;
}

bool ScoreMgr_IsWrittenNumber(const char* text, size_t size)
{
    size_t at = 0;
    while (at < size && isspace(static_cast<unsigned char>(text[at]))) {
        ++at;
    }
    at += at < size && (text[at] == '-' || text[at] == '+') ? 1 : 0;
    int digits = 0;
    bool point = false;
    for (; at < size; ++at) {
        if (isdigit(static_cast<unsigned char>(text[at]))) {
            ++digits;
        } else if (text[at] == '.' && !point) {
            point = true;
        } else {
            break;
        }
    }
    while (at < size && isspace(static_cast<unsigned char>(text[at]))) {
        ++at;
    }
    return digits > 0 && at == size;
}

std::string_view ScoreMgr_NumberReadFrom(const char* text)
{
    char* end = nullptr;
    strtod(text, &end);
    const char* start = text;
    while (start < end && isspace(static_cast<unsigned char>(*start))) {
        ++start;
    }
    return {start, static_cast<size_t>(end - start)};
}

void ScoreMgr_ResetAll()
{
    for (sScoreData& data : mScoreData) {
        data.m_active = false;
    }
}

void ScoreMgr_ForgetAll()
{
    for (sScoreData& data : mScoreData) {
        data = sScoreData{};
    }
}

void ScoreMgr_StartScoring(int player, const char* recipeName, int /*pointsPerAction*/, int /*speedBonus*/,
                           float speedWindow, int perfectBonus, CActor* spawnActor)
{
    sScoreData* const data = scoreData(player);
    if (data == nullptr) {
        return;
    }
    listenForLevelExit();
    data->m_active = true;
    data->m_goodPoints = ScoreMgr_GetPointValue("GestureGoodScore");
    data->m_greatPoints = ScoreMgr_GetPointValue("GestureGreatScore");
    data->m_speedWindow = speedWindow;
    data->m_perfectBonus = perfectBonus;
    data->m_lastTime = GetCurrTime();
    data->m_spawnActor = spawnActor;
    data->m_actionCount = 0;
    data->m_accuracySum = 0.0f;
    snprintf(data->m_recipeName, sizeof data->m_recipeName, "%s", recipeName != nullptr ? recipeName : "");
}

void ScoreMgr_ResetSpeedWindow(int player, CActor* newSpawnActor)
{
    sScoreData* const data = scoreData(player);
    if (data == nullptr) {
        return;
    }
    data->m_lastTime = GetCurrTime();
    if (newSpawnActor != nullptr) {
        listenForLevelExit();
        data->m_spawnActor = newSpawnActor;
    }
}

float ScoreMgr_StopScoring(int player)
{
    sScoreData* const data = scoreData(player);
    if (data == nullptr) {
        return 0.0f;
    }
    if (data->m_actionCount == 0) {
        GTFO("ScoreMgr_StopScoring: Why the hell did you call StopScoring without ever calling AddToScore? You "
             "want me to divide by zero, you crazy person!");
    }
    const float accuracy = data->m_accuracySum / static_cast<float>(data->m_actionCount);
    if (accuracy == 1.0f && gScoreHudHooks.addPerfectScore != nullptr) {
        gScoreHudHooks.addPerfectScore(player, data->m_perfectBonus, data->m_recipeName);
    }
    data->m_active = false;
    return accuracy;
}

int ScoreMgr_AddToScore(int player)
{
    sScoreData* const data = scoreData(player);
    if (data == nullptr) {
        return 0;
    }
    const float now = GetCurrTime();
    const float elapsed = now - data->m_lastTime;
    const float great = data->m_speedWindow * GetFloatPointValue("GestureGreatWindow");
    int points = 0;
    const SGrade* grade = nullptr;
    if (elapsed <= great || data->m_actionCount == 0) {
        points = data->m_greatPoints;
        data->m_accuracySum += 1.0f;
        grade = &kGreat;
    } else if (elapsed <= data->m_speedWindow) {
        points = data->m_goodPoints;
        data->m_accuracySum += 0.5f;
        grade = &kTooSlow;
    } else {
        points = ScoreMgr_GetPointValue("Gesture");
        grade = &kWayTooSlow;
    }
    showScore(player, points, *data, *grade);
    data->m_lastTime = now;
    data->m_actionCount += 1;
    return points;
}

void DumpMemoryUsage(const char* /*name*/, int /*type*/)
{
    mspace_malloc_stats(gDLMem1Base);
    mspace_malloc_stats(gDLMem2Base);
}

void ScoringManager::initClass()
{
    TalvoVirtualMachine::exportNativeFunction(nullptr, "void ScoreMgr_ResetAll()", resetAllProxy);
    TalvoVirtualMachine::exportNativeFunction(nullptr, "int ScoreMgr_GetPointValue(string pointValueName)",
                                              getPointValueProxy);
    TalvoVirtualMachine::exportNativeFunction(
        nullptr,
        "void ScoreMgr_StartScoring(int player, string recipeName, int pointsPerAction, int speedBonus, "
        "float speedWindow, int perfectBonus, @CActor spawnActor)",
        startScoringProxy);
    TalvoVirtualMachine::exportNativeFunction(
        nullptr, "void ScoreMgr_ResetSpeedWindow(int player, @CActor newSpawnActor = NULL)", resetSpeedWindowProxy);
    TalvoVirtualMachine::exportNativeFunction(nullptr, "float ScoreMgr_StopScoring(int player)", stopScoringProxy);
    TalvoVirtualMachine::exportNativeFunction(nullptr, "int ScoreMgr_AddToScore(int player)", addToScoreProxy);
    TalvoVirtualMachine::exportNativeFunction(nullptr, "void DumpMemoryUsage(string name, int type)",
                                              dumpMemoryUsageProxy);
}
