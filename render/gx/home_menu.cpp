/*
 * Runs the console's Home menu on top of the game. Initialize sets aside a heap and loads the
 * menu's files into it, Update turns a controller's Home request into the mShowing flag, and
 * Render acts on that flag. Render blocks: it pauses the game, saves the renderer state it
 * changes, and loops over input, menu logic and drawing until the player chooses. It then either
 * leaves the program or restores the state and resumes. Until Initialize has finished, Update and
 * Render do nothing.
 */
#include "render/gx/home_menu.h"

#include "foundation/core/console_os.h"
#include "foundation/core/fatal.h"
#include "foundation/files/file_info.h"
#include "foundation/files/file_stream.h"
#include "foundation/memory/platform_heap.h"
#include "platform/input/controller.h"
#include "platform/sound/sound_front_end.h"
#include "platform/time/clock.h"
#include "render/gx/wiirend.h"
#include "render/mini3d.h"
#include "sdk/gx/gx.h"
#include "sdk/os/os.h"
#include "sdk/pad/pad.h"
#include "sdk/sc/sc.h"
#include "sdk/vi/vi.h"

#include <cstring>

const char* const CWiiHomeMenu::kDataFolder = "HomeButton2";
bool CWiiHomeMenu::mInitialized = false;
bool CWiiHomeMenu::mShowing = false;
GXRenderModeObj CWiiHomeMenu::m_HomeMode;
SHomeMenuData CWiiHomeMenu::m_HomeData;

// Has no memory behind it until Initialize passes it a block; the menu's files, work area and
// sound buffer all come from here.
CRemoteHeap g_HbmHeap("hbm:heap");
void* g_pHbmHeapMemory = nullptr;
// Time in milliseconds of the latest Home request Update took; Render uses it to drop a request
// that has waited too long.
u32 sRequestHomeTime = 0;
// Starts zeroed, and each hook may stay null: Render tests each one before calling it.
SHomeMenuHooks gHomeMenuHooks = {};

