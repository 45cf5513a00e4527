/*
 * Draws a resizable box out of corner, edge and centre tiles laid in three rows and columns.
 * SetDesiredSize and SetDesiredColor prepare fades, Update moves them on while the state is sizing
 * or sized, and Render lays out the tiles from the current values. All tiles of a set go through
 * one sprite, which is aimed anew for each tile, so a tile must be placed and drawn before the
 * next one is asked for. Hiding a box clears its fades, so size and colour have to be given again
 * afterwards.
 */
#include "ui/elements/tile_box.h"

#include "render/mini3d.h"
#include "render/texture_struct.h"
#include "ui/screens/screen_game_hooks.h"
#include "ui/screens/screen_manager.h"

#include <cstdio>

namespace {

// The order is binding: a nine-tile set uses the box location directly as the frame index, and a
// mirrored set loads just the first four names.
const char* const kTileSuffixes[9] = {"TL", "TC", "MC", "ML", "TR", "MR", "BL", "BC", "BR"};
const char* const kGrayTileSetName = "tilebox_gray_4_";

// Tells which of the four loaded frames serves a location and how to flip it. The table is indexed
// by location; its last entry, for instance, flips frame 0 both ways to make the bottom right
// corner.
struct sMirroredTile {
    int frame;
    bool flipHorizontal;
    bool flipVertical;
};

// Corners come from the one top-left frame, edges from the top and left ones.
const sMirroredTile kMirroredTiles[9] = {
    {0, false, false}, {1, false, false}, {2, false, false}, {3, false, false}, {0, true, false},
    {3, true, false},  {0, false, true},  {1, false, true},  {0, true, true},
};

cScreenManager::sWindowRect windowOf(int player)
{
    // Without a screen manager the current render window stands in, moved so that its left and top
    // are 0. Render uses only the differences of the edges, so that shift does not alter the tile
    // size.
    if (const cScreenManager* manager = gScreenGameHooks.screenManager()) {
        return manager->GetWindowDimensionsFromPlayerIndex(player);
    }
    float x1 = 0.0f;
    float y1 = 0.0f;
    float x2 = 0.0f;
    float y2 = 0.0f;
    CMini3D::getWindow(&x1, &y1, &x2, &y2);
    return cScreenManager::sWindowRect{0.0f, x2 - x1, 0.0f, y2 - y1};
}

// The left (top) edge of a box of the current size inside its target rectangle at the position.
float leadingEdge(float position, int alignment, float target, float current)
{
    // Keeps a growing box centred on the middle of its final rectangle. With target 200 and
    // current 50, position 100 gives 175 in case 1, and position 500 gives 375 in case 2; at full
    // size the edges are 100 and 300, so the box touches its position from the right or the left.
    // Otherwise the position is the centre itself.
    switch (alignment) {
    case 1:
        return position + target / 2.0f - current / 2.0f;
    case 2:
        return position - target / 2.0f - current / 2.0f;
    default:
        return position - current / 2.0f;
    }
}

}  // namespace

// --- Tile set ---------------------------------------------------------------------------------------

void cTileBoxArtTileSet::sTileSetTextureArrayFunctor::Fill(Array<textureStruct*>& textures) const
{
    // A mode that is neither of the two adds no frames, which leaves the sprite without a texture.
    const int count = m_mode == eMode_Mirrored ? 4 : m_mode == eMode_NineTiles ? 9 : 0;
    for (int i = 0; i < count; ++i) {
        char name[textureStruct::kMaxNameLength + 1];
        snprintf(name, sizeof name, "ui\\%s%s.tga", m_baseName, kTileSuffixes[i]);
        textures.add(allocTextureStruct(name));
    }
}

// The functor is a temporary that is used only while the sprite is being built. The zero size is a
// placeholder, as Render sets position and size for every tile.
cTileBoxArtTileSet::cTileBoxArtTileSet(const char* baseName, int mode)
    : m_sprite(sTileSetTextureArrayFunctor(baseName, mode), 0.0f, 0.0f, 0.0f, 0.0f, eHAlign_Left, eVAlign_Top),
      m_mode(mode)
{
}

cSprite& cTileBoxArtTileSet::GetSpriteForLoc(eBoxLoc location)
{
    // A location outside the nine returns the sprite as it was last aimed, which also keeps the
    // table below from being read out of bounds.
    if (location < eBoxLoc_TopLeft || location > eBoxLoc_BottomRight) {
        return m_sprite;
    }
    if (m_mode == eMode_Mirrored) {
        const sMirroredTile& tile = kMirroredTiles[location];
        m_sprite.SetFrame(tile.frame);
        m_sprite.SetFlips(tile.flipHorizontal, tile.flipVertical);
    } else {
        m_sprite.SetFrame(location);
    }
    return m_sprite;
}

