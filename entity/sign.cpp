/*
 * Shows a line of text on a flat rectangle that can scroll, stretch to its text or shrink the text
 * to fit. setup and setSize go through updateForSizing, which builds the box, sets the actor
 * flags, fetches the font and ends in computeMessage; setMessage needs only that last step. Each
 * frame process moves the scroll offset and addToDisplayList queues a node with a snapshot of the
 * text. When the node is drawn, the callback leads to renderData, which lays the glyphs out as
 * clipped quads and submits them. The pen position and colour members are scratch values of that
 * drawing pass.
 */
#include "entity/sign.h"

#include "collision/collision_info.h"
#include "foundation/math/bounding_box.h"
#include "render/bit_font.h"
#include "render/display_list.h"
#include "render/mini3d.h"
#include "script/builtins/native_frame.h"
#include "script/talvo/talvo_virtual_machine.h"

#include <cstring>

int CSign::fileVersion = 4;
CEntityClassType CSign::registryEntry("CSign", &CSign::CreateFunc, &CSign::fileVersion, 4, &CActor::registryEntry,
                                      sizeof(CSign));
// Has to be installed before a sign is set up, because the font is looked up only in
// updateForSizing. While it is null, signs get no font and draw no text.
CBitFont* (*CSign::s_fontForType)(int fontType) = nullptr;

namespace {

// The part-query kind, the only one a sign answers.
constexpr int kPartQuery = 5;
constexpr s32 kNodeFlags = 0x42;
constexpr float kNodeSortRadius = 0.1f;
constexpr float kBoxHalfDepth = 0.1f;

// Font face to the font manager's font type; other faces take the default font.
int fontTypeOfFace(int face)
{
    // Face 2 gives type 4; face -1 or 4 gives -1.
    static const int kTypes[4] = {7, 5, 4, 3};
    return face >= 0 && face < 4 ? kTypes[face] : -1;
}

// 300 becomes 255 and -5 becomes 0. Without the limit a value would spill into the neighbouring
// channels when packColor shifts it.
u32 clampChannel(int value)
{
    return static_cast<u32>(value < 0 ? 0 : (value > 255 ? 255 : value));
}

// Shared by all signs and refilled from the start by each renderData call.
u16 sIndices[CSign::kMaxIndices];

// Where the object sits depends on the result: a string or int result takes offset 0 and pushes
// the object to 4, while the void functions below have the object at 0 and their arguments from 4.
void CSign_getMessage_proxy(void* frame)
{
    const CSign* const sign = frameObjectOrException<CSign>(frame, 4, "CSign::getMessage - called on NULL object");
    if (sign != nullptr) {
        setFrameText(frame, 0, sign->getMessage());
    }
}

void CSign_setMessage_proxy(void* frame)
{
    CSign* const sign = frameObjectOrException<CSign>(frame, 0, "CSign::setMessage - called on NULL object");
    if (sign != nullptr) {
        sign->setMessage(frameText(frame, 4));
    }
}

void CSign_setColor_proxy(void* frame)
{
    CSign* const sign = frameObjectOrException<CSign>(frame, 0, "CSign::setColor - called on NULL object");
    if (sign != nullptr) {
        sign->setColor(frameInt(frame, 4), frameInt(frame, 8), frameInt(frame, 12));
    }
}

// The colour getters return the stored number, not the limited one: after a setColor with 300 this
// gives 300.
void CSign_getColorR_proxy(void* frame)
{
    const CSign* const sign = frameObjectOrException<CSign>(frame, 4, "CSign::getColorR - called on NULL object");
    if (sign != nullptr) {
        setFrameInt(frame, 0, sign->red);
    }
}

void CSign_getColorG_proxy(void* frame)
{
    const CSign* const sign = frameObjectOrException<CSign>(frame, 4, "CSign::getColorG - called on NULL object");
    if (sign != nullptr) {
        setFrameInt(frame, 0, sign->green);
    }
}

void CSign_getColorB_proxy(void* frame)
{
    const CSign* const sign = frameObjectOrException<CSign>(frame, 4, "CSign::getColorB - called on NULL object");
    if (sign != nullptr) {
        setFrameInt(frame, 0, sign->blue);
    }
}

void CSign_setSize_proxy(void* frame)
{
    CSign* const sign = frameObjectOrException<CSign>(frame, 0, "CSign::setSize - called on NULL object");
    if (sign != nullptr) {
        sign->setSize(frameVector(frame, 4));
    }
}

// A vector result fills the first 12 bytes of the frame, so the object follows at 12.
void CSign_getSize_proxy(void* frame)
{
    const CSign* const sign = frameObjectOrException<CSign>(frame, 12, "CSign::getSize - called on NULL object");
    if (sign != nullptr) {
        setFrameVector(frame, 0, sign->size);
    }
}

}  // namespace