namespace {

constexpr int kHeapMaxBlocks = 32;
constexpr int kPointerSamples = 16;
constexpr int kRemotes = 4;

// Static because the controller data handed to HBMCalc points into these arrays after readRemotes
// has returned.
KPADStatus sPointerSamples[kRemotes][kPointerSamples];
// Keeps Render from starting a second menu loop inside the first.
bool sMenuLoopRunning = false;

// The layout archive of each console language; other languages use the first.
const char* const kLayoutFiles[] = {
    "homeBtn.arc", "homeBtn_ENG.arc", "homeBtn_GER.arc", "homeBtn_FRA.arc",
    "homeBtn_SPA.arc", "homeBtn_ITA.arc", "homeBtn_NED.arc",
};
constexpr int kLayoutLanguages = static_cast<int>(sizeof kLayoutFiles / sizeof kLayoutFiles[0]);

void pauseSound(bool pause)
{
    if (gSound != nullptr) {
        gSound->pause(pause);
    }
}

void stopRumble()
{
    for (int channel = 0; channel < kRemotes; ++channel) {
        WPADControlMotor(channel, WPAD_MOTOR_STOP);
    }
}

// Remotes that answer a probe with these are there (or about to be) and their input counts.
bool remoteAnswers(s32 probe)
{
    return probe == WPAD_ERR_NONE || probe == -2 || probe == -3 || probe == -4 || probe == -7;
}

// Refills the controller data once per menu frame. A channel that does not answer gets a null
// pointer in place of its samples.
void readRemotes(HBMControllerData& controllers)
{
    for (int channel = 0; channel < kRemotes; ++channel) {
        u32 type = 0;
        const s32 probe = WPADProbe(channel, &type);
        KPADStatus* const samples = sPointerSamples[channel];
        const s32 read = KPADRead(channel, samples, kPointerSamples);
        // The menu looks at the newest sample alone, while a button goes down in whichever sample of the
        // frame saw it happen: every press of the frame is carried into the newest, or a second Home press
        // could not close the menu whenever a frame brings more than one sample.
        for (s32 i = 1; i < read; ++i) {
            samples[0].trig |= samples[i].trig;
        }
        controllers.wiiCon[channel].kpad = remoteAnswers(probe) ? samples : nullptr;
    }
}

// The picture goes to the frame buffer that is not on the screen, which then becomes the one shown.
void showMenuFrame(int& bufferIndex)
{
    // The copy below also clears the drawing buffer, and that clear obeys the depth and colour
    // write masks, so both are switched on first.
    GXSetZMode(GX_TRUE, GX_LEQUAL, GX_TRUE);
    GXSetColorUpdate(GX_TRUE);
    GXCopyDisp(frameBuffer[bufferIndex], GX_TRUE);
    // Waits until the copy is complete before the buffer is offered for display.
    GXDrawDone();
    VISetNextFrameBuffer(frameBuffer[bufferIndex]);
    bufferIndex = 1 - bufferIndex;
    VISetBlack(FALSE);
    VIFlush();
    // Paces the menu loop, since each pass waits for a vertical retrace.
    VIWaitForRetrace();
    checkTheDamnResetButton();
}

void blackOut()
{
    // Video settings take effect at a retrace after VIFlush, hence the wait before the caller goes
    // on to leave the program.
    VISetBlack(TRUE);
    VIFlush();
    VIWaitForRetrace();
}

// The ways out that leave the program; neither returns.
void leaveForChoice(HBMSelectBtnNum choice)
{
    if (choice == HBM_SELECT_BTN1 || choice == HBM_SELECT_BTN2) {
        finishBeforeConsoleEnds();
    }
    if (choice == HBM_SELECT_BTN2) {
        killSoundImmediately();
        PADRecalibrate(0xF0000000u);
        blackOut();
        OSRestart(static_cast<u32>(gResetCode));
    }
    if (choice == HBM_SELECT_BTN1) {
        killSoundImmediately();
        blackOut();
        stopRumble();
        OSReturnToMenu();
    }
}

// Maps left and right to -1 and 1, bottom and top likewise, and depth to the -1 to 0 range GX
// uses: with near 0 and far 500, z of 0 becomes -1 and z of -500 becomes 0. Each pair of limits
// must differ, as their difference is a divisor.
void setOrtho(Mtx44 m, float top, float bottom, float left, float right, float nearZ, float farZ)
{
    memset(m, 0, sizeof(Mtx44));
    m[0][0] = 2.0f / (right - left);
    m[0][3] = -(right + left) / (right - left);
    m[1][1] = 2.0f / (top - bottom);
    m[1][3] = -(top + bottom) / (top - bottom);
    m[2][2] = -1.0f / (farZ - nearZ);
    m[2][3] = -farZ / (farZ - nearZ);
    m[3][3] = 1.0f;
}

}  // namespace

void wiiHomeButtonPrep()
{
}

void CWiiHomeMenu::Initialize()
{
    // The block is allocated once and kept, so a later call does not allocate it again.
    if (g_pHbmHeapMemory == nullptr) {
        initPlatformHeap();
        g_pHbmHeapMemory = mspace_memalign(gDLMem1Base, 32, kHeapBytes);
        if (g_pHbmHeapMemory == nullptr) {
            GTFO("Out of memory");
        }
        g_HbmHeap.init(g_pHbmHeapMemory, static_cast<int>(kHeapBytes), 32, kHeapMaxBlocks);
    }
    HomeButtonInitInfo(&m_HomeData.info);
    m_HomeData.soundBuffer = g_HbmHeap.allocMemory(static_cast<int>(kSoundBufferBytes));
    if (m_HomeData.soundBuffer == nullptr) {
        GTFO("Failed to create sound buffer for Home Menu.");
    }
    memset(m_HomeData.soundBuffer, 0, kSoundBufferBytes);
    m_HomeData.soundEffects = HomeButtonReadDVDFile(kDataFolder, "HomeButtonSe.arc", m_HomeData.soundEffectSize);
    // Set last, because Update and Render take it as proof that every buffer is in place.
    mInitialized = true;
}

