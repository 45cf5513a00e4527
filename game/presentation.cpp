/*
 * Handles what the game shows over or instead of its normal picture: cinematics started by name,
 * queued videos, letterbox bars, idle darkening, brightness and debug name labels. Cinematics move
 * from the loaded list into a gapless active list and back out. The drawing functions share
 * CMini3D's global colour and blend state, so they save it before changing it. Labels work in two
 * steps: they are collected and copied into the display list's arena while the list is built, and
 * drawn later by a callback. The slide and the darkening advance by frameTime per call, so they
 * expect one call a frame.
 */
#include "entity/cinemat.h"
#include "game/game_base.h"
#include "ui/elements/game_fonts.h"
#include "platform/input/controller.h"

#include "entity/actor.h"
#include "entity/spline_path.h"
#include "foundation/core/fatal.h"
#include "foundation/files/path_utils.h"
#include "foundation/strings/string_utils.h"
#include "render/bit_font.h"
#include "render/display_list.h"
#include "render/gx/movie_player.h"
#include "render/mini3d.h"
#include "script/talvo/talvo_virtual_machine.h"
#include "sdk/os/os.h"

#include <cstring>

// 0.5 is neutral; the game starts a little brighter until the saved options are applied.
float gameBrightness = 0.8f;

namespace {

constexpr float kLetterboxSlideSeconds = 0.35f;
constexpr float kSafeAreaWidthShare = 0.95f;
constexpr float kSafeAreaHeightShare = 0.84f;
constexpr u32 kSafeAreaColor = 0xFFFF0000u;
constexpr int kSafeAreaOutlines = 3;
constexpr float kBrightnessNeutral = 0.5f;
constexpr float kBrightnessTolerance = 0.05f;
constexpr float kBrightnessGreyScale = 63.0f;
constexpr int kDestBlendAdditive = 1;
constexpr int kDestBlendSubtractive = 5;
constexpr float kScreenSaverIdleSeconds = 300.0f;
constexpr float kScreenSaverDarkenRate = 0.25f;
constexpr float kScreenSaverMaxDarkness = 0.75f;
constexpr float kLabelHeightFeet = 0.75f;
constexpr u32 kLabelColor = 0xFF00FF00u;
constexpr u32 kLabelBackingColor = 0x88000000u;
// The level's main script thread, which the level script wraps its cinematics in.
constexpr int kMainScriptThread = 0;

// The screen saver's darkness persists from frame to frame.
float sScreenSaverDarkness = 0.0f;

// Compares names without regard to case and returns the first match, or -1 if there is none; with
// duplicate names the later entries cannot be reached.
int findCinematIndex(CCinemat* const* list, int count, const char* name)
{
    for (int i = 0; i < count; ++i) {
        if (__kvo_stricmp(list[i]->getName(), name) == 0) {
            return i;
        }
    }
    return -1;
}

// The renderer's window in whole pixels.
void windowSize(float& width, float& height)
{
    float x1 = 0.0f;
    float y1 = 0.0f;
    float x2 = 0.0f;
    float y2 = 0.0f;
    CMini3D::getWindow(&x1, &y1, &x2, &y2);
    width = x2 - x1;
    height = y2 - y1;
}

// Keeps the colour and the blend flag of whoever draws next.
class CSaveColorAndBlend {
public:
    // Declare one before changing either value, and the destructor puts both back on every way out
    // of the scope. It covers only these two: destination blend and origin need their own savers,
    // as in renderBrightness and renderActorNameDebug3d.
    CSaveColorAndBlend() : color(CMini3D::constantColorARGB), blend(CMini3D::blendFlag) {}
    ~CSaveColorAndBlend()
    {
        CMini3D::setARGB(color);
        CMini3D::blendFlag = blend;
    }

private:
    u32 color;
    s32 blend;
};

// The actor's box is in its own space, so its matrix is pushed onto the list for the test, which
// is why the const has to be cast away. The depth is lowered again before returning, leaving the
// list's nesting as it was.
bool labelVisible(const CDisplayList& displayList, CActor* actor)
{
    CDisplayList& list = const_cast<CDisplayList&>(displayList);
    list.instance(actor->getLocalToWorld());
    const s32 surviving = list.checkBox(actor->lBoundingBox, CDisplayListNode::kFlagOpaque);
    --list.instanceDepth;
    return (surviving & CDisplayListNode::kKeepMask) != 0;
}

}  // namespace

