#include "anim/character.h"

#include "anim/deformable_model.h"
#include "foundation/math/math_utils.h"
#include "game/game_base.h"
#include "platform/time/clock.h"
#include "render/display_list.h"
#include "render/mini3d.h"

#include <cmath>

namespace {

// Biases beyond this are taken for unset values and left off the node.
constexpr float kMaxSortBias = 1000000.0f;

}  // namespace

void (*CCharacter::sViewCamera)(CGameView* view, CVector* position, CEulerAngles* angles) = nullptr;

bool CCharacter::addToDisplayList(CDisplayList& list)
{
    if (editorOnlyRender) {
        return false;
    }
    SDeformableModelRenderOptions options;
    options.setDefaults();
    options.finalFlag = gGameBase == nullptr || !gGameBase->isHero(this);

    instance(list);
    CDisplayListNode* const node = modelInstance.addToDisplayList(list, options);
    if (node != nullptr) {
        lastVisibleFrame = static_cast<s32>(gFrameNumber);
        setCustomAmbient(node);
        node->customAmbientSecond = bCustomRimLightEnabled;
        if (fadeEnabled) {
            float level = fadeLevel;
            if (fadeStartMs != 0 && fadeDurationMs != 0) {
                // The clock is unsigned and wraps; the difference stays right across the wrap.
                const int elapsed = static_cast<int>(getTimeMs() - static_cast<u32>(fadeStartMs));
                if (elapsed >= fadeDurationMs) {
                    fadeLevel = fadeTarget;
                    level = fadeTarget;
                    fadeStartMs = 0;
                    fadeDurationMs = 0;
                } else {
                    level = fadeLevel + (fadeTarget - fadeLevel) * static_cast<float>(elapsed) /
                                            static_cast<float>(fadeDurationMs);
                }
            }
            if (level < 1.0f) {
                node->flags |= CDisplayListNode::kFlagTransparent | CDisplayListNode::kFlagAlpha;
                node->alpha = level;
            }
        }
        if (useAlphaBias) {
            if (alphaSortBias >= -kMaxSortBias && alphaSortBias <= kMaxSortBias) {
                node->sortBias = alphaSortBias;
            }
            if (alphaSortRadius > 0.0f) {
                node->radius = alphaSortRadius;
            }
        }
    }
    --list.instanceDepth;
    return node != nullptr;
}

void CCharacter::renderShadow()
{
    SDeformableModelRenderOptions options;
    options.setDefaults();
    options.drawTranslucent = false;
    instance();
    modelInstance.render(options);
    instanceRestore();
}

void CCharacter::processViewDependent(float /*dt*/)
{
    if (gameView == nullptr || sViewCamera == nullptr) {
        return;
    }
    // The view's pitch and heading are kept as they are: their forward axis, (sin h cos p, -sin p,
    // cos h cos p), is the z axis of the matrix they make, which is how the triggers read it.
    CEulerAngles angles;
    sViewCamera(gameView, &cameraPos, &angles);
    cameraDir = CEulerAngles(angles.pitch, angles.heading, 0.0f);
}
