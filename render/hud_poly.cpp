/*
 * Turns a rectangle description into four screen-space vertices and draws it through CMini3D. draw
 * drops rectangles with no size or no alpha; drawSlow then builds the corners, culls them against
 * the window, binds a material or plain texture, sets the blend and calls drawQuad. The vertices
 * live in the object, so the next generateVertexList call on it overwrites the list returned
 * before. Blend and multi-texture settings are renderer-wide and are put back after the quad.
 */
#include "render/hud_poly.h"

#include "foundation/core/fatal.h"
#include "render/material.h"
#include "render/mini3d.h"
#include "render/texture_cache.h"

#include <cmath>

namespace {

// The renderer's source and destination blend values of each mode from 1 on.
struct SBlendFactors {
    s32 source;
    s32 destination;
};

const SBlendFactors kBlendFactors[] = {
    {0, 0}, // alpha
    {1, 1}, // additive
    {1, 5}, // subtractive
    {2, 2}, // multiplicative
};

const unsigned short kQuadIndices[6] = {0, 1, 2, 0, 2, 3};

// Gives the left or top coordinate for an anchor: an anchor of 100 with a size of 40 starts at 100
// for near, 60 for far and 80 for centre.
float nearEdge(float anchor, float size, int alignment)
{
    switch (alignment) {
        case eHUDPolyAlign_Near:
            return anchor;
        case eHUDPolyAlign_Far:
            return anchor - size;
        case eHUDPolyAlign_Center:
            return anchor - size / 2.0f;
        default:
            GTFO("Invalid alignment in your CHUDPoly");
    }
}

}  // namespace

CHUDPoly::CHUDPoly()
{
    reset();
    alphaTestOneBit = 1;
}

void CHUDPoly::reset()
{
    x = 0.0f;
    y = 0.0f;
    width = 0.0f;
    height = 0.0f;
    u0 = 0.0f;
    v0 = 0.0f;
    u1 = 1.0f;
    v1 = 1.0f;
    rotation = 0.0f;
    depth = 1.0f;
    color = 0xFFFFFFFFu;
    perCornerColors = false;
    for (u32& corner : cornerColors) {
        corner = 0xFFFFFFFFu;
    }
    alignX = eHUDPolyAlign_Near;
    alignY = eHUDPolyAlign_Near;
    texture = nullptr;
    material = nullptr;
    rotateAboutCenter = 1;
    renderTexture = -1;
    renderTextureStage = 0;
    multiTextureBlend = 0;
}

void CHUDPoly::draw(EPolyBlend blend, EClampMode clamp)
{
    if (!(width > 0.0f) || !(height > 0.0f)) {
        return;
    }
    if (perCornerColors) {
        // The OR of the four colours has a zero top byte only when all four alphas are zero, so
        // one visible corner is enough to draw.
        if (((cornerColors[0] | cornerColors[1] | cornerColors[2] | cornerColors[3]) >> 24) == 0) {
            return;
        }
    } else if ((color >> 24) == 0) {
        return;
    }
    drawSlow(blend, clamp);
}

SD3DTLVertex* CHUDPoly::generateVertexList()
{
    const float left = nearEdge(x, width, alignX);
    const float top = nearEdge(y, height, alignY);
    const float right = left + width;
    const float bottom = top + height;
    if (!perCornerColors) {
        // The single colour is copied over the corner array, so corner colours set earlier are
        // lost once this runs with perCornerColors off.
        for (u32& corner : cornerColors) {
            corner = color;
        }
    }
    // Depth must not be zero here; the default of 1 gives a reciprocal of 1.
    const float rhw = 1.0f / depth;
    const float corners[4][4] = {{left, top, u0, v0}, {right, top, u1, v0}, {right, bottom, u1, v1}, {left, bottom, u0, v1}};
    for (int i = 0; i < 4; ++i) {
        vertices[i] = SD3DTLVertex{corners[i][0], corners[i][1], depth, rhw, cornerColors[i], 0, corners[i][2], corners[i][3]};
    }
    if (rotation != 0.0f) {
        // The angle is in radians and y grows downwards, so a positive angle turns clockwise on
        // screen: at a quarter turn the offset (1, 0) becomes (0, 1). With rotateAboutCenter off
        // the pivot is the anchor point, whichever edge or centre that marks.
        const float pivotX = rotateAboutCenter != 0 ? (left + right) / 2.0f : x;
        const float pivotY = rotateAboutCenter != 0 ? (top + bottom) / 2.0f : y;
        const float c = cosf(rotation);
        const float s = sinf(rotation);
        for (SD3DTLVertex& vertex : vertices) {
            const float dx = vertex.x - pivotX;
            const float dy = vertex.y - pivotY;
            vertex.x = pivotX + dx * c - dy * s;
            vertex.y = pivotY + dx * s + dy * c;
        }
    }
    return vertices;
}

