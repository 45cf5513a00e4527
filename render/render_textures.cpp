// Texture sources that are not image files (render textures, render cube maps, movie textures) and the
// per-stage texture state of the interface.
#include "foundation/core/fatal.h"
#include "foundation/math/xform.h"
#include "foundation/strings/engine_string.h"
#include "foundation/strings/str_list.h"
#include "kits/swf/gameswf.h"
#include "platform/video/screen_size.h"
#include "render/bit_font.h"
#include "render/gx/wiirend_states.h"
#include "render/material.h"
#include "render/mini3d.h"
#include "render/mini3d_internal.h"
#include "render/special_textures.h"
#include "render/texture_cache.h"

#include <cstdio>
#include <cstring>

// A zero entry is what the invalidating functions below leave behind, meaning that nothing is
// recorded for the stage.
s32 CMini3D::currentSlot[CMini3D::kNumTextureStages];
s32 CMini3D::renderToTextureNumber = 0;
// Starts at 1 so that the first setTextureTransform(nullptr, -1) still reaches the back end,
// although no transform has been set from here.
u8 CMini3D::textureTransformActive = 1;
bool CMini3D::textureProjectionActive = false;
float CMini3D::textureProjection[12] = {};
// The last mode asked for. As it starts at 0, a first request for mode 0 is taken as already in
// force and not passed on.
s32 CMini3D::mtb = 0;
textureStruct CMini3D::renderTextureList[CMini3D::kMaxRenderTextures];
textureStruct CMini3D::cubeMapList[CMini3D::kMaxCubeMaps];

namespace {

using mini3d_internal::active;

const int kMovieTextureSize = 256;
const s32 kMovieTransparency = 8;
// A movie not drawn for this long skips the time instead of replaying it.
const float kLongestMovieStep = 10.0f;
// Switched off in this order by setDefaultMaterialStates; a number outside the stage range would
// be skipped by disableTextureStage.
const int kDefaultDisabledStages[] = {12, 21, 6, 20, 23, 1, 13, 22, 10};

// Rendering into a target while sampling from it is a fatal error. Another target's index passes,
// and so does the same index once the flag is cleared.
void checkNotRenderingInto(int index)
{
    if (CMini3D::renderToTextureFlag != 0 && CMini3D::renderToTextureNumber == index) {
        GTFO("CMini3D::selectRenderTexture - Selecting render texture %d and rendering to it", index);
    }
}

// Names and caches the handles of the existing targets.
void cacheTargetHandles(textureStruct* handles, int count, const char* format)
{
    String error;
    CStrList warnings;
    for (int i = 0; i < count; ++i) {
        char name[kMaxTextureNameLength];
        snprintf(name, sizeof name, format, i);
        handles[i].setName(name);
        // The names are set even without a texture cache; only the caching depends on it. Messages
        // from a failed caching stay in the local strings and are dropped.
        if (slotList != nullptr) {
            CMini3D::cacheTexture(&handles[i], error, warnings);
        }
    }
}

}  // namespace

// Targets do not nest: a second begin before endRenderToTexture is fatal. The flag and number are
// set here for checkNotRenderingInto, which needs both.
void CMini3D::beginRenderToTexture(int index, int flags)
{
    if (renderToTextureFlag != 0) {
        GTFO("CMini3D::beginRenderToTexture - Already doing it");
    }
    if (pAPIDLLbeginRenderToTexture == nullptr) {
        GTFO("Need DX8 driver to render to texture");
    }
    pAPIDLLbeginRenderToTexture(index, flags);
    renderToTextureFlag = 1;
    renderToTextureNumber = index;
    invalidateAllTextureStages();
}

void CMini3D::endRenderToTexture()
{
    if (renderToTextureFlag == 0) {
        GTFO("CMini3D::endRenderToTexture - Wasn't doing it");
    }
    if (pAPIDLLendRenderToTexture != nullptr) {
        pAPIDLLendRenderToTexture();
    }
    // The number keeps its old value, so it means something only while the flag is set.
    renderToTextureFlag = 0;
    invalidateAllTextureStages();
}

// Goes straight to the back end without noting anything in currentSlot, so the recorded stages are
// cleared afterwards instead of describing an outdated selection.
void CMini3D::selectRenderTexture(int index, ETextureStage stage)
{
    checkNotRenderingInto(index);
    if (pAPIDLLselectRenderTexture != nullptr) {
        pAPIDLLselectRenderTexture(index, static_cast<u32>(stage));
    }
    invalidateAllTextureStages();
}

void CMini3D::copyBackBufferToRenderTexture(int index, float x1, float y1, float x2, float y2,
                                            EMultiTextureBlend /*blend*/)
{
    // The back end takes the frame's texture coordinates; the window is in screen pixels.
    if (x1 == 0.0f && y1 == 0.0f && x2 == 0.0f && y2 == 0.0f) {
        // Four zeros ask for the current window. With a screen 640 wide, a window from 160 to 480
        // becomes 0.25 to 0.75; coordinates given by the caller are passed on unchanged.
        getWindow(&x1, &y1, &x2, &y2);
        const float width = static_cast<float>(PIXX);
        const float height = static_cast<float>(PIXY);
        x1 /= width;
        x2 /= width;
        y1 /= height;
        y2 /= height;
    }
    if (pAPIDLLcopyBackBufferToRenderTexture != nullptr) {
        pAPIDLLcopyBackBufferToRenderTexture(index, x1, y1, x2, y2);
    }
}