namespace {

// Made at the first call, freed when the program ends.
struct sTileSetHolder {
    ~sTileSetHolder() { delete graySet; }
    cTileBoxArtTileSet* graySet = nullptr;
};

sTileSetHolder sTileSets;

}  // namespace

cTileBoxArtTileSet* cTileBoxArtManager::GetTileSetForType(int type)
{
    // Only the gray type has a tile set. A box given the null result neither caches nor draws
    // anything.
    if (type != eTileBoxType_Gray) {
        return nullptr;
    }
    if (sTileSets.graySet == nullptr) {
        sTileSets.graySet = new cTileBoxArtTileSet(kGrayTileSetName, cTileBoxArtTileSet::eMode_Mirrored);
    }
    return sTileSets.graySet;
}

// Boxes hold the plain pointer they were given, so one made with this set must not be cached or
// rendered after the reset. The pointer is cleared because the holder deletes it again at program
// end, and so that the next request builds a new set.
void cTileBoxArtManager::Reset()
{
    delete sTileSets.graySet;
    sTileSets.graySet = nullptr;
}

// --- Colours ----------------------------------------------------------------------------------------

u32 lerpARGB(u32 a, u32 b, float t)
{
    // Each 8-bit channel, alpha included, is blended by itself so that nothing carries into its
    // neighbour. From 0 to 255 at t = 0.5 gives 127.5, truncated to 127; the clamp covers a t
    // outside 0 to 1.
    u32 result = 0;
    for (int shift = 0; shift < 32; shift += 8) {
        const float from = static_cast<float>((a >> shift) & 0xFF);
        const float to = static_cast<float>((b >> shift) & 0xFF);
        int channel = static_cast<int>(from + t * (to - from));
        channel = channel < 0 ? 0 : channel > 255 ? 255 : channel;
        result |= static_cast<u32>(channel) << shift;
    }
    return result;
}

// --- Fades ------------------------------------------------------------------------------------------

void cUITileBox::sFade::Clear()
{
    start = end = current = range = elapsed = duration = 0.0f;
    done = true;
}

// Starts from the current value, so a new target given halfway causes no jump: a fade standing at
// 40 and sent to 200 gets a range of 160. A time of 0 reaches the target at once, without waiting
// for a Step.
void cUITileBox::sFade::Begin(float target, float time)
{
    start = current;
    end = target;
    range = end - start;
    elapsed = 0.0f;
    duration = time;
    done = time == 0.0f;
    if (done) {
        current = end;
    }
}

void cUITileBox::sFade::Jump(float value)
{
    start = end = current = value;
    range = 0.0f;
    elapsed = 0.0f;
    duration = 0.0f;
    done = true;
}

void cUITileBox::sFade::Step(float dt)
{
    elapsed += dt;
    // Landing exactly on the end value avoids overshoot and rounding. It also takes care of a
    // duration of 0, which would otherwise be divided by below. Before the end, start 40, range
    // 160 and 0.5 of 2 seconds give 80.
    if (elapsed >= duration) {
        done = true;
        elapsed = duration;
        current = end;
        return;
    }
    current = start + range * elapsed / duration;
}

// --- Box --------------------------------------------------------------------------------------------

cUITileBox::cUITileBox(cTileBoxArtTileSet* tileSet, int scaleOutType, float tileWidth, float tileHeight,
                       int playerIndex, EHAlignment horizontal, EVAlignment vertical)
    : m_tileSet(tileSet),
      m_colorFrom(0xFFFFFFFFu),
      m_colorTo(0xFFFFFFFFu),
      m_x(0.0f),
      m_y(0.0f),
      m_tileWidth(tileWidth),
      m_tileHeight(tileHeight),
      m_state(eState_Hidden),
      m_scaleOutType(scaleOutType),
      m_playerIndex(playerIndex),
      m_horizontalAlignment(horizontal),
      m_verticalAlignment(vertical)
{
    m_width.Clear();
    m_height.Clear();
    m_color.Clear();
}

void cUITileBox::SetDesiredSize(float width, float height, float time)
{
    if (m_scaleOutType < eScaleOut_Both || m_scaleOutType > eScaleOut_None) {
        return;
    }
    // A dimension that the scale-out type does not name takes its new size immediately; with
    // eScaleOut_None that holds for both. The state is left alone, so a prepared fade moves only
    // once the box is in eState_Sizing.
    const bool fadeWidth = m_scaleOutType == eScaleOut_Both || m_scaleOutType == eScaleOut_Width;
    const bool fadeHeight = m_scaleOutType == eScaleOut_Both || m_scaleOutType == eScaleOut_Height;
    if (fadeWidth) {
        m_width.Begin(width, time);
    } else {
        m_width.Jump(width);
    }
    if (fadeHeight) {
        m_height.Begin(height, time);
    } else {
        m_height.Jump(height);
    }
}

