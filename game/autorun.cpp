// The automation file: an unattended run reads "autorun.txt" one command a line (load a level, wait,
// call a script function, set a tweak, dump memory reports, exit), logs what it does and keeps the
// line to resume from in a recovery file, so a run that crashed skips on past the line next time.
#include "game/game_base.h"

#include "foundation/core/fatal.h"
#include "foundation/files/file_info.h"
#include "foundation/files/file_stream.h"
#include "foundation/files/out_file_stream.h"
#include "foundation/memory/sheap.h"
#include "foundation/strings/str_list.h"
#include "foundation/strings/string_utils.h"
#include "script/talvo/talvo_program.h"
#include "script/talvo/talvo_virtual_machine.h"
#include "script/tweaks/global_var_table.h"
#include "sdk/os/os.h"

#include <cctype>
#include <cerrno>
#include <climits>
#include <cmath>
#include <cstdlib>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <ctime>

namespace {

const char* const kAutorunFile = "autorun.txt";
const char* const kAutomationFolder = "automation\\";
const char* const kAutorunLog = "automation\\autorun.log";
const char* const kRecoveryFile = "automation\\auto_recovery.log";
const char* const kSourceFileName = "autorun.cpp";
// A "call" starts a function of one object parameter; it is handed a null object.
const char* const kCallPattern = "void *(@* *)";
constexpr int kCallArgumentBytes = 4;
constexpr int kLogTextSize = 1024;

// The current local time as asctime writes it, its line feed included: each stamp is followed by an
// empty line in the log.
void formatNow(char (&text)[64])
{
    const time_t now = time(nullptr);
    const struct tm* local = localtime(&now);
    snprintf(text, sizeof text, "%s", local != nullptr ? asctime(local) : "");
}

bool openLocalFile(CInStreamFile& in, const char* name)
{
    SFileInfo info;
    return info.setName(nullptr, name) && getLocalFileInfo(&info) && in.open(info, kFileModeText) != 0;
}

void truncateLocalFile(const char* name)
{
    // Opening for writing empties the file but leaves it in place, which is why enterAutorunMode
    // tests the recovery file's size and not just its presence.
    COutStreamFile file;
    file.open(name, "wt");
    file.close();
}

// A line with its comment cut and its outer white space trimmed.
void cleanLine(char* line)
{
    // The comment goes first, so the blanks in front of it become trailing ones and are trimmed
    // too: "wait(time=2)  // pause" ends as "wait(time=2)".
    removeCPlusPlusComments(line);
    trimSpace(line);
}

bool isBlank(char c)
{
    return c == ' ' || c == '\t' || c == '\r' || c == '\n';
}

const char* skipBlanks(const char* text)
{
    while (isBlank(*text)) {
        ++text;
    }
    return text;
}

// Copies [begin, end) trimmed into the list.
void addTrimmed(CStrList& list, const char* begin, const char* end)
{
    while (begin < end && isBlank(*begin)) {
        ++begin;
    }
    while (end > begin && isBlank(end[-1])) {
        --end;
    }
    // The range has no terminator of its own, hence the explicit length. A blank range adds an
    // empty entry, so "a=" still gives its tag a value.
    list.addf("%.*s", static_cast<int>(end - begin), begin);
}

// A command's number, read whole: "%f" and "%d" would take "1s" as 1, and "1m" as one second too.
bool readWholeFloat(const char* text, float& value)
{
    char* end = nullptr;
    const float read = strtof(text, &end);
    // Trailing blanks are allowed, other trailing text is not. The finite test refuses "inf",
    // "nan" and overflows such as "1e99". value is written only on success, which
    // setGlobalVariable relies on when it passes a live variable.
    if (end == text || *skipBlanks(end) != '\0' || !std::isfinite(read)) {
        return false;
    }
    value = read;
    return true;
}

bool readWholeInt(const char* text, int& value)
{
    char* end = nullptr;
    errno = 0;
    const long read = strtol(text, &end, 10);
    // errno catches numbers too big for long, the range test those that fit long but not int where
    // long is wider. In base 10, "0x10" stops at the x and is refused.
    if (end == text || *skipBlanks(end) != '\0' || errno != 0 || read < INT_MIN || read > INT_MAX) {
        return false;
    }
    value = static_cast<int>(read);
    return true;
}

bool tagIs(const CStrList& tags, int index, const char* tag)
{
    return __kvo_stricmp(tags.get(index), tag) == 0;
}

// The report names a command carries stay inside the automation folder.
bool isPlainFileName(const char* name)
{
    return name[0] != '\0' && strpbrk(name, "/\\:") == nullptr && strcmp(name, ".") != 0 && strcmp(name, "..") != 0;
}

TalvoProgram* programOfExport(const TalvoExport* symbol)
{
    for (int i = 0; i < TalvoVirtualMachine::programCount; ++i) {
        if (TalvoVirtualMachine::programList[i]->index == symbol->program) {
            return TalvoVirtualMachine::programList[i];
        }
    }
    return nullptr;
}

}  // namespace

