// A screen-space rectangle of the 2D overlays: filled in by its caller (on the stack or as a member),
// drawn with a blend mode and a texture clamp mode, and holding no state between frames.
#pragma once

#include "render/vertex_desc.h"
#include "sdk/types.h"

struct textureStruct;
class CMaterial;

enum EPolyBlend {
    ePolyBlend_None = 0,
    ePolyBlend_Alpha = 1,
    ePolyBlend_Additive = 2,
    ePolyBlend_Subtractive = 3,
    ePolyBlend_Multiplicative = 4,
};

enum EClampMode {
    eClampMode_None = 0,
    eClampMode_U = 1,
    eClampMode_V = 2,
    eClampMode_UV = 3,
};

// Alignments of the anchor point: 1 the left (top) edge, 2 the right (bottom) edge, 3 the centre.
enum EHUDPolyAlign {
    eHUDPolyAlign_Near = 1,
    eHUDPolyAlign_Far = 2,
    eHUDPolyAlign_Center = 3,
};

class CHUDPoly {
public:
    CHUDPoly();
    virtual ~CHUDPoly() {}

    // Every field back to its default except the one-bit alpha test.
    void reset();
    // Draws nothing without a size or with a transparent colour.
    void draw(EPolyBlend blend, EClampMode clamp);
    void drawSlow(EPolyBlend blend, EClampMode clamp);
    // The four corners: top-left, top-right, bottom-right, bottom-left. A bad alignment is fatal.
    virtual SD3DTLVertex* generateVertexList();
    virtual void drawQuad(const SD3DTLVertex* vertices, const unsigned short* indices) const;

    float x;
    float y;
    float width;
    float height;
    float u0;
    float v0;
    float u1;
    float v1;
    float rotation;
    float depth;
    u32 color;
    bool perCornerColors;
    // Top-left, top-right, bottom-right, bottom-left.
    u32 cornerColors[4];
    int alignX;
    int alignY;
    textureStruct* texture;
    CMaterial* material;
    int alphaTestOneBit;
    int rotateAboutCenter;
    int renderTexture;
    int renderTextureStage;
    int multiTextureBlend;

private:
    SD3DTLVertex vertices[4];
};
