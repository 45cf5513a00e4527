#include "render/post_process_fx.h"

#include "platform/video/wiirend.h"
#include "render/mini3d.h"

namespace {

CPostProcessFx sPostProcessFx;

}  // namespace

CPostProcessFx* gPostProcessFx = &sPostProcessFx;

void CPostProcessFx::initDebugInfo() {}

// Post-processing needs no render target of its own on this console.
void CPostProcessFx::setupSpecialTextures() {}

void CPostProcessFx::reset()
{
    window[0] = window[1] = window[2] = window[3] = 0.0f;
    viewAngles = CEulerAngles(0.0f, 0.0f, 0.0f);
    viewPosition = CVector(0.0f, 0.0f, 0.0f);
    viewMatrix = nullptr;
}

void CPostProcessFx::render()
{
    if (CMini3D::inCubeMapRender != 0) {
        return;
    }
    CMini3D::getWindow(&window[0], &window[1], &window[2], &window[3]);
    viewAngles = CMini3D::getViewOrientation();
    viewPosition = CMini3D::getViewPosition();
    viewMatrix = CMini3D::vptr;
    wiiRendEndOversizeEFBMode();
    gWiiRendDOFStrength = 0.0f;
}
