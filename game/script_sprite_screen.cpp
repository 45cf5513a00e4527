/*
 * Builds one composite element for each script sprite record of the current level, then passes
 * updates, rendering and script messages on to them. vCacheTextures does the building: it drops
 * the old entries, resolves each picture through the level's image list and stores the element
 * beside the hash of its name. Messages are later matched on that hash. The entries hold raw
 * owning pointers, which clearEntries frees both before a rebuild and at destruction.
 */
#include "game/script_sprite_screen.h"

#include "cooking/progress/level_meta_database.h"
#include "foundation/core/fatal.h"
#include "foundation/strings/string_utils.h"
#include "game/game.h"
#include "script/events/data_bag.h"
#include "ui/elements/script_sprite_element.h"
#include "ui/screens/screen_manager.h"

#include <cstdio>

const cHashedString<5> cScriptSpriteNonModalScreen::s_screenID("ScriptSpriteScreen");
const char* const cScriptSpriteNonModalScreen::sk_EmptyImageTexture = "ui\\screenDim.tga";
const char* const cScriptSpriteNonModalScreen::sk_MissingImageMessage =
    "Unable to find script sprite's referenced image name!";

namespace {

cElementID elementID(const char* pattern, int index)
{
    // The names made here have about 50 characters, well inside the buffer; a much longer pattern
    // would be cut before its index and give several sprites the same ID.
    char name[96];
    snprintf(name, sizeof name, pattern, index);
    return cElementID(name);
}

const sLevelMetaData* currentLevelRecord()
{
    // Null leaves the screen empty, since vCacheTextures has already cleared the old entries when
    // it asks.
    if (gGame == nullptr || gGame->m_levelMetaDatabase == nullptr) {
        return nullptr;
    }
    // The game makes no other kind of level database.
    return static_cast<const cQVLevelMetaDatabase*>(gGame->m_levelMetaDatabase)->GetCurrentLevelMetaData();
}

// A sprite with no image name gets the placeholder texture; otherwise the first image of the level
// with that name supplies the file. An unlisted name ends in the fatal stop, which is why no
// return follows it.
const char* textureFor(const sLevelMetaData& record, const sLevelMetaData::sScriptSpriteInfo& sprite)
{
    const char* const imageName = sprite.imageName;
    if (imageName == nullptr || imageName[0] == '\0') {
        return cScriptSpriteNonModalScreen::sk_EmptyImageTexture;
    }
    for (int i = 0; i < record.images.n(); ++i) {
        const sLevelMetaData::sImageInfo* const image = record.images[i];
        if (__kvo_stricmp(image->name, imageName) == 0) {
            return image->fileName;
        }
    }
    GTFO("%s", cScriptSpriteNonModalScreen::sk_MissingImageMessage);
}

cScreenManager* screenManager()
{
    return gGame != nullptr ? gGame->m_screenManager : nullptr;
}

}  // namespace

cScriptSpriteNonModalScreen::~cScriptSpriteNonModalScreen()
{
    clearEntries();
}

void cScriptSpriteNonModalScreen::Show()
{
    if (cScreenManager* const manager = screenManager()) {
        manager->PushScreen(s_screenID, false, cScreenManager::kGlobalStack);
    }
}

void cScriptSpriteNonModalScreen::Hide()
{
    // Must name the same screen ID and stack as Show, or the pushed screen would stay.
    if (cScreenManager* const manager = screenManager()) {
        manager->RemoveScreenFromStack(s_screenID, false, cScreenManager::kGlobalStack);
    }
}

void cScriptSpriteNonModalScreen::clearEntries()
{
    // The array does not free what its pointers refer to, so the elements are deleted while the
    // entries can still be read.
    for (int i = 0; i < m_entries.n(); ++i) {
        delete m_entries[i].element;
    }
    // The entries must go together with their elements: pointers left behind would be deleted
    // again by the next clear.
    m_entries.empty();
}

void cScriptSpriteNonModalScreen::vCacheTextures()
{
    clearEntries();
    const sLevelMetaData* const record = currentLevelRecord();
    if (record == nullptr) {
        return;
    }
    for (int i = 0; i < record->scriptSprites.n(); ++i) {
        const sLevelMetaData::sScriptSpriteInfo& sprite = *record->scriptSprites[i];
        const char* const texture = textureFor(*record, sprite);
        sScriptSpriteEntry entry;
        // The record index goes into all four IDs, which keeps them distinct within the level. The
        // alignment casts check no range, so the record must hold valid enum values.
        entry.element = new cScriptSpriteElement(
            elementID("cScriptSpriteNonModalScreen_Element_%d", i),
            elementID("cScriptSpriteNonModalScreen_TextElement_%d", i),
            elementID("cScriptSpriteNonModalScreen_ModelElement_%d", i),
            elementID("cScriptSpriteNonModalScreen_PetalElement_%d", i), sprite.text, cFontManager::eFontQMMedium,
            0.0f, 0.0f, 0xFFE9A6FFu, 0, texture, 0.0f, 0.0f, static_cast<EHAlignment>(sprite.horizontalAlignment),
            static_cast<EVAlignment>(sprite.verticalAlignment));
        entry.name = cHashedString<666999>(sprite.name);
        m_entries.add(entry);
    }
    // Runs as a second pass, so a fatal image name is met before any element caches its textures.
    for (int i = 0; i < m_entries.n(); ++i) {
        m_entries[i].element->vCacheTextures();
    }
}

void cScriptSpriteNonModalScreen::vUpdateScreen(float dt)
{
    for (int i = 0; i < m_entries.n(); ++i) {
        m_entries[i].element->vUpdateElement(dt);
    }
}

void cScriptSpriteNonModalScreen::vRenderScreen()
{
    for (int i = 0; i < m_entries.n(); ++i) {
        m_entries[i].element->vRenderElement();
    }
}

bool cScriptSpriteNonModalScreen::vHandleDataBagMessage(CDataBag& message)
{
    // The result is true with or without a match, so the caller cannot tell from it whether a
    // sprite took the message.
    if (!message.containsString("SpriteName")) {
        return true;
    }
    const cHashedString<666999> name(message.getString("SpriteName"));
    for (int i = 0; i < m_entries.n(); ++i) {
        if (m_entries[i].name == name) {
            // The downcast holds because vCacheTextures puts no other element type into the
            // entries.
            static_cast<cScriptSpriteElement*>(m_entries[i].element)->HandleDataBagMessage(message);
            break;
        }
    }
    return true;
}