// Returns a buffer from g_HbmHeap holding the whole file. The size handed back is the rounded one,
// not the file's length, and any failure is fatal.
void* CWiiHomeMenu::HomeButtonReadDVDFile(const char* folder, const char* name, int& size)
{
    SFileInfo info;
    info.setName(folder, name);
    CInStreamFile file;
    if (!getFileInfo(&info) || file.open(info, kFileModeBinary) == 0) {
        GTFO("Can't open %s\n", info.lookupName);
    }
    const int length = info.logicalSize;
    // Rounds up to a multiple of 32: 100 becomes 128 and 128 stays 128.
    size = (length + 31) & ~31;
    // An empty file gives no buffer and so ends in the fatal error below.
    void* buffer = size > 0 ? g_HbmHeap.allocMemory(size) : nullptr;
    if (buffer == nullptr) {
        GTFO("Failed to allocation dvd read buffer for Home Menu");
    }
    if (file.read(buffer, length) != length) {
        GTFO("Problem reading %s\n", info.lookupName);
    }
    file.close();
    return buffer;
}

void CWiiHomeMenu::HomeButtonInitInfo(HBMDataInfo* info)
{
    int language = SCGetLanguage();
    // A language without a layout file of its own falls back to index 0, which keeps the array
    // access in range.
    if (language < 0 || language >= kLayoutLanguages) {
        language = 0;
    }
    info->layoutBuf = HomeButtonReadDVDFile(kDataFolder, kLayoutFiles[language], m_HomeData.layoutSize);
    info->spkSeBuf = HomeButtonReadDVDFile(kDataFolder, "SpeakerSe.arc", m_HomeData.speakerSoundSize);
    info->msgBuf = HomeButtonReadDVDFile(kDataFolder, "home.csv", m_HomeData.messageSize);
    info->configBuf = HomeButtonReadDVDFile(kDataFolder, "config.txt", m_HomeData.configSize);
    info->mem = g_HbmHeap.allocMemory(static_cast<int>(kWorkBytes));
    if (info->mem == nullptr) {
        GTFO("Couldn't allocate memory for home button menu!!!!");
    }
    info->soundCallback = OnHBMSound;
    info->backFlag = 1;
    // Takes the index after the fallback, so it agrees with the layout that was loaded.
    info->region = language;
    info->cursor = 0;
    info->messageFlag = -1;
    info->configBufSize = static_cast<u32>(m_HomeData.configSize);
    info->memSize = kWorkBytes;
    info->frameDelta = 1.0f;
    info->adjustX = CMini3D::wideScreenFlag != 0 ? kWideAdjust : 1.0f;
    info->adjustY = 1.0f;
    info->pAllocator = nullptr;
}

// Returns true from the moment a request is taken until Render clears the flag. Requests made
// before Initialize are left standing.
bool CWiiHomeMenu::Update()
{
    if (!mInitialized) {
        return false;
    }
    // The loop does not stop at the first request, so presses on several controllers in one frame
    // are all consumed and open a single menu.
    for (SController& controller : gController) {
        if (controller.homeRequest == 0) {
            continue;
        }
        // The request is taken, so one press opens the menu once.
        controller.homeRequest = 0;
        sRequestHomeTime = getTimeMs();
        mShowing = true;
    }
    return mShowing;
}

