/*
 * Records what the program does with the menu and works out which button it answers. HBMCreate
 * stores the program's data, HBMInit starts a showing, and HBMCalc and HBMDraw then run for each
 * frame. HBMCalc settles the choice in sSelected, from a planned answer or a Home press, and
 * HBMGetSelectBtnNum reads it back. The state is file-wide, so there is one menu at a time.
 */
#include "sdk/hbm/hbm.h"

#include "sdk/gx/gx.h"
#include "sdk/hbm/hbm_host.h"
#include "sdk/os/os.h"

#include <cstring>

namespace {

sdk::hbm::Record sRecord;
HBMSelectBtnNum sSelected = HBM_SELECT_NULL;
// The planned button and the HBMCalc count at which it is given; HBM_SELECT_NULL leaves the choice
// to the remotes.
HBMSelectBtnNum sAnswer = HBM_SELECT_NULL;
int sAnswerAfter = 0;

// The menu's picture in its layout space (x -304 to 304, y -228 to 228 on a 4:3 screen): a dark
// panel, a bar at the top and the bottom, and the three buttons.
struct Box {
    f32 left;
    f32 top;
    f32 right;
    f32 bottom;
    GXColor color;
};

// Drawn in this order with no depth test, so the panel must come first or it would cover the rest.
const Box kMenuPicture[] = {
    {-480.0f, 260.0f, 480.0f, -260.0f, {24, 32, 56, 255}},
    {-480.0f, 228.0f, 480.0f, 160.0f, {200, 200, 208, 255}},
    {-480.0f, -160.0f, 480.0f, -228.0f, {200, 200, 208, 255}},
    {-230.0f, 40.0f, -90.0f, -40.0f, {240, 240, 240, 255}},
    {-70.0f, 40.0f, 70.0f, -40.0f, {240, 240, 240, 255}},
    {90.0f, 40.0f, 230.0f, -40.0f, {240, 240, 240, 255}},
};

void drawBox(const Box& box)
{
    // The count of 4 must match the position and colour pairs that follow, and format 4 must
    // already describe two floats and four colour bytes.
    GXBegin(GX_QUADS, GX_VTXFMT4, 4);
    GXPosition2f32(box.left, box.top);
    GXColor4u8(box.color.r, box.color.g, box.color.b, box.color.a);
    GXPosition2f32(box.right, box.top);
    GXColor4u8(box.color.r, box.color.g, box.color.b, box.color.a);
    GXPosition2f32(box.right, box.bottom);
    GXColor4u8(box.color.r, box.color.g, box.color.b, box.color.a);
    GXPosition2f32(box.left, box.bottom);
    GXColor4u8(box.color.r, box.color.g, box.color.b, box.color.a);
    GXEnd();
}

bool pressedHome(const HBMControllerData& controllers)
{
    for (const HBMKPadData& remote : controllers.wiiCon) {
        // trig holds new presses, so a Home button still held down from opening the menu does not
        // close it.
        if (remote.kpad != nullptr && (remote.kpad->trig & WPAD_BUTTON_HOME) != 0) {
            return true;
        }
    }
    return false;
}

}  // namespace

void HBMCreate(const HBMDataInfo* info)
{
    if (info == nullptr || info->layoutBuf == nullptr || info->msgBuf == nullptr || info->configBuf == nullptr ||
        info->mem == nullptr) {
        OSPanic("hbm", __LINE__, "HBMCreate: the menu's data or memory is missing");
    }
    sRecord.info = *info;
    sRecord.created = true;
    sSelected = HBM_SELECT_NULL;
}

void HBMInit()
{
    if (!sRecord.created) {
        OSPanic("hbm", __LINE__, "HBMInit before HBMCreate");
    }
    // A new showing counts its frames from zero, which also restarts the wait for a planned
    // answer.
    ++sRecord.showings;
    sRecord.calcs = 0;
    sRecord.draws = 0;
    sSelected = HBM_SELECT_NULL;
}

void HBMSetAdjustFlag(BOOL adjust)
{
    sRecord.adjust = adjust;
}

void HBMCreateSound(void* soundData, void* memory, u32 memorySize)
{
    if (soundData == nullptr || memory == nullptr || memorySize < HBM_SOUND_WORK_SIZE) {
        OSPanic("hbm", __LINE__, "HBMCreateSound: no sound data or too little memory");
    }
    sRecord.soundCreated = true;
}

void HBMUpdateSound()
{
    if (sRecord.soundCreated) {
        ++sRecord.soundUpdates;
    }
}

HBMSelectBtnNum HBMCalc(const HBMControllerData* controllers)
{
    ++sRecord.calcs;
    sRecord.remotesSeen = 0;
    if (controllers != nullptr) {
        for (const HBMKPadData& remote : controllers->wiiCon) {
            sRecord.remotesSeen += remote.kpad != nullptr ? 1 : 0;
        }
    }
    // A choice stands until HBMInit, HBMCreate or reset clears it.
    if (sSelected != HBM_SELECT_NULL) {
        return sSelected;
    }
    // A planned answer shuts out the Home button. With sAnswerAfter at 3, calls 1 and 2 answer
    // HBM_SELECT_NULL and call 3 the button.
    if (sAnswer != HBM_SELECT_NULL) {
        if (sRecord.calcs >= sAnswerAfter) {
            sSelected = sAnswer;
        }
    } else if (controllers != nullptr && pressedHome(*controllers)) {
        sSelected = HBM_SELECT_HOMEBTN;
    }
    return sSelected;
}

void HBMDraw()
{
    ++sRecord.draws;
    // The menu draws over whatever depth the frame holds.
    GXSetZMode(GX_FALSE, GX_ALWAYS, GX_FALSE);
    for (const Box& box : kMenuPicture) {
        drawBox(box);
    }
    // Sets fixed values, not the ones in force before the call.
    GXSetZMode(GX_TRUE, GX_LEQUAL, GX_TRUE);
}

HBMSelectBtnNum HBMGetSelectBtnNum()
{
    return sSelected;
}

void HBMDeleteSound()
{
    sRecord.soundCreated = false;
}

void HBMDelete()
{
    sRecord.created = false;
}

namespace sdk::hbm {

void setAnswer(HBMSelectBtnNum button, int afterFrames)
{
    sAnswer = button;
    sAnswerAfter = afterFrames;
}

void reset()
{
    sRecord = Record();
    sSelected = HBM_SELECT_NULL;
    sAnswer = HBM_SELECT_NULL;
    sAnswerAfter = 0;
}

const Record& record()
{
    return sRecord;
}

}  // namespace sdk::hbm