void CGameBase::updateAutorunLog(const char* format, ...)
{
    char text[kLogTextSize];
    va_list arguments;
    va_start(arguments, format);
    vsnprintf(text, sizeof text, format, arguments);
    va_end(arguments);
    COutStreamFile log;
    // The log is opened and closed for each message, so lines written before a crash are already
    // in the file. If it can't be opened, the message is dropped.
    if (log.open(kAutorunLog, "at") == 0) {
        return;
    }
    // strlen, because vsnprintf returns the length before cutting, which could exceed the buffer.
    log.write(text, static_cast<int>(strlen(text)));
    log.close();
}

void CGameBase::reportAutorunError(const char* format, ...)
{
    char text[kLogTextSize];
    va_list arguments;
    va_start(arguments, format);
    vsnprintf(text, sizeof text, format, arguments);
    va_end(arguments);
    // Passed through "%s" so that a percent sign in the finished text is not read as a format
    // again. The log gets the text as it was given, leading tabs included.
    updateAutorunLog("%s", text);
    // A line that does not name its place, in the file or in a script, gets the line being run.
    const char* shown = text;
    while (*shown == '\t' || *shown == '\n') {
        ++shown;
    }
    const bool placed = strncmp(shown, kAutorunFile, strlen(kAutorunFile)) == 0 ||
                        strncmp(shown, kScriptPlace, strlen(kScriptPlace)) == 0;
    if (placed || autorunLine <= 0) {
        OSReportError("%s", shown);
    } else {
        OSReportError("%s(%d) : %s", kAutorunFile, autorunLine, shown);
    }
}

