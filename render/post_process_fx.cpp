#include "render/post_process_fx.h"

namespace {

CPostProcessFx sPostProcessFx;

}  // namespace

CPostProcessFx* gPostProcessFx = &sPostProcessFx;

void CPostProcessFx::initDebugInfo() {}

// Post-processing needs no render target of its own on this console.
void CPostProcessFx::setupSpecialTextures() {}

void CPostProcessFx::reset() {}
