/*
 * Draws the picture and load bar shown while a level loads. start picks a picture, title and
 * colour from the level's name, shows the picture through displayImage and then sets a periodic
 * alarm. The alarm handler just raises frameDue; the drawing happens in render, which the loaders
 * reach through the progress callback tickLoadingScreen. The counter depth is raised around
 * loading and drawing, so a progress report that arrives in the middle adds its steps and returns.
 * While gWiiStrapScreen exists it is shown in place of the picture, and stop can wait for it to
 * finish after cancelling the alarm and releasing the pictures.
 */
#include "game/level_indicator.h"

#include "foundation/core/console_os.h"
#include "foundation/core/fatal.h"
#include "foundation/files/file_info.h"
#include "foundation/files/loading_progress.h"
#include "foundation/files/path_utils.h"
#include "foundation/text/message_table.h"
#include "game/game.h"
#include "platform/input/controller.h"
#include "platform/input/controls.h"
#include "platform/time/clock.h"
#include "platform/time/frame_time.h"
#include "render/api_dll.h"
#include "render/gx/home_menu.h"
#include "render/hud_poly.h"
#include "render/material.h"
#include "render/mini3d.h"
#include "render/texture_cache.h"
#include "script/debug/debug_keys.h"
#include "ui/elements/game_fonts.h"
#include "ui/screens/wii_strap_screen.h"

#include <cctype>
#include <cstdio>
#include <cstring>

char gCurrentLevelName[256] = {};
const char* loadScreenFilename = "ui\\loadingscreen\\mainmenualpha.tga";
const char* loadAnimMaterial = "loading_bar";
OSAlarm cli_alarm;
OSTime startTicks = 0;

namespace {

CLevelIndicator ourLevelIndicator;
bool sFirstStartupScreenShown = false;
// Above zero while bump_startup_screen_list is at work, so a nested call returns 0 instead of
// updating or deleting the screen that the outer call is still using.
int strapBumpNest = 0;

const char* const kGlowPicture = "ui\\LoadingScreen\\LS_ONLY_text_glow.tga";
const char* const kPicturePrefix = "ui\\LoadingScreen\\";
// A picture of the level that is only 4:3 leaves bars this wide on a wide screen.
const float kNarrowPictureInset = 40.0f;
// A picture is on screen for at least this many frames, whatever its time.
constexpr int kAlwaysDrawnFrames = 3;
// The keys that end a picture early.
constexpr int kKeyEnter = 0x1c;
constexpr int kKeyEscape = 1;
constexpr int kKeyMenu = 0x20c;

void tickLoadingScreen(int steps)
{
    if (gLevelIndicator != nullptr) {
        gLevelIndicator->render(steps);
    }
}

// Runs in interrupt context, so it leaves the drawing to the next render call.
void alarmHandler(OSAlarm* /*alarm*/, OSContext* /*context*/)
{
    CLevelIndicator::sys_callback();
}

bool endKeyPressed()
{
    return gKey->pressed(kKeyEnter) != 0 || gKey->pressed(kKeyEscape) != 0 || gKey->pressed(kKeyMenu) != 0;
}

bool artFileExists(const char* name)
{
    SFileInfo info;
    return info.setName("art", name) && getFileInfo(&info);
}

// The level name without its extension (from ".lvl", or from the last '.'), lower-cased.
void levelBaseName(const char* levelName, char* out, size_t outSize)
{
    snprintf(out, outSize, "%s", levelName);
    removeExtension(out);
    // tolower is undefined for negative values, hence the cast to unsigned char for characters
    // above 127.
    for (char* p = out; *p != '\0'; ++p) {
        *p = static_cast<char>(tolower(static_cast<unsigned char>(*p)));
    }
}

// Replaces the extension of the picture name (or appends one); false when it would not fit.
bool withExtension(const char* name, const char* extension, char* out, size_t outSize)
{
    char base[textureStruct::kMaxNameLength + 1];
    // snprintf returns the length it wanted to write, so a result of the buffer size or more means
    // the name was cut.
    if (snprintf(base, sizeof base, "%s", name) >= static_cast<int>(sizeof base)) {
        return false;
    }
    // A dot followed by a backslash belongs to a directory and stays: "a.b\pic" becomes
    // "a.b\pic.tex", while "a\pic.lvl" becomes "a\pic.tex".
    char* const dot = strrchr(base, '.');
    if (dot != nullptr && strchr(dot, '\\') == nullptr) {
        *dot = '\0';
    }
    return snprintf(out, outSize, "%s%s", base, extension) < static_cast<int>(outSize);
}

}  // namespace

CLevelIndicator* gLevelIndicator = &ourLevelIndicator;

void registerLoadingScreenCallbacks()
{
    setLoadingProgressCallback(tickLoadingScreen);
    setArtMountedCallback(bump_first_startup_screen);
}