// Splits name(tag=value, ...) into the command and two parallel lists; on success values.get(i)
// belongs to tags.get(i). The lists are appended to, and may be partly filled on false, so callers
// pass fresh ones. From "setGlobalVariable(category=AI, label="Max, total", value=3)" come the
// tags category, label and value, and the values AI, "Max, total" and 3.
bool CGameBase::parseBatchCommandLine(const char* line, char* command, CStrList& tags, CStrList& values)
{
    command[0] = '\0';
    const char* cursor = skipBlanks(line);
    const char* const nameStart = cursor;
    while (*cursor != '\0' && *cursor != '(' && !isBlank(*cursor)) {
        ++cursor;
    }
    const int nameLength = static_cast<int>(cursor - nameStart);
    if (nameLength == 0 || nameLength >= kAutorunCommandSize) {
        return false;
    }
    memcpy(command, nameStart, static_cast<size_t>(nameLength));
    command[nameLength] = '\0';
    cursor = skipBlanks(cursor);
    // A bare name counts as a command without parameters, so "exitGame" and "exitGame()" parse
    // alike.
    if (*cursor == '\0') {
        return true;
    }
    if (*cursor != '(') {
        return false;
    }
    ++cursor;
    // The closing parenthesis is looked for at the end of the text, not as the first one after the
    // name, so values may hold parentheses: in "call(prototype=void Start(@* o))" the value is
    // "void Start(@* o)".
    const char* end = cursor + strlen(cursor);
    while (end > cursor && isBlank(end[-1])) {
        --end;
    }
    if (end == cursor || end[-1] != ')') {
        return false;
    }
    --end;
    if (skipBlanks(cursor) == end) {
        return true;
    }
    for (;;) {
        const char* const tagStart = cursor;
        while (cursor < end && *cursor != ',' && *cursor != '=') {
            ++cursor;
        }
        // A tag must have text, so "(,a=1)" and the trailing comma in "(a=1,)" are syntax errors.
        if (skipBlanks(tagStart) >= cursor) {
            return false;
        }
        addTrimmed(tags, tagStart, cursor);
        if (cursor < end && *cursor == '=') {
            cursor = skipBlanks(cursor + 1);
            if (cursor < end && *cursor == '"') {
                const char* const quoted = cursor + 1;
                const char* const close = static_cast<const char*>(memchr(quoted, '"', static_cast<size_t>(end - quoted)));
                if (close == nullptr) {
                    return false;
                }
                // Quoted text is stored untrimmed and may hold commas and '=', but not a quote,
                // for the first one ends it. After it only blanks, a comma or the end may follow.
                values.addf("%.*s", static_cast<int>(close - quoted), quoted);
                cursor = skipBlanks(close + 1);
                if (cursor < end && *cursor != ',') {
                    return false;
                }
            } else {
                const char* const valueStart = cursor;
                while (cursor < end && *cursor != ',') {
                    ++cursor;
                }
                addTrimmed(values, valueStart, cursor);
            }
        } else {
            // A tag without '=' gets an empty value to keep the two lists in step.
            values.add("");
        }
        if (cursor >= end) {
            return true;
        }
        ++cursor;
    }
}

// Closes the mode after success and failure alike. With the line at -1, processAutorunFile just
// returns the stored status from then on, so a caller that wants something other than kAutorunDone
// must set it afterwards. Emptying the recovery file tells the next start that this run did not
// crash.
void CGameBase::endAutorunMode()
{
    autorunLine = -1;
    autorunStatus = kAutorunDone;
    char now[64];
    formatNow(now);
    updateAutorunLog("Autorun log closed %s\n", now);
    truncateLocalFile(kRecoveryFile);
    cheatFlags[kCheatGodMode] = 0;
}

void CGameBase::exitAutorunMode()
{
    endAutorunMode();
}

