/*
 * Draws a textured quad that shows one texture out of a list of frames. The constructors take a
 * handle for each frame, store the placement in the quad and select frame 0; the setters then
 * write straight into that quad, and Render draws what it holds at that moment. Taking a handle is
 * separate from loading: CacheTextures does the loading. The sprite owns its handles and gives
 * them back in the destructor.
 */
#include "ui/elements/sprite.h"

#include "foundation/core/fatal.h"
#include "foundation/strings/engine_string.h"
#include "foundation/strings/str_list.h"
#include "render/mini3d.h"
#include "render/texture_struct.h"

#include <utility>

cSprite::cSprite(const char* textureName, float x, float y, float width, float height, EHAlignment horizontal,
                 EVAlignment vertical)
    : m_textures(1, 1, 1), m_flipHorizontal(false), m_flipVertical(false)
{
    m_textures.add(allocTextureStruct(textureName));
    place(x, y, width, height, horizontal, vertical);
    m_quad.texture = m_textures[0];
}

cSprite::cSprite(const iTextureArrayFunctor& functor, float x, float y, float width, float height,
                 EHAlignment horizontal, EVAlignment vertical)
    : m_textures(kFunctorInitialFrames, kFunctorInitialFrames, Array<textureStruct*>::kUnlimited),
      m_flipHorizontal(false),
      m_flipVertical(false)
{
    // The functor has to run before a texture is selected, because it alone decides how long the
    // list is.
    functor.Fill(m_textures);
    place(x, y, width, height, horizontal, vertical);
    // A functor may add no frames at all; the quad then gets a null texture instead of a read past
    // an empty list.
    m_quad.texture = m_textures.n() > 0 ? m_textures[0] : nullptr;
}

cSprite::~cSprite()
{
    for (int i = 0; i < m_textures.n(); ++i) {
        if (m_textures[i] != nullptr) {
            freeTextureStruct(m_textures[i]);
        }
    }
    m_textures.empty();
}

void cSprite::place(float x, float y, float width, float height, EHAlignment horizontal, EVAlignment vertical)
{
    m_quad.x = x;
    m_quad.y = y;
    m_quad.width = width;
    m_quad.height = height;
    m_quad.alignX = horizontal;
    m_quad.alignY = vertical;
}

void cSprite::SetFrame(int frame)
{
    if (frame < 0 || frame >= m_textures.n()) {
        return;
    }
    m_quad.texture = m_textures[frame];
}

void cSprite::SetPosition(float x, float y)
{
    m_quad.x = x;
    m_quad.y = y;
}

void cSprite::GetPosition(float& x, float& y) const
{
    x = m_quad.x;
    y = m_quad.y;
}

void cSprite::SetSize(float width, float height)
{
    m_quad.width = width;
    m_quad.height = height;
}

void cSprite::GetSize(float& width, float& height) const
{
    width = m_quad.width;
    height = m_quad.height;
}

void cSprite::SetTextureRect(float u0, float v0, float u1, float v1)
{
    m_quad.u0 = u0;
    m_quad.v0 = v0;
    m_quad.u1 = u1;
    m_quad.v1 = v1;
}

void cSprite::CacheTextures()
{
    for (int i = 0; i < m_textures.n(); ++i) {
        textureStruct* texture = m_textures[i];
        if (texture == nullptr) {
            continue;
        }
        DynamicString error;
        CStrList warnings;
        if (!CMini3D::cacheTexture(texture, error, warnings)) {
            GTFO("Couldn't load sprite texture:  %s", static_cast<const char*>(error));
        }
    }
}

void cSprite::Render()
{
    // The flips swap edges inside the quad itself, so the rectangle is kept here and put back
    // after drawing. Without that, a flipped sprite would swap again at the next Render and turn
    // round on every other drawing. With u0 = 0 and u1 = 1, a horizontal flip draws from 1 to 0.
    const float u0 = m_quad.u0;
    const float v0 = m_quad.v0;
    const float u1 = m_quad.u1;
    const float v1 = m_quad.v1;
    if (m_flipHorizontal) {
        std::swap(m_quad.u0, m_quad.u1);
    }
    if (m_flipVertical) {
        std::swap(m_quad.v0, m_quad.v1);
    }
    m_quad.draw(ePolyBlend_Alpha, eClampMode_UV);
    SetTextureRect(u0, v0, u1, v1);
}
