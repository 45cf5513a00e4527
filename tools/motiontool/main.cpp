// motiontool: writes synthesised remote motion as a recorded input file for --input.
#include "sdk/pad/input_recording.h"
#include "tools/lib/archives/pod_writer.h"
#include "tools/lib/motion/motion_writer.h"
#include "tools/lib/source/command_line.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <sstream>
#include <string>
#include <vector>

namespace {

// The usage is in two halves because the lines on --frame-rate, which belong between them, hold
// numbers that usage() fills in.
const char kUsageHead[] =
    "usage: motiontool [--channel N] [--core] [--frame-rate F] [--steps FILE]... OUT [STEP...]\n"
    "Writes remote motion, synthesised at 200 samples a second, as a recorded input file for the program's\n"
    "--input: the remote connected at frame 0 (with a Nunchuk unless --core), then every sample in its frame,\n"
    "with the pointer and the held buttons as they change.\n"
    "  --channel N   the remote, 0 to 3 (default 0)\n"
    "  --core        a remote without a Nunchuk\n";
// The names and the order of values here repeat what applyStep accepts, and nothing ties the two
// together: a step added there needs its line here.
const char kUsageTail[] =
    "  --steps FILE  the steps of a readable description first: one or more a line, '#' starts a comment;\n"
    "                given again, each file's steps follow the one's before\n"
    "Steps, in order (S, INTERVAL, CROSSING and GAP in seconds):\n"
    "  rest:S                       held still\n"
    "  chop:COUNT:INTERVAL          chops, one every INTERVAL\n"
    "  stir:S:CROSSING              stirring circles face up ...\n"
    "  stir-upside-down:S:CROSSING  ... or upside down, each axis crossing its mean every CROSSING\n"
    "  flip:COUNT:INTERVAL          flips of the Nunchuk, one every INTERVAL\n"
    "  x:V,V,...  y:V,V,...  z:V,V,...  one sample per value of that axis's acceleration (g)\n"
    "  stick:X:Y:S                  the Nunchuk stick held at X,Y (-1 to 1)\n"
    "  shake:RISING:PEAK:AFTER      RISING samples up to PEAK g along z, then one of AFTER g\n"
    "  crack:GAP                    an egg crack: a jolt against gravity, GAP later one along it\n"
    "  jolt-along                   only the jolt along gravity\n"
    "  point:X:Y:S                  the pointer glides to X,Y (-1 to 1, the screen's centre 0,0) and stays\n"
    "  press:BUTTONS:S              BUTTONS held, then let go: Left Right Up Down Plus Minus Home A B 1 2 C Z\n"
    "                               joined by '+' (A+B)\n"
    "  hold:BUTTONS                 BUTTONS held through the steps that follow; hold:none lets go\n"
    "  turn:DEGREES:S               the remote on its end turned like a dial (-360 to 360, clockwise as\n"
    "                               its face sees it)\n"
    "The remote is held still while it points and presses.\n"
    "COUNT and RISING are whole numbers from 1 to 10000, times are more than 0, accelerations -16 to 16 g.\n";

constexpr float kRate = motion::MotionWriter::kRemoteRate;
constexpr float kLeastFrameRate = motion::MotionWriter::kLeastFrameRate;
// The whole motion must fit a recording the program plays: one line a sample, and the connect line.
constexpr double kMostSamples = static_cast<double>(sdk::pad::kMaxInputEvents - 1);
// Limits the whole recording and not just one step: applyStep checks each step's time against what
// is left of it.
constexpr double kMostSeconds = kMostSamples / kRate;
constexpr double kMostG = 16.0;

// The step's name and its words (separated by ':' or ',').
void splitStep(const std::string& step, std::string& name, std::vector<std::string>& words)
{
    // A step without a colon is all name and has no words, as "jolt-along" is. Otherwise
    // "stick:0.5:-1:2" gives the name "stick" and the words "0.5", "-1" and "2".
    const size_t colon = step.find(':');
    name = step.substr(0, colon);
    words.clear();
    if (colon == std::string::npos) {
        return;
    }
    std::string word;
    // Runs one past the end so that the last word is stored too. Empty words are kept: "rest:" has
    // one, and "x:1,,2" has three, so a gap is refused as a bad number instead of shifting the
    // values after it.
    for (size_t i = colon + 1; i <= step.size(); ++i) {
        if (i == step.size() || step[i] == ':' || step[i] == ',') {
            words.push_back(word);
            word.clear();
        } else {
            word += step[i];
        }
    }
}

// Reads the step's numbers in their ranges and adds its samples; false with the reason.
class StepReader {
public:
    // The readers index the words without checking, so the caller must have compared the number of
    // words first.
    StepReader(const std::vector<std::string>& words) : m_words(words) {}