// Prepares a run but executes nothing: it opens the log, checks the syntax of the whole file,
// works out where to resume and records the next resume point. Without an autorun file it returns
// false and leaves the log alone; later failures go through endAutorunMode. On true, autorunLine
// holds the number of lines processAutorunFile has to skip.
bool CGameBase::enterAutorunMode()
{
    SFileInfo info;
    if (!info.setName(nullptr, kAutorunFile) || !getLocalFileInfo(&info)) {
        return false;
    }
    autorunLine = -1;
    SFileInfo recovery;
    // After a crash the log is kept and appended to, so the crashed run's last lines survive;
    // otherwise it starts empty.
    if (recovery.setName(nullptr, kRecoveryFile) && getLocalFileInfo(&recovery) && recovery.physicalSize > 0) {
        updateAutorunLog("\n\nRecovering from possible crash: %s %s %s\n", kSourceFileName, kBuildDate, kBuildTime);
    } else {
        truncateLocalFile(kAutorunLog);
    }
    char now[64];
    formatNow(now);
    updateAutorunLog("Autorun log opened %s\n", now);
    updateAutorunLog("This is an unofficial build. %s compiled %s %s\n", kSourceFileName, kBuildDate, kBuildTime);

    CInStreamFile in;
    if (!openLocalFile(in, kAutorunFile)) {
        reportAutorunError("Failed to open file '%s' for reading", kAutorunFile);
        endAutorunMode();
        return false;
    }
    // A dry pass over the file, so that a syntax error on the last line is found before the first
    // command runs. Command names and tags are not checked here; an unknown command ends the run
    // only when it is reached.
    int lineCount = 0;
    for (;;) {
        char line[kAutorunLineSize];
        const int read = in.getLine(line, sizeof line);
        if (read == -1) {
            break;
        }
        // Blank and comment lines are counted too, as processAutorunFile counts them, so that line
        // numbers agree in both.
        ++lineCount;
        if (read < 0) {
            reportAutorunError("%s(%d) : Failed to read line.\n", kAutorunFile, lineCount);
            endAutorunMode();
            return false;
        }
        cleanLine(line);
        if (line[0] == '\0') {
            continue;
        }
        char command[kAutorunCommandSize];
        CStrList tags;
        CStrList values;
        if (!parseBatchCommandLine(line, command, tags, values)) {
            reportAutorunError("%s(%d) : Syntax error.\n", kAutorunFile, lineCount);
            endAutorunMode();
            return false;
        }
        if (tags.getCount() != values.getCount()) {
            reportAutorunError("%s(%d) : Tag-value count mismatch.\n", kAutorunFile, lineCount);
            endAutorunMode();
            return false;
        }
    }
    in.close();

    autorunLine = 0;
    autorunStatus = kAutorunDone;
    CInStreamFile resume;
    if (openLocalFile(resume, kRecoveryFile)) {
        // The first line is the note to the user and is only read past; the number is on the
        // second. If either is missing, as in an emptied file, autorunLine stays 0.
        char first[kAutorunLineSize];
        int line = 0;
        if (resume.getLine(first, sizeof first) >= 0 && resume.scanf("%d", &line) == 1) {
            autorunLine = line;
        }
        resume.close();
    }
    if (autorunLine > lineCount || autorunLine < 0) {
        reportAutorunError("%s(%d) : Failed to recover. Skipping autorun.\n", kAutorunFile, autorunLine);
        endAutorunMode();
        return false;
    }
    // All lines would be skipped, so nothing is left to run. An autorun file without lines ends
    // here too, with 0 equal to 0.
    if (autorunLine == lineCount) {
        reportAutorunError("%s(%d) : Failed to execute autorun file.\n", kAutorunFile, autorunLine);
        endAutorunMode();
        return false;
    }
    COutStreamFile record;
    // Written before any command runs, and one higher than the resume point. A fresh run starts at
    // 0 and records 1; if it crashes, the next start skips 1 line and records 2. With a file of 3
    // lines, the third crash in a row leaves 3, and the start after it gives up above.
    if (record.open(kRecoveryFile, "wt") != 0) {
        record.printf("Please do not delete this file\n");
        record.printf("%d", autorunLine + 1);
        record.close();
    }
    cheatFlags[kCheatGodMode] = 1;
    return true;
}