// A new sign is red, ten wide, one high and scrolling. Its font and measurements stay empty until
// updateForSizing fills them in.
CSign::CSign()
    : size(10.0f, 1.0f, 0.05f),
      m_FontType(0),
      m_HorizAdjustment(eAdjust_Scroll),
      message(),
      scrollX(-3.0f),
      red(255),
      green(0),
      blue(0),
      m_bCanCollide(false),
      scrollOffset(0.0f),
      textWidth(0.0f),
      messageLength(0),
      font(nullptr),
      cellWidth(0.0f),
      cellHeight(0.0f),
      spaceWidth(0.0f),
      characterScale(0.0f),
      penX(0.0f),
      penY(0.0f),
      colour(0)
{
}

CSign::~CSign()
{
}

CEntity* CSign::CreateFunc()
{
    return new CSign;
}

// ---------------------------------------------------------------------------------------------
// Sizing and the message

void CSign::buildBox()
{
    // The sign is centred on x and stands on y = 0, the same space the text is laid out in: a size
    // of 10 by 1 gives -5 to 5 and 0 to 1. The depth is fixed, so size.z has no effect here.
    setBoundingBox(CBoundingBox3D(CVector(-size.x * 0.5f, 0.0f, -kBoxHalfDepth),
                                  CVector(size.x * 0.5f, size.y, kBoxHalfDepth)));
}

// Zero means stop: either the text has ended, or its last character is cut short by the
// terminator. The second case arises when setMessage truncates a text in the middle of a
// multi-byte character.
int CSign::charBytesWithin(const char* p)
{
    if (*p == '\0') {
        return 0;
    }
    const int bytes = CBitFont::getCharBytes(p);
    for (int i = 1; i < bytes; ++i) {
        if (p[i] == '\0') {
            return 0;
        }
    }
    return bytes;
}

void CSign::updateForSizing()
{
    buildBox();
    // Cleared before it is set, so a repeated call also takes the flag away once m_bCanCollide has
    // been turned off.
    flags &= ~kActorFlagCollidable;
    if (m_bCanCollide) {
        flags |= kActorFlagCollidable;
    }
    flags |= kActorFlagDrawn | kActorFlagWantsProcessing;
    font = s_fontForType != nullptr ? s_fontForType(fontTypeOfFace(m_FontType)) : nullptr;
    if (font != nullptr) {
        cellWidth = static_cast<float>(font->largestCharWidth) * font->getScale();
        cellHeight = static_cast<float>(font->largestCharHeight) * font->getScale();
        // Left unscaled, unlike the cell sizes, because addCharacter multiplies it by
        // characterScale.
        spaceWidth = static_cast<float>(font->getSpaceWidth());
    } else {
        cellWidth = cellHeight = spaceWidth = 0.0f;
    }
    // Comes last because it needs both the new size and the new font.
    computeMessage();
}

void CSign::computeMessage()
{
    // The search is bounded, so a message without a terminator cannot lead it past the array.
    messageLength = static_cast<int>(strnlen(message, kMessageSize - 1));
    // Each message starts from the sign's own line height, so shrinking one message does not shrink the
    // next. A font without glyphs has no line height to fit; its text then takes no room.
    characterScale = font != nullptr && font->largestCharHeight > 0
                         ? size.y / static_cast<float>(font->largestCharHeight)
                         : 0.0f;
    textWidth = 0.0f;
    if (font != nullptr) {
        for (const char* p = message;;) {
            const int bytes = charBytesWithin(p);
            if (bytes == 0) {
                break;
            }
            const SBitFontChar* const info = font->getCharInfo(p);
            if (info != nullptr) {
                // On a sign of height 1 with a tallest glyph of 32, the scale is 1/32 and a glyph
                // 16 wide adds 0.5. A character missing from the font adds nothing, just as
                // addCharacter does not move the pen for it.
                textWidth += static_cast<float>(info->width) * characterScale;
            }
            p += bytes;
        }
    }
    if (m_HorizAdjustment == eAdjust_FitSignToText) {
        // The fitted width replaces the stored one, so getSize reports it from then on. The box
        // was built from the old width and has to be made again.
        size.x = textWidth;
        buildBox();
    } else if (m_HorizAdjustment == eAdjust_ShrinkTextToSign && size.x > 0.0f && textWidth > size.x) {
        // Only the text shrinks: the sign keeps the size its maker gave it.
        const float f = size.x / textWidth;
        // A text 20 wide on a sign 10 wide gives a factor of 0.5. Both values change together, or
        // the centring in layoutMessage would use a width the glyphs no longer have. The glyphs
        // lose height as well as width.
        textWidth *= f;
        characterScale *= f;
    }
}

