/*
 * Ties the engine's game view to the game's camera manager. Resetting onto an actor stores it as
 * the character, asks for the push camera and restarts the manager; a mode change goes out as an
 * event built from the view's current fields. The per-frame step hands position, orientation and
 * focal length to the manager.
 */
#include "game/game_view_qv.h"

#include "anim/da_rirovedev.h"
#include "game/game.h"
#include "game/game_base.h"
#include "script/events/event_manager.h"
#include "script/events/game_events.h"

void cGameViewQV::reset()
{
    CGameView::reset();
    m_character = CEntityHandle<CDARirovedev>();
}

void cGameViewQV::reset(CActor* actor)
{
    CGameView::reset(actor);
    if (actor == nullptr) {
        return;
    }
    CDARirovedev* const character =
        static_cast<CDARirovedev*>(CEntity::cast(actor, CDARirovedev::registryEntry.nameHash));
    // Set before the mode changes, because the mode event takes its player and player index from
    // m_character.
    m_character = character;
    setViewMode(cCameraManagerQV::kViewModePush);
    m_cameraManager.Reset(character);
}

void cGameViewQV::vProjectSpecificSetViewMode(int mode)
{
    if (mode == 0) {
        mode = cCameraManagerQV::kViewModePush;
    }
    if (gGame == nullptr || gGame->m_eventManager == nullptr) {
        return;
    }
    CDARirovedev* const character = m_character.ptr();
    cViewModeChangeEventData event;
    event.m_player = character;
    event.m_playerIndex = character != nullptr ? character->getLocalPlayerIndex() : -1;
    event.m_viewMode = mode;
    event.m_cameraPath = cameraPath.ptr();
    event.m_lookAt = followActor.ptr();
    event.m_pathSpeed = pathSpeed;
    event.m_pathStartTime = pathTime;
    event.m_transitionTime = transitionState == kTransitionSnap ? 0.0f : transitionDuration;
    gGame->m_eventManager->TriggerEvent(event);
}

int cGameViewQV::vProjectSpecificProcessCam(float dt)
{
    if (gGame != nullptr && gGame->isGamePaused()) {
        return 0;
    }
    m_cameraManager.Update(dt, viewPosition, viewOrientation, focalLength);
    if (gHeroCount == 2) {
        // With two heroes the focal length grows by 40 / 28, about 1.43: a value of 28 becomes 40.
        focalLength *= splitScreenFocalLength / fullScreenFocalLength;
    }
    return 0;
}
