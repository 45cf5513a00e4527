// motiontool: writes synthesised remote motion as a recorded input file for --input.
//   motiontool [--channel N] [--core] OUT STEP...
// Steps, in order (times in seconds, 200 samples a second):
//   rest:S  chop:COUNT:INTERVAL  stir:S:CROSSING  stir-upside-down:S:CROSSING  flip:COUNT:INTERVAL
//   x:V,V,...  y:V,V,...  z:V,V,...  stick:X:Y:S  shake:RISING:PEAK:AFTER  crack:GAP  jolt-along
#include "tools/lib/motion/motion_writer.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace {

int usage()
{
    fprintf(stderr,
            "usage: motiontool [--channel N] [--core] OUT STEP...\n"
            "steps: rest:S chop:COUNT:INTERVAL stir:S:CROSSING stir-upside-down:S:CROSSING\n"
            "       flip:COUNT:INTERVAL x:V,V,... y:V,V,... z:V,V,... stick:X:Y:S\n"
            "       shake:RISING:PEAK:AFTER crack:GAP jolt-along\n");
    return 2;
}

// The step's name and its numbers (separated by ':' or ',').
bool splitStep(const char* text, std::string& name, std::vector<float>& numbers)
{
    std::string step(text);
    const size_t colon = step.find(':');
    name = step.substr(0, colon);
    numbers.clear();
    if (colon == std::string::npos) {
        return true;
    }
    std::string rest = step.substr(colon + 1);
    for (char& c : rest) {
        if (c == ':' || c == ',') {
            c = ' ';
        }
    }
    std::istringstream words(rest);
    std::string word;
    while (words >> word) {
        char* end = nullptr;
        const float value = strtof(word.c_str(), &end);
        if (*end != '\0') {
            return false;
        }
        numbers.push_back(value);
    }
    return true;
}

bool applyStep(motion::MotionWriter& writer, const std::string& name, const std::vector<float>& n)
{
    const size_t count = n.size();
    if (name == "rest" && count == 1) {
        writer.rest(n[0]);
    } else if (name == "chop" && count == 2) {
        writer.chops(static_cast<int>(n[0]), n[1]);
    } else if ((name == "stir" || name == "stir-upside-down") && count == 2) {
        writer.stir(n[0], n[1], name == "stir");
    } else if (name == "flip" && count == 2) {
        writer.flips(static_cast<int>(n[0]), n[1]);
    } else if ((name == "x" || name == "y" || name == "z") && count > 0) {
        writer.axisValues(name[0] - 'x', n);
    } else if (name == "stick" && count == 3) {
        writer.stickPush(n[0], n[1], n[2]);
    } else if (name == "shake" && count == 3) {
        writer.shake(static_cast<int>(n[0]), n[1], n[2]);
    } else if (name == "crack" && count == 1) {
        writer.eggCrack(n[0]);
    } else if (name == "jolt-along" && count == 0) {
        writer.eggCrack(0.0f, false);
    } else {
        return false;
    }
    return true;
}

}  // namespace

int main(int argc, char** argv)
{
    int channel = 0;
    bool nunchuk = true;
    int arg = 1;
    for (; arg < argc && strncmp(argv[arg], "--", 2) == 0; ++arg) {
        if (strcmp(argv[arg], "--core") == 0) {
            nunchuk = false;
        } else if (strcmp(argv[arg], "--channel") == 0 && arg + 1 < argc) {
            channel = atoi(argv[++arg]);
            if (channel < 0 || channel > 3) {
                return usage();
            }
        } else {
            return usage();
        }
    }
    if (argc - arg < 2) {
        return usage();
    }
    const char* const out = argv[arg++];
    motion::MotionWriter writer;
    for (; arg < argc; ++arg) {
        std::string name;
        std::vector<float> numbers;
        if (!splitStep(argv[arg], name, numbers) || !applyStep(writer, name, numbers)) {
            fprintf(stderr, "motiontool: bad step \"%s\"\n", argv[arg]);
            return usage();
        }
    }
    std::ofstream file(out, std::ios::binary);
    file << writer.inputText(channel, nunchuk);
    if (!file) {
        fprintf(stderr, "motiontool: cannot write \"%s\"\n", out);
        return 1;
    }
    return 0;
}
