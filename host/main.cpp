// The host entry point: reads the command line, sets up the console stand-ins and runs the console
// program on a game thread whose stack lies below 4 GiB.
#include "foundation/memory/platform_heap.h"
#include "game/console_main.h"
#include "game/main_program.h"
#include "host/window.h"
#include "sdk/address_sanitizer.h"
#include "sdk/decimal.h"
#include "sdk/dvd/dvd_host.h"
#include "sdk/gx/gx_host.h"
#include "sdk/nand/nand_host.h"
#include "sdk/os/os_host.h"
#include "sdk/pad/pad_host.h"
#include "sdk/sc/sc.h"
#include "sdk/sc/sc_host.h"
#include "sdk/vi/vi.h"
#include "sdk/vi/vi_host.h"

#include <sched.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

namespace {

// The sanitizers' frames are several times larger: their build gets the stack its tests run on, room for
// the script machine's deepest nesting of threads run inside threads.
#if defined(SIZZLEBROOK_ASAN)
constexpr size_t kGameThreadStack = 64u * 1024u * 1024u;
#else
constexpr size_t kGameThreadStack = 16u * 1024u * 1024u;
#endif

struct ProgramArguments {
    int argc;
    char** argv;
};

void printUsage(FILE* stream, const char* program)
{
    fprintf(stream, "Usage: %s [options] [game arguments]\n"
           "  --disc DIR        folder that stands for the game disc (else SIZZLEBROOK_DISC, else the sample disc)\n"
           "  --out DIR         folder for the files the program writes (else SIZZLEBROOK_OUT, else\n"
           "                    $XDG_DATA_HOME/sizzlebrook/out)\n"
           "  --nand DIR        folder that stands for the flash memory with the saves (else SIZZLEBROOK_NAND,\n"
           "                    else $XDG_DATA_HOME/sizzlebrook/nand)\n"
           "  --input FILE      recorded remote input to play, one poll a frame (format: docs/running.md)\n"
           "  --frames DIR      write each shown frame as a PNG file into DIR (else SIZZLEBROOK_FRAMES)\n"
           "  --frame-step N    with --frames, write only every Nth shown frame\n"
           "  --clear-frames    with --frames, first remove the frame files an earlier run left in DIR, once\n"
           "                    this run is known to start (it holds the flash memory)\n"
           "  --stop-after N    end as a Power press would (exit code 0) after N shown frames\n"
           "  --seed N          a virtual clock (one video frame a retrace, not paced to real time) on which the\n"
           "                    console's start-up takes N ms, so the random seed the game reads from it is\n"
           "                    fixed and a run repeats exactly\n"
           "  --exit-on-fatal   end with exit code %d on a fatal stop instead of waiting for Reset or Power\n"
           "  --video MODE      the console's video mode: ntsc (the default), pal, eurgb60 or mpal\n"
           "  --aspect RATIO    the console's screen setting: 4:3 (the default) or 16:9\n"
           "  --window          show the frames in a window and play remote 0 with the mouse and keys (below)\n"
           "  --record FILE     with --window, write the remote played by hand as a recording for --input\n"
           "  --check           check the command line, the folders and the input file as a run would, then\n"
           "                    exit (0: the run would start) without starting\n"
           "  --help            this text\n"
           "Any game argument skips the logo movies.\n",
           program, sdk::os::kFatalExitCode);
    fputs(host::kWindowKeysHelp, stream);
}

// The word the usage gives for an option's value; null for an option that takes none (or is unknown).
const char* valueNameOf(const char* option)
{
    static const char* const kOptions[][2] = {
        {"--disc", "DIR"},   {"--out", "DIR"},        {"--nand", "DIR"},       {"--input", "FILE"},
        {"--frames", "DIR"}, {"--frame-step", "N"},   {"--stop-after", "N"},   {"--seed", "N"},
        {"--video", "MODE"}, {"--aspect", "RATIO"},   {"--record", "FILE"},
    };
    for (const auto& entry : kOptions) {
        if (strcmp(option, entry[0]) == 0) {
            return entry[1];
        }
    }
    return nullptr;
}

// A number of the command line or the environment, from low to high: decimal digits and nothing else.
bool parseNumber(const char* text, u32 low, u32 high, u32& value)
{
    long long parsed = 0;
    if (!sdk::parseDecimal(text, low, high, parsed)) {
        return false;
    }
    value = static_cast<u32>(parsed);
    return true;
}

bool parseVideoMode(const char* text, u32& format)
{
    static const struct {
        const char* name;
        u32 format;
    } kModes[] = {{"ntsc", VI_NTSC}, {"pal", VI_PAL}, {"eurgb60", VI_EURGB60}, {"mpal", VI_MPAL}};
    for (const auto& mode : kModes) {
        if (strcmp(text, mode.name) == 0) {
            format = mode.format;
            return true;
        }
    }
    return false;
}

// A word as a shell reads it back in a command line: as it is when it holds only the plain characters of
// names, paths and values; quoted otherwise, with control characters (a line feed would end the recording's
// comment line) as escapes.
std::string shellWord(const std::string& word)
{
    static const char kPlain[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789@%+=:,./_-";
    if (!word.empty() && word.find_first_not_of(kPlain) == std::string::npos) {
        return word;
    }
    std::string quoted = "$'";
    for (const char c : word) {
        const unsigned char byte = static_cast<unsigned char>(c);
        if (c == '\'' || c == '\\') {
            quoted += '\\';
            quoted += c;
        } else if (byte < 0x20 || byte == 0x7F) {
            char escape[8];
            snprintf(escape, sizeof escape, "\\%03o", byte);
            quoted += escape;
        } else {
            quoted += c;
        }
    }
    return quoted + "'";
}

// What a recording made in the window names for its replay besides the seed: the options that shape the
// run, each with a space before it. The disc is named by its absolute path, so the replay finds it from
// any folder.
std::string replayOptions(const char* video, const char* aspect, const std::string& disc,
                          const std::vector<char*>& gameArguments)
{
    std::string options;
    if (video != nullptr) {
        options += std::string(" --video ") + video;
    }
    if (aspect != nullptr) {
        options += std::string(" --aspect ") + aspect;
    }
    char* const absolute = realpath(disc.c_str(), nullptr);
    options += " --disc " + shellWord(absolute != nullptr ? absolute : disc);
    free(absolute);
    for (size_t i = 1; i < gameArguments.size(); ++i) {
        options += " " + shellWord(gameArguments[i]);
    }
    return options;
}

// A folder of the program under the user's data folder: $XDG_DATA_HOME, else ~/.local/share. False with
// the reason when neither gives an absolute path: a folder made relative to wherever the program was
// started, or at the root, is never the one the user looks in.
bool defaultDataFolder(const char* name, std::string& folder, std::string& problem)
{
    const char* dataHome = getenv("XDG_DATA_HOME");
    if (dataHome != nullptr && dataHome[0] == '/') {
        folder = std::string(dataHome) + "/sizzlebrook/" + name;
        return true;
    }
    const char* home = getenv("HOME");
    if (home == nullptr) {
        problem = "HOME is not set";
        return false;
    }
    if (home[0] != '/') {
        problem = home[0] == '\0' ? "HOME is empty" : "HOME (\"" + std::string(home) + "\") is not an absolute path";
        return false;
    }
    folder = std::string(home) + "/.local/share/sizzlebrook/" + name;
    return true;
}

// Makes the folder and those above it when missing. False with how it fails, as the end of a message
// that names the folder: "cannot be made: REASON", "is not a folder" or "cannot be written: REASON".
bool readyFolder(const std::string& folder, std::string& problem)
{
    struct stat info;
    if (stat(folder.c_str(), &info) != 0) {
        for (size_t i = 1; i <= folder.size(); ++i) {
            if (i < folder.size() && folder[i] != '/') {
                continue;
            }
            if (mkdir(folder.substr(0, i).c_str(), 0755) != 0 && errno != EEXIST) {
                problem = std::string("cannot be made: ") + strerror(errno);
                return false;
            }
        }
        if (stat(folder.c_str(), &info) != 0) {
            problem = std::string("cannot be made: ") + strerror(errno);
            return false;
        }
    }
    if (!S_ISDIR(info.st_mode)) {
        problem = "is not a folder";
        return false;
    }
    if (access(folder.c_str(), W_OK) != 0) {
        problem = std::string("cannot be written: ") + strerror(errno);
        return false;
    }
    return true;
}

int runConsole(void* context)
{
    ProgramArguments* arguments = static_cast<ProgramArguments*>(context);
    return consoleMain(arguments->argc, arguments->argv);
}

// The game could not start: its reason goes to standard error too, with the host paths of a missing file.
void reportFailedStart(const char* program, const std::string& disc, const std::string& out)
{
    fprintf(stderr, "%s: %s\n", program, gStartupFailure[0] != '\0' ? gStartupFailure : "the game could not start");
    if (gStartupMissingFile != nullptr) {
        std::string name = gStartupMissingFile;
        for (char& c : name) {
            c = c == '\\' ? '/' : c;
        }
        fprintf(stderr, "%s: looked for \"%s/%s\" (a file, not a folder), the same under the output folder \"%s\", "
                        "and in the disc's archives\n",
                program, disc.c_str(), name.c_str(), out.c_str());
    }
}

// Past eight threads a frame's fills gain less than their hand-offs cost.
constexpr int kMostRasterThreads = 8;
constexpr int kRasterHelpersAwakeMicroseconds = 500;

// The cores this process may run on (as taskset or a container limits it), which may be fewer than the
// machine has: more bands than cores only make the threads wait for each other.
int usableCores()
{
    cpu_set_t set;
    CPU_ZERO(&set);
    if (sched_getaffinity(0, sizeof set, &set) == 0) {
        return CPU_COUNT(&set);
    }
    return static_cast<int>(std::thread::hardware_concurrency());
}

u32 sHeapReportEvery = 0;
int sHeapReportsDue = 0;

// A line with the general heaps' use at the first shown frame, then at the first shown frame of every
// SIZZLEBROOK_HEAP_EVERY frames the game polls the remotes for (the frames of a recorded input, which go on
// while a load shows nothing): a long run shows whether anything the game does piles up, always at the same
// point of a recording played again and again (scripts/soak reads these lines).
void reportHeaps(u32 framesShown)
{
    const int polled = sdk::pad::currentFrame();
    const int rounds = polled / static_cast<int>(sHeapReportEvery);
    if ((framesShown != 1 && rounds < sHeapReportsDue) || gDLMem1Base == nullptr || gDLMem2Base == nullptr) {
        return;
    }
    sHeapReportsDue = rounds + 1;
    const mspace_info mem1 = mspace_get_info(gDLMem1Base);
    const mspace_info mem2 = mspace_get_info(gDLMem2Base);
    fprintf(stderr,
            "Sizzlebrook: heaps at frame %u (input frame %d): MEM1 %zu bytes used in %zu blocks, MEM2 %zu bytes used "
            "in %zu blocks\n",
            framesShown, polled, mem1.usedBytes, mem1.usedBlocks, mem2.usedBytes, mem2.usedBlocks);
}

}  // namespace

int main(int argc, char** argv)
{
    // This thread is the host's: the console's heaps, carved before main, are for the console program.
    allocateOnHostForThisThread();
    // A closed standard output (a reader that stopped, as "| head" does) costs only the log lines that go
    // there, never the run: without this the first line written after it would end the program before
    // it saves.
    signal(SIGPIPE, SIG_IGN);
    // Likewise a file-size limit (ulimit -f): a write past it fails with EFBIG, which the flash memory
    // reports as full, and the run goes on with the old save kept, instead of ending at once.
    signal(SIGXFSZ, SIG_IGN);
    std::string disc;
    if (const char* fromEnvironment = getenv("SIZZLEBROOK_DISC")) {
        disc = fromEnvironment;
    }
    std::string out;
    if (const char* fromEnvironment = getenv("SIZZLEBROOK_OUT")) {
        out = fromEnvironment;
    }
    std::string nand;
    if (const char* fromEnvironment = getenv("SIZZLEBROOK_NAND")) {
        nand = fromEnvironment;
    }
    const char* input = nullptr;
    std::string frames;
    if (const char* fromEnvironment = getenv("SIZZLEBROOK_FRAMES")) {
        frames = fromEnvironment;
    }
    host::WindowOptions window;
    const char* video = nullptr;
    const char* aspect = nullptr;
    bool windowed = false;
    bool clearFrames = false;
    bool frameStepGiven = false;
    bool checkOnly = false;
    std::vector<char*> gameArguments{argv[0]};
    for (int i = 1; i < argc; ++i) {
        const char* argument = argv[i];
        if (strcmp(argument, "--help") == 0) {
            printUsage(stdout, argv[0]);
            return 0;
        }
        const char* valueName = valueNameOf(argument);
        if (valueName != nullptr && i + 1 == argc) {
            fprintf(stderr, "%s: %s needs a value: %s %s (see --help)\n", argv[0], argument, argument, valueName);
            return 2;
        }
        // An empty value would quietly mean the option was not given (the default folder, no frames).
        if (valueName != nullptr && argv[i + 1][0] == '\0') {
            fprintf(stderr, "%s: %s needs a value, not an empty one: %s %s (see --help)\n", argv[0], argument,
                    argument, valueName);
            return 2;
        }
        if (strcmp(argument, "--exit-on-fatal") == 0) {
            sdk::os::setExitOnFatal(true);
        } else if (strcmp(argument, "--disc") == 0) {
            disc = argv[++i];
        } else if (strcmp(argument, "--out") == 0) {
            out = argv[++i];
        } else if (strcmp(argument, "--nand") == 0) {
            nand = argv[++i];
        } else if (strcmp(argument, "--input") == 0) {
            input = argv[++i];
        } else if (strcmp(argument, "--frames") == 0) {
            frames = argv[++i];
        } else if (strcmp(argument, "--window") == 0) {
            windowed = true;
        } else if (strcmp(argument, "--clear-frames") == 0) {
            clearFrames = true;
        } else if (strcmp(argument, "--check") == 0) {
            checkOnly = true;
        } else if (strcmp(argument, "--record") == 0) {
            window.record = argv[++i];
        } else if (strcmp(argument, "--frame-step") == 0) {
            frameStepGiven = true;
            u32 step = 1;
            if (!parseNumber(argv[++i], 1, 0xFFFFFFFFu, step)) {
                fprintf(stderr, "%s: --frame-step needs a number from 1 to 4294967295\n", argv[0]);
                return 2;
            }
            sdk::vi::setFrameStep(step);
        } else if (strcmp(argument, "--stop-after") == 0) {
            u32 frames = 1;
            if (!parseNumber(argv[++i], 1, 0xFFFFFFFFu, frames)) {
                fprintf(stderr, "%s: --stop-after needs a number from 1 to 4294967295\n", argv[0]);
                return 2;
            }
            sdk::vi::setStopAfter(frames);
        } else if (strcmp(argument, "--seed") == 0) {
            u32 seed = 0;
            if (!parseNumber(argv[++i], 0, 0xFFFFFFFFu, seed)) {
                fprintf(stderr, "%s: --seed needs a number from 0 to 4294967295\n", argv[0]);
                return 2;
            }
            sdk::os::setStartUpTime(seed);
            window.seeded = true;
            window.seed = seed;
            // A fixed seed alone does not repeat a run: the frame time would still follow the host's speed.
            sdk::os::startVirtualClock();
        } else if (strcmp(argument, "--video") == 0) {
            u32 format = VI_NTSC;
            video = argv[++i];
            if (!parseVideoMode(video, format)) {
                fprintf(stderr, "%s: --video takes ntsc, pal, eurgb60 or mpal, not %s\n", argv[0], argv[i]);
                return 2;
            }
            sdk::vi::setTvFormat(format);
        } else if (strcmp(argument, "--aspect") == 0) {
            const char* ratio = argv[++i];
            aspect = ratio;
            if (strcmp(ratio, "4:3") != 0 && strcmp(ratio, "16:9") != 0) {
                fprintf(stderr, "%s: --aspect takes 4:3 or 16:9, not %s\n", argv[0], ratio);
                return 2;
            }
            sdk::sc::setAspectRatio(strcmp(ratio, "16:9") == 0 ? SC_ASPECT_RATIO_16x9 : SC_ASPECT_RATIO_4x3);
        } else if (strncmp(argument, "--", 2) == 0) {
            fprintf(stderr, "%s: unknown option: %s\n", argv[0], argument);
            printUsage(stderr, argv[0]);
            return 2;
        } else {
            gameArguments.push_back(argv[i]);
        }
    }
    if (disc.empty()) {
        disc = SIZZLEBROOK_SAMPLE_DISC;
    }
    struct stat info;
    if (stat(disc.c_str(), &info) != 0) {
        if (errno == ENOENT || errno == ENOTDIR) {
            fprintf(stderr, "%s: the disc folder \"%s\" does not exist\n", argv[0], disc.c_str());
        } else {
            fprintf(stderr, "%s: the disc folder \"%s\" cannot be read: %s\n", argv[0], disc.c_str(), strerror(errno));
        }
        return 2;
    }
    if (!S_ISDIR(info.st_mode)) {
        fprintf(stderr, "%s: the disc folder \"%s\" is not a folder\n", argv[0], disc.c_str());
        return 2;
    }
    sdk::dvd::setDiscRoot(disc.c_str());
    std::string problem;
    if (!frames.empty() && (!readyFolder(frames, problem) || !sdk::vi::setFramesFolder(frames.c_str()))) {
        fprintf(stderr, "%s: the frames folder \"%s\" %s\n", argv[0], frames.c_str(),
                problem.empty() ? "cannot be used: its name is too long" : problem.c_str());
        return 2;
    }
    if (!frames.empty() || windowed) {
        // Frames are wanted, so draws are rasterised (in bands on up to eight threads); otherwise the
        // graphics stand-in only records state and starts no thread.
        sdk::gx::setRasterizing(true);
        const int cores = usableCores();
        sdk::gx::setRasterThreads(cores < 1 ? 1 : (cores > kMostRasterThreads ? kMostRasterThreads : cores));
        // With cores to spare, helpers stay awake between a frame's jobs: waking a sleeping core (on a
        // virtual machine above all) costs more than most fills. On two cores a helper that stays awake
        // takes the core the frame writer and the sound need.
        if (cores >= 4) {
            sdk::gx::setRasterHelpersAwake(kRasterHelpersAwakeMicroseconds);
        }
    }
    if (out.empty() && !defaultDataFolder("out", out, problem)) {
        fprintf(stderr, "%s: no output folder: %s, and XDG_DATA_HOME gives no absolute path; give --out DIR\n",
                argv[0], problem.c_str());
        return 2;
    }
    if (!readyFolder(out, problem) || !sdk::dvd::setOutputRoot(out.c_str())) {
        fprintf(stderr, "%s: the output folder \"%s\" %s\n", argv[0], out.c_str(),
                problem.empty() ? "cannot be used" : problem.c_str());
        return 2;
    }
    if (nand.empty() && !defaultDataFolder("nand", nand, problem)) {
        fprintf(stderr,
                "%s: no flash-memory folder: %s, and XDG_DATA_HOME gives no absolute path; give --nand DIR\n",
                argv[0], problem.c_str());
        return 2;
    }
    if (!readyFolder(nand, problem) || !sdk::nand::setRoot(nand.c_str())) {
        fprintf(stderr, "%s: the flash-memory folder \"%s\" %s\n", argv[0], nand.c_str(),
                problem.empty() ? "cannot hold the flash memory's folders" : problem.c_str());
        return 2;
    }
    // Two runs on one flash memory would each write the save over the other's, and one run's result
    // would be gone.
    if (const int error = sdk::nand::lockRoot()) {
        if (error == EWOULDBLOCK) {
            fprintf(stderr, "%s: the flash-memory folder \"%s\" is in use by another run of the program; give this "
                            "run a --nand DIR of its own\n",
                    argv[0], nand.c_str());
        } else {
            fprintf(stderr, "%s: the flash-memory folder \"%s\" cannot be locked: %s\n", argv[0], nand.c_str(),
                    strerror(error));
        }
        return 2;
    }
    if (input != nullptr) {
        std::string error;
        if (!sdk::pad::loadInputFile(input, error)) {
            fprintf(stderr, "%s: %s\n", argv[0], error.c_str());
            return 2;
        }
    }
    if (const char* every = getenv("SIZZLEBROOK_HEAP_EVERY")) {
        if (!parseNumber(every, 1, 0x7FFFFFFFu, sHeapReportEvery)) {
            fprintf(stderr, "%s: SIZZLEBROOK_HEAP_EVERY needs a number from 1 to 2147483647\n", argv[0]);
            return 2;
        }
        sdk::vi::setShownFrameHook(reportHeaps);
    }
    if (clearFrames && frames.empty()) {
        fprintf(stderr, "%s: --clear-frames empties the frames folder: it needs --frames DIR (or SIZZLEBROOK_FRAMES)\n",
                argv[0]);
        return 2;
    }
    // Without frames written the step would do nothing, and the run would look as if it had taken it.
    if (frameStepGiven && frames.empty()) {
        fprintf(stderr, "%s: --frame-step writes every Nth frame: it needs --frames DIR (or SIZZLEBROOK_FRAMES)\n",
                argv[0]);
        return 2;
    }
    if (window.record != nullptr && (!windowed || input != nullptr)) {
        fprintf(stderr, "%s: --record writes the remote played by hand: it needs --window and no --input\n", argv[0]);
        return 2;
    }
    // A check stops before anything a run changes or opens: the window, the frames of an earlier run.
    if (checkOnly) {
        return 0;
    }
    window.handRemote = input == nullptr;
    window.replayOptions = replayOptions(video, aspect, disc, gameArguments);
    std::string windowError;
    if (windowed && !host::openWindow(window, windowError)) {
        fprintf(stderr, "%s: %s\n", argv[0], windowError.c_str());
        return 2;
    }
    // Only now that nothing can refuse this run: a run refused because another holds the flash memory
    // must leave that run's frames where they are.
    if (clearFrames && !sdk::vi::clearFramesFolder(problem)) {
        fprintf(stderr, "%s: the frames folder \"%s\" cannot be emptied of an earlier run's frames: %s\n", argv[0],
                frames.c_str(), problem.c_str());
        return 2;
    }
    sdk::os::pressPowerOnInterrupt();
    gameArguments.push_back(nullptr);
    ProgramArguments arguments{static_cast<int>(gameArguments.size()) - 1, gameArguments.data()};
    const int result = windowed ? host::runInWindow(runConsole, &arguments, kGameThreadStack)
                                : sdk::os::runOnLowStack(runConsole, &arguments, kGameThreadStack);
    if (result == kStartupFailed) {
        reportFailedStart(argv[0], disc, out);
        return result;
    }
    // The game left by itself (the automation's exitGame, the front end's quit): it ends as every other way
    // does, with the frames still being written finished and one line saying how.
    sdk::os::endProcess(result, "the game quit");
}
