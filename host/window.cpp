#include "host/window.h"

#include "foundation/memory/platform_heap.h"
#include "host/hand_remote.h"
#include "sdk/os/os_host.h"
#include "sdk/pad/input_recording.h"
#include "sdk/pad/pad_host.h"
#include "sdk/vi/vi.h"
#include "sdk/vi/vi_host.h"

#include <SDL.h>
#include <dlfcn.h>
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <mutex>
#include <thread>
#include <utility>
#include <vector>

namespace host {

namespace {

// The TV the console's picture is made for: 640 x 480, a frame of fewer lines shown in its middle.
constexpr int kTvWidth = 640;
constexpr int kTvHeight = 480;
constexpr char kSdlLibrary[] = "libSDL2-2.0.so.0";

// SDL2 is loaded by name when a window is asked for, so that a run without one neither needs it nor
// loads its fifty libraries.
#define SIZZLEBROOK_SDL_FUNCTIONS(F)                                                                          \
    F(SDL_SetHint) F(SDL_SetHintWithPriority) F(SDL_Init) F(SDL_Quit) F(SDL_GetError)                         \
    F(SDL_GetDisplayUsableBounds) F(SDL_CreateWindow) F(SDL_DestroyWindow) F(SDL_SetWindowMinimumSize)        \
    F(SDL_GetWindowSize) F(SDL_CreateRenderer) F(SDL_GetRendererOutputSize) F(SDL_CreateTexture)              \
    F(SDL_DestroyTexture) F(SDL_UpdateTexture) F(SDL_SetRenderDrawColor) F(SDL_RenderClear) F(SDL_RenderCopy)  \
    F(SDL_RenderPresent) F(SDL_WaitEventTimeout) F(SDL_PollEvent) F(SDL_PushEvent) F(SDL_RegisterEvents)

struct Sdl {
#define SIZZLEBROOK_SDL_POINTER(name) decltype(&::name) name = nullptr;
    SIZZLEBROOK_SDL_FUNCTIONS(SIZZLEBROOK_SDL_POINTER)
#undef SIZZLEBROOK_SDL_POINTER
};

Sdl sSdl;

bool loadSdl(std::string& error)
{
    void* library = dlopen(kSdlLibrary, RTLD_NOW | RTLD_LOCAL);
    if (library == nullptr) {
        error = std::string("--window needs SDL2, which cannot be loaded: ") + dlerror();
        return false;
    }
#define SIZZLEBROOK_SDL_LOAD(name)                                                                            \
    sSdl.name = reinterpret_cast<decltype(&::name)>(dlsym(library, #name));                                  \
    if (sSdl.name == nullptr) {                                                                               \
        error = std::string("--window needs a newer SDL2: ") + kSdlLibrary + " has no " #name;                 \
        return false;                                                                                         \
    }
    SIZZLEBROOK_SDL_FUNCTIONS(SIZZLEBROOK_SDL_LOAD)
#undef SIZZLEBROOK_SDL_LOAD
    return true;
}

// The latest frame the video interface latched, handed from the game thread to the window's: three
// buffers, so that the game thread only copies and swaps (it never waits for a frame to be drawn), and a
// frame the window had no time for is replaced by the next.
class FrameMailbox {
public:
    struct Frame {
        u8* pixels = nullptr;
        size_t capacity = 0;
        bool black = true;
        int width = 0;
        int height = 0;
        int stride = 0;
    };

    // False when the frame put before it had not been taken yet.
    bool put(const void* buffer, int width, int height, int stride)
    {
        Frame& frame = m_frames[m_write];
        const size_t bytes = static_cast<size_t>(height) * static_cast<size_t>(stride) * 2;
        frame.black = buffer == nullptr || width <= 0 || height <= 0;
        if (!frame.black && bytes > frame.capacity) {
            // The host's own memory: the console's heaps are the program's alone.
            u8* grown = static_cast<u8*>(realloc(frame.pixels, bytes));
            if (grown == nullptr) {
                fprintf(stderr, "Window: the host is out of memory\n");
                abort();
            }
            frame.pixels = grown;
            frame.capacity = bytes;
        }
        if (!frame.black) {
            memcpy(frame.pixels, buffer, bytes);
        }
        frame.width = width;
        frame.height = height;
        frame.stride = stride;
        std::lock_guard<std::mutex> lock(m_mutex);
        std::swap(m_write, m_ready);
        const bool taken = !m_fresh;
        m_fresh = true;
        return taken;
    }

    // The newest frame not taken yet, or null; it stays the window's until the next take.
    const Frame* take()
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        if (!m_fresh) {
            return nullptr;
        }
        m_fresh = false;
        std::swap(m_ready, m_shown);
        return &m_frames[m_shown];
    }

private:
    Frame m_frames[3];
    int m_write = 0;
    int m_ready = 1;
    int m_shown = 2;
    bool m_fresh = false;
    std::mutex m_mutex;
};

// How the window kept the game's pace (SIZZLEBROOK_WINDOW_STATS): frames latched, those latched more than
// a retrace after their time on a paced clock (--seed), the worst delay, and frames drawn in the window.
struct PaceStats {
    std::atomic<u32> latched{0};
    std::atomic<u32> late{0};
    std::atomic<s64> worstLate{0};
    std::atomic<u32> drawn{0};
};

SDL_Window* sWindow = nullptr;
SDL_Renderer* sRenderer = nullptr;
SDL_Texture* sTexture = nullptr;
int sTextureWidth = 0;
int sTextureHeight = 0;
u8* sRgb = nullptr;
// The picture's lines, once a frame has come (the pointer maps onto them).
int sFrameHeight = 456;
bool sHaveFrame = false;
Uint32 sWakeEvent = 0;
FrameMailbox sMailbox;
PaceStats sStats;
bool sReportStats = false;

HandRemote* sHand = nullptr;
sdk::pad::InputRecordingParser* sParser = nullptr;
int sRecord = -1;
const char* sRecordPath = nullptr;
// What the recording holds, all of it whole lines.
off_t sRecordBytes = 0;

void wake()
{
    SDL_Event event = {};
    event.type = sWakeEvent;
    sSdl.SDL_PushEvent(&event);
}

// The game thread, as each frame is latched.
void onFrameLatched(const void* frameBuffer, int width, int height, int stride)
{
    sStats.latched.fetch_add(1);
    const s64 late = sdk::os::takePacedLateness();
    const s64 retrace = (sdk::vi::configuredMode().viTVmode >> 2) == VI_PAL ? 20000000 : 16666667;
    if (late > retrace) {
        sStats.late.fetch_add(1);
    }
    if (late > sStats.worstLate.load()) {
        sStats.worstLate.store(late);
    }
    if (sMailbox.put(frameBuffer, width, height, stride)) {
        wake();
    }
}

void reportStats()
{
    const u32 latched = sStats.latched.load();
    fprintf(stderr,
            "Sizzlebrook: window: %u frames latched, %u late by more than a retrace (the worst by %.1f ms), %u drawn\n",
            latched, sStats.late.load(), static_cast<double>(sStats.worstLate.load()) / 1e6, sStats.drawn.load());
}

[[noreturn]] void recordFailed(const char* reason)
{
    char message[4096 + 256];
    snprintf(message, sizeof message, "cannot write the recording \"%s\": %s", sRecordPath, reason);
    sdk::os::endProcess(kRecordWriteExitCode, message);
}

// Appends whole lines; false with errno when they cannot all be written. What was written before stays
// as it was: a frame written in part is cut off again, so the file still plays.
bool appendToRecording(const std::string& lines)
{
    size_t done = 0;
    while (done < lines.size()) {
        const ssize_t wrote = write(sRecord, lines.data() + done, lines.size() - done);
        if (wrote < 0 && errno == EINTR) {
            continue;
        }
        if (wrote <= 0) {
            const int reason = wrote < 0 ? errno : ENOSPC;
            const int ignored = ftruncate(sRecord, sRecordBytes);
            (void)ignored;
            errno = reason;
            return false;
        }
        done += static_cast<size_t>(wrote);
    }
    sRecordBytes += static_cast<off_t>(lines.size());
    return true;
}

// The game thread, as each frame of input begins: the hand's remote goes to the controller stand-in as
// the lines of a recording, read back as --input reads them, so a replay of the recording gives the
// program exactly what it had.
void playHandFrame(int frame)
{
    HostAllocationScope hostMemory;
    std::vector<sdk::pad::InputEvent> events;
    sHand->takeFrame(frame, events);
    std::string lines;
    for (const sdk::pad::InputEvent& event : events) {
        const std::string line = sdk::pad::formatInputEvent(event);
        sdk::pad::InputEvent read;
        bool hasEvent = false;
        std::string error;
        if (!sParser->readLine(line, read, hasEvent, error)) {
            if (sRecord >= 0) {
                recordFailed(error.c_str());
            }
            fprintf(stderr, "Window: the remote played by hand gave a line the recording format refuses: %s\n",
                    error.c_str());
            abort();
        }
        applyInputEvent(read, sdk::pad::remote(0));
        lines += line;
        lines += '\n';
    }
    // Written as it is played, so that what was played is kept however the run ends.
    if (sRecord >= 0 && !lines.empty() && !appendToRecording(lines)) {
        recordFailed(strerror(errno));
    }
}

// Where the TV's picture lies in the window's drawable pixels: its top left and scale, the aspect kept
// and the rest black.
struct Placement {
    float x;
    float y;
    float scale;
};

int tvHeight()
{
    return sFrameHeight > kTvHeight ? sFrameHeight : kTvHeight;
}

Placement placeIn(int width, int height)
{
    const float scale = std::min(static_cast<float>(width) / kTvWidth, static_cast<float>(height) / tvHeight());
    return {(width - kTvWidth * scale) * 0.5f, (height - tvHeight() * scale) * 0.5f, scale};
}

void draw()
{
    int width = 0;
    int height = 0;
    sSdl.SDL_GetRendererOutputSize(sRenderer, &width, &height);
    sSdl.SDL_SetRenderDrawColor(sRenderer, 0, 0, 0, 255);
    sSdl.SDL_RenderClear(sRenderer);
    if (sHaveFrame && sTexture != nullptr) {
        const Placement at = placeIn(width, height);
        const float top = at.y + (tvHeight() - sTextureHeight) * 0.5f * at.scale;
        SDL_Rect target = {static_cast<int>(at.x + 0.5f), static_cast<int>(top + 0.5f),
                           static_cast<int>(kTvWidth * at.scale + 0.5f),
                           static_cast<int>(sTextureHeight * at.scale + 0.5f)};
        sSdl.SDL_RenderCopy(sRenderer, sTexture, nullptr, &target);
    }
    sSdl.SDL_RenderPresent(sRenderer);
}

// Draws the newest latched frame, if one came since the last; with redraw, the last one again.
void present(bool redraw)
{
    const FrameMailbox::Frame* frame = sMailbox.take();
    if (frame != nullptr) {
        if (sTexture == nullptr || frame->width != sTextureWidth || frame->height != sTextureHeight) {
            if (sTexture != nullptr) {
                sSdl.SDL_DestroyTexture(sTexture);
            }
            sTexture = sSdl.SDL_CreateTexture(sRenderer, SDL_PIXELFORMAT_RGB24, SDL_TEXTUREACCESS_STREAMING,
                                              frame->width, frame->height);
            free(sRgb);
            sRgb = static_cast<u8*>(malloc(static_cast<size_t>(frame->width) * frame->height * 3));
            sTextureWidth = frame->width;
            sTextureHeight = frame->height;
        }
        if (sTexture == nullptr || sRgb == nullptr) {
            return;
        }
        // The same pixels as the frame files: decoded by the video interface's own decoder.
        sdk::vi::decodeFrame(frame->black ? nullptr : frame->pixels, frame->width, frame->height, frame->stride,
                             sRgb);
        sSdl.SDL_UpdateTexture(sTexture, nullptr, sRgb, frame->width * 3);
        sFrameHeight = frame->height;
        sHaveFrame = true;
        sStats.drawn.fetch_add(1);
    } else if (!redraw) {
        return;
    }
    draw();
}

// What the mouse and the keys stand for on remote 0.
enum class Motion { kNone, kChop, kShake, kStir, kTurnClockwise, kTurnAnticlockwise };

struct KeyBinding {
    SDL_Keycode key;
    u32 button;
    int stickX;
    int stickY;
    Motion motion;
};

const KeyBinding kKeys[] = {
    {SDLK_SPACE, WPAD_BUTTON_A, 0, 0, Motion::kNone},
    {SDLK_b, WPAD_BUTTON_B, 0, 0, Motion::kNone},
    {SDLK_LEFT, WPAD_BUTTON_LEFT, 0, 0, Motion::kNone},
    {SDLK_RIGHT, WPAD_BUTTON_RIGHT, 0, 0, Motion::kNone},
    {SDLK_UP, WPAD_BUTTON_UP, 0, 0, Motion::kNone},
    {SDLK_DOWN, WPAD_BUTTON_DOWN, 0, 0, Motion::kNone},
    {SDLK_EQUALS, WPAD_BUTTON_PLUS, 0, 0, Motion::kNone},
    {SDLK_PLUS, WPAD_BUTTON_PLUS, 0, 0, Motion::kNone},
    {SDLK_KP_PLUS, WPAD_BUTTON_PLUS, 0, 0, Motion::kNone},
    {SDLK_MINUS, WPAD_BUTTON_MINUS, 0, 0, Motion::kNone},
    {SDLK_KP_MINUS, WPAD_BUTTON_MINUS, 0, 0, Motion::kNone},
    {SDLK_1, WPAD_BUTTON_1, 0, 0, Motion::kNone},
    {SDLK_KP_1, WPAD_BUTTON_1, 0, 0, Motion::kNone},
    {SDLK_2, WPAD_BUTTON_2, 0, 0, Motion::kNone},
    {SDLK_KP_2, WPAD_BUTTON_2, 0, 0, Motion::kNone},
    {SDLK_HOME, WPAD_BUTTON_HOME, 0, 0, Motion::kNone},
    {SDLK_h, WPAD_BUTTON_HOME, 0, 0, Motion::kNone},
    {SDLK_c, WPAD_BUTTON_C, 0, 0, Motion::kNone},
    {SDLK_z, WPAD_BUTTON_Z, 0, 0, Motion::kNone},
    {SDLK_w, 0, 0, 1, Motion::kNone},
    {SDLK_s, 0, 0, -1, Motion::kNone},
    {SDLK_a, 0, -1, 0, Motion::kNone},
    {SDLK_d, 0, 1, 0, Motion::kNone},
    {SDLK_f, 0, 0, 0, Motion::kChop},
    {SDLK_x, 0, 0, 0, Motion::kShake},
    {SDLK_r, 0, 0, 0, Motion::kStir},
    {SDLK_e, 0, 0, 0, Motion::kTurnClockwise},
    {SDLK_q, 0, 0, 0, Motion::kTurnAnticlockwise},
};
constexpr int kKeyCount = static_cast<int>(sizeof kKeys / sizeof kKeys[0]);

}  // namespace

// Kept beside the table it describes.
const char kWindowKeysHelp[] =
    "In the window (--window) the mouse and the keys are remote 0 and its Nunchuk:\n"
    "  pointer           the mouse over the picture\n"
    "  A and B           the left and right mouse buttons, or Space and B\n"
    "  the cross         the arrow keys\n"
    "  + and -           + (or =) and -, also on the keypad\n"
    "  1 and 2           1 and 2\n"
    "  Home              Home or H\n"
    "  Nunchuk stick     W A S D\n"
    "  Nunchuk C and Z   C and Z\n"
    "  chop, shake       F (one chop a press), X\n"
    "  stir              R, held\n"
    "  turn the wrist    E clockwise, Q anticlockwise, held\n"
    "Closing the window presses Power, as Ctrl-C does (docs/running.md, \"Playing in a window\", says more).\n";

namespace {

bool sKeyDown[kKeyCount] = {};
u32 sMouseButtons = 0;

// Tells the remote what the keys and buttons held now make of it.
void sendHeld()
{
    u32 buttons = sMouseButtons;
    int stickX = 0;
    int stickY = 0;
    bool stirring = false;
    int turning = 0;
    for (int i = 0; i < kKeyCount; ++i) {
        if (!sKeyDown[i]) {
            continue;
        }
        buttons |= kKeys[i].button;
        stickX += kKeys[i].stickX;
        stickY += kKeys[i].stickY;
        stirring = stirring || kKeys[i].motion == Motion::kStir;
        turning += kKeys[i].motion == Motion::kTurnClockwise ? 1 : (kKeys[i].motion == Motion::kTurnAnticlockwise ? -1 : 0);
    }
    // A diagonal pushes the stick as far as a straight push does.
    const f32 reach = stickX != 0 && stickY != 0 ? 0.70710678f : 1.0f;
    sHand->setButtons(buttons);
    sHand->setStick(static_cast<f32>(std::clamp(stickX, -1, 1)) * reach,
                    static_cast<f32>(std::clamp(stickY, -1, 1)) * reach);
    sHand->setStirring(stirring);
    sHand->setTurning(turning);
}

void onKey(const SDL_KeyboardEvent& key, bool down)
{
    for (int i = 0; i < kKeyCount; ++i) {
        if (kKeys[i].key != key.keysym.sym) {
            continue;
        }
        if (down && key.repeat == 0) {
            if (kKeys[i].motion == Motion::kChop) {
                sHand->chop();
            } else if (kKeys[i].motion == Motion::kShake) {
                sHand->shake();
            }
        }
        sKeyDown[i] = down;
    }
    sendHeld();
}

// The mouse at (x, y) of the window: over the picture the remote points there, elsewhere nowhere.
void pointAt(int x, int y)
{
    int windowWidth = 0;
    int windowHeight = 0;
    int width = 0;
    int height = 0;
    sSdl.SDL_GetWindowSize(sWindow, &windowWidth, &windowHeight);
    sSdl.SDL_GetRendererOutputSize(sRenderer, &width, &height);
    if (windowWidth <= 0 || windowHeight <= 0) {
        sHand->setPointer(false, 0.0f, 0.0f);
        return;
    }
    const Placement at = placeIn(width, height);
    // Pixel centres, in the drawable's pixels (more than the window's on a dense screen).
    const float px = (x + 0.5f) * width / windowWidth;
    const float py = (y + 0.5f) * height / windowHeight;
    const float u = (px - at.x) / at.scale / kTvWidth;
    const float v = ((py - at.y) / at.scale - (tvHeight() - sFrameHeight) * 0.5f) / sFrameHeight;
    const bool over = u >= 0.0f && u < 1.0f && v >= 0.0f && v < 1.0f;
    sHand->setPointer(over, u * 2.0f - 1.0f, v * 2.0f - 1.0f);
}

void handle(const SDL_Event& event)
{
    if (event.type == SDL_QUIT ||
        (event.type == SDL_WINDOWEVENT && event.window.event == SDL_WINDOWEVENT_CLOSE)) {
        sdk::os::pressPowerAtNextPoint();
        return;
    }
    if (event.type == SDL_WINDOWEVENT) {
        if (event.window.event == SDL_WINDOWEVENT_EXPOSED || event.window.event == SDL_WINDOWEVENT_SIZE_CHANGED) {
            draw();
        }
        if (sHand != nullptr && event.window.event == SDL_WINDOWEVENT_LEAVE) {
            sHand->setPointer(false, 0.0f, 0.0f);
        }
        // Keys let go while the window had no focus would stay held.
        if (sHand != nullptr && event.window.event == SDL_WINDOWEVENT_FOCUS_LOST) {
            std::fill(std::begin(sKeyDown), std::end(sKeyDown), false);
            sMouseButtons = 0;
            sendHeld();
        }
        return;
    }
    if (sHand == nullptr) {
        return;
    }
    switch (event.type) {
    case SDL_MOUSEMOTION:
        pointAt(event.motion.x, event.motion.y);
        break;
    case SDL_MOUSEBUTTONDOWN:
    case SDL_MOUSEBUTTONUP: {
        const u32 button = event.button.button == SDL_BUTTON_LEFT    ? WPAD_BUTTON_A
                           : event.button.button == SDL_BUTTON_RIGHT ? WPAD_BUTTON_B
                                                                     : 0;
        sMouseButtons = event.type == SDL_MOUSEBUTTONDOWN ? sMouseButtons | button : sMouseButtons & ~button;
        pointAt(event.button.x, event.button.y);
        sendHeld();
        break;
    }
    case SDL_KEYDOWN:
    case SDL_KEYUP:
        onKey(event.key, event.type == SDL_KEYDOWN);
        break;
    default:
        break;
    }
}

bool openRecording(const WindowOptions& options, u32 seed, std::string& error)
{
    sRecord = open(options.record, O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    sRecordPath = options.record;
    // Everything that shapes the run besides the remote, so that the replay the line gives plays the same.
    const std::string header = "# remote 0 played by hand in the window; it replays with --seed " +
                               std::to_string(seed) + options.replayOptions + "\n";
    if (sRecord < 0 || !appendToRecording(header)) {
        error = std::string("cannot write the recording \"") + options.record + "\": " + strerror(errno);
        return false;
    }
    return true;
}

void closeRecording()
{
    if (sRecord >= 0) {
        close(sRecord);
        sRecord = -1;
    }
}

// A video driver of SDL's, the variable that names its display, and the display's own client library
// with the calls that connect to a display and let it go.
struct DisplayDriver {
    const char* driver;
    const char* variable;
    const char* library;
    const char* connect;
    const char* disconnect;
};

// The video drivers that put a window on the displays the environment names, X11 first as SDL would
// try them. Any other driver SDL falls back to shows nothing anywhere (off screen, or a console's frame
// buffer), and the game would play on with no window.
std::vector<DisplayDriver> displayDrivers()
{
    static const DisplayDriver kDrivers[] = {
        {"x11", "DISPLAY", "libX11.so.6", "XOpenDisplay", "XCloseDisplay"},
        {"wayland", "WAYLAND_DISPLAY", "libwayland-client.so.0", "wl_display_connect", "wl_display_disconnect"},
    };
    std::vector<DisplayDriver> drivers;
    for (const DisplayDriver& candidate : kDrivers) {
        const char* display = getenv(candidate.variable);
        if (display != nullptr && display[0] != '\0') {
            drivers.push_back(candidate);
        }
    }
    return drivers;
}

// Whether the display answers a client of its own library (loaded with SDL). SDL would find out only
// after it has connected to the session's message bus, and with no bus running libdbus tries to start
// one and, failing, keeps what it read for good: a display that is not there must not cost that.
bool displayAnswers(const DisplayDriver& display)
{
    void* library = dlopen(display.library, RTLD_NOW | RTLD_LOCAL);
    if (library == nullptr) {
        return false;
    }
    const auto connect = reinterpret_cast<void* (*)(const char*)>(dlsym(library, display.connect));
    const auto disconnect = reinterpret_cast<void (*)(void*)>(dlsym(library, display.disconnect));
    void* connection = connect != nullptr && disconnect != nullptr ? connect(getenv(display.variable)) : nullptr;
    if (connection != nullptr) {
        disconnect(connection);
    }
    dlclose(library);
    return connection != nullptr;
}

// Starts SDL's video on the first of the drivers whose display answers; false with each one's reason, and
// SDL shut down again.
bool startVideo(const std::vector<DisplayDriver>& drivers, std::string& error)
{
    // Ctrl-C stays the program's own: it presses Power.
    sSdl.SDL_SetHint(SDL_HINT_NO_SIGNAL_HANDLERS, "1");
    // The picture is small and scaled by whole factors: SDL's software renderer draws it straight into
    // the window's shared memory. SDL would otherwise try OpenGL, which on a machine without a graphics
    // card (a virtual X server) is a software renderer with threads of its own that take the cores the
    // game needs. SDL_RENDER_DRIVER in the environment still chooses another.
    sSdl.SDL_SetHint(SDL_HINT_RENDER_DRIVER, "software");
    sSdl.SDL_SetHint(SDL_HINT_FRAMEBUFFER_ACCELERATION, "0");
    std::string reasons;
    for (const DisplayDriver& display : drivers) {
        const std::string where = std::string(display.variable) + "=" + getenv(display.variable);
        reasons += reasons.empty() ? "" : "; ";
        if (!displayAnswers(display)) {
            reasons += "nothing answers at " + where;
            continue;
        }
        // Over SDL_VIDEODRIVER too: a driver named there that shows no window would be the same hang.
        sSdl.SDL_SetHintWithPriority(SDL_HINT_VIDEODRIVER, display.driver, SDL_HINT_OVERRIDE);
        if (sSdl.SDL_Init(SDL_INIT_VIDEO) == 0) {
            return true;
        }
        reasons += sSdl.SDL_GetError() + (" (" + where + ")");
        sSdl.SDL_Quit();
    }
    error = "--window cannot open the display: " + reasons;
    return false;
}

// The window at the size of the picture scaled by the largest whole factor the screen holds, and its
// renderer; false with the reason, SDL shut down again.
bool createWindow(std::string& error)
{
    SDL_Rect screen = {0, 0, kTvWidth, kTvHeight};
    sSdl.SDL_GetDisplayUsableBounds(0, &screen);
    const int factor = std::max(1, std::min(screen.w / kTvWidth, screen.h / kTvHeight));
    sWindow = sSdl.SDL_CreateWindow("Sizzlebrook", SDL_WINDOWPOS_CENTERED, SDL_WINDOWPOS_CENTERED, kTvWidth * factor,
                                    kTvHeight * factor, SDL_WINDOW_RESIZABLE | SDL_WINDOW_ALLOW_HIGHDPI);
    if (sWindow != nullptr) {
        sRenderer = sSdl.SDL_CreateRenderer(sWindow, -1, 0);
    }
    if (sRenderer != nullptr) {
        sSdl.SDL_SetWindowMinimumSize(sWindow, kTvWidth / 4, kTvHeight / 4);
        return true;
    }
    error = std::string("--window cannot open a window on the display: ") + sSdl.SDL_GetError();
    if (sWindow != nullptr) {
        sSdl.SDL_DestroyWindow(sWindow);
        sWindow = nullptr;
    }
    sSdl.SDL_Quit();
    return false;
}

}  // namespace

bool openWindow(const WindowOptions& options, std::string& error)
{
    // This thread is the host's: its memory stays out of the console's heaps.
    allocateOnHostForThisThread();
    const std::vector<DisplayDriver> drivers = displayDrivers();
    if (drivers.empty()) {
        error = "--window needs a display, and neither DISPLAY nor WAYLAND_DISPLAY is set";
        return false;
    }
    u32 seed = options.seed;
    if (options.record != nullptr && !options.seeded) {
        seed = static_cast<u32>(time(nullptr));
        sdk::os::setStartUpTime(seed);
        sdk::os::startVirtualClock();
    }
    if (!loadSdl(error) || !startVideo(drivers, error) || !createWindow(error)) {
        return false;
    }
    // Only once the window is up: a run that cannot show one leaves a recording of that name as it was.
    if (options.record != nullptr && !openRecording(options, seed, error)) {
        closeRecording();
        return false;
    }
    sWakeEvent = sSdl.SDL_RegisterEvents(1);
    draw();

    // A repeatable run is played at the game's own pace, not as fast as the host goes.
    if (sdk::os::manualClock()) {
        sdk::os::paceVirtualClock();
    }
    sReportStats = getenv("SIZZLEBROOK_WINDOW_STATS") != nullptr;
    if (sReportStats) {
        sdk::os::addProcessEndHook(reportStats);
    }
    sdk::vi::setFrameSink(onFrameLatched);
    if (options.handRemote) {
        // The game shows a frame every second retrace, and polls the remote once a frame.
        sHand = new HandRemote(VIGetTvFormat() == VI_PAL ? HandRemote::kPalFrameRate : HandRemote::kFrameRate);
        // Without a recording to replay the program may play for hours: the hand's lines are only read.
        sParser = sRecord >= 0 ? new sdk::pad::InputRecordingParser : new sdk::pad::InputRecordingParser(SIZE_MAX);
        sdk::pad::setFrameHook(playHandFrame);
    }
    return true;
}

int runInWindow(int (*program)(void*), void* argument, size_t stackBytes)
{
    std::atomic<bool> ended{false};
    int result = 0;
    std::thread game([&] {
        // Only the thread it starts is the console program's: this one frees what the host gave it.
        allocateOnHostForThisThread();
        result = sdk::os::runOnLowStack(program, argument, stackBytes);
        ended = true;
        wake();
    });
    while (!ended) {
        SDL_Event event;
        if (sSdl.SDL_WaitEventTimeout(&event, 250) != 0) {
            do {
                handle(event);
            } while (sSdl.SDL_PollEvent(&event) != 0);
        }
        present(false);
    }
    game.join();
    if (sReportStats) {
        reportStats();
    }
    return result;
}

}  // namespace host