    // A time in seconds, more than 0.
    bool seconds(size_t index, const char* label, float& value, std::string& why)
    {
        double parsed = 0.0;
        // Less than half a sample's time makes no sample at all.
        if (!parseRealNumber(m_words[index], 1.0 / kRate / 2.0, kMostSeconds, parsed)) {
            why = std::string(label) + " is a time in seconds, more than 0 and at most " +
                  std::to_string(static_cast<int>(kMostSeconds)) + ", not \"" + m_words[index] + "\"";
            return false;
        }
        value = static_cast<float>(parsed);
        return true;
    }
    // Names the value by its label in the message and gives the range, so that the text and the
    // limits cannot drift apart.
    bool real(size_t index, const char* label, double low, double high, float& value, std::string& why)
    {
        double parsed = 0.0;
        if (!parseRealNumber(m_words[index], low, high, parsed)) {
            why = std::string(label) + " is a number from " + text(low) + " to " + text(high) + ", not \"" +
                  m_words[index] + "\"";
            return false;
        }
        value = static_cast<float>(parsed);
        return true;
    }
    bool whole(size_t index, const char* label, int& value, std::string& why)
    {
        long long parsed = 0;
        // The range is well inside an int, so the cast below keeps the value.
        if (!parseWholeNumber(m_words[index], 1, 10000, parsed)) {
            why = std::string(label) + " is a whole number from 1 to 10000, not \"" + m_words[index] + "\"";
            return false;
        }
        value = static_cast<int>(parsed);
        return true;
    }

private:
    // Prints limits in short form, "-16" where std::to_string would give "-16.000000". The longest
    // result of %g has 13 characters, so the buffer is ample.
    static std::string text(double value)
    {
        char buffer[32];
        snprintf(buffer, sizeof buffer, "%g", value);
        return buffer;
    }

