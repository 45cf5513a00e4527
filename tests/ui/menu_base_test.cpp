// The engine menus' page base: the play-time text, the default input, and what a page draws from its
// item array in the safe area of each frame.
#include "game/game_base.h"
#include "platform/input/controller.h"
#include "render/bit_font.h"
#include "script/debug/debug_keys.h"
#include "tests/render/bit_font_text.h"
#include "tests/render/render_fixture.h"
#include "ui/elements/game_fonts.h"
#include "ui/menus/menu.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <vector>

namespace {

TEST(MenuBase, PlayTimeIsHoursMinutesAndSecondsCutToTheBuffer)
{
    const struct {
        int seconds;
        int size;
        const char* text;
    } cases[] = {
        {3725, 32, "1:02:05"}, {59, 32, "0:00:59"}, {0, 32, "0:00:00"}, {360000, 32, "100:00:00"},
        {3725, 5, "1:02"},     {3725, 1, ""},
    };
    for (const auto& c : cases) {
        char buffer[48];
        memset(buffer, 'x', sizeof buffer);
        formatGameplayTime(buffer, c.size, c.seconds);
        EXPECT_STREQ(buffer, c.text) << c.seconds << " in " << c.size;
        EXPECT_EQ(buffer[c.size], 'x') << "nothing written past the buffer";
    }
}

// A page with one text line below the title; its title is laid out but not in the item array.
class CLinePage : public CMenu {
public:
    CLinePage() : CMenu(eMenu_Options, eMenuBackground_Clear) {}
    void init() override
    {
        title.setText("WW");
        line.setText("AB");
        items.add(nullptr);
        items.add(&line);
    }
    void layout() override
    {
        CMenu::layout();
        line.setBounds(left, contentTop, width, 10.0f);
    }
    CTextItem line;
};

TEST(MenuBase, EscapeGoesBackAnywhereAndTheMenuKeyResumesOnlyInALevel)
{
    CLinePage page;
    const struct {
        int inGame;
        int key;
        int result;
    } cases[] = {
        {0, kMenuKeyEscape, 8}, {1, kMenuKeyEscape, 8}, {0, kMenuKeyMenu, 0},
        {1, kMenuKeyMenu, 2},   {1, kMenuKeyEnter, 0},
    };
    for (const auto& c : cases) {
        clearInput();
        inTheGame = c.inGame;
        gKey->press(c.key);
        EXPECT_EQ(page.processInput(), c.result) << c.key << " in game " << c.inGame;
    }
    inTheGame = 0;
    clearInput();
}

// Every glyph quad the renderer is handed: its first corner.
std::vector<std::pair<float, float>> gCorners;

void recordCorners(const CVertexDesc* /*desc*/, const void* vertices, s32 count, s32 /*flags*/)
{
    const SD3DTLVertex* v = static_cast<const SD3DTLVertex*>(vertices);
    for (int i = 0; i + 3 < count; i += 4) {
        // The shadow copies are black; the text is not.
        if ((v[i].color & 0xFFFFFFu) != 0) {
            gCorners.emplace_back(v[i].x, v[i].y);
        }
    }
}

class MenuBaseDrawing : public RenderTest {
protected:
    void SetUp() override
    {
        RenderTest::SetUp();
        ASSERT_TRUE(loadFromText(font, version3(" ABW", 4), "test.fnt"));
        for (textureStruct& page : font.pages) {
            page.name[0] = '\0';
        }
        gMediumFont = &font;
        game = std::make_unique<CGameBase>();
        saved = pAPIDLLquadList;
        pAPIDLLquadList = recordCorners;
    }
    void TearDown() override
    {
        pAPIDLLquadList = saved;
        game.reset();
        gMediumFont = nullptr;
        RenderTest::TearDown();
    }

    // One frame of the page as the controller draws it: resize, layout, render.
    void frame(CMenu& page)
    {
        gCorners.clear();
        CMini3D::beginScene();
        page.resize();
        page.layout();
        page.render();
        CMini3D::endScene();
    }

    CBitFont font;
    std::unique_ptr<CGameBase> game;
    decltype(pAPIDLLquadList) saved = nullptr;
};

TEST_F(MenuBaseDrawing, OnlyTheItemArrayIsDrawnWhereTheSafeAreaOfTheFramePutsIt)
{
    CLinePage page;
    page.init();
    for (const float windowWidth : {640.0f, 320.0f}) {
        CMini3D::setWindow(0.0f, 0.0f, windowWidth, 400.0f);
        frame(page);
        ASSERT_EQ(gCorners.size(), 2u) << "the line's two glyphs, no title";
        const float safeLeft = static_cast<float>(game->getSafeAreaBorderX());
        const float contentTop = game->getSafeAreaBorderY() + 0.15f * game->getSafeAreaSizeY();
        EXPECT_NEAR(gCorners[0].first, safeLeft, 1.0f) << windowWidth;
        EXPECT_NEAR(gCorners[0].second, contentTop, 1.0f) << windowWidth;
        EXPECT_FLOAT_EQ(page.title.y, page.top) << "the title is placed all the same";
    }
    CMini3D::setWindow(0.0f, 0.0f, static_cast<float>(PIXX), static_cast<float>(PIXY));
}

}  // namespace