// --- Cinematics -----------------------------------------------------------------------------------

bool CGameBase::playCinemat(const char* name, String& error)
{
    // Checked first, so a full active list is reported even when the name is unknown as well.
    if (activeCinematCount >= kMaxActiveCinemats) {
        error.printf("CGameBase::playCinemat() failed - Too Many active cinemats, max is %d. Can't start '%s'",
                     kMaxActiveCinemats, name);
        return false;
    }
    const int found = findCinematIndex(cinemats, cinematCount, name);
    if (found < 0) {
        error.printf("CGameBase::playCinemat() failed - cinemat \"%s\" not found", name);
        return false;
    }
    CCinemat* cinemat = cinemats[found];
    if (findCinematIndex(activeCinemats, activeCinematCount, name) >= 0) {
        error.printf("CGameBase::playCinemat() failed - cinemat \"%s\" already active", name);
        return false;
    }
    // Listed before begin() runs, so code reached from begin() already finds this cinematic
    // active.
    activeCinemats[activeCinematCount++] = cinemat;
    return cinemat->begin();
}

// Asks whether the cinematic is loaded, not whether it is playing.
bool CGameBase::holdsCinemat(const char* name) const
{
    return findCinematIndex(cinemats, cinematCount, name) >= 0;
}

bool CGameBase::stopCinemat(const char* name, String& error)
{
    // The loaded list is searched only to tell an unknown name from one that is merely not playing
    // in the error text.
    if (findCinematIndex(cinemats, cinematCount, name) < 0) {
        error.printf("CGameBase::endCinemat() failed - cinemat \"%s\" not found", name);
        return false;
    }
    const int active = findCinematIndex(activeCinemats, activeCinematCount, name);
    if (active < 0) {
        error.printf("CGameBase::endCinemat() failed - cinemat \"%s\" not active", name);
        return false;
    }
    // The pointer is taken before the shift overwrites its slot. With A, B, C active, stopping B
    // moves C to slot 1, clears slot 2 and leaves a count of 2, so the starting order is kept.
    // end() runs after the removal.
    CCinemat* cinemat = activeCinemats[active];
    for (int i = active + 1; i < activeCinematCount; ++i) {
        activeCinemats[i - 1] = activeCinemats[i];
    }
    activeCinemats[--activeCinematCount] = nullptr;
    return cinemat->end();
}

// Ends them in the order they were started and ignores what end() returns.
void CGameBase::endActiveCinemats()
{
    for (int i = 0; i < activeCinematCount; ++i) {
        activeCinemats[i]->end();
        activeCinemats[i] = nullptr;
    }
    activeCinematCount = 0;
}

// Skipping relies on the level script: the letterbox must be on, and the main thread must be live
// with an exception handler on its destructor stack. Without that handler there would be nothing
// in the script to take over after the interruption.
bool CGameBase::canSkipCinematic()
{
    if (letterboxMode == 0 || TalvoVirtualMachine::threadList == nullptr) {
        return false;
    }
    const TalvoThread& thread = TalvoVirtualMachine::threadList[kMainScriptThread];
    if (!thread.isLive()) {
        return false;
    }
    for (int i = 0; i < thread.destructorCount; ++i) {
        if (thread.destructorStack[i].dataAddress == kDataAddress_ExceptionHandler) {
            return true;
        }
    }
    return false;
}