// In the fit-to-text mode the width passed in does not last: computeMessage overwrites it with
// that of the text.
void CSign::setSize(const CVector& newSize)
{
    size = newSize;
    updateForSizing();
}

void CSign::setMessage(const char* text)
{
    // Zeroing everything and copying one byte less than the array keeps the text terminated
    // however long it is. It also means text must not point into message itself. A null text
    // leaves the sign blank.
    memset(message, 0, sizeof message);
    if (text != nullptr) {
        strncpy(message, text, kMessageSize - 1);
    }
    // The scroll offset is kept, so a new text carries on from the old position; process brings it
    // back into range if the new text is shorter.
    computeMessage();
}

void CSign::setColor(int r, int g, int b)
{
    red = r;
    green = g;
    blue = b;
}

u32 CSign::packColor() const
{
    const u32 alpha = static_cast<u32>(static_cast<int>(255.0f * mCurrentAlpha)) & 0xFF;
    // Alpha is the top byte, then red, green and blue: pure red at half fade packs to 0x7FFF0000.
    return (alpha << 24) | (clampChannel(red) << 16) | (clampChannel(green) << 8) | clampChannel(blue);
}

bool CSign::setup(String& error, CStrList& warnings)
{
    if (!CActor::setup(error, warnings)) {
        return false;
    }
    // The message is also a registered property, which can be filled without going through
    // setMessage, so the terminator is enforced before the text is measured.
    message[kMessageSize - 1] = '\0';
    updateForSizing();
    return true;
}

// ---------------------------------------------------------------------------------------------
// Per frame and drawing

void CSign::process(float dt)
{
    updateAlpha(dt);
    // A fitted or shrunk message is centred and whole: moved, it would leave the sign and jump back.
    if (m_HorizAdjustment != eAdjust_Scroll) {
        return;
    }
    // At the default speed of -3 the offset falls to zero and then restarts at the text width. The
    // copies laid out by layoutMessage follow one another, so a jump of one text width brings the
    // next copy to where the last one was.
    scrollOffset += scrollX * dt;
    if (scrollOffset > textWidth) {
        scrollOffset = 0.0f;
    } else if (scrollOffset < 0.0f) {
        scrollOffset = textWidth;
    }
}

bool CSign::addToDisplayList(CDisplayList& list)
{
    if (mCurrentAlpha <= 0.0f) {
        return false;
    }
    // Text and scroll position are captured now, but scale, colour and font are read through the
    // sign pointer when the callback runs. The sign therefore has to outlive the node.
    SRenderData data;
    data.sign = this;
    memcpy(data.message, message, sizeof data.message);
    data.scrollOffset = scrollOffset;
    data.textWidth = textWidth;
    data.messageLength = messageLength;
    instance(list);
    CDisplayListNode* const node =
        list.addNode(lBoundingBox, signRenderCallback, kNodeFlags, static_cast<int>(sizeof(SRenderData)), &data);
    if (node != nullptr) {
        setAlphaFade(node);
        node->radius = kNodeSortRadius;
    }
    // Balances instance(list) above, whether or not a node was added.
    --list.instanceDepth;
    return node != nullptr;
}

void CSign::signRenderCallback(SDisplayListCallbackInfo* info)
{
    SRenderData* const data = static_cast<SRenderData*>(info->node->userData);
    data->sign->renderData(data);
}

