// The script sprites of the loaded level: composite elements (picture, text, model, petals) declared in
// the level meta database, made when the level's assets are cached and driven by the level scripts
// through screen messages that name the sprite under "SpriteName". A non-modal screen of the global
// stack while the gameplay screen is active.
#pragma once

#include "foundation/containers/array.h"
#include "ui/screens/screen.h"

class iScreenElement;

class cScriptSpriteNonModalScreen : public iScreen {
public:
    static const cHashedString<5> s_screenID;
    static const char* const sk_EmptyImageTexture;
    static const char* const sk_MissingImageMessage;

    struct sScriptSpriteEntry {
        iScreenElement* element;
        cHashedString<666999> name;
    };

    ~cScriptSpriteNonModalScreen() override;

    // On and off the global non-modal list.
    static void Show();
    static void Hide();

    const cHashedString<5>& vGetID() const override { return s_screenID; }
    // Makes the loaded level's sprites afresh; a sprite naming an image its level does not list is a
    // fatal stop.
    void vCacheTextures() override;
    void vUpdateScreen(float dt) override;
    void vRenderScreen() override;
    void vSetActive(bool /*active*/) override {}
    // Hands the bag to the first sprite of the name it holds; always taken.
    bool vHandleDataBagMessage(CDataBag& message) override;

    int GetEntryCount() const { return m_entries.n(); }
    const sScriptSpriteEntry& GetEntry(int index) const { return m_entries[index]; }

private:
    void clearEntries();

    Array<sScriptSpriteEntry> m_entries;
};