bool CGameBase::skipCinematic()
{
    if (!canSkipCinematic()) {
        return false;
    }
    // The exception is handled on whichever thread is current, so the main one has to be selected
    // first. The error text is dropped.
    TalvoVirtualMachine::selectThread(kMainScriptThread);
    DynamicString error;
    TalvoVirtualMachine::handleExceptionOnCurrentThread(error);
    return true;
}

// --- Videos ---------------------------------------------------------------------------------------

void CGameBase::queueVideo(const char* fileName)
{
    // Too many videos stops the program, whereas a name that is too long is only reported and left
    // out.
    if (queuedVideoCount >= kMaxQueuedVideos) {
        GTFO("CGame::queueVideo - too many");
    }
    char folder[kMaxPathLength];
    std::__kvo_snprintf(folder, sizeof folder, "video\\%s", getLanguageCode(getCurrentLanguage(false)));
    char base[kMaxPathLength];
    // Callers should pass a bare name. On a wide screen "intro" becomes "intro_ws"; otherwise just
    // the base part of the name is kept. The folder depends on the current language.
    if (CMini3D::wideScreenFlag != 0) {
        std::__kvo_snprintf(base, sizeof base, "%s_ws", fileName);
    } else if (!splitFilename(fileName, nullptr, nullptr, base, nullptr)) {
        base[0] = '\0';
    }
    char path[kMaxPathLength];
    // A cut path would play some other video, or none: a name too long for its entry is not queued.
    if (!mergeFilename(path, nullptr, folder, base, "bik") || strlen(path) >= kQueuedVideoNameSize) {
        OSReport("CGame::queueVideo - name too long: %s\n", fileName);
        return;
    }
    // The length check above leaves room for the terminating zero, so this copy fits its entry.
    strcpy(queuedVideos[queuedVideoCount++], path);
}

// Plays in the order of queueing. A video that fails does not hold up the next one, and the queue
// is emptied afterwards either way.
void CGameBase::playQueuedVideos(bool /*unused*/)
{
    for (int i = 0; i < queuedVideoCount; ++i) {
        playVideo(queuedVideos[i]);
    }
    queuedVideoCount = 0;
}

bool CGameBase::playVideo(const char* fileName)
{
    // The movie player adds the extension itself and pauses the sound engine around the video.
    char name[kMaxPathLength];
    // Works on a copy because the extension is cut off in place, and the argument may be an entry
    // of the queue.
    std::__kvo_snprintf(name, sizeof name, "%s", fileName);
    if (compareExtensions(strrchr(name, '.') != nullptr ? strrchr(name, '.') : "", "bik") == 0) {
        removeExtension(name);
    }
    // The leading :: picks the movie player's function; without it this method would call itself
    // without end.
    return ::playVideo(name) != 0;
}

void CGameBase::queueCredits()
{
    queueVideo("credits");
}

// --- Letterbox, safe area, brightness, screen saver -----------------------------------------------

void CGameBase::setLetterboxMode(int mode)
{
    // Besides starting the bars, a mode other than 0 shuts off hero damage, enemy attacks and hero
    // controls. Mode 0 switches all three back on, whatever had turned them off.
    letterboxMode = mode;
    const bool off = mode == 0;
    setAllowHeroDamageEnable(off);
    setAllowEnemyAttackEnable(off);
    setAllowHeroControlsEnable(off);
}