// Meant to be called again and again while a run is on. It first settles what the last command was
// waiting for, then runs commands from the next line on until one needs the caller to act or time
// to pass. The file is opened afresh on each such pass; autorunLine, the number of lines already
// taken, is the position kept between calls.
int CGameBase::processAutorunFile()
{
    // No run is on: the answer is the stored status, kAutorunDone or, after exitGame,
    // kAutorunExitGame.
    if (autorunLine < 0) {
        return autorunStatus;
    }
    switch (autorunStatus) {
    case kAutorunExitGame:
        return kAutorunExitGame;
    case kAutorunWait:
        // Time counts down only inside the game loop. With 0.05 s left and frames of 0.03 s, the
        // first call leaves 0.02 and waits, the second leaves -0.01 and goes on. Outside the loop
        // the wait is dropped.
        if (gameLoopRunning) {
            autorunParam.waitTime -= frameTime;
            if (autorunParam.waitTime > 0.0f) {
                return kAutorunWait;
            }
        }
        break;
    case kAutorunWaitForCall: {
        // The thread is remembered by handle and its slot looked up on each call; a negative slot
        // means it was not found, which also ends the wait.
        const int slot = TalvoVirtualMachine::findThreadByHandle(autorunParam.threadHandle);
        if (slot >= 0 && TalvoVirtualMachine::threadList[slot].isLive()) {
            return kAutorunWaitForCall;
        }
        TalvoVirtualMachine::killThread(slot);
        break;
    }
    case kAutorunDone:
        break;
    default:
        reportAutorunError("Unexpected order of operations. Internal error.");
        endAutorunMode();
        return kAutorunError;
    }

    gLevelToLoad[0] = '\0';
    CInStreamFile in;
    if (!openLocalFile(in, kAutorunFile)) {
        reportAutorunError("%s(%d) : Failed to open file", kAutorunFile, -1);
        endAutorunMode();
        return kAutorunError;
    }
    char line[kAutorunLineSize];
    for (int i = 0; i < autorunLine; ++i) {
        if (in.getLine(line, sizeof line) < 0) {
            reportAutorunError("%s(%d) : Failed to read from file", kAutorunFile, i);
            endAutorunMode();
            return kAutorunError;
        }
    }
    for (;;) {
        if (in.peek() < 0) {
            endAutorunMode();
            return kAutorunDone;
        }
        // Counted before the command runs, so its error reports name this line and the next call
        // starts after it.
        ++autorunLine;
        if (in.getLine(line, sizeof line) < 0) {
            reportAutorunError("%s(%d) : Failed to read next command.\n", kAutorunFile, autorunLine);
            endAutorunMode();
            return kAutorunError;
        }
        cleanLine(line);
        if (line[0] == '\0') {
            continue;
        }
        char command[kAutorunCommandSize];
        CStrList tags;
        CStrList values;
        // The start-up check passed every line; a file changed since then stops here.
        if (!parseBatchCommandLine(line, command, tags, values) || tags.getCount() != values.getCount()) {
            reportAutorunError("%s(%d) : Syntax error.\n", kAutorunFile, autorunLine);
            endAutorunMode();
            return kAutorunError;
        }
        updateAutorunLog("%s(%d) : Processing command '%s'\n", kAutorunFile, autorunLine, command);
        autorunStatus = executeAutorunCommand(command, tags, values);
        switch (autorunStatus) {
        case kAutorunDone:
            continue;
        case kAutorunExitGame:
            endAutorunMode();
            // Restored because endAutorunMode has just set kAutorunDone; later calls then keep
            // answering kAutorunExitGame.
            autorunStatus = kAutorunExitGame;
            return kAutorunExitGame;
        case kAutorunWait:
            // A zero or negative time is no wait either, and the next line runs at once.
            if (gameLoopRunning && autorunParam.waitTime > 0.0f) {
                return kAutorunWait;
            }
            // Nothing to wait for outside a level.
            autorunStatus = kAutorunDone;
            continue;
        case kAutorunLoadLevel:
        case kAutorunUnloadLevel: {
            // The caller is given the request, but kAutorunDone is stored: left at
            // kAutorunLoadLevel, the next call would land in the "Unexpected order of operations"
            // branch instead of going on with the following line.
            const int result = autorunStatus;
            autorunStatus = kAutorunDone;
            return result;
        }
        case kAutorunWaitForCall:
            return kAutorunWait;
        default:
            endAutorunMode();
            return kAutorunError;
        }
    }
}

namespace {

// The commands' misuse messages and their handling, one function a command.
class CAutorunCommands {
public:
    CAutorunCommands(CGameBase& game, const CStrList& tags, const CStrList& values)
        : game(game), tags(tags), values(values), count(tags.getCount())
    {
    }

    // Only notes the request in gLevelToLoad; the loading is left to whoever receives
    // kAutorunLoadLevel from processAutorunFile.
    int loadLevel()
    {
        if (count != 1) {
            game.reportAutorunError("Expecting 1 parameter for command 'loadLevel'.\n");
            return CGameBase::kAutorunError;
        }
        if (!tagIs(tags, 0, "levelname")) {
            game.reportAutorunError("Invalid tag. Syntax is 'loadLevel(levelname=<filename>)'.\n");
            return CGameBase::kAutorunError;
        }
        const char* const name = values.get(0);
        if (strlen(name) >= sizeof gLevelToLoad) {
            game.reportAutorunError("Level name too long. %d characters allowed.\n",
                                  static_cast<int>(sizeof gLevelToLoad) - 1);
            return CGameBase::kAutorunError;
        }
        snprintf(gLevelToLoad, sizeof gLevelToLoad, "%s", name);
        forgetLevelRequestScript();
        game.updateAutorunLog("\tLoading level->%s\n", gLevelToLoad);
        return CGameBase::kAutorunLoadLevel;
    }