void bump_first_startup_screen()
{
    if (sFirstStartupScreenShown) {
        return;
    }
    // Set before the screens are built, so a call that arrives during their set-up returns at
    // once.
    sFirstStartupScreenShown = true;
    if (gWiiStrapScreen == nullptr) {
        gWiiStrapScreen = new WiiStrapScreen;
    }
    CWiiHomeMenu::Initialize();
}

int bump_startup_screen_list()
{
    if (gWiiStrapScreen == nullptr || strapBumpNest > 0) {
        return 0;
    }
    ++strapBumpNest;
    int shown = 0;
    if (gWiiStrapScreen->Update() != 0) {
        gWiiStrapScreen->Render();
        shown = 1;
    } else {
        // Clearing the pointer hands the display back to the loading picture and ends the wait in
        // stop.
        delete gWiiStrapScreen;
        gWiiStrapScreen = nullptr;
    }
    --strapBumpNest;
    return shown;
}

CLevelIndicator::CLevelIndicator()
    : active(false), totalSteps(0), step(0), stepCounter(0), drawnSteps(0), startTime(0), lastDrawTime(0),
      stopTime(0), statusText(), title(), neonColor(0xFFFFFFFFu), wideScreenPicture(false), depth(0),
      renderOffCount(0), frameDue(false), panel{0, 0, 255}, framesDrawn(0)
{
    OSCreateAlarm(&cli_alarm);
}

void CLevelIndicator::start(int steps, const char* levelName)
{
    snprintf(gCurrentLevelName, sizeof gCurrentLevelName, "%s", levelName);
    step = 0;
    totalSteps = steps;
    stepCounter = 0;
    drawnSteps = 0;
    const u32 now = getTimeMs();
    stopTime = now + kLoadTimeLimitMs;
    panel = sLoadScreenPanel{0, 7, 255};
    startTime = now;
    lastDrawTime = now;
    snprintf(statusText, sizeof statusText, "%s", messageLookup("Loading..."));

    // Picture names are bounded like every texture name: one that would not fit takes the default.
    char levelPicture[textureStruct::kMaxNameLength + 1] = {};
    const bool fits = snprintf(levelPicture, sizeof levelPicture, "%s%s", kPicturePrefix, levelName) <
                      static_cast<int>(sizeof levelPicture);
    // Stands unless one of the two lookups below finds a file.
    const char* chosen = loadScreenFilename;
    wideScreenPicture = false;
    char candidate[textureStruct::kMaxNameLength + 1];
    // For "kitchen.lvl" on a wide screen this tries "kitchen_ws.tex", then "kitchen.tex", both
    // under the picture prefix, then keeps the default. wideScreenPicture is set for the first
    // alone, because drawImage insets the other two on a wide screen.
    if (fits && CMini3D::wideScreenFlag != 0 && withExtension(levelPicture, "_ws.tex", candidate, sizeof candidate) &&
        artFileExists(candidate)) {
        chosen = candidate;
        wideScreenPicture = true;
    } else if (fits && withExtension(levelPicture, ".tex", candidate, sizeof candidate) && artFileExists(candidate)) {
        chosen = candidate;
    }
    char picturePath[textureStruct::kMaxNameLength + 1];
    snprintf(picturePath, sizeof picturePath, "%s", chosen);

    char base[256];
    levelBaseName(levelName, base, sizeof base);
    char tag[300];
    // The prefix is 16 characters and the base name at most 255, so 272 bytes with the terminator
    // fit the buffer.
    snprintf(tag, sizeof tag, "LevelDisplayTag_%s", base);
    const char* const found = CGame::ResolveGameDatabaseTag(tag);
    // With no database entry the title is the tag itself.
    snprintf(title, sizeof title, "%.255s", found != nullptr ? found : tag);

    snprintf(tag, sizeof tag, "LevelNeonColor_%s", base);
    const char* const neon = CGame::ResolveGameDatabaseTag(tag);
    neonColor = 0xFFFFFFFFu;
    if (neon != nullptr) {
        int red = 0;
        int green = 0;
        int blue = 0;
        if (sscanf(neon, "%d, %d, %d", &red, &green, &blue) < 3) {
            GTFO_AT("levelind", 430, "Unable to read in proper number of values for neon colors!");
        }
        // Packed as alpha, red, green, blue from the top byte down: "255, 128, 0" gives
        // 0xFFFF8000. Each value keeps its low eight bits, so 256 would count as 0.
        neonColor = 0xFF000000u | static_cast<u32>(red & 0xFF) << 16 | static_cast<u32>(green & 0xFF) << 8 |
                    static_cast<u32>(blue & 0xFF);
    }

    displayImage(picturePath, 0.1f);
    startTicks = OSGetTime();
    OSSetPeriodicAlarm(&cli_alarm, startTicks, OSMillisecondsToTicks(kAlarmPeriodMs), alarmHandler);
}

