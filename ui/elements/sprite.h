// A textured 2D quad of the native screens: a list of frames (textures), the current one, the quad's
// position, size, texture rectangle, rotation, tint and alignment, and two flips.
#pragma once

#include "foundation/containers/array.h"
#include "render/hud_poly.h"

struct textureStruct;

// Which point of a quad its position names.
enum EHAlignment {
    eHAlign_Left = 1,
    eHAlign_Right = 2,
    eHAlign_Centre = 3,
};

enum EVAlignment {
    eVAlign_Top = 1,
    eVAlign_Bottom = 2,
    eVAlign_Centre = 3,
};

class cSprite {
public:
    // Decides how many frames a sprite has and which texture each one shows: Fill sets the list and
    // changes nothing else.
    class iTextureArrayFunctor {
    public:
        virtual ~iTextureArrayFunctor() {}
        virtual void Fill(Array<textureStruct*>& textures) const = 0;
    };

    static constexpr int kFunctorInitialFrames = 8;

    // One frame: the texture of that name.
    cSprite(const char* textureName, float x, float y, float width, float height, EHAlignment horizontal,
            EVAlignment vertical);
    // The frames the functor fills; frame 0 is shown.
    cSprite(const iTextureArrayFunctor& functor, float x, float y, float width, float height, EHAlignment horizontal,
            EVAlignment vertical);
    // Releases every frame's texture handle.
    ~cSprite();

    // A frame outside the list keeps the current one.
    void SetFrame(int frame);
    int GetFrameCount() const { return m_textures.n(); }
    textureStruct* GetCurrentTexture() const { return m_quad.texture; }
    void SetPosition(float x, float y);
    void GetPosition(float& x, float& y) const;
    void SetSize(float width, float height);
    void GetSize(float& width, float& height) const;
    void SetRotation(float radians) { m_quad.rotation = radians; }
    // Turns the quad about its anchor point (the position) instead of its centre.
    void SetRotateAboutAnchor(bool anchor) { m_quad.rotateAboutCenter = anchor ? 0 : 1; }
    void SetTint(unsigned color) { m_quad.color = color; }
    unsigned GetTint() const { return m_quad.color; }
    void SetFlips(bool horizontal, bool vertical)
    {
        m_flipHorizontal = horizontal;
        m_flipVertical = vertical;
    }
    void SetTextureRect(float u0, float v0, float u1, float v1);
    // Loads every frame's texture; one that cannot be loaded is a fatal stop.
    void CacheTextures();
    // Alpha-blended, clamped, with the flips applied to the texture rectangle for this drawing only.
    void Render();

private:
    cSprite(const cSprite&) = delete;
    cSprite& operator=(const cSprite&) = delete;

    void place(float x, float y, float width, float height, EHAlignment horizontal, EVAlignment vertical);

    Array<textureStruct*> m_textures;
    CHUDPoly m_quad;
    bool m_flipHorizontal;
    bool m_flipVertical;
};
