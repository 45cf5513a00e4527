// A flat text sign placed in the 3D world: a message drawn with one of the game's bitmap fonts as one
// textured quad per character, clipped to the sign's rectangle, optionally scrolling sideways like a
// marquee, fitted to its text or shrunk to fit, in a script-settable colour.
#pragma once

#include "entity/actor.h"
#include "foundation/math/vector.h"
#include "render/vertex_desc.h"

class CBitFont;
struct SDisplayListCallbackInfo;

class CSign : public CActor {
public:
    static constexpr int kMessageSize = 256;
    // The marquee lays its message out three times so the wrap shows no gap.
    static constexpr int kMaxCopies = 3;
    static constexpr int kMaxVertices = (kMessageSize - 1) * kMaxCopies * 4;
    static constexpr int kMaxIndices = (kMessageSize - 1) * kMaxCopies * 6;

    enum EHorizAdjustment {
        eAdjust_Scroll = 0,
        eAdjust_FitSignToText = 1,
        eAdjust_ShrinkTextToSign = 2,
    };

    // What a display-list node carries: the frame's message and scroll, so the node draws what was
    // current when it was added.
    struct SRenderData {
        CSign* sign;
        char message[kMessageSize];
        float scrollOffset;
        float textWidth;
        int messageLength;
    };

    CSign();
    ~CSign() override;

    CEntityClassType* getClassType() const override { return &registryEntry; }
    bool setup(String& error, CStrList& warnings) override;
    // Fades, then, on a marquee, moves the text by the scroll speed, wrapping over the text width.
    void process(float dt) override;
    // One node for the local box; none while the sign is fully faded.
    bool addToDisplayList(CDisplayList& list) override;
    // Only part queries, and only when the sign has collision.
    bool collideWithMe(CCollisionInfo& query) override;

    void setSize(const CVector& newSize);
    // Box, flags, font, metrics, then computeMessage.
    void updateForSizing();
    // Character scale from the line height, text width and the width adjustment: a sign fitted to its
    // text takes the text's width; shrunk text takes a smaller scale, and the sign keeps its size.
    void computeMessage();
    // Copies at most 255 bytes of the text (null gives an empty message), then computeMessage.
    void setMessage(const char* text);
    void setColor(int r, int g, int b);
    void renderData(SRenderData* data);
    // Lays the node's message out into the buffers from the current pen and colour; the number of
    // vertices written. The walk never reads past the message's terminating zero.
    int layoutMessage(const SRenderData& data, SD3DLVertex* vertices, u16* indices, int& indexCount);
    void addCharacter(const char* ch, SD3DLVertex* vertices, int& vertexCount, unsigned short* indices,
                      int& indexCount);
    // The colour of this frame's quads: alpha from the fade, each channel clamped to 0..255.
    u32 packColor() const;

    const char* getMessage() const { return message; }
    float getTextWidth() const { return textWidth; }
    float getScrollOffset() const { return scrollOffset; }
    float getCharacterScale() const { return characterScale; }
    CBitFont* getFont() const { return font; }

    static void signRenderCallback(SDisplayListCallbackInfo* info);
    static CEntity* CreateFunc();
    static void initClass(CEntityClassTypeRegistry* registry);

    static CEntityClassType registryEntry;
    static int fileVersion;

    // The font of a font type of the game's font manager; a negative type asks for the engine's
    // default font. The game registers it; unset, signs have no font and draw nothing.
    static CBitFont* (*s_fontForType)(int fontType);

    CVector size;
    int m_FontType;
    int m_HorizAdjustment;
    char message[kMessageSize];
    float scrollX;
    int red;
    int green;
    int blue;
    bool m_bCanCollide;
    float scrollOffset;
    float textWidth;
    int messageLength;
    CBitFont* font;
    float cellWidth;
    float cellHeight;
    float spaceWidth;
    float characterScale;
    float penX;
    float penY;
    u32 colour;

private:
    void buildBox();
    // The bytes of the character at p, or 0 at the end of the text or where a character is cut short.
    static int charBytesWithin(const char* p);
};