// Appends one glyph as a quad cut to the sign's rectangle and advances the pen. A space only moves
// the pen, and a character the font lacks does neither.
void CSign::addCharacter(const char* ch, SD3DLVertex* vertices, int& vertexCount, unsigned short* indices,
                         int& indexCount)
{
    if (*ch == ' ') {
        penX += spaceWidth * characterScale;
        return;
    }
    const SBitFontChar* const info = font->getCharInfo(ch);
    if (info == nullptr) {
        return;
    }
    const float advance = static_cast<float>(info->width) * characterScale;
    const float x0 = penX;
    const float x1 = penX + advance;
    const float y0 = penY;
    const float y1 = penY + static_cast<float>(info->height) * characterScale;
    // The pen moves before the visibility test, because glyphs off the sign still take up room in
    // the line.
    penX += advance;
    const float left = -size.x * 0.5f;
    const float right = size.x * 0.5f;
    // Rejecting glyphs without width or height also keeps the divisions below from dividing by
    // zero.
    if (x1 < left || x0 > right || y1 < 0.0f || y0 > size.y || x1 <= x0 || y1 <= y0) {
        return;
    }
    // The texture coordinates are cut in the same proportion as the quad. A glyph from -5.5 to
    // -4.5 on a sign whose left edge is -5 keeps its right half, so its u begins midway between u0
    // and u1.
    const float cx0 = x0 < left ? left : x0;
    const float cx1 = x1 > right ? right : x1;
    const float cy0 = y0 < 0.0f ? 0.0f : y0;
    const float cy1 = y1 > size.y ? size.y : y1;
    // The glyph's top row (v0) sits at y1, its left column (u0) at x0.
    const float cu0 = info->u0 + (info->u1 - info->u0) * (cx0 - x0) / (x1 - x0);
    const float cu1 = info->u0 + (info->u1 - info->u0) * (cx1 - x0) / (x1 - x0);
    const float cvTop = info->v0 + (info->v1 - info->v0) * (y1 - cy1) / (y1 - y0);
    const float cvBottom = info->v0 + (info->v1 - info->v0) * (y1 - cy0) / (y1 - y0);
    const struct {
        float x, y, u, v;
    } corners[4] = {{cx0, cy1, cu0, cvTop}, {cx1, cy1, cu1, cvTop}, {cx1, cy0, cu1, cvBottom}, {cx0, cy0, cu0, cvBottom}};
    // Taken before the corners are added, so the indices refer to this quad: the second visible
    // glyph has base 4 and gets 4, 5, 6, 4, 6, 7.
    const u16 base = static_cast<u16>(vertexCount);
    for (const auto& corner : corners) {
        SD3DLVertex& vertex = vertices[vertexCount++];
        vertex.x = corner.x;
        vertex.y = corner.y;
        vertex.z = 0.0f;
        vertex.unused = 0;
        vertex.color = colour;
        vertex.specular = 0;
        vertex.u = corner.u;
        vertex.v = corner.v;
    }
    const u16 triangles[6] = {0, 1, 2, 0, 2, 3};
    for (u16 index : triangles) {
        indices[indexCount++] = static_cast<u16>(base + index);
    }
}

// Returns the vertex count and sets indexCount. Nothing here checks capacity: the buffers need
// room for four vertices and six indices per visible glyph, over all copies.
int CSign::layoutMessage(const SRenderData& data, SD3DLVertex* vertices, u16* indices, int& indexCount)
{
    int vertexCount = 0;
    indexCount = 0;
    if (font == nullptr) {
        return 0;
    }
    const bool marquee = m_HorizAdjustment == eAdjust_Scroll;
    penY = 0.0f;
    // A still text starts half its width left of the middle, so a width of 4 runs from -2 to 2. A
    // scrolling one starts up to two widths back: width 20 and offset 5 give -35.
    penX = data.scrollOffset - data.textWidth * (marquee ? 2.0f : 0.5f);
    const int copies = marquee ? kMaxCopies : 1;
    // penX is not reset between copies, so each one begins where the one before it ended.
    for (int copy = 0; copy < copies; ++copy) {
        const char* p = data.message;
        const char* const end = data.message + kMessageSize - 1;
        while (p < end) {
            const int bytes = charBytesWithin(p);
            if (bytes == 0 || p + bytes > end) {
                break;
            }
            addCharacter(p, vertices, vertexCount, indices, indexCount);
            p += bytes;
        }
    }
    return vertexCount;
}