void CLevelIndicator::stop(bool dontWaitForReminder)
{
    // A second stop skips this part, so the recorded stop time stays that of the first.
    if (active) {
        OSCancelAlarm(&cli_alarm);
        stopTime = getTimeMs();
        releasePictures();
        active = false;
    }
    if (dontWaitForReminder) {
        return;
    }
    // Nothing calls render here, so the loop polls Reset and advances the reminder itself, about
    // eight times a second. It ends when bump_startup_screen_list deletes the screen and clears
    // the pointer.
    while (gWiiStrapScreen != nullptr) {
        checkTheDamnResetButton();
        OSSleepTicks(OSMillisecondsToTicks(125));
        bump_startup_screen_list();
    }
}

void CLevelIndicator::update(const char* text, int /*unused*/)
{
    if (!active) {
        return;
    }
    // With a total of 3 the step runs 1, 2, 3 and then stays at 3.
    step = step + 1 < totalSteps ? step + 1 : totalSteps;
    snprintf(statusText, sizeof statusText, "%s", text != nullptr ? text : messageLookup("Loading..."));
}

void CLevelIndicator::releasePictures()
{
    if (CMini3D::isTextureInCache(&picture)) {
        CMini3D::releaseTexture(&picture);
    }
    if (CMini3D::isTextureInCache(&glow)) {
        CMini3D::releaseTexture(&glow);
    }
}

void CLevelIndicator::loadPictures()
{
    // Disk access is allowed just for these two loads; the previous setting is put back, whichever
    // it was.
    const bool saved = gShouldNotHitTheDisk;
    gShouldNotHitTheDisk = false;
    CMini3D::cacheTextureUngracefully(&picture);
    CMini3D::cacheTextureUngracefully(&glow);
    gShouldNotHitTheDisk = saved;
}

void CLevelIndicator::beginFrame()
{
    CMini3D::beginScene();
    CMini3D::setValidStates();
    CMini3D::setWindow(0.0f, 0.0f, static_cast<float>(PIXX), static_cast<float>(PIXY));
    CMini3D::clear(3);
}

void CLevelIndicator::endFrame()
{
    CMini3D::endScene();
    CMini3D::toggle();
    ++framesDrawn;
}

void CLevelIndicator::displayImage(const char* pictureName, float seconds)
{
    if (APImode == 0) {
        return;
    }
    // The old pictures go before the structures take new names, since those names are what
    // identifies them here.
    releasePictures();
    ++depth;
    picture.setName(pictureName);
    glow.setName(kGlowPicture);
    loadPictures();
    active = true;
    // The pictures are loaded and active by now, so they can appear once the reminder has gone.
    // They are not held on screen here, and depth must still be lowered on this early way out.
    if (gWiiStrapScreen != nullptr) {
        bump_startup_screen_list();
        --depth;
        return;
    }
    // With the menu control mode on, the remotes' buttons reach the key table as the menu keys, so a
    // player can end a picture that is held for a key.
    setMenuControlMode(1);
    // Exactly zero seconds means no time limit: the picture then stays until an end key is
    // pressed.
    const bool holdForKey = seconds == 0.0f;
    float remaining = seconds;
    for (int frame = 0;; ++frame) {
        const bool further = frame >= kAlwaysDrawnFrames;
        // Neither time nor keys are looked at in the first three passes, and time is charged from
        // the fourth on. With 0.1 seconds and frames of 0.04, the remainder goes 0.06, 0.02,
        // -0.02, so six frames are drawn.
        if (further && ((!holdForKey && remaining < 0.0f) || endKeyPressed())) {
            break;
        }
        beginFrame();
        drawImage();
        endFrame();
        if (further) {
            gGameBase->computeFrameTime(gLockTo30Hz ? 30.0f : 1024.0f);
            remaining -= gGameBase->frameTime;
        }
    }
    setMenuControlMode(0);
    // The keys that ended the picture, and its frames, belong to nobody after it.
    clearInput();
    gGameBase->resetControls();
    gGameBase->initFrameTime();
    --depth;
}