void cUITileBox::SetDesiredColor(u32 from, u32 to, float time)
{
    m_colorFrom = from;
    m_colorTo = to;
    // The fade runs from 0 to 1 as the share of the second colour. It is set back to 0 before
    // Begin, which starts from the current value, so a colour change restarts at its first colour,
    // unlike a size change.
    m_color.current = 0.0f;
    m_color.Begin(1.0f, time);
    m_color.start = 0.0f;
    m_color.range = 1.0f;
}

void cUITileBox::SetState(int state)
{
    m_state = state;
    if (state != eState_Hidden) {
        return;
    }
    m_width.Clear();
    m_height.Clear();
    m_color.Clear();
    m_colorFrom = 0xFFFFFFFFu;
    m_colorTo = 0xFFFFFFFFu;
}

void cUITileBox::Update(float dt)
{
    // Width and height alone decide when sizing is over. The colour may take longer, so it keeps
    // stepping in the sized state; in a hidden box nothing moves.
    if (m_state == eState_Sizing) {
        m_color.Step(dt);
        m_width.Step(dt);
        m_height.Step(dt);
        if (m_width.done && m_height.done) {
            m_state = eState_Sized;
        }
    } else if (m_state == eState_Sized) {
        m_color.Step(dt);
    }
}

void cUITileBox::Render()
{
    const float w = m_width.current;
    const float h = m_height.current;
    if (m_state == eState_Hidden || w == 0.0f || h == 0.0f || m_tileSet == nullptr) {
        return;
    }
    const cScreenManager::sWindowRect window = windowOf(m_playerIndex);
    // The tile size is given for a 640 x 480 screen and scaled to the player's window: a width of
    // 16 becomes 32 in a window 1280 wide. The box's own position and size are used unscaled.
    float tw = m_tileWidth * (window.right - window.left) / 640.0f;
    float th = m_tileHeight * (window.bottom - window.top) / 480.0f;
    const float left = leadingEdge(m_x, m_horizontalAlignment, m_width.end, w);
    const float top = leadingEdge(m_y, m_verticalAlignment, m_height.end, h);

    // A box narrower than two tiles is all corners, each half the box.
    float middleWidth = 0.0f;
    // With tiles 32 wide, a box of 100 keeps them and leaves 36 for the middle, while a box of 50
    // gets two corners of 25 and no middle.
    if (w / 2.0f <= tw) {
        tw = w / 2.0f;
    } else {
        middleWidth = w - 2.0f * tw;
    }
    float middleHeight = 0.0f;
    if (h / 2.0f <= th) {
        th = h / 2.0f;
    } else {
        middleHeight = h - 2.0f * th;
    }
    const bool middleColumn = middleWidth > 0.0f;
    const bool middleRow = middleHeight > 0.0f;
    // A finished fade may have a duration of 0, so it is taken as 1 here instead of being divided.
    const u32 tint = lerpARGB(m_colorFrom, m_colorTo, m_color.done ? 1.0f : m_color.elapsed / m_color.duration);

    // The three columns join without gaps: left 10, width 100 and tiles of 32 give starts of 10,
    // 42 and 78, and the last column ends at 110. The rows work the same way.
    const float columnX[3] = {left, left + tw, left + tw + middleWidth};
    const float columnW[3] = {tw, middleWidth, tw};
    const float rowY[3] = {top, top + th, top + th + middleHeight};
    const float rowH[3] = {th, middleHeight, th};
    // Tiles by row and column, in the tile set's locations.
    const cTileBoxArtTileSet::eBoxLoc locations[3][3] = {
        {cTileBoxArtTileSet::eBoxLoc_TopLeft, cTileBoxArtTileSet::eBoxLoc_Top, cTileBoxArtTileSet::eBoxLoc_TopRight},
        {cTileBoxArtTileSet::eBoxLoc_Left, cTileBoxArtTileSet::eBoxLoc_Centre, cTileBoxArtTileSet::eBoxLoc_Right},
        {cTileBoxArtTileSet::eBoxLoc_BottomLeft, cTileBoxArtTileSet::eBoxLoc_Bottom,
         cTileBoxArtTileSet::eBoxLoc_BottomRight},
    };
    for (int row = 0; row < 3; ++row) {
        if (row == 1 && !middleRow) {
            continue;
        }
        for (int column = 0; column < 3; ++column) {
            if (column == 1 && !middleColumn) {
                continue;
            }
            cSprite& sprite = m_tileSet->GetSpriteForLoc(locations[row][column]);
            sprite.SetPosition(columnX[column], rowY[row]);
            sprite.SetSize(columnW[column], rowH[row]);
            sprite.SetTint(tint);
            sprite.Render();
        }
    }
}

void cUITileBox::CacheTextures()
{
    if (m_tileSet != nullptr) {
        m_tileSet->CacheTextures();
    }
}