void CWiiHomeMenu::Render()
{
    if (sMenuLoopRunning || !mInitialized || !mShowing) {
        return;
    }
    // A request that has waited longer than the limit is dropped, so the menu does not appear long
    // after the press.
    if (getTimeMs() - sRequestHomeTime > kRequestLifetimeMs) {
        mShowing = false;
        return;
    }
    sMenuLoopRunning = true;
    const u32 start = getTimeMs();
    // The flag is lifted while the menu runs, and its old value goes back at the very end.
    const bool shouldNotHitTheDisk = gShouldNotHitTheDisk;
    gShouldNotHitTheDisk = false;

    CMini3D::finishDMA();
    CMini3D::toggle();
    CMini3D::toggle();

    stopRumble();
    debounceAllControls();
    pauseSound(true);
    // The hook's answer is kept and given to resumeGame, so that a game already paused can be told
    // apart from one paused for the menu.
    const bool gameWasPaused = gHomeMenuHooks.pauseGame != nullptr && gHomeMenuHooks.pauseGame();
    const s32 alphaRef = CMini3D::alphaRef;
    const s32 polyFlag = CMini3D::polyFlag;
    for (int channel = 0; channel < kRemotes; ++channel) {
        KPADEnableDPD(channel);
    }
    memset(&m_HomeData.controllers, 0, sizeof m_HomeData.controllers);
    // The menu library reads and writes u8, u16, s8 and s16 through these registers.
    OSSetGQR(2, 0x00040004);
    OSSetGQR(3, 0x00050005);
    OSSetGQR(4, 0x00060006);
    OSSetGQR(5, 0x00070007);
    debounceAllControls();

    HBMCreate(&m_HomeData.info);
    HBMInit();
    HBMSetAdjustFlag(TRUE);
    HBMCreateSound(m_HomeData.soundEffects, m_HomeData.soundBuffer, kSoundBufferBytes);

    wiiGetRenderModeObj(m_HomeMode);
    GXSetViewport(0.0f, 0.0f, m_HomeMode.fbWidth, m_HomeMode.xfbHeight, 0.0f, 1.0f);
    GXSetDispCopySrc(0, 0, m_HomeMode.fbWidth, m_HomeMode.efbHeight);
    const u32 copyLines = GXSetDispCopyYScale(GXGetYScaleFactor(m_HomeMode.efbHeight, m_HomeMode.xfbHeight));
    GXSetDispCopyDst(m_HomeMode.fbWidth, static_cast<u16>(copyLines));

    // Both settings are overridden for the menu loop and put back straight after it, before the
    // choice can leave the program.
    const bool quickClear = getQuickClear();
    const bool lockTo30Hz = gLockTo30Hz;
    setQuickClear(true);
    gLockTo30Hz = false;
    VIFlush();
    CMini3D::setFog(0, 0, 0, 0.0f, 1.0f, 1.0f);
    g_HandlingHomeButton = true;
    memset(&m_HomeData.controllers, 0, sizeof m_HomeData.controllers);

    // Starts with the buffer that is not on the screen; showMenuFrame swaps between the two from
    // then on.
    int bufferIndex = VIGetCurrentFrameBuffer() == frameBuffer[0] ? 1 : 0;
    for (;;) {
        HBMUpdateSound();
        readRemotes(m_HomeData.controllers);
        // A result of zero or more ends the loop before another frame is drawn; negative means the
        // menu is still open.
        if (HBMCalc(&m_HomeData.controllers) >= 0) {
            break;
        }
        InitHomeGX();
        HBMDraw();
        showMenuFrame(bufferIndex);
    }

    CMini3D::finishDMA();
    CMini3D::toggle();
    setQuickClear(quickClear);
    gLockTo30Hz = lockTo30Hz;
    mShowing = false;
    g_HandlingHomeButton = false;

    // Comes before HBMDelete because the choice is read from the menu library. Past this point the
    // game continues.
    leaveForChoice(HBMGetSelectBtnNum());

    HBMDeleteSound();
    HBMDelete();
    wiiReInit(true);
    // Pointing was enabled on all four channels for the menu; it is switched off again where the
    // controller is not using it.
    for (int channel = 0; channel < kRemotes; ++channel) {
        if (!gController[channel].isPointerOn()) {
            KPADDisableDPD(channel);
        }
    }
    WPADDisconnect(2);
    WPADDisconnect(3);
    CMini3D::setAlphaRef(alphaRef);
    CMini3D::polyFlag = polyFlag;
    CMini3D::setupFlags();
    // The menu bound textures of its own, so the renderer's record of what each stage holds no
    // longer applies.
    CMini3D::invalidateAllTextureStages();
    pauseSound(false);
    if (gHomeMenuHooks.resumeGame != nullptr) {
        gHomeMenuHooks.resumeGame(gameWasPaused);
    }
    // Cleared before the menuClosed hook, which receives the whole time spent here in
    // milliseconds.
    sMenuLoopRunning = false;
    if (gHomeMenuHooks.menuClosed != nullptr) {
        gHomeMenuHooks.menuClosed(static_cast<int>(getTimeMs() - start));
    }
    gShouldNotHitTheDisk = shouldNotHitTheDisk;
}