// Draws the target as a 256 by 256 square in the top left corner, as two triangles sharing the
// diagonal from corner 0 to corner 2. The polygon and blend flags are put back, but the texture
// selection is not.
void CMini3D::renderRenderTextureToScreen(int index)
{
    const s32 savedPoly = polyFlag;
    const s32 savedBlend = blendFlag;
    blendFlag = 0;
    polyFlag = 0xC0;
    checkNotRenderingInto(index);
    selectRenderTexture(index, 0);
    const SD3DTLVertex v[4] = {{0, 0, 1, 1, 0xFFFFFFFFu, 0, 0, 0},
                               {256, 0, 1, 1, 0xFFFFFFFFu, 0, 1, 0},
                               {256, 256, 1, 1, 0xFFFFFFFFu, 0, 1, 1},
                               {0, 256, 1, 1, 0xFFFFFFFFu, 0, 0, 1}};
    const u16 indices[6] = {0, 1, 2, 0, 2, 3};
    polyList(v, 4, indices, 2);
    polyFlag = savedPoly;
    blendFlag = savedBlend;
}

void CMini3D::createSpecialTextures()
{
    if (pAPIDLLcreateSpecialTextures != nullptr) {
        pAPIDLLcreateSpecialTextures();
    }
    invalidateAllTextureStages();
}

void CMini3D::freeSpecialTextures()
{
    if (pAPIDLLfreeSpecialTextures != nullptr) {
        pAPIDLLfreeSpecialTextures();
    }
    invalidateAllTextureStages();
}

void CMini3D::resetTextureCache()
{
    // The mutex is released at the end only if this call reports having taken it.
    const bool locked = lockMutex();
    if (gTextureMovieHooks.clearGlyphs != nullptr) {
        gTextureMovieHooks.clearGlyphs();
    }
    freeAllTextures();
    // These structures outlive the cache. Their slots are zeroed after the textures are freed, so
    // that none goes on naming a slot of the old contents.
    whiteTexture.slot = 0;
    blackTexture.slot = 0;
    whiteCubeTexture.slot = 0;
    blackCubeTexture.slot = 0;
    flatBumpTexture.slot = 0;
    texture_base = nullptr;
    opacity_base = nullptr;
    texturePal = nullptr;
    // Freeing the textures also dropped the targets' entries, so they are named and cached again,
    // as many as the special textures count.
    cacheTargetHandles(renderTextureList, gSpecialTextures.renderTextureCount, "renderTexture%d");
    cacheTargetHandles(cubeMapList, gSpecialTextures.renderCubeMapCount, "renderCubeMap%d");
    if (locked) {
        unlockMutex();
    }
}

// On failure the entry keeps the movie and format it had, because playMovie runs only once a root
// has been obtained.
bool STextureEntry::loadSWF(const char* movieName, String& error)
{
    if (gTextureMovieHooks.loadTextureMovie == nullptr) {
        error.printf("No movie manager to load %s", movieName);
        return false;
    }
    gameswf::root* root = gTextureMovieHooks.loadTextureMovie(movieName, error);
    if (root == nullptr) {
        return false;
    }
    playMovie(root, movieName);
    return true;
}

void STextureEntry::playMovie(gameswf::root* root, const char* movieName)
{
    // The new reference is taken before the old one is dropped: if both are the same movie,
    // dropping first could destroy it while it is still needed.
    root->add_ref();
    if (movie != nullptr) {
        movie->drop_ref();
    }
    movie = root;
    movie->set_background_alpha(0.0f);
    // Starts from a fresh format so that no field of an earlier texture in this entry survives
    // beside the four set here.
    texture.format = SAPITextureFormat();
    texture.format.type = kTextureTypeRenderTexture;
    texture.format.width = kMovieTextureSize;
    texture.format.height = kMovieTextureSize;
    texture.format.transparency = kMovieTransparency;
    strncpy(name, movieName, kMaxTextureNameLength - 1);
    // strncpy writes no terminator when the name fills the space, so the last byte is set by hand.
    name[kMaxTextureNameLength - 1] = '\0';
    // The movie's clock starts now; otherwise its first step would be measured from a time before
    // it was playing.
    lastAdvanceTime = CMaterial::currentTime;
}

