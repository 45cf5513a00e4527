/*
 * Queues a screen as one 2D node that carries a plain pointer to it, and later renders it from the
 * node's callback, so the screen must outlive the queued node.
 */
#include "ui/screens/screen.h"

#include "entity/entity.h"
#include "render/display_list.h"
#include "render/mini3d.h"
#include "ui/screens/screen_game_hooks.h"

#include <cmath>

void iScreen::vAddToDisplayList(CDisplayList& displayList)
{
    displayList.addNode2D(ScreenDisplayListCallback, 0, this, kDisplayLayer);
}

void ScreenDisplayListCallback(SDisplayListCallbackInfo2D* info)
{
    if (CEntity::editorMode) {
        return;
    }
    CSaveZoomValue savedZoom;
    // A field of view of 90 degrees halves to 45, whose tangent is 1, so the zoom is 1.
    const float halfFieldOfView = 0.5f * gScreenGameHooks.screenFieldOfView() * static_cast<float>(M_PI) / 180.0f;
    CMini3D::setZoom(1.0f / std::tan(halfFieldOfView), eZoomFit);
    static_cast<iScreen*>(info->node->userData)->vRenderScreen();
}
