/*
 * Turns recording lines of the form "frame channel key=value ..." into InputEvents, writes events
 * back as such lines, and applies them to a remote's state. InputRecordingParser::readLine makes
 * the checks that need earlier lines (frame order, samples per frame, total events) and passes the
 * text to parseLine, which fills the event word by word. The bits in InputEvent::fields link the
 * halves: parsing sets one for a value the line gives, and formatting and applying go by them.
 * Events must be applied in file order, since a sample borrows the motion values it lacks from the
 * state at that moment.
 */
#include "sdk/pad/input_recording.h"

#include "sdk/decimal.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <algorithm>
#include <iterator>
#include <sstream>
#include <string_view>

namespace sdk::pad {

namespace {

struct ButtonName {
    const char* name;
    u32 bit;
};

// Names match exactly, case included. The order here is also the order formatInputEvent writes
// them in, so "A+B" is read and comes back as "B+A".
const ButtonName kButtonNames[] = {
    {"Left", WPAD_BUTTON_LEFT},   {"Right", WPAD_BUTTON_RIGHT}, {"Down", WPAD_BUTTON_DOWN},
    {"Up", WPAD_BUTTON_UP},       {"Plus", WPAD_BUTTON_PLUS},   {"2", WPAD_BUTTON_2},
    {"1", WPAD_BUTTON_1},         {"B", WPAD_BUTTON_B},         {"A", WPAD_BUTTON_A},
    {"Minus", WPAD_BUTTON_MINUS}, {"Z", WPAD_BUTTON_Z},         {"C", WPAD_BUTTON_C},
    {"Home", WPAD_BUTTON_HOME},
};

// The two failures differ so that parseChange can quote the part at fault when a number is merely
// out of range. A wrong count of numbers is reported as kNotANumber too.
enum class NumberProblem { kNone, kNotANumber, kOutOfRange };

// A number too large for a float, "nan" or "inf", or one outside low to high parses but is out of range.
NumberProblem parseFloat(const std::string& text, f32 low, f32 high, f32& value)
{
    // strtof converts nothing from an empty text and leaves end at the terminator, so without this
    // test "" would pass as 0.
    if (text.empty()) {
        return NumberProblem::kNotANumber;
    }
    char* end = nullptr;
    value = strtof(text.c_str(), &end);
    // The whole text must be used up: for "1.5x" end stops at the x and the value is refused. By
    // then value has been written, so callers must go by the result.
    if (*end != '\0') {
        return NumberProblem::kNotANumber;
    }
    return std::isfinite(value) && value >= low && value <= high ? NumberProblem::kNone : NumberProblem::kOutOfRange;
}

// "x,y" or "x,y,z", each from low to high; the part at fault goes to bad.
NumberProblem parseFloats(const std::string& text, f32 low, f32 high, f32* values, int count, std::string& bad)
{
    size_t start = 0;
    for (int i = 0; i < count; ++i) {
        const size_t comma = text.find(',', start);
        const bool last = i == count - 1;
        // The last part must have no comma after it and the earlier ones must have one. With count
        // 3, "1,2" fails at the second part for want of a comma; with count 2, "1,2,3" fails there
        // for having one. In both cases bad is left as it was.
        if (last != (comma == std::string::npos)) {
            return NumberProblem::kNotANumber;
        }
        const std::string part = text.substr(start, last ? std::string::npos : comma - start);
        const NumberProblem problem = parseFloat(part, low, high, values[i]);
        if (problem != NumberProblem::kNone) {
            bad = part;
            return problem;
        }
        // After the last part comma is npos and this wraps to 0, but the loop ends there and start
        // is not used again.
        start = comma + 1;
    }
    return NumberProblem::kNone;
}

// Short form for error messages, such as "16" or "-1". It drops digits, so lines meant to be read
// back use appendNumbers instead.
std::string numberText(f32 value)
{
    char text[32];
    snprintf(text, sizeof text, "%g", static_cast<double>(value));
    return text;
}

// Adds up the bits of names joined by '+'. For "A+B" the first pass takes "A" and moves start to
// 2, the second finds no further '+', takes "B" and returns. The result replaces the earlier
// buttons; after a failure it holds just the bits found so far.
bool parseButtons(const std::string& text, u32& buttons)
{
    buttons = 0;
    if (text == "none") {
        return true;
    }
    size_t start = 0;
    while (start <= text.size()) {
        const size_t plus = text.find('+', start);
        const std::string name = text.substr(start, plus == std::string::npos ? std::string::npos : plus - start);
        bool known = false;
        for (const ButtonName& button : kButtonNames) {
            if (name == button.name) {
                buttons |= button.bit;
                known = true;
            }
        }
        // An empty name matches nothing in the table, so "", "A+" and "A++B" are refused here; no
        // buttons at all is written "none".
        if (!known) {
            return false;
        }
        if (plus == std::string::npos) {
            return true;
        }
        start = plus + 1;
    }
    return false;
}

// One "key=value" of a change line.
bool parseChange(const std::string& key, const std::string& value, InputEvent& event, std::string& problem)
{
    // Values go straight into the event, so a key given twice on a line keeps its last value.
    // After a failure the event may be half filled, and the caller must drop it.
    RemoteValues& v = event.values;
    if (key == "connect") {
        // One bit covers both connected and deviceType, so each accepted word has to set the two
        // together; applyInputEvent copies them as a pair.
        event.fields |= kSetConnected;
        if (value == "core") {
            v.connected = true;
            v.deviceType = WPAD_DEV_CORE;
        } else if (value == "nunchuk") {
            v.connected = true;
            v.deviceType = WPAD_DEV_FREESTYLE;
        } else if (value == "off") {
            v.connected = false;
            v.deviceType = WPAD_DEV_NOT_FOUND;
        } else {
            problem = "connect takes core, nunchuk or off";
            return false;
        }
        return true;
    }
    if (key == "battery") {
        long long level = 0;
        // The level is checked before it is stored, so the cast to u8 below cuts nothing off.
        if (!parseDecimal(value, 0, WPAD_BATTERY_LEVEL_MAX, level)) {
            problem = "battery takes a level from 0 to 4";
            return false;
        }
        event.fields |= kSetBattery;
        v.battery = static_cast<u8>(level);
        return true;
    }
    if (key == "buttons") {
        if (!parseButtons(value, v.buttons)) {
            problem = "unknown button in \"" + value + "\"";
            return false;
        }
        event.fields |= kSetButtons;
        return true;
    }
    // The pointer stands apart from the table below because it also takes "off".
    if (key == "pointer") {
        event.fields |= kSetPointer;
        if (value == "off") {
            // The position is not touched: "off" says the pointer is not seen, and applyInputEvent
            // then keeps the remote's earlier position.
            v.pointerValid = false;
            return true;
        }
        f32 n[2] = {0.0f, 0.0f};
        std::string bad;
        if (parseFloats(value, -1.0f, 1.0f, n, 2, bad) != NumberProblem::kNone) {
            problem = "pointer takes x,y from -1 to 1, or off";
            return false;
        }
        v.pointerValid = true;
        v.pointer = {n[0], n[1]};
        return true;
    }
    struct VectorKey {
        const char* name;
        u32 field;
        int count;
        f32 low;
        f32 high;
    };
    // One row for each key that takes plain numbers: its bit, how many numbers, and the range of
    // each. The count may not pass the 3 places of n below, and a new row needs its own case in
    // the switch, or its numbers land in nunchukAcc.
    const VectorKey vectors[] = {
        {"dist", kSetDistance, 1, 0.0f, kMaxRecordedDistance},
        {"horizon", kSetHorizon, 2, -1.0f, 1.0f},
        {"acc", kSetAcc, 3, -kMaxRecordedMotion, kMaxRecordedMotion},
        {"gyro", kSetGyro, 3, -kMaxRecordedMotion, kMaxRecordedMotion},
        {"stick", kSetStick, 2, -1.0f, 1.0f},
        {"nacc", kSetNunchukAcc, 3, -kMaxRecordedMotion, kMaxRecordedMotion},
    };
    for (const VectorKey& vector : vectors) {
        if (key != vector.name) {
            continue;
        }
        f32 n[3] = {0.0f, 0.0f, 0.0f};
        std::string bad;
        const NumberProblem numbers = parseFloats(value, vector.low, vector.high, n, vector.count, bad);
        // The message is built from the row. "acc=0,20,0" gives: acc takes 3 comma-separated
        // numbers from -16 to 16: "20" is out of range. The last part is left out when the text is
        // not a number or the count is wrong.
        if (numbers != NumberProblem::kNone) {
            problem = key + " takes " +
                      (vector.count == 1 ? std::string("a number") : std::to_string(vector.count) + " comma-separated numbers") +
                      " from " + numberText(vector.low) + " to " + numberText(vector.high);
            if (numbers == NumberProblem::kOutOfRange) {
                problem += ": \"" + bad + "\" is out of range";
            }
            return false;
        }
        event.fields |= vector.field;
        switch (vector.field) {
        case kSetDistance: v.distance = n[0]; break;
        case kSetHorizon: v.horizon = {n[0], n[1]}; break;
        case kSetAcc: v.acc = {n[0], n[1], n[2]}; break;
        case kSetGyro: v.gyro = {n[0], n[1], n[2]}; break;
        case kSetStick: v.stick = {n[0], n[1]}; break;
        // The one row without a case of its own is kSetNunchukAcc.
        default: v.nunchukAcc = {n[0], n[1], n[2]}; break;
        }
        return true;
    }
    problem = "unknown field \"" + key + "\"";
    return false;
}

// A sample's error code ("err", -128..127) or data format ("fmt", 0..255).
bool parseSampleCode(const std::string& key, const std::string& value, InputEvent& event, std::string& problem)
{
    long long code = 0;
    if (key == "err") {
        if (!parseDecimal(value, -128, 127, code)) {
            problem = "err takes an error code from -128 to 127";
            return false;
        }
        event.fields |= kSetError;
        event.error = static_cast<s8>(code);
        return true;
    }
    // parseLine passes just "err" and "fmt" here, so what is not "err" is the format.
    if (!parseDecimal(value, 0, 255, code)) {
        problem = "fmt takes a data format from 0 to 255";
        return false;
    }
    event.fields |= kSetFormat;
    event.format = static_cast<int>(code);
    return true;
}

// Reads the frame, the channel, an optional "sample" and then key=value words, split at white
// space. A '\r' left from a Windows line end counts as white space and drops out here.
bool parseLine(const std::string& line, InputEvent& event, std::string& problem)
{
    std::istringstream words(line);
    std::string frameText;
    std::string channelText;
    words >> frameText >> channelText;
    long long frame = 0;
    long long channel = 0;
    // The upper limit is the largest 32-bit int, so the cast to int below keeps the number whole.
    if (!parseDecimal(frameText, 0, 0x7FFFFFFF, frame)) {
        problem = "expected a frame number";
        return false;
    }
    // Later code uses the channel as an array index without a test of its own (mSamplesInFrame
    // here, the remotes when an event is played), so this range check is what keeps those indexes
    // inside.
    if (!parseDecimal(channelText, 0, WPAD_MAX_CONTROLLERS - 1, channel)) {
        problem = "expected a remote channel from 0 to 3";
        return false;
    }
    // Everything in the event is set anew, so nothing of an earlier line shows through when the
    // caller reuses it. Values the line does not give hold the defaults, but fields stays 0 for
    // them.
    event.frame = static_cast<int>(frame);
    event.channel = static_cast<int>(channel);
    event.isSample = false;
    event.fields = 0;
    event.values = defaultRemoteState();
    event.error = 0;
    event.format = kDefaultFormat;
    std::string word;
    bool first = true;
    while (words >> word) {
        // "sample" counts as the first word after the channel only. Further on it is a word
        // without '=' and is refused as such.
        if (first && word == "sample") {
            event.isSample = true;
            first = false;
            continue;
        }
        first = false;
        const size_t equals = word.find('=');
        if (equals == std::string::npos) {
            problem = "expected key=value, not \"" + word + "\"";
            return false;
        }
        const std::string key = word.substr(0, equals);
        const bool sampleKey = key == "acc" || key == "gyro" || key == "nacc" || key == "stick";
        const bool sampleOnlyKey = key == "err" || key == "fmt";
        // A sample carries motion and stick; buttons, pointer, battery and connection belong to
        // change lines, since a sample has no place for them.
        if (event.isSample && !sampleKey && !sampleOnlyKey) {
            problem = "a sample takes only acc, gyro, nacc, stick, err and fmt";
            return false;
        }
        if (sampleOnlyKey) {
            if (!event.isSample) {
                problem = key + " belongs to a sample line";
                return false;
            }
            if (!parseSampleCode(key, word.substr(equals + 1), event, problem)) {
                return false;
            }
            continue;
        }
        if (!parseChange(key, word.substr(equals + 1), event, problem)) {
            return false;
        }
    }
    // A bare "3 0 sample" is accepted: applyInputEvent fills it with the motion values the remote
    // has at that point. A change line with no key would do nothing, so it is an error.
    if (event.fields == 0 && !event.isSample) {
        problem = "nothing to change";
        return false;
    }
    return true;
}

}  // namespace

// The checks run from cheap to dear: the raw text first, then the words, then what depends on
// earlier lines. The counters are not rolled back on failure, so a caller stops at the first
// error.
bool InputRecordingParser::readLine(std::string_view text, InputEvent& event, bool& hasEvent, std::string& error)
{
    hasEvent = false;
    // Counts the line before anything can fail. The caller must pass blank and comment lines too,
    // or the number in the error no longer matches the file.
    const std::string where = "input line " + std::to_string(++mLineNumber) + ": ";
    // A NUL byte or an endless line is no text the format knows: the line is bad, not the end of the file.
    if (text.find('\0') != std::string_view::npos) {
        error = where + "a NUL byte (the file is not text)";
        return false;
    }
    // Measured with any comment still on the line: 4096 characters pass, 4097 do not.
    if (text.size() > kMaxInputLineBytes) {
        error = where + "longer than " + std::to_string(kMaxInputLineBytes) + " characters";
        return false;
    }
    std::string line(text);
    // A '#' starts a comment wherever it stands, so one may follow the values on a line.
    const size_t hash = line.find('#');
    if (hash != std::string::npos) {
        line.erase(hash);
    }
    // '\r' counts as blank, so empty lines of a file with Windows line ends are skipped as well.
    if (line.find_first_not_of(" \t\r") == std::string::npos) {
        return true;
    }
    std::string problem;
    if (!parseLine(line, event, problem)) {
        error = where + problem;
        return false;
    }
    // Equal frames are fine, as several lines may share one. mLastFrame starts at 0 and a frame is
    // never negative, so the first event passes. The player relies on this order: it stops at the
    // first event of a later frame.
    if (event.frame < mLastFrame) {
        error = where + "frame " + std::to_string(event.frame) + " comes after frame " + std::to_string(mLastFrame);
        return false;
    }
    // The counts are per remote because lines of one frame may name the remotes in any mix.
    if (event.frame != mLastFrame) {
        std::fill(std::begin(mSamplesInFrame), std::end(mSamplesInFrame), 0);
    }
    mLastFrame = event.frame;
    // Refused here with a message, since applyInputEvent would drop the surplus samples without a
    // word. Change lines are not counted.
    if (event.isSample && ++mSamplesInFrame[event.channel] > KPAD_MAX_READ_BUFS) {
        error = where + "frame " + std::to_string(event.frame) + " has more than " +
                std::to_string(KPAD_MAX_READ_BUFS) + " sample lines for remote " + std::to_string(event.channel);
        return false;
    }
    // The recording is played from memory, which the host gives it only so much of.
    if (++mEvents > mMaxEvents) {
        error = where + "the recording is too long: the host plays at most " + std::to_string(mMaxEvents) +
                " changes and samples";
        return false;
    }
    // Set last, so an event that fails one of the checks above is not reported as given.
    hasEvent = true;
    return true;
}

// On failure events still holds what came before the bad line, so the result has to be tested
// before they are used.
bool parseInputRecording(std::string_view text, std::vector<InputEvent>& events, std::string& error)
{
    events.clear();
    InputRecordingParser parser;
    while (!text.empty()) {
        const size_t end = text.find('\n');
        InputEvent event;
        bool hasEvent = false;
        if (!parser.readLine(text.substr(0, end), event, hasEvent, error)) {
            return false;
        }
        if (hasEvent) {
            events.push_back(event);
        }
        // Steps over the line and its '\n'. A last line without '\n' empties the text, and a '\n'
        // at the very end adds no extra blank line.
        text.remove_prefix(end == std::string_view::npos ? text.size() : end + 1);
    }
    return true;
}

// A null text is an empty recording: it succeeds and gives no events.
bool parseInputRecording(const char* text, std::vector<InputEvent>& events, std::string& error)
{
    return parseInputRecording(std::string_view(text != nullptr ? text : ""), events, error);
}

namespace {

// Writes one key with its numbers, such as " pointer=0.5,-0.25". The first number brings the '='
// and the others a comma, the form parseFloats takes apart. values must point to at least count
// floats.
void appendNumbers(std::string& line, const char* key, const f32* values, int count)
{
    char text[48];
    line += ' ';
    line += key;
    for (int i = 0; i < count; ++i) {
        // Nine digits give every float back exactly.
        snprintf(text, sizeof text, i == 0 ? "=%.9g" : ",%.9g", values[i]);
        line += text;
    }
}

}  // namespace

// Writes the keys whose bits are set. An event of frame 12 on channel 0 that sets A and B becomes
// "12 0 buttons=B+A".
std::string formatInputEvent(const InputEvent& event)
{
    const RemoteValues& v = event.values;
    std::string line = std::to_string(event.frame) + ' ' + std::to_string(event.channel);
    if (event.isSample) {
        line += " sample";
    }
    if (event.fields & kSetConnected) {
        line += !v.connected ? " connect=off" : v.deviceType == WPAD_DEV_FREESTYLE ? " connect=nunchuk" : " connect=core";
    }
    if (event.fields & kSetBattery) {
        line += " battery=" + std::to_string(v.battery);
    }
    if (event.fields & kSetButtons) {
        std::string names;
        for (const ButtonName& button : kButtonNames) {
            if (v.buttons & button.bit) {
                names += names.empty() ? "" : "+";
                names += button.name;
            }
        }
        // No button held has to be written as "none", since parseButtons refuses an empty name.
        // Bits without a name in the table are left out.
        line += " buttons=" + (names.empty() ? std::string("none") : names);
    }
    if (event.fields & kSetPointer) {
        if (v.pointerValid) {
            appendNumbers(line, "pointer", &v.pointer.x, 2);
        } else {
            line += " pointer=off";
        }
    }
    // The values pointers start at x and are read on as plain floats, so the vector types must
    // keep x, y and z next to each other.
    const struct {
        u32 field;
        const char* key;
        const f32* values;
        int count;
    } numbers[] = {
        {kSetDistance, "dist", &v.distance, 1}, {kSetHorizon, "horizon", &v.horizon.x, 2},
        {kSetAcc, "acc", &v.acc.x, 3},          {kSetGyro, "gyro", &v.gyro.x, 3},
        {kSetStick, "stick", &v.stick.x, 2},    {kSetNunchukAcc, "nacc", &v.nunchukAcc.x, 3},
    };
    for (const auto& number : numbers) {
        if (event.fields & number.field) {
            appendNumbers(line, number.key, number.values, number.count);
        }
    }
    // Without its bit a code holds the default that parseLine sets, so leaving it out reads back
    // the same.
    if (event.fields & kSetError) {
        line += " err=" + std::to_string(event.error);
    }
    if (event.fields & kSetFormat) {
        line += " fmt=" + std::to_string(event.format);
    }
    return line;
}

// A change overwrites the values it names and leaves the others. A sample changes no lasting
// value; it joins the queue that the next successful KPADRead empties.
void applyInputEvent(const InputEvent& event, RemoteState& state)
{
    const RemoteValues& v = event.values;
    if (event.isSample) {
        // The parser limits the samples of one frame, but those of frames in which a connected
        // remote was not read pile up here. Once the array is full, further ones are dropped
        // instead of written past its end.
        if (state.sampleCount >= KPAD_MAX_READ_BUFS) {
            return;
        }
        RemoteSample& sample = state.samples[state.sampleCount++];
        // Values the line lacks are taken from the state now, so a change line counts for the
        // samples after it in the file, not for those before it.
        sample.acc = event.fields & kSetAcc ? v.acc : state.acc;
        sample.gyro = event.fields & kSetGyro ? v.gyro : state.gyro;
        sample.nunchukAcc = event.fields & kSetNunchukAcc ? v.nunchukAcc : state.nunchukAcc;
        // The stick is handled otherwise: the flag says whether the sample has its own, and if
        // not, makeSample takes the remote's stick as it is when read.
        sample.hasStick = (event.fields & kSetStick) != 0;
        sample.stick = v.stick;
        sample.error = event.error;
        sample.format = event.format;
        return;
    }
    if (event.fields & kSetConnected) {
        state.connected = v.connected;
        state.deviceType = v.deviceType;
    }
    if (event.fields & kSetBattery) {
        state.battery = v.battery;
    }
    if (event.fields & kSetButtons) {
        state.buttons = v.buttons;
    }
    if (event.fields & kSetPointer) {
        state.pointerValid = v.pointerValid;
        // Switching the pointer off keeps the last position; the event holds no position worth
        // copying.
        if (v.pointerValid) {
            state.pointer = v.pointer;
        }
    }
    if (event.fields & kSetDistance) {
        state.distance = v.distance;
    }
    if (event.fields & kSetHorizon) {
        state.horizon = v.horizon;
    }
    if (event.fields & kSetAcc) {
        state.acc = v.acc;
    }
    if (event.fields & kSetGyro) {
        state.gyro = v.gyro;
    }
    if (event.fields & kSetStick) {
        state.stick = v.stick;
    }
    if (event.fields & kSetNunchukAcc) {
        state.nunchukAcc = v.nunchukAcc;
    }
}

}  // namespace sdk::pad