// Runs before every HBMDraw to set the GX state the menu draws with. It reads m_HomeMode, so
// wiiGetRenderModeObj must have filled that first.
void CWiiHomeMenu::InitHomeGX()
{
    GXInvalidateVtxCache();
    GXInvalidateTexAll();
    GXClearVtxDesc();
    GXSetVtxAttrFmt(GX_VTXFMT4, GX_VA_POS, GX_POS_XY, GX_F32, 0);
    GXSetVtxAttrFmt(GX_VTXFMT4, GX_VA_CLR0, GX_CLR_RGBA, GX_RGBA8, 0);
    GXSetVtxDesc(GX_VA_POS, GX_DIRECT);
    GXSetVtxDesc(GX_VA_CLR0, GX_DIRECT);
    GXSetNumChans(1);
    GXSetChanCtrl(GX_COLOR0A0, GX_FALSE, GX_SRC_REG, GX_SRC_VTX, GX_LIGHT_NULL, GX_DF_NONE, GX_AF_NONE);
    GXSetNumTexGens(0);
    GXSetNumTevStages(1);
    GXSetTevOrder(GX_TEVSTAGE0, GX_TEXCOORD_NULL, GX_TEXMAP_NULL, GX_COLOR0A0);
    GXSetTevOp(GX_TEVSTAGE0, GX_PASSCLR);
    GXSetBlendMode(GX_BM_NONE, GX_BL_ONE, GX_BL_ZERO, GX_LO_CLEAR);
    GXSetZMode(GX_TRUE, GX_LEQUAL, GX_TRUE);
    GXSetCurrentMtx(3);
    GXSetColorUpdate(GX_TRUE);
    GXSetAlphaUpdate(GX_TRUE);

    const bool wide = CMini3D::wideScreenFlag != 0;
    // Scale factors that widen the projection with the video size. Outside TV mode 1, a non-wide
    // width of 670 and a height of 456 give 1.0 each, and the view spans -304 to 304 by -228 to
    // 228.
    float sx;
    float sy;
    if (m_HomeMode.viTVmode == 1) {
        sx = m_HomeMode.viWidth / (wide ? 682.0f : 666.0f);
        sy = m_HomeMode.viHeight / 542.0f;
    } else {
        sx = m_HomeMode.viWidth / (wide ? 686.0f : 670.0f);
        sy = m_HomeMode.viHeight / 456.0f;
    }
    const float halfWidth = wide ? 416.0f : 304.0f;
    Mtx44 projection;
    setOrtho(projection, 228.0f * sy, -228.0f * sy, -halfWidth * sx, halfWidth * sx, 0.0f, 500.0f);
    GXSetProjection(projection, GX_ORTHOGRAPHIC);
}

// Installed as the menu's sound callback; it ignores the event and reports 0 every time.
int OnHBMSound(int /*event*/, int /*id*/)
{
    return 0;
}