    // Unloads nothing itself: the status tells processAutorunFile's caller to do it, so the log
    // line comes before the unload.
    int unloadLevel()
    {
        if (count != 0) {
            game.reportAutorunError("Expecting no parameter for command 'unloadLevel'.\n");
            return CGameBase::kAutorunError;
        }
        game.updateAutorunLog("\tLevel Unloaded\n\n");
        return CGameBase::kAutorunUnloadLevel;
    }

    int wait()
    {
        if (count != 1) {
            game.reportAutorunError("Expecting 1 parameter for command 'wait'.\n");
            return CGameBase::kAutorunError;
        }
        if (!tagIs(tags, 0, "time")) {
            game.reportAutorunError("Invalid tag. Syntax is 'wait(time=<seconds>)'.\n");
            return CGameBase::kAutorunError;
        }
        float seconds = 0.0f;
        if (!readWholeFloat(values.get(0), seconds)) {
            game.reportAutorunError("Invalid value parameter. Syntax is 'wait(time=<seconds>)'.\n");
            return CGameBase::kAutorunError;
        }
        game.autorunParam.waitTime = seconds;
        return CGameBase::kAutorunWait;
    }

    int skipFirstMIP()
    {
        if (count != 1) {
            game.reportAutorunError("Expecting 1 parameter for command 'skipFirstMIP'.\n");
            return CGameBase::kAutorunError;
        }
        if (!tagIs(tags, 0, "value")) {
            game.reportAutorunError("Invalid tag. Syntax is 'skipFirstMIP(value=<0|1>)'.\n");
            return CGameBase::kAutorunError;
        }
        int value = 0;
        if (!readWholeInt(values.get(0), value)) {
            game.reportAutorunError("Invalid value parameter. Syntax is 'skipFirstMIP(value=<0|1>)'.\n");
            return CGameBase::kAutorunError;
        }
        gForceSkipFirstMIP = value != 0;
        return CGameBase::kAutorunDone;
    }

    // Starts a script function on a thread of its own and makes the automation wait until that
    // thread ends. The declaration must fit kCallPattern and name a code export of a loaded
    // script. A mistake returns kAutorunError, which ends the run.
    int call()
    {
        const char* const syntax = "Syntax is call(prototype=<function-prototype>).\n";
        if (count != 1) {
            game.reportAutorunError("Expecting 1 parameter for command 'call'.\n");
            game.reportAutorunError("%s", syntax);
            return CGameBase::kAutorunError;
        }
        // The syntax line names the tag "prototype"; older files say "signature".
        if (!tagIs(tags, 0, "signature") && !tagIs(tags, 0, "prototype")) {
            game.reportAutorunError("Invalid token '%s' in command 'call'.\n", tags.get(0));
            game.reportAutorunError("%s", syntax);
            return CGameBase::kAutorunError;
        }
        const char* const declaration = values.get(0);
        if (!simplePatternMatch(kCallPattern, declaration, true)) {
            game.reportAutorunError("Function prototype needs to match '%s'.\n", kCallPattern);
            game.reportAutorunError("%s", syntax);
            return CGameBase::kAutorunError;
        }
        // The line is well formed: what is missing is the function, not the syntax.
        const TalvoExport* const symbol = TalvoVirtualMachine::findExport(declaration);
        if (symbol == nullptr || symbol->kind != TalvoExport::eKind_Code) {
            game.reportAutorunError("no loaded script exports '%s'\n", declaration);
            return CGameBase::kAutorunError;
        }
        DynamicString error;
        const int slot = TalvoVirtualMachine::createThread(symbol->value, kCallArgumentBytes, programOfExport(symbol),
                                                           error);
        if (slot < 0) {
            game.reportAutorunError("Failed to start a thread to execute function '%s' in script.\n", declaration);
            return CGameBase::kAutorunError;
        }
        game.autorunParam.threadHandle = TalvoVirtualMachine::threadList[slot].handle;
        return CGameBase::kAutorunWaitForCall;
    }

