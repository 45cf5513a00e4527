// A resizable panel drawn from nine tiles of one tile set (four corners, four edges, a centre). It
// grows or shrinks smoothly to a target size and fades its tint between two colours. The game has one
// tile set, owned by the art manager, whose sprite turns itself into any of the nine tiles by picking a
// frame and flipping it.
#pragma once

#include "sdk/types.h"
#include "ui/elements/sprite.h"

class cTileBoxArtTileSet {
public:
    enum eBoxLoc {
        eBoxLoc_TopLeft = 0,
        eBoxLoc_Top = 1,
        eBoxLoc_Centre = 2,
        eBoxLoc_Left = 3,
        eBoxLoc_TopRight = 4,
        eBoxLoc_Right = 5,
        eBoxLoc_BottomLeft = 6,
        eBoxLoc_Bottom = 7,
        eBoxLoc_BottomRight = 8,
    };
    // 0: four textures mirrored into the other tiles; 1: one texture per tile.
    enum eMode { eMode_Mirrored = 0, eMode_NineTiles = 1 };

    // The frames "ui\<base><suffix>.tga": four in the mirrored mode, nine in the other, none for any
    // other mode.
    class sTileSetTextureArrayFunctor : public cSprite::iTextureArrayFunctor {
    public:
        sTileSetTextureArrayFunctor(const char* baseName, int mode) : m_baseName(baseName), m_mode(mode) {}
        void Fill(Array<textureStruct*>& textures) const override;

    private:
        const char* m_baseName;
        int m_mode;
    };

    cTileBoxArtTileSet(const char* baseName, int mode);

    // The sprite showing the tile of that location (its frame and flips); its position and size are
    // the caller's to set.
    cSprite& GetSpriteForLoc(eBoxLoc location);
    void CacheTextures() { m_sprite.CacheTextures(); }
    int GetMode() const { return m_mode; }

private:
    cSprite m_sprite;
    s32 m_mode;
};

class cTileBoxArtManager {
public:
    enum eTileBoxType { eTileBoxType_Gray = 0 };

    // The gray set for type 0, made at the first call and kept until the program ends; null for any
    // other type.
    static cTileBoxArtTileSet* GetTileSetForType(int type);
    // Frees the set now (before the texture system restarts, as tests do); the next call makes a new
    // one. No box may still hold it.
    static void Reset();
};

// Each channel of a and b (ARGB) blended by t, truncated and held to 0-255.
u32 lerpARGB(u32 a, u32 b, float t);

class cUITileBox {
public:
    enum eBoxState { eState_Hidden = 0, eState_Sizing = 1, eState_Sized = 2 };
    // Which dimensions animate to a new target size.
    enum eScaleOutType { eScaleOut_Both = 0, eScaleOut_Width = 1, eScaleOut_Height = 2, eScaleOut_None = 3 };

    struct sFade {
        float start;
        float end;
        float current;
        float range;
        float elapsed;
        float duration;
        bool done;

        // Zero everywhere, done.
        void Clear();
        // Start at the current value, end at the target; a time of 0 is done at once.
        void Begin(float target, float time);
        // Straight to the value.
        void Jump(float value);
        void Step(float dt);
    };

    // The tile size is in 640 x 480 units of the player's window (-1: the whole window).
    cUITileBox(cTileBoxArtTileSet* tileSet, int scaleOutType, float tileWidth, float tileHeight, int playerIndex,
               EHAlignment horizontal, EVAlignment vertical);

    void SetDesiredSize(float width, float height, float time);
    void SetDesiredColor(u32 from, u32 to, float time);
    void SetPosition(float x, float y)
    {
        m_x = x;
        m_y = y;
    }
    // Hiding also forgets the size and the colours.
    void SetState(int state);
    int GetState() const { return m_state; }
    void GetCurrentSize(float& width, float& height) const
    {
        width = m_width.current;
        height = m_height.current;
    }
    // Sizing: colour, width and height advance, and the box is sized once both sizes arrive. Sized:
    // only the colour advances.
    void Update(float dt);
    // Nothing while hidden, empty or without a tile set.
    void Render();
    void CacheTextures();

private:
    cTileBoxArtTileSet* m_tileSet;
    sFade m_width;
    sFade m_height;
    sFade m_color;
    u32 m_colorFrom;
    u32 m_colorTo;
    float m_x;
    float m_y;
    float m_tileWidth;
    float m_tileHeight;
    s32 m_state;
    s32 m_scaleOutType;
    s32 m_playerIndex;
    EHAlignment m_horizontalAlignment;
    EVAlignment m_verticalAlignment;
};
