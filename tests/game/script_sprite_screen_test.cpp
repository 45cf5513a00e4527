// The script sprite screen: its sprites made from the loaded level's record in the level meta database,
// their pictures found by image name, and the scripts' messages routed by sprite name.
#include "cooking/progress/level_meta_database.h"
#include "foundation/memory/scratch_memory.h"
#include "game/game.h"
#include "game/level_indicator.h"
#include "game/script_sprite_screen.h"
#include "render/bit_font.h"
#include "render/model_cache.h"
#include "script/events/data_bag.h"
#include "script/events/event_manager.h"
#include "sdk/os/os_host.h"
#include "tests/render/bit_font_text.h"
#include "tests/render/render_fixture.h"
#include "tools/lib/databases/database_writers.h"
#include "ui/elements/game_fonts.h"
#include "ui/elements/script_sprite_element.h"
#include "ui/screens/screen_manager.h"

#include <cstring>

namespace {

// Builds a small game around a script sprite screen, feeds it a level record and checks which
// sprites, pictures and positions come out. The order of calls matters: playKitchen writes and
// loads the database and sets the current level's name, vCacheTextures then makes the elements
// from that record, and only after it are there entries to look at or to send messages to.
// Messages go through the game's screen manager by screen ID, not straight to the screen.
SLevelScriptSpriteDesc spriteDesc(const char* name, const char* image)
{
    SLevelScriptSpriteDesc sprite;
    sprite.name = name;
    sprite.imageName = image;
    sprite.text = "HELLO";
    return sprite;
}

class ScriptSpriteScreenTest : public RenderTest {
protected:
    void SetUp() override
    {
        RenderTest::SetUp();
        initScratchMemory();
        CModelCache::init();
        const std::string characters = " ABCDEFGHIJKLMNOPQRSTUVWXYZ";
        ASSERT_TRUE(loadFromText(font, version3(characters, static_cast<int>(characters.size())), "test.fnt"));
        // No texture is written for the font's pages, so their names are emptied.
        for (textureStruct& page : font.pages) {
            page.name[0] = '\0';
        }
        // Seven globals share the one font, a member of the fixture, so TearDown has to null them
        // before it goes.
        gTitleFont = gQMLargeFont = gMediumFont = gQMMediumFont = gSmallFont = gQMSmallFont = gMatrixFont = &font;
        for (const char* name : {"ui/screenDim.tex", "ui/plate.tex", "ui/text_glow.tex", "UI/radial_glow_ray.tex"}) {
            writeTexture(name, solidTexture(kTextureTypeGC32Bit, 8, 8, 0, 0xFFFFFFFFu));
        }
        game = new CGame;
        game->m_eventManager = new cEventManager;
        game->m_screenManager = new cScreenManager;
        // The game and the fixture hold the same database: playKitchen loads it through the
        // fixture's pointer, and TearDown deletes it there once.
        game->m_levelMetaDatabase = database = new cQVLevelMetaDatabase;
        screen = new cScriptSpriteNonModalScreen;
        game->m_screenManager->RegisterScreen(screen);
        CMini3D::setWindow(0, 0, 640, 480);
    }

    void TearDown() override
    {
        // The level name is a global that outlives the fixture, so it is emptied lest the next
        // test start in this one's level.
        strcpy(gCurrentLevelName, "");
        delete game->m_screenManager;
        delete game->m_eventManager;
        delete database;
        // Nulled before the game is deleted, so that it holds no pointer to an object already
        // gone.
        game->m_screenManager = nullptr;
        game->m_eventManager = nullptr;
        game->m_levelMetaDatabase = nullptr;
        delete game;
        gTitleFont = gQMLargeFont = gMediumFont = gQMMediumFont = gSmallFont = gQMSmallFont = gMatrixFont = nullptr;
        CModelCache::kill();
        killScratchMemory();
        RenderTest::TearDown();
    }

    // The kitchen level's record with these sprites and one image, "Plate", loaded and playing.
    void playKitchen(const std::vector<SLevelScriptSpriteDesc>& sprites)
    {
        SLevelMetaRecordDesc record;
        record.name = "kitchen";
        SLevelImageDesc plate;
        plate.name = "Plate";
        plate.fileName = "ui\\plate.tga";
        record.images.push_back(plate);
        record.scriptSprites = sprites;
        folder.write("data/LevelMetaData/LevelMetaData.mxb", buildLevelMetaDataFile({record}));
        ASSERT_TRUE(database->vLoadDatabase());
        // The record is named "kitchen" alone, while the current level carries a folder and an
        // extension; the lookup has to match the two.
        strcpy(gCurrentLevelName, "levels\\kitchen.lvl");
    }