    int dumpProfile()
    {
        optionalFileName("dumpProfile");
        return CGameBase::kAutorunDone;
    }

    // Unlike loadLevel, wait and call, a mistake here is only reported: each path returns
    // kAutorunDone and the run goes on with the next line. The tags have to come in the order
    // category, label, value.
    int setGlobalVariable()
    {
        const char* const syntax =
            "Syntax is setGlobalVariable(category=<category>, label=<label>, value=<value>).\n";
        if (count != 3) {
            game.reportAutorunError("Expecting 3 parameters for command 'setGlobalVariable'.\n");
            game.reportAutorunError("%s", syntax);
            return CGameBase::kAutorunDone;
        }
        if (!tagIs(tags, 0, "category") || !tagIs(tags, 1, "label") || !tagIs(tags, 2, "value")) {
            game.reportAutorunError("Parse error. Possibly a spelling mistake.\n");
            game.reportAutorunError("%s", syntax);
            return CGameBase::kAutorunDone;
        }
        CGlobalVariable* const variable = gGVars != nullptr ? gGVars->findMember(values.get(0), values.get(1)) : nullptr;
        if (variable == nullptr) {
            game.reportAutorunError("Failed to find global variable by name '%s'.\n", values.get(1));
            return CGameBase::kAutorunDone;
        }
        const char* const text = values.get(2);
        switch (variable->type) {
        case kGlobalVarInt:
            // Parsed straight into the variable's own storage, so its type must be known first; on
            // a failed parse the old value stays.
            if (!readWholeInt(text, *static_cast<int*>(variable->address))) {
                game.reportAutorunError("Failed to parse value parameter %s='%s'. Required to be a int.\n", tags.get(2),
                                      text);
            }
            break;
        case kGlobalVarFloat:
            if (!readWholeFloat(text, *static_cast<float*>(variable->address))) {
                game.reportAutorunError("Failed to parse value parameter %s='%s'. Required to be a float.\n",
                                      tags.get(2), text);
            }
            break;
        case kGlobalVarBool:
            if (strcmp(text, "yes") == 0 || strcmp(text, "no") == 0) {
                *static_cast<bool*>(variable->address) = strcmp(text, "yes") == 0;
            } else {
                game.reportAutorunError(
                    "Failed to parse value parameter %s='%s'. Required to be either 'yes' or 'no'.\n", tags.get(2),
                    text);
            }
            break;
        default:
            game.reportAutorunError("Undefined global variable type '%s'.\n", values.get(1));
            break;
        }
        return CGameBase::kAutorunDone;
    }

    // Parameters are reported as a mistake but do not stop the exit.
    int exitGame()
    {
        if (count != 0) {
            game.reportAutorunError("Expecting no parameters for command 'exitGame'.\n");
            game.reportAutorunError("Syntax is exitGame().\n");
        }
        return CGameBase::kAutorunExitGame;
    }

    // Writes one text file with the heap summary between the two usage reports. A refused name or
    // a file that won't open is reported and the run continues.
    int dumpMemoryReport()
    {
        char name[kMaxPathLength];
        if (!reportFileName("dumpMemoryReport", "mem_", name)) {
            return CGameBase::kAutorunDone;
        }
        COutStreamFile out;
        if (out.open(name, "wt") == 0) {
            game.reportAutorunError("Failed to open file '%s' for writing.\n", name);
            return CGameBase::kAutorunDone;
        }
        game.getMemoryUsageReport(out, false);
        dumpHeapStats(&gOurHeap, kHeapStatsSummary, &out);
        game.getMemoryUsageReport(out, true);
        out.close();
        return CGameBase::kAutorunDone;
    }

