/*
 * Ties one cursor movie to one player. Each frame the interaction manager's aim position is scaled
 * to the movie stage and written, with the rotation, to hand_mc variables. Cursor status events
 * separately choose the picture, the opacity and a rumble, with m_currentStatus filtering out
 * repeats. Every movie call goes through the tag built in the constructor, so the movie is defined
 * there, loaded in vCacheTextures and released in the destructor.
 */
#include "game/reticle_screen.h"

#include "cooking/interaction/input_events.h"
#include "cooking/interaction/interact_manager.h"
#include "game/actionscript_bindings.h"
#include "platform/input/controls.h"
#include "render/mini3d.h"

#include <cstdio>

const char* const cReticleScreen::sk_MovieFile = "art/swf/custom_cursor.gfx";

namespace {

// No status has this value, so the first event always applies.
const s32 kNoStatus = -1;
const float kCursorUnknown = -999999.0f;

struct sStatusAction {
    // The picture, or 0 to leave it and make the cursor translucent.
    int cursorIndex;
    float rumbleSeconds;
};

// HandleCursorStatus indexes this table with the raw status, so the rows must stay in the order of
// the status values from kCursorPointing to kCursorNoPointer.
const sStatusAction kStatusActions[] = {
    {1, 0.0f},   // pointing
    {0, 0.0f},   // off screen
    {6, 0.15f},  // can drop
    {5, 0.05f},  // can grab
    {4, 0.05f},  // can interact
    {3, 0.0f},   // holding
    {7, 0.0f},   // no pointer
};

}  // namespace

cReticleScreen::cReticleScreen(int player)
    : m_player(player),
      m_screenID(GenerateScreenIDFromPlayerIndex(player)),
      m_cursorX(kCursorUnknown),
      m_cursorY(kCursorUnknown),
      m_cursorRotation(0.0f),
      m_movieTag{},
      m_currentStatus(kNoStatus),
      m_statusListener(*this, &cReticleScreen::HandleCursorStatus)
{
    // The tag must be written before the movie is defined, because the definition and all later
    // calls use it; player 1 gets "cursor1".
    snprintf(m_movieTag, sizeof m_movieTag, "cursor%d", player);
    ActionScript_DefineMovie(sk_MovieFile, m_movieTag, false, 1000.0f, true, true, player + 1, false);
}

cReticleScreen::~cReticleScreen()
{
    ActionScript_ReleaseMovie(m_movieTag);
    m_statusListener.Unregister();
}

cHashedString<5> cReticleScreen::GenerateScreenIDFromPlayerIndex(int player)
{
    char name[64];
    snprintf(name, sizeof name, "cReticleScreen_Player_%d", player);
    return cHashedString<5>(name);
}

void cReticleScreen::vCacheTextures()
{
    ActionScript_LoadMovie(m_movieTag);
    ActionScript_SetVariable(m_movieTag, "hand_mc.player_index", static_cast<float>(m_player));
    ActionScript_SetVariable(m_movieTag, "hand_mc.hand_number", static_cast<float>(m_player + 1));
    ActionScript_SetVariable(m_movieTag, "hand_mc.cursor_index", 7.0f);
}

void cReticleScreen::vUpdateScreen(float /*dt*/)
{
    // Without a manager the members keep their last values; at first that is kCursorUnknown, which
    // puts the hand far off the stage.
    if (cInteractManager::instance != nullptr) {
        cInteractManager::instance->GetPlayerAimPos(m_player, m_cursorX, m_cursorY, m_cursorRotation);
    }
    float x1 = 0.0f;
    float y1 = 0.0f;
    float x2 = 0.0f;
    float y2 = 0.0f;
    CMini3D::getWindow(&x1, &y1, &x2, &y2);
    const float width = x2 - x1;
    const float height = y2 - y1;
    // An empty window would divide by zero, so the old target stays. In a window 1280 wide, a
    // cursor at 320 becomes 640 * 320 / 1280 = 160.
    if (width > 0.0f && height > 0.0f) {
        ActionScript_SetVariable(m_movieTag, "hand_mc.target_x", 640.0f * m_cursorX / width);
        ActionScript_SetVariable(m_movieTag, "hand_mc.target_y", 480.0f * m_cursorY / height);
    }
    ActionScript_SetVariable(m_movieTag, "hand_mc.cursor_rotation", m_cursorRotation);
}

bool cReticleScreen::HandleCursorStatus(const cCursorStatusEvent& event)
{
    if (event.m_player != m_player) {
        return true;
    }
    const int status = event.m_currentCursor;
    // The same status passes again when the topmost element changed, so moving between two
    // grabbable things rumbles for each.
    if (status == m_currentStatus && !ActionScript::HasTopMostChanged(m_player)) {
        return true;
    }
    // Stored before the range check, so an unknown status also counts as current and its repeats
    // are dropped.
    m_currentStatus = status;
    if (status < kCursorPointing || status > kCursorNoPointer) {
        ActionScript_Invoke(m_movieTag, "hand_mc.IV_OpaqueCursor");
        return true;
    }
    const sStatusAction& action = kStatusActions[status];
    if (action.rumbleSeconds > 0.0f) {
        CForceFeedbackManager::toggle(m_player, 1.0f, 1.0f, action.rumbleSeconds);
    }
    if (status == kCursorOffScreen) {
        ActionScript_Invoke(m_movieTag, "hand_mc.IV_TransCursor");
        return true;
    }
    ActionScript_SetVariable(m_movieTag, "hand_mc.cursor_index", static_cast<float>(action.cursorIndex));
    ActionScript_Invoke(m_movieTag, "hand_mc.IV_OpaqueCursor");
    return true;
}