    cScriptSpriteElement& element(int index) const
    {
        // The cast is unchecked: it holds for this screen's own entries, and the index must be
        // below GetEntryCount().
        return *static_cast<cScriptSpriteElement*>(screen->GetEntry(index).element);
    }

    bool message(const char* spriteName, float x)
    {
        CDataBag bag;
        if (spriteName != nullptr) {
            bag.setString("SpriteName", spriteName);
        }
        // The position is set even when the name is left out, so a nameless bag that reached a
        // sprite would show as a move.
        bag.setFloat("XPos", x);
        return game->m_screenManager->SendScreenDataBagMessage(cScriptSpriteNonModalScreen::s_screenID, bag);
    }

    CBitFont font;
    CGame* game = nullptr;
    cQVLevelMetaDatabase* database = nullptr;
    cScriptSpriteNonModalScreen* screen = nullptr;
};

TEST_F(ScriptSpriteScreenTest, SpritesComeFromTheLevelsRecordWithTheirPictures)
{
    playKitchen({spriteDesc("dup", ""), spriteDesc("dup", "plate"), spriteDesc("sign", "PLATE")});
    screen->vCacheTextures();
    // An ASSERT, since the lines below index entries 0 to 2.
    ASSERT_EQ(screen->GetEntryCount(), 3);
    EXPECT_STREQ(element(0).GetSprite().GetCurrentTexture()->name, "ui\\screenDim.tga") << "no image: the dimmer";
    EXPECT_STREQ(element(1).GetSprite().GetCurrentTexture()->name, "ui\\plate.tga") << "image names in any case";
    EXPECT_EQ(element(2).m_id, cElementID("cScriptSpriteNonModalScreen_Element_2"));
    EXPECT_EQ(element(2).GetText().m_id, cElementID("cScriptSpriteNonModalScreen_TextElement_2"));
    EXPECT_EQ(screen->GetEntry(2).name, cHashedString<666999>("sign"));

    // Of two sprites with one name only the first hears; unknown names and nameless bags are taken.
    EXPECT_TRUE(message("dup", 320));
    EXPECT_EQ(element(0).m_x, 320.0f);
    EXPECT_EQ(element(1).m_x, 0.0f);
    EXPECT_TRUE(message("nobody", 100));
    EXPECT_TRUE(message(nullptr, 100));
    // Had either message with 100 moved a sprite, the sum would differ: the first sprite moved
    // gives 100, another gives 420.
    EXPECT_EQ(element(0).m_x + element(1).m_x + element(2).m_x, 320.0f);

    screen->vCacheTextures();
    EXPECT_EQ(screen->GetEntryCount(), 3) << "caching again makes the sprites afresh";
    strcpy(gCurrentLevelName, "levels\\unlisted.lvl");
    screen->vCacheTextures();
    EXPECT_EQ(screen->GetEntryCount(), 0) << "a level without a record has no sprites";

    cScriptSpriteNonModalScreen::Show();
    EXPECT_TRUE(game->m_screenManager->IsScreenOnStack(cScriptSpriteNonModalScreen::s_screenID, false, -1));
    cScriptSpriteNonModalScreen::Hide();
    EXPECT_FALSE(game->m_screenManager->IsScreenOnStack(cScriptSpriteNonModalScreen::s_screenID, false, -1));
}

TEST_F(ScriptSpriteScreenTest, ASpriteNamingAnUnlistedImageIsAFatalStop)
{
    // The only image listed is "Plate". The first sprite names none, which is allowed, so the stop
    // comes from "Cup".
    playKitchen({spriteDesc("ok", ""), spriteDesc("broken", "Cup")});
    // The call runs in a child process, so the fatal stop ends that one and the test goes on; the
    // text is matched against its standard error.
    EXPECT_EXIT(screen->vCacheTextures(), testing::ExitedWithCode(sdk::os::kFatalExitCode),
                "Unable to find script sprite's referenced image name!");
}

}  // namespace