void CSign::renderData(SRenderData* data)
{
    CMini3D::setDefaultMaterialStates();
    // Has to precede the layout, since addCharacter writes this colour into every vertex.
    colour = packColor();
    SD3DLVertex* const vertices = static_cast<SD3DLVertex*>(CMini3D::tempVertexBuffer);
    if (vertices == nullptr || font == nullptr) {
        return;
    }
    int indexCount = 0;
    const int vertexCount = layoutMessage(*data, vertices, sIndices, indexCount);
    // With no glyph on the sign, the function leaves before changing the texture or blend state.
    if (indexCount == 0) {
        return;
    }
    font->selectTexture(0, 0);
    // The two savers have to be created before the blend settings change and to live until the
    // draw is done, so they stay at function scope.
    const CSaveDestBlend savedDestBlend;
    const CSaveBlendEnable savedBlendEnable;
    CMini3D::blendFlag = 1;
    CMini3D::setDestBlend(0);
    CMini3D::polyFlag = 0xC0;
    if (CMini3D::setClipping(lBoundingBox.min, lBoundingBox.max)) {
        // The count is in triangles, not indices: two glyphs give 12 indices and so 4 triangles.
        CMini3D::polyList(vertices, vertexCount, sIndices, indexCount / 3);
    }
}

bool CSign::collideWithMe(CCollisionInfo& query)
{
    // Reads m_bCanCollide directly, so a change to it counts here at once, while the actor flag
    // waits for the next updateForSizing.
    if (query.purpose != kPartQuery || !m_bCanCollide) {
        return false;
    }
    return collideWithMyBoundingBox(query);
}

// ---------------------------------------------------------------------------------------------
// Class

void CSign::initClass(CEntityClassTypeRegistry* registry)
{
    registryEntry.registerAndInherit(registry);
    CEntityClassType& type = registryEntry;
    // These entries describe raw members, so a value written through them skips the setters; setup
    // then derives the box, font and text measurements from it.
    type.add(CEntityProperty::eType_CVector, "Size (l, w, h)", "size", ENTITY_MEMBER_OFFSET(CSign, size), true, 12);
    type.add(CEntityProperty::eType_int, "Font Face", "m_FontType", ENTITY_MEMBER_OFFSET(CSign, m_FontType), true, 4);
    type.add(CEntityProperty::eType_int, "Horizontal Adjustment", "m_HorizAdjustment",
             ENTITY_MEMBER_OFFSET(CSign, m_HorizAdjustment), true, 4);
    type.add(CEntityProperty::eType_cstring, "Message", "message", ENTITY_MEMBER_OFFSET(CSign, message), true,
             kMessageSize);
    type.add(CEntityProperty::eType_float, "Scroll speed X", "scrollX", ENTITY_MEMBER_OFFSET(CSign, scrollX), true, 4);
    type.add(CEntityProperty::eType_int, "Red", "red", ENTITY_MEMBER_OFFSET(CSign, red), true, 4);
    type.add(CEntityProperty::eType_int, "Green", "green", ENTITY_MEMBER_OFFSET(CSign, green), true, 4);
    type.add(CEntityProperty::eType_int, "Blue", "blue", ENTITY_MEMBER_OFFSET(CSign, blue), true, 4);
    type.add(CEntityProperty::eType_bool, "Has Collision", "m_bCanCollide", ENTITY_MEMBER_OFFSET(CSign, m_bCanCollide),
             true, 1);

    TalvoVirtualMachine::exportClass("CSign", "CActor", -1);
    // Each signature has to agree with the frame offsets its proxy reads, so a changed parameter
    // or result type means changing both.
    TalvoVirtualMachine::exportNativeFunction("CSign", "string getMessage()", CSign_getMessage_proxy);
    TalvoVirtualMachine::exportNativeFunction("CSign", "void setMessage(string text)", CSign_setMessage_proxy);
    TalvoVirtualMachine::exportNativeFunction("CSign", "void setColor(int r, int g, int b)", CSign_setColor_proxy);
    TalvoVirtualMachine::exportNativeFunction("CSign", "int getColorR()", CSign_getColorR_proxy);
    TalvoVirtualMachine::exportNativeFunction("CSign", "int getColorG()", CSign_getColorG_proxy);
    TalvoVirtualMachine::exportNativeFunction("CSign", "int getColorB()", CSign_getColorB_proxy);
    TalvoVirtualMachine::exportNativeFunction("CSign", "void setSize(vector adjustedSize)", CSign_setSize_proxy);
    TalvoVirtualMachine::exportNativeFunction("CSign", "vector getSize()", CSign_getSize_proxy);
}