void CGameBase::renderLetterbox()
{
    // A full slide takes 0.35 s: a frame of 0.035 s moves the bars by a tenth. Calls must go on
    // after the mode returns to 0, or the bars would not slide out.
    const float step = frameTime / kLetterboxSlideSeconds;
    letterboxAmount += letterboxMode != 0 ? step : -step;
    letterboxAmount = letterboxAmount < 0.0f ? 0.0f : (letterboxAmount > 1.0f ? 1.0f : letterboxAmount);

    float x1 = 0.0f;
    float y1 = 0.0f;
    float x2 = 0.0f;
    float y2 = 0.0f;
    CMini3D::getWindow(&x1, &y1, &x2, &y2);
    const float width = x2 - x1;
    const float height = y2 - y1;
    // The picture left between the bars is twice as wide as it is high. In a 640 by 480 window
    // that is 320 rows, with bars of 80. On a wide screen the same pixels are shown 4/3 wider, so
    // the picture needs about 426 rows and the bars shrink to 26.
    float picture = width / 2.0f;
    if (CMini3D::wideScreenFlag != 0) {
        picture *= 4.0f / 3.0f;
    }
    float bar = (height - picture) / 2.0f;
    // A window already wider than the picture gets no bars.
    bar = bar < 0.0f ? 0.0f : bar;
    const int drawn = static_cast<int>(letterboxAmount * bar);
    if (drawn <= 0) {
        return;
    }
    CSaveColorAndBlend saved;
    CMini3D::blendFlag = 0;
    CMini3D::setARGB(0xFF000000u);
    const int left = static_cast<int>(x1);
    const int right = static_cast<int>(x2) - 1;
    const int top = static_cast<int>(y1);
    const int bottom = static_cast<int>(y2) - 1;
    // Corners are inclusive, hence the ones: with 80 rows drawn in a 480-row window, the bars
    // cover rows 0 to 79 and 400 to 479.
    CMini3D::boxFill(left, top, right, top + drawn - 1);
    CMini3D::boxFill(left, bottom - drawn + 1, right, bottom);
}

int CGameBase::getSafeAreaSizeX()
{
    float width = 0.0f;
    float height = 0.0f;
    windowSize(width, height);
    return static_cast<int>(kSafeAreaWidthShare * width);
}

// The fraction is cut off: 0.84 of 480 rows is 403.2, giving 403.
int CGameBase::getSafeAreaSizeY()
{
    float width = 0.0f;
    float height = 0.0f;
    windowSize(width, height);
    return static_cast<int>(kSafeAreaHeightShare * height);
}

int CGameBase::getSafeAreaBorderX()
{
    float width = 0.0f;
    float height = 0.0f;
    windowSize(width, height);
    return (static_cast<int>(width) - getSafeAreaSizeX()) / 2;
}

// An odd leftover pixel goes to the bottom: 480 - 403 = 77 leaves 38 rows above the area and 39
// below.
int CGameBase::getSafeAreaBorderY()
{
    float width = 0.0f;
    float height = 0.0f;
    windowSize(width, height);
    return (static_cast<int>(height) - getSafeAreaSizeY()) / 2;
}

void CGameBase::renderSafeArea()
{
    CSaveColorAndBlend saved;
    CMini3D::blendFlag = 0;
    CMini3D::setARGB(kSafeAreaColor);
    const int left = getSafeAreaBorderX();
    const int top = getSafeAreaBorderY();
    const int right = left + getSafeAreaSizeX() - 1;
    const int bottom = top + getSafeAreaSizeY() - 1;
    // The three outlines grow outwards from one pixel beyond the area, so the area itself stays
    // uncovered.
    for (int out = 1; out <= kSafeAreaOutlines; ++out) {
        CMini3D::hLine(left - out, top - out, right + out);
        CMini3D::hLine(left - out, bottom + out, right + out);
        CMini3D::vLine(left - out, top - out, bottom + out);
        CMini3D::vLine(right + out, top - out, bottom + out);
    }
}

void CGameBase::renderBrightness()
{
    const float difference = gameBrightness - kBrightnessNeutral;
    // Close to neutral nothing is drawn, which saves a full-screen blend.
    if (difference <= kBrightnessTolerance && difference >= -kBrightnessTolerance) {
        return;
    }
    const float amount = difference < 0.0f ? -difference : difference;
    // The starting brightness of 0.8 is 0.3 above neutral, so 0.3 * 63 = 18.9 becomes a grey of
    // 18, added to the picture. A brightness of 0.2 would subtract the same amount.
    const u32 grey = static_cast<u32>(static_cast<int>(kBrightnessGreyScale * amount)) & 0xFF;
    CSaveColorAndBlend saved;
    CSaveDestBlend savedDestBlend;
    CMini3D::blendFlag = 1;
    CMini3D::setDestBlend(difference < 0.0f ? kDestBlendSubtractive : kDestBlendAdditive);
    CMini3D::setARGB(0xFF000000u | grey << 16 | grey << 8 | grey);
    CMini3D::boxFill(0, 0, PIXX - 1, PIXY - 1);
}