    // Refers to the caller's vector, which must outlive the reader; applyStep uses both within one
    // call.
    const std::vector<std::string>& m_words;
};

// Button names joined by '+', each one the recording format knows, none twice.
bool validButtons(const std::string& text)
{
    static const char* const kNames[] = {"Left", "Right", "Up", "Down", "Plus", "Minus", "Home",
                                         "A",    "B",     "1",  "2",    "C",    "Z"};
    std::vector<std::string> seen;
    std::string name;
    // Runs one past the end so that the last name is checked like the others. An empty name
    // matches nothing, so "", "A+" and "A++B" are refused.
    for (size_t i = 0; i <= text.size(); ++i) {
        if (i < text.size() && text[i] != '+') {
            name += text[i];
            continue;
        }
        bool known = false;
        for (const char* candidate : kNames) {
            known = known || name == candidate;
        }
        // A name seen earlier turns known back to false, so "A+A" fails in the same way as an
        // unknown name.
        for (const std::string& earlier : seen) {
            known = known && earlier != name;
        }
        if (!known) {
            return false;
        }
        seen.push_back(name);
        name.clear();
    }
    return true;
}

// Each branch works in the same order: the name and number of words are matched, the values are
// read, the time is checked, and only then is the writer called. A refused step therefore adds
// nothing, and why holds the first reason found. A new branch has to keep to this order, because
// the readers rely on the count and the writer is not asked to undo anything.
bool applyStep(motion::MotionWriter& writer, const std::string& name, const std::vector<std::string>& words,
               std::string& why)
{
    StepReader read(words);
    const size_t count = words.size();
    float a = 0.0f;
    float b = 0.0f;
    float c = 0.0f;
    int n = 0;
    // Adds the step's time to what the writer already holds, so many short steps are limited just
    // as one long step is.
    const auto fits = [&](double seconds) {
        if (writer.count() / kRate + seconds > kMostSeconds) {
            why = "the motion would last more than " + std::to_string(static_cast<int>(kMostSeconds)) +
                  " seconds, the longest recording the program plays";
            return false;
        }
        return true;
    };
    if (name == "rest" && count == 1) {
        if (!read.seconds(0, "S", a, why) || !fits(a)) {
            return false;
        }
        writer.rest(a);
    } else if ((name == "chop" || name == "flip") && count == 2) {
        // COUNT times INTERVAL is the whole length; it is multiplied as double so that the sum
        // checked is not rounded to a float first.
        if (!read.whole(0, "COUNT", n, why) || !read.seconds(1, "INTERVAL", a, why) || !fits(n * double(a))) {
            return false;
        }
        name == "chop" ? writer.chops(n, a) : writer.flips(n, a);
    } else if ((name == "stir" || name == "stir-upside-down") && count == 2) {
        // Only S is checked against the time left, as CROSSING sets the pace within it and adds
        // nothing.
        if (!read.seconds(0, "S", a, why) || !read.seconds(1, "CROSSING", b, why) || !fits(a)) {
            return false;
        }
        // The last argument is true for stirring face up and false for upside down.
        writer.stir(a, b, name == "stir");
    } else if ((name == "x" || name == "y" || name == "z") && count > 0) {
        // All values are read before any is passed on, so a bad one at the end does not leave half
        // the list in the motion.
        std::vector<float> values(count);
        for (size_t i = 0; i < count; ++i) {
            if (!read.real(i, "V", -kMostG, kMostG, values[i], why)) {
                return false;
            }
        }
        // One value is one sample, so at 200 samples a second a list of 100 takes half a second.
        if (!fits(count / kRate)) {
            return false;
        }
        // Turns the letter into an axis number: x is 0, y is 1, z is 2.
        writer.axisValues(name[0] - 'x', values);
    } else if (name == "stick" && count == 3) {
        if (!read.real(0, "X", -1.0, 1.0, a, why) || !read.real(1, "Y", -1.0, 1.0, b, why) ||
            !read.seconds(2, "S", c, why) || !fits(c)) {
            return false;
        }
        writer.stickPush(a, b, c);
    } else if (name == "shake" && count == 3) {
        // The samples that rise and the one after them make n + 1: "shake:3:4:1" takes 4 samples,
        // 0.02 s at 200 a second.
        if (!read.whole(0, "RISING", n, why) || !read.real(1, "PEAK", -kMostG, kMostG, a, why) ||
            !read.real(2, "AFTER", -kMostG, kMostG, b, why) || !fits((n + 1) / kRate)) {
            return false;
        }
        writer.shake(n, a, b);
    } else if (name == "crack" && count == 1) {
        // Leaves room for two samples besides the gap.
        if (!read.seconds(0, "GAP", a, why) || !fits(a + 2 / kRate)) {
            return false;
        }
        writer.eggCrack(a);
    } else if (name == "point" && count == 3) {
        if (!read.real(0, "X", -1.0, 1.0, a, why) || !read.real(1, "Y", -1.0, 1.0, b, why) ||
            !read.seconds(2, "S", c, why) || !fits(c)) {
            return false;
        }
        writer.pointTo(a, b, c);
    } else if (name == "press" && count == 2) {
        // The names go to the writer as they were typed, so they have to be checked here. "none"
        // is not among them and is refused for a press.
        if (!validButtons(words[0])) {
            why = "BUTTONS are names of Left Right Up Down Plus Minus Home A B 1 2 C Z joined by '+', each once, "
                  "not \"" + words[0] + "\"";
            return false;
        }
        // Asks for room for one sample more than S.
        if (!read.seconds(1, "S", a, why) || !fits(a + 1 / kRate)) {
            return false;
        }
        writer.press(words[0], a);
    } else if (name == "hold" && count == 1) {
        // The word "none" counts only by itself; "none+A" goes to validButtons and fails there.
        // This step takes no time value, so the time left is not checked.
        if (words[0] != "none" && !validButtons(words[0])) {
            why = "BUTTONS are none or names of Left Right Up Down Plus Minus Home A B 1 2 C Z joined by '+', each "
                  "once, not \"" + words[0] + "\"";
            return false;
        }
        writer.hold(words[0]);
    } else if (name == "turn" && count == 2) {
        if (!read.real(0, "DEGREES", -360.0, 360.0, a, why) || !read.seconds(1, "S", b, why) || !fits(b)) {
            return false;
        }
        writer.turn(a, b);
    } else if (name == "jolt-along" && count == 0) {
        if (!fits(2 / kRate)) {
            return false;
        }
        // Uses the egg crack with no gap, and false leaves out its first jolt, the one against
        // gravity.
        writer.eggCrack(0.0f, false);
    } else {
        // Also reached by a known name with the wrong number of values, since the count is part of
        // each condition above.
        why = "not a step, or not its number of values (see --help)";
        return false;
    }
    return true;
}

// The usage, with the frame rates the program's recordings take: a frame holds at most the samples the
// program reads of a remote in one.
std::string usage()
{
    char rates[512];
    // The limits are printed from the constants that the option is checked against. snprintf cuts
    // the text at the buffer's size, so longer lines here need a larger buffer.
    snprintf(rates, sizeof rates,
             "  --frame-rate F  polls a second the samples are spread over, %g to %g (default 60; the program\n"
             "                shows and polls 30 frames a second, and reads at most %d samples of a remote in a\n"
             "                frame, which a rate below %g would pass)\n",
             kLeastFrameRate, kRate, KPAD_MAX_READ_BUFS, kLeastFrameRate);
    return std::string(kUsageHead) + rates + kUsageTail;
}

// Returns the exit status, so that main can report a mistake and leave in one statement.
int mistake(const std::string& message)
{
    return commandLineMistake("motiontool", message, usage().c_str());
}

}  // namespace

