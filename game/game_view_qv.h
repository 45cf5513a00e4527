// The cooking game's view: the engine's game view whose camera comes from the game's own camera
// manager, which follows the view's character with the push camera, a turret camera or a path
// camera, and hears the view's mode changes as events.
#pragma once

#include "anim/da_rirovedev.h"
#include "entity/entity_handle.h"
#include "game/camera_manager_qv.h"
#include "game/game_view.h"

// A half of the split screen is narrower than the whole: its focal length is lengthened by this.
constexpr float splitScreenFocalLength = 40.0f;
constexpr float fullScreenFocalLength = 28.0f;

class cGameViewQV : public CGameView {
public:
    cGameViewQV() {}
    ~cGameViewQV() override {}

    // The engine view's reset; the character is forgotten.
    void reset() override;
    // The engine view's reset onto the actor; an actor that is a game character becomes the view's
    // character, the view goes to the push camera and the camera manager starts over for it.
    void reset(CActor* target) override;
    // Mode 0 stands for the push camera. Raises the mode change with the view's path settings.
    void vProjectSpecificSetViewMode(int mode) override;
    // Runs the camera manager unless the game is paused; 0, so the engine view's own camera modes
    // stay still.
    int vProjectSpecificProcessCam(float dt) override;

    CDARirovedev* GetCharacter() const { return m_character.ptr(); }
    cCameraManagerQV& GetCameraManager() { return m_cameraManager; }

private:
    CEntityHandle<CDARirovedev> m_character;
    cCameraManagerQV m_cameraManager;
};