void CGameBase::renderScreenSaver()
{
    CSaveColorAndBlend saved;
    if (cheatFlags[kCheatShowSafeArea] != 0) {
        renderSafeArea();
    }
    if (getMinIdleControlTimer() >= kScreenSaverIdleSeconds) {
        // Darkness grows by a quarter per second, so it reaches its limit of 0.75, an alpha of
        // 191, three seconds after the idle time is up.
        sScreenSaverDarkness += kScreenSaverDarkenRate * frameTime;
        if (sScreenSaverDarkness > kScreenSaverMaxDarkness) {
            sScreenSaverDarkness = kScreenSaverMaxDarkness;
        }
        // The window may have been narrowed by earlier drawing; it is widened so that the fill
        // reaches the whole screen.
        CMini3D::setWindow(0.0f, 0.0f, static_cast<float>(PIXX), static_cast<float>(PIXY));
        CMini3D::setZoomValues(1.0f, 1.0f);
        const u32 alpha = static_cast<u32>(static_cast<int>(255.0f * sScreenSaverDarkness)) & 0xFF;
        CMini3D::blendFlag = 1;
        CMini3D::setARGB(alpha << 24);
        CMini3D::boxFill(0, 0, PIXX - 1, PIXY - 1);
    } else {
        // Once the idle timer drops below the limit the picture returns at full strength in one
        // frame, without a fade.
        sScreenSaverDarkness = 0.0f;
    }
    // Drawn last, so the correction also acts on the safe-area lines and the darkened picture.
    renderBrightness();
}

// --- Actor-name labels ----------------------------------------------------------------------------

CGameBase::SActorNameLabelBlock* CGameBase::setupActorNameDisplayListData(CDisplayList& displayList)
{
    // Gathered on the stack first, because the number of visible actors has to be known before
    // arena space is claimed. Actors beyond kMaxActorNameLabels in the list go without a label.
    SActorNameLabel labels[kMaxActorNameLabels];
    int count = 0;
    for (CActor* actor = firstActor; actor != nullptr && count < kMaxActorNameLabels; actor = actor->nextInList) {
        if (!labelVisible(displayList, actor)) {
            continue;
        }
        SActorNameLabel& label = labels[count++];
        std::__kvo_snprintf(label.name, sizeof label.name, "%s", actor->getName());
        // The height uses the top of the actor's local box added to its position, so a tilted or
        // scaled actor does not shift its label.
        label.position = CVector(actor->pos.x, actor->pos.y + actor->lBoundingBox.max.y + kLabelHeightFeet,
                                 actor->pos.z);
        // The type test has to come before the cast, since the line colour belongs to CSplinePath.
        label.color = actor->isOfType("CCameraPathActor") ? static_cast<CSplinePath*>(actor)->renderLineColor
                                                          : kLabelColor;
    }
    if (count == 0) {
        return nullptr;
    }
    // Room for both allocations is checked before the first, so a block is not claimed without its
    // labels. Rounding costs at most 7 bytes apiece, which the 16 spare bytes cover. If space is
    // short, the labels are left out.
    const int labelBytes = count * static_cast<int>(sizeof(SActorNameLabel));
    const int blockBytes = static_cast<int>(sizeof(SActorNameLabelBlock));
    // Both allocations round up to 8 bytes.
    if (CDisplayList::kArenaBytes - displayList.getArenaUsed() < labelBytes + blockBytes + 16) {
        return nullptr;
    }
    SActorNameLabelBlock* block = static_cast<SActorNameLabelBlock*>(displayList.allocUserData(blockBytes));
    block->count = count;
    block->labels = static_cast<SActorNameLabel*>(displayList.allocUserData(labelBytes));
    // The callback runs after this stack array is gone, so the labels must live in the arena with
    // the block.
    memcpy(block->labels, labels, static_cast<size_t>(labelBytes));
    return block;
}