// Only the rotated path uses the indices, drawing two triangles; an unrotated quad goes out as a
// list of four vertices.
void CHUDPoly::drawQuad(const SD3DTLVertex* quad, const unsigned short* indices) const
{
    if (rotation == 0.0f) {
        CMini3D::quadList(kSD3DTLVertexDesc, quad, 4);
        return;
    }
    CMini3D::polyList(quad, 4, indices, 2);
}

void CHUDPoly::drawSlow(EPolyBlend blend, EClampMode clamp)
{
    // Refused before any state is touched, since blend - 1 indexes kBlendFactors further down.
    if (blend < ePolyBlend_None || blend > ePolyBlend_Multiplicative) {
        return;
    }
    const SD3DTLVertex* quad = generateVertexList();
    float minX = quad[0].x;
    float maxX = quad[0].x;
    float minY = quad[0].y;
    float maxY = quad[0].y;
    for (int i = 1; i < 4; ++i) {
        minX = fminf(minX, quad[i].x);
        maxX = fmaxf(maxX, quad[i].x);
        minY = fminf(minY, quad[i].y);
        maxY = fmaxf(maxY, quad[i].y);
    }
    float windowLeft;
    float windowTop;
    float windowRight;
    float windowBottom;
    CMini3D::getWindow(&windowLeft, &windowTop, &windowRight, &windowBottom);
    // These bounds come from the rotated corners, and the strict comparisons keep a quad that just
    // touches a window edge.
    if (maxX < windowLeft || minX > windowRight || maxY < windowTop || minY > windowBottom) {
        return;
    }
    // With a material, the clamp argument and the texture field go unused.
    if (material != nullptr) {
        if (renderTexture >= 0) {
            CMini3D::selectRenderTexture(renderTexture, renderTextureStage);
        }
        material->select();
    } else {
        CMini3D::setDefaultMaterialStates();
        CMini3D::setTextureClamp(clamp, 0);
        textureStruct* bound = nullptr;
        if (renderTexture >= 0) {
            CMini3D::selectRenderTexture(renderTexture, renderTextureStage);
        } else if (texture != nullptr) {
            CMini3D::texture(texture, 0);
            bound = texture;
        } else {
            CMini3D::selectWhiteTexture(0);
        }
        // The reference scales with the constant alpha: 248 at 1.0, 124 at 0.5. Render textures
        // and the white texture leave bound null and skip this.
        if (bound != nullptr && alphaTestOneBit != 0 && getTextureTransparency(bound) == 1) {
            CMini3D::setAlphaRef(static_cast<int>(248.0f * CMini3D::constantColorA));
        }
    }
    // Saved after the material or default states are in place, so what comes back at the end is
    // the setting in force here, not the one from before the draw.
    const s32 savedMultiTextureBlend = CMini3D::mtb;
    CMini3D::setMultiTextureBlend(multiTextureBlend);
    const s32 savedSource = CMini3D::srcBlend;
    const s32 savedDestination = CMini3D::destBlendFlag;
    const s32 savedBlendFlag = CMini3D::blendFlag;
    if (blend == ePolyBlend_None) {
        CMini3D::blendFlag = 0;
    } else {
        CMini3D::blendFlag = 1;
        CMini3D::setSrcBlend(kBlendFactors[blend - 1].source);
        CMini3D::setDestBlend(kBlendFactors[blend - 1].destination);
    }
    drawQuad(quad, kQuadIndices);
    CMini3D::setSrcBlend(savedSource);
    CMini3D::setDestBlend(savedDestination);
    CMini3D::blendFlag = savedBlendFlag;
    if (material != nullptr) {
        CMini3D::setAlphaRef(0);
    }
    CMini3D::setMultiTextureBlend(savedMultiTextureBlend);
}