// Advances the movie, draws it into render texture 0 and selects that texture. Movies share this
// one target, so drawing the next one replaces the picture of the last.
void STextureEntry::selectSWF(int stage)
{
    // Drawing the movie needs a target of its own, and beginning a second one would stop the
    // program, so black is selected instead.
    if (CMini3D::renderToTextureFlag != 0) {
        CMini3D::selectBlackTexture(0);
        return;
    }
    const float step = takeMovieStep();
    if (step > 0.0f) {
        movie->advance(step);
    }
    strcpy(gCurrentSWF, name);
    // The movie sets the colour for each of its fills; selection happens in the middle of a
    // material's, whose colour every later draw takes.
    float a, r, g, b;
    CMini3D::getARGB(&a, &r, &g, &b);
    CMini3D::instance(xformIdentity);
    // The scene in progress is closed before the target changes and reopened after it is released;
    // the movie gets a scene of its own in between.
    CMini3D::endScene();
    CMini3D::beginRenderToTexture(0, 0);
    CMini3D::beginScene();
    CMini3D::clear(3);
    movie->display();
    CMini3D::endScene();
    CMini3D::endRenderToTexture();
    CMini3D::beginScene();
    CMini3D::instanceRestore();
    CMini3D::setARGB(a, r, g, b);
    // Has to follow endRenderToTexture, because selecting target 0 while still rendering into it
    // is fatal.
    CMini3D::selectRenderTexture(0, stage);
    CMini3D::invalidateAllTextureStages();
}

// Half a second since the last call gives 0.5. After 12 seconds the clock moves on but the step is
// 0, so the movie resumes where it stood. If time stands still or runs back, the clock is left
// alone and the step is 0.
float STextureEntry::takeMovieStep()
{
    const float dt = CMaterial::currentTime - lastAdvanceTime;
    if (dt <= 0.0f) {
        return 0.0f;
    }
    lastAdvanceTime = CMaterial::currentTime;
    return dt < kLongestMovieStep ? dt : 0.0f;
}

void CMini3D::setTextureTransform(const float* matrix2x4, int stage)
{
    // A null matrix with a negative stage switches the transforms off as a whole, and is skipped
    // when that has been done already.
    if (matrix2x4 == nullptr && stage < 0) {
        if (textureTransformActive == 0) {
            return;
        }
        if (active() && pAPIDLLsetTextureTransform != nullptr) {
            pAPIDLLsetTextureTransform(nullptr, -1);
        }
        textureTransformActive = 0;
        return;
    }
    if (stage < 0) {
        stage = 0;
    }
    if (active() && pAPIDLLsetTextureTransform != nullptr) {
        pAPIDLLsetTextureTransform(matrix2x4, stage);
    }
    // A null matrix for one stage does not clear the flag, since another stage may still have a
    // transform.
    if (matrix2x4 != nullptr) {
        textureTransformActive = 1;
    }
}

// The twelve floats are copied, so the caller's matrix need not outlive the call. Null only clears
// the flag, after which getTextureProjection returns null.
void CMini3D::setTextureProjection(const float* matrix3x4)
{
    textureProjectionActive = matrix3x4 != nullptr;
    if (matrix3x4 != nullptr) {
        memcpy(textureProjection, matrix3x4, sizeof textureProjection);
    }
}

const float* CMini3D::getTextureProjection()
{
    return textureProjectionActive ? textureProjection : nullptr;
}

void CMini3D::setTextureClamp(int mode, ETextureStage stage)
{
    if (active() && pAPIDLLsetTextureClamp != nullptr) {
        pAPIDLLsetTextureClamp(static_cast<u32>(mode), static_cast<u32>(stage));
    }
}

int CMini3D::setMultiTextureBlend(EMultiTextureBlend mode)
{
    // Repeated requests stop here. The mode is recorded even when no back end function is set.
    if (mode != mtb) {
        mtb = mode;
        if (pAPIDLLsetMultiTextureBlend != nullptr) {
            pAPIDLLsetMultiTextureBlend(mode);
        }
    }
    return 0;
}

// Clears the records only; unlike invalidateTextureStage, it tells the back end nothing.
void CMini3D::invalidateAllTextureStages()
{
    memset(currentSlot, 0, sizeof currentSlot);
}

void CMini3D::invalidateTextureStage(ETextureStage stage)
{
    // The stage indexes currentSlot, so a number outside the array is ignored before anything is
    // written.
    if (stage < 0 || stage >= kNumTextureStages) {
        return;
    }
    currentSlot[stage] = 0;
    if (pAPIDLLinvalidateTextureStage != nullptr) {
        pAPIDLLinvalidateTextureStage(static_cast<u32>(stage));
    }
}

void CMini3D::disableTextureStage(ETextureStage stage)
{
    if (stage < 0 || stage >= kNumTextureStages) {
        return;
    }
    currentSlot[stage] = 0;
    if (pAPIDLLdisableTextureStage != nullptr) {
        pAPIDLLdisableTextureStage(static_cast<u32>(stage));
    }
}

// Brings the state back to a known start, so that what the last material set does not leak into
// the next draw. The record of the last material is cleared together with the back end's
// selection.
void CMini3D::setDefaultMaterialStates()
{
    setAlphaRef(0);
    setTextureClamp(0, 0);
    setTextureTransform(nullptr, -1);
    for (int stage : kDefaultDisabledStages) {
        disableTextureStage(stage);
    }
    APIDLLselectMaterial(nullptr);
    gLastMaterial = nullptr;
}