void CGameBase::addDebugActorName3DToDisplayList(CDisplayList& displayList)
{
    SActorNameLabelBlock* block = setupActorNameDisplayListData(displayList);
    if (block == nullptr) {
        return;
    }
    CBoundingBox3D box;
    // Label 0 is certain to exist, because an empty set comes back as null. The box encloses the
    // label positions, not the extent of their text.
    box.min = block->labels[0].position;
    box.max = block->labels[0].position;
    for (int i = 1; i < block->count; ++i) {
        box.add(block->labels[i].position);
    }
    displayList.addNodeNoTrivialReject(box, actorNameDisplayListCallback,
                                       CDisplayListNode::kFlagTransparent | CDisplayListNode::kFlagDebug, 0, block);
}

void CGameBase::actorNameDisplayListCallback(SDisplayListCallbackInfo* info)
{
    renderActorNameDebug3d(static_cast<const SActorNameLabelBlock*>(info->node->userData));
}

void CGameBase::renderActorNameDebug3d(const SActorNameLabelBlock* block)
{
    if (block == nullptr || gDebugFont == nullptr) {
        return;
    }
    CSaveColorAndBlend saved;
    CSaveOrigin savedOrigin;
    // Label positions are in world coordinates, so the origin is moved to zero while they are
    // projected.
    CMini3D::setOrigin(CVector(0.0f, 0.0f, 0.0f));
    CBitFont& font = *gDebugFont;
    const float savedScale = font.getScale();
    CMini3D::blendFlag = 1;
    for (int i = 0; i < block->count; ++i) {
        const SActorNameLabel& label = block->labels[i];
        // Text on the screen faces the camera; its size follows the label's depth.
        STVertex centre;
        STVertex top;
        CMini3D::rotatePoint(label.position, &centre);
        CMini3D::rotatePoint(label.position + CVector(0.0f, kLabelHeightFeet, 0.0f), &top);
        // A point in front of the near plane has no usable screen position, so the label is
        // dropped if either end is clipped there.
        if ((centre.outcode & kClipNear) != 0 || (top.outcode & kClipNear) != 0) {
            continue;
        }
        // Screen y grows downwards, so the higher point has the smaller value and the difference
        // is the text height in pixels.
        const float pixels = centre.sy - top.sy;
        // Dividing by the current scale undoes what the previous label set. A line height of 20 at
        // scale 2 gives 10, and a label 15 pixels high then gets scale 1.5.
        const float glyphHeight = static_cast<float>(font.lineHeight) / font.getScale();
        // Written as negated comparisons so that a NaN is rejected too; a zero glyph height would
        // otherwise be divided by below.
        if (!(pixels > 1.0f) || !(glyphHeight > 0.0f)) {
            continue;
        }
        font.setScale(pixels / glyphHeight);
        const float width = font.getTextWidth(label.name);
        const int left = static_cast<int>(centre.sx - width / 2.0f);
        const int upper = static_cast<int>(centre.sy - pixels / 2.0f);
        CMini3D::setARGB(kLabelBackingColor);
        CMini3D::boxFill(left, upper, left + static_cast<int>(width), upper + static_cast<int>(pixels));
        font.drawText(label.name, left, upper, label.color, 0);
        // Sends this text out before the next label changes the font's scale and draws its backing
        // box.
        font.flush();
    }
    // The debug font is shared and the savers above do not cover its scale, so it is put back by
    // hand.
    font.setScale(savedScale);
}
