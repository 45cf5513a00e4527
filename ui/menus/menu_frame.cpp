/*
 * Draws a frame as a 4 x 4 grid of vertices forming nine cells, computed afresh from the item's
 * centre and size at each render. The optional background quad goes down first and the textured
 * grid over it, both in screen pixels under render states that are saved beforehand. Nothing is
 * kept between renders except the item's own settings.
 */
#include "ui/menus/menu_frame.h"

#include "render/bit_font.h"
#include "render/mini3d.h"
#include "render/vertex_desc.h"

#include <algorithm>

namespace {

// Half the size of a corner of the frame texture on screen.
constexpr float kCorner = 25.6f;
// How far the frame reaches past the framed area on each side.
constexpr float kMarginX = 23.2f;
// Smaller than half a corner piece, so below a height of 25.6 the minimum half size applies
// instead.
constexpr float kMarginY = 12.8f;
constexpr u32 kWhite = 0xFFFFFFFFu;
constexpr s32 kFramePolyFlag = 0xC0;

// Texture coordinates of the grid lines: the corners show the texture's quarters, the rest stretch
// its middle texels.
constexpr float kGridTexCoords[4] = {0.01f, 0.5f, 0.5f, 0.99f};

// Depth and reciprocal w are both fixed at 1, so the coordinates are used as flat screen
// positions.
SD3DTLVertex screenVertex(float x, float y, u32 color, float u, float v)
{
    return SD3DTLVertex{x, y, 1.0f, 1.0f, color, 0, u, v};
}

}  // namespace

CMenuFrame::CMenuFrame()
{
    setDefaults();
}

// Resets only the frame's own settings; position, size and visibility stay as the base constructor
// or the caller left them.
void CMenuFrame::setDefaults()
{
    background = 1;
    backgroundColor = 0xE0000000u;
    texture = &frameTexture;
}

void CMenuFrame::setBackgroundColor(u32 color)
{
    background = 1;
    backgroundColor = color;
}

void CMenuFrame::render(bool /*selected*/)
{
    if (!visible) {
        return;
    }
    // The lower limit keeps the inner grid lines from crossing. A width of 0 gives 23.2, raised to
    // 25.6, so the columns lie at x - 51.2, x, x and x + 51.2; a width of 100 gives 73.2 and inner
    // columns at x - 47.6 and x + 47.6.
    const float halfX = std::max(width / 2.0f + kMarginX, kCorner);
    const float halfY = std::max(height / 2.0f + kMarginY, kCorner);
    const float columns[4] = {x - halfX - kCorner, x - halfX + kCorner, x + halfX - kCorner, x + halfX + kCorner};
    const float rows[4] = {y - halfY - kCorner, y - halfY + kCorner, y + halfY - kCorner, y + halfY + kCorner};
    SD3DTLVertex grid[16];
    for (int row = 0; row < 4; ++row) {
        for (int column = 0; column < 4; ++column) {
            grid[row * 4 + column] =
                screenVertex(columns[column], rows[row], kWhite, kGridTexCoords[column], kGridTexCoords[row]);
        }
    }
    u16 gridIndices[9 * 6];
    int next = 0;
    for (int row = 0; row < 3; ++row) {
        for (int column = 0; column < 3; ++column) {
            // Rows are four vertices apart, so + 1 is the right neighbour, + 4 the one below and +
            // 5 the opposite corner. The last cell starts at 10 and uses 10, 11, 15 and 10, 15,
            // 14.
            const u16 topLeft = static_cast<u16>(row * 4 + column);
            const u16 cell[6] = {topLeft,
                                 static_cast<u16>(topLeft + 1),
                                 static_cast<u16>(topLeft + 5),
                                 topLeft,
                                 static_cast<u16>(topLeft + 5),
                                 static_cast<u16>(topLeft + 4)};
            std::copy(cell, cell + 6, gridIndices + next);
            next += 6;
        }
    }

    // Text queued so far has to go out before the frame, or it would be drawn over it.
    flushAllFonts();
    const CSaveBlendEnable savedBlend;
    const CSavePolyType savedPolyType;
    const CSaveFillMode savedFillMode;
    CMini3D::blendFlag = 1;
    CMini3D::polyFlag = kFramePolyFlag;
    if (background) {
        const float top = y - halfY - kCorner / 2.0f;
        const float bottom = y + halfY + kCorner / 2.0f;
        const SD3DTLVertex quad[4] = {screenVertex(x - halfX, top, backgroundColor, 0.0f, 0.0f),
                                      screenVertex(x + halfX, top, backgroundColor, 1.0f, 0.0f),
                                      screenVertex(x + halfX, bottom, backgroundColor, 1.0f, 1.0f),
                                      screenVertex(x - halfX, bottom, backgroundColor, 0.0f, 1.0f)};
        const u16 quadIndices[6] = {0, 1, 2, 0, 2, 3};
        CMini3D::selectBlackTexture(0);
        CMini3D::polyList(quad, 4, quadIndices, 2);
    }
    if (texture != nullptr) {
        CMini3D::texture(texture, 0);
        CMini3D::polyList(grid, 16, gridIndices, 18);
    }
}