void CLevelIndicator::sLoadScreenPanel::Render(float inset) const
{
    const float width = static_cast<float>(PIXX);
    const float height = static_cast<float>(PIXY);
    // White under the alpha leaves the picture's own colours unchanged.
    const u32 colour = static_cast<u32>(alpha & 0xFF) << 24 | 0xFFFFFFu;
    SD3DTLVertex* const quad = static_cast<SD3DTLVertex*>(CMini3D::tempVertexBuffer);
    // The texture is cropped by the same share as the quad, so the picture keeps its scale. At a
    // width of 640 an inset of 40 draws from x 40 to 600 with u from 0.0625 to 0.9375.
    const float u0 = inset / width;
    const float u1 = 1.0f - inset / width;
    // Corners run clockwise from the top left; 0.6666667 is 1 / 1.5, the reciprocal of the depth
    // beside it.
    quad[0] = SD3DTLVertex{inset, 0.0f, 1.5f, 0.6666667f, colour, 0, u0, 0.0f};
    quad[1] = SD3DTLVertex{width - inset, 0.0f, 1.5f, 0.6666667f, colour, 0, u1, 0.0f};
    quad[2] = SD3DTLVertex{width - inset, height, 1.5f, 0.6666667f, colour, 0, u1, 1.0f};
    quad[3] = SD3DTLVertex{inset, height, 1.5f, 0.6666667f, colour, 0, u0, 1.0f};
    CMini3D::setTextureClamp(eClampMode_UV, 0);
    // Two triangles that share the diagonal from the top right to the bottom left corner.
    static const u16 kIndices[6] = {0, 1, 3, 3, 1, 2};
    CMini3D::polyList(quad, 4, kIndices, 2);
}

// Expects an open frame from its caller when it draws the picture. If the picture is not in the
// cache, nothing is drawn over the cleared screen.
void CLevelIndicator::drawImage()
{
    ++depth;
    if (gWiiStrapScreen != nullptr) {
        bump_startup_screen_list();
    } else if (CMini3D::isTextureInCache(&picture)) {
        CMini3D::texture(&picture, 0);
        CMini3D::polyFlag = 0;
        CMini3D::blendFlag = 1;
        const float inset = CMini3D::wideScreenFlag != 0 && !wideScreenPicture ? kNarrowPictureInset : 0.0f;
        panel.Render(inset);
        // These states are global, and render draws the load bar straight after this, so they are
        // set back here.
        CMini3D::blendFlag = 0;
        CMini3D::polyFlag = 0xC0;
    }
    --depth;
}

void CLevelIndicator::render(int steps)
{
    // Counted before the early returns, so steps reported during a draw or between frames are
    // carried into drawnSteps by the next frame drawn.
    if (active) {
        stepCounter += steps;
    }
    if (depth > 0) {
        return;
    }
    checkTheDamnResetButton();
    // Reading and clearing the flag must not be split by the alarm: a tick landing between the two
    // would be wiped out unseen.
    const BOOL level = OSDisableInterrupts();
    const bool due = frameDue;
    frameDue = false;
    OSRestoreInterrupts(level);
    if (!due) {
        return;
    }
    if (g_bControllersActive) {
        pollControls();
    }
    if (gWiiStrapScreen != nullptr) {
        bump_startup_screen_list();
        return;
    }
    const u32 now = getTimeMs();
    // The due flag is already spent here, so a refused frame waits for another tick. A tick 50 ms
    // after the last draw is too early for the 75 ms gap; one at 100 ms draws. The unsigned
    // difference stays right when the millisecond counter wraps.
    if (renderOffCount > 0 || now - lastDrawTime < kMinimumFrameGapMs) {
        return;
    }
    ++depth;
    lastDrawTime = now;
    drawnSteps += stepCounter;
    stepCounter = 0;
    beginFrame();
    drawImage();
    // Material time moves by a fixed amount per drawn frame here, so the bar's animation follows
    // the frames and not the clock.
    CMaterial::currentTime += 0.1f;
    CHUDPoly bar;
    bar.x = 0.0f;
    bar.y = 38.0f;
    bar.width = 768.0f;
    bar.height = 8.0f;
    bar.material = loadBar.GetMaterial();
    bar.draw(ePolyBlend_None, eClampMode_UV);
    endFrame();
    --depth;
}

void CLevelIndicator::cache()
{
    ++depth;
    const bool saved = gShouldNotHitTheDisk;
    gShouldNotHitTheDisk = false;
    // displayImage names both pictures together, so an empty name here means that neither has been
    // chosen yet.
    if (picture.name[0] != '\0') {
        picture.setName(picture.name);
        glow.setName(glow.name);
        CMini3D::cacheTextureUngracefully(&picture);
        CMini3D::cacheTextureUngracefully(&glow);
    }
    cacheFonts();
    CMini3D::cache2DTextures();
    loadBar.SetMaterialName(loadAnimMaterial);
    gShouldNotHitTheDisk = saved;
    --depth;
}

void CLevelIndicator::sys_callback()
{
    if (gLevelIndicator != nullptr) {
        // A flag and not a count: several ticks between two checkpoints lead to one frame.
        gLevelIndicator->frameDue = true;
    }
}

void CLevelIndicator::enableRender()
{
    --renderOffCount;
}

// Calls nest: two disables need two enables before render draws the picture again. Steps are still
// counted meanwhile, and the wrist-strap reminder still advances, since render handles both before
// it looks at this count.
void CLevelIndicator::disableRender()
{
    ++renderOffCount;
}