// Reads the options, then OUT, then the steps of the files and those of the command line, all into
// one writer. The output is written once at the very end, so a bad step leaves a file already at
// OUT as it was.
int main(int argc, char** argv)
{
    startTool();
    if (askedForHelp(argc, argv)) {
        fputs(usage().c_str(), stdout);
        return 0;
    }
    int channel = 0;
    bool nunchuk = true;
    std::vector<std::string> stepsFiles;
    double frameRate = 60.0;
    int arg = 1;
    // Options end at the first argument that does not start with "--". One given after OUT is
    // therefore read as a step and refused.
    for (; arg < argc && strncmp(argv[arg], "--", 2) == 0; ++arg) {
        if (strcmp(argv[arg], "--core") == 0) {
            nunchuk = false;
        } else if (strcmp(argv[arg], "--channel") == 0) {
            long long value = 0;
            // Checked before arg moves on, as argv[argc] is a null pointer and would otherwise be
            // read as the value.
            if (arg + 1 == argc) {
                return mistake("--channel needs a value: --channel N");
            }
            // The increment moves arg to the value, so the message below names the value and not
            // the option.
            if (!parseWholeNumber(argv[++arg], 0, 3, value)) {
                return mistake(std::string("--channel takes a remote from 0 to 3, not ") + argv[arg]);
            }
            channel = static_cast<int>(value);
        } else if (strcmp(argv[arg], "--frame-rate") == 0) {
            if (arg + 1 == argc) {
                return mistake("--frame-rate needs a value: --frame-rate F");
            }
            if (!parseRealNumber(argv[++arg], kLeastFrameRate, kRate, frameRate)) {
                char range[256];
                // Only the fixed part is formatted into the buffer. The user's text is joined on
                // as a string, so its length does not matter.
                snprintf(range, sizeof range,
                         "--frame-rate takes polls a second from %g to %g (the program reads at most %d samples of "
                         "a remote in a frame, and the remote gives %g a second), not ",
                         kLeastFrameRate, kRate, KPAD_MAX_READ_BUFS, kRate);
                return mistake(range + std::string(argv[arg]));
            }
        } else if (strcmp(argv[arg], "--steps") == 0) {
            if (arg + 1 == argc) {
                return mistake("--steps needs a file: --steps FILE");
            }
            // Only noted here and read after the options, in the order given. A mistake further
            // along the options is thus reported before any file is opened.
            stepsFiles.push_back(argv[++arg]);
        } else {
            return mistake(std::string("unknown option ") + argv[arg]);
        }
    }
    // OUT is always needed, and a step as well unless a file supplies them. A file whose lines
    // hold no step still satisfies this.
    if (argc - arg < (stepsFiles.empty() ? 2 : 1)) {
        return mistake(stepsFiles.empty() ? "expected OUT and at least one STEP" : "expected OUT");
    }
    const char* const out = argv[arg++];
    // One writer gathers the steps from both sources, so each starts where the one before it ended
    // and the time limit covers them together.
    motion::MotionWriter writer;
    // Shared by both sources of steps. It puts the step's own text in front of the reason, and the
    // caller decides how to report it.
    const auto step = [&](const std::string& text, std::string& why) {
        std::string name;
        std::vector<std::string> words;
        splitStep(text, name, words);
        if (!applyStep(writer, name, words, why)) {
            why = "bad step \"" + text + "\": " + why;
            return false;
        }
        return true;
    };
    for (const std::string& stepsFile : stepsFiles) {
        std::string text;
        // An unreadable file ends the program with status 1 and the system's reason, without the
        // usage, as the command line itself was well formed.
        if (!readHostFile(stepsFile, text, kMostWholeFileBytes)) {
            fprintf(stderr, "motiontool: cannot read \"%s\": %s\n", stepsFile.c_str(), strerror(errno));
            return 1;
        }
        std::istringstream description(text);
        std::string line;
        // Lines count from 1, and blank and comment lines count as well, so the number agrees with
        // an editor's.
        for (int number = 1; std::getline(description, line); ++number) {
            // Cuts the line at the first '#', wherever it stands, so "rest:1#pause" is the step
            // "rest:1". Without one, find gives npos and substr keeps the whole line.
            std::istringstream words(line.substr(0, line.find('#')));
            std::string text;
            std::string why;
            // Blanks separate the steps, so a step in a file cannot have one inside it.
            while (words >> text) {
                // A mistake in a file is the file's, named by its line: not one of the command line.
                if (!step(text, why)) {
                    fprintf(stderr, "motiontool: %s, line %d: %s\n", stepsFile.c_str(), number, why.c_str());
                    return 1;
                }
            }
        }
    }
    // These follow the steps of all the files, wherever --steps stood among the options.
    for (; arg < argc; ++arg) {
        std::string why;
        if (!step(argv[arg], why)) {
            return mistake(why);
        }
    }
    // The frame rate matters only here, where the gathered samples are spread over frames; the
    // steps' lengths do not depend on it.
    if (!writeHostFile(out, writer.inputText(channel, nunchuk, static_cast<float>(frameRate)))) {
        fprintf(stderr, "motiontool: cannot write \"%s\": %s\n", out, strerror(errno));
        return 1;
    }
    return 0;
}