    // The memory-debugging builds' reports; this build has none.
    int dumpMemoryUsage(const char* command, const char* prefix)
    {
        char name[kMaxPathLength];
        // The name is checked all the same, so a bad one gets its usual message in place of this
        // line. No file is written.
        if (reportFileName(command, prefix, name)) {
            game.updateAutorunLog("%s command is only supported when __MEMDBG__ is defined. Command ignored.\n", command);
        }
        return CGameBase::kAutorunDone;
    }

private:
    // Checks "[filename=<name>]": false with the misuse lines logged.
    bool optionalFileName(const char* command)
    {
        if (count > 1) {
            game.reportAutorunError("Expecting no more than 1 parameter for command '%s'.\n", command);
        } else if (count == 1 && !tagIs(tags, 0, "filename")) {
            game.reportAutorunError("Invalid token '%s' in command '%s'.\n", tags.get(0), command);
        } else {
            return true;
        }
        game.reportAutorunError("Syntax is %s([filename=<filename>]).\n", command);
        return false;
    }

    // "automation\<prefix><level>.txt", or "automation\<given name>"; a given name must be a plain
    // file name, so a report never lands outside the automation folder.
    bool reportFileName(const char* command, const char* prefix, char (&name)[kMaxPathLength])
    {
        if (!optionalFileName(command)) {
            return false;
        }
        if (count == 0) {
            // Without a name the report is called after the level: "mem_" and a level "harbour"
            // give "automation\mem_harbour.txt".
            snprintf(name, sizeof name, "%s%s%s.txt", kAutomationFolder, prefix, game.levelName);
            return true;
        }
        // The syntax is right here: the name itself is what is refused, and the line says why.
        const char* const given = values.get(0);
        // The folder takes 11 characters and the terminator 1, so a name may have up to
        // kMaxPathLength - 12 characters and the snprintf below does not cut it.
        const int longest = static_cast<int>(sizeof name - strlen(kAutomationFolder) - 1);
        if (!isPlainFileName(given) || strlen(given) > static_cast<size_t>(longest)) {
            game.reportAutorunError("Invalid file name '%s' in command '%s': a report's name is a file name of at "
                                    "most %d characters, without a folder, written to the automation folder.\n",
                                    given, command, longest);
            return false;
        }
        snprintf(name, sizeof name, "%s%s", kAutomationFolder, given);
        return true;
    }

    CGameBase& game;
    const CStrList& tags;
    const CStrList& values;
    // Taken from tags, but it holds for values too: processAutorunFile refuses lists of different
    // lengths before a command is run.
    const int count;
};

}  // namespace

// Finds the command by exact, case-sensitive name and returns its kAutorun status, which
// processAutorunFile acts on.
int CGameBase::executeAutorunCommand(const char* command, const CStrList& tags, const CStrList& values)
{
    CAutorunCommands commands(*this, tags, values);
    struct SCommand {
        const char* name;
        int (CAutorunCommands::*run)();
    };
    static const SCommand kCommands[] = {
        {"loadLevel", &CAutorunCommands::loadLevel},
        {"unloadLevel", &CAutorunCommands::unloadLevel},
        {"wait", &CAutorunCommands::wait},
        {"skipFirstMIP", &CAutorunCommands::skipFirstMIP},
        {"call", &CAutorunCommands::call},
        {"dumpProfile", &CAutorunCommands::dumpProfile},
        {"setGlobalVariable", &CAutorunCommands::setGlobalVariable},
        {"exitGame", &CAutorunCommands::exitGame},
        {"dumpMemoryReport", &CAutorunCommands::dumpMemoryReport},
    };
    for (const SCommand& entry : kCommands) {
        if (strcmp(command, entry.name) == 0) {
            return (commands.*entry.run)();
        }
    }
    // These two take the name and a file prefix as arguments, so they don't fit the table's
    // function type and are matched by hand.
    if (strcmp(command, "dumpMemoryUsageSummary") == 0) {
        return commands.dumpMemoryUsage(command, "mem_usage_summary_");
    }
    if (strcmp(command, "dumpMemoryUsageDetail") == 0) {
        return commands.dumpMemoryUsage(command, "mem_usage_detail_");
    }
    // The log keeps only the line that announced it; the user is told what ended the automation.
    OSReportError("%s(%d) : Unknown command '%s'; the automation ends.", kAutorunFile, autorunLine, command);
    return kAutorunError;
}
