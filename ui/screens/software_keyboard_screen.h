// Lets a player type a short name (the front end's player tokens) on the console's software keyboard.
// Level scripts drive it with two screen messages: "load" reads the keyboard's archive and font and
// creates the keyboard, "show" puts it up as a global modal screen. OK raises "SoftwareKeyboardInput"
// with the typed text and then "UIButtonPress" with "SKBClose"; cancel does the same with the empty
// text. The keyboard and its files live until the level exits.
#pragma once

#include "foundation/strings/hashed_string.h"
#include "kits/keyboard/keyboard_kit.h"
#include "script/events/event_manager.h"
#include "ui/screens/screen.h"

#include <string>

class cLevelExitEvent;

// What the keyboard asks of the layers above it, which register it at start-up; a null entry does
// nothing (a mouse mask of 0).
struct SKeyboardScreenHooks {
    void (*updateMovies)(float dt);
    void (*renderMovies)();
    // The players a movie takes the pointer of, one bit each from bit 0.
    int (*movieMouseMask)(const char* tag);
    // Raises "SoftwareKeyboardInput" with the text.
    void (*keyboardInput)(const char* text);
    // Raises "UIButtonPress" for the player and button.
    void (*buttonPress)(int player, const char* button);
};
extern SKeyboardScreenHooks gKeyboardScreenHooks;

class cSoftwareKeyboardScreen : public iScreen, public textinput::EventObserver {
public:
    static const cHashedString<5> s_screenID;
    static const int kSoundCount = 30;
    static const int kMaxTextLength = 15;

    cSoftwareKeyboardScreen();
    ~cSoftwareKeyboardScreen() override;

    const cHashedString<5>& vGetID() const override { return s_screenID; }
    void vCacheTextures() override {}
    void vUpdateScreen(float dt) override;
    void vRenderScreen() override;
    // Each showing starts with an empty text.
    void vSetActive(bool active) override;
    // The game's controls do not act while the keyboard is up.
    bool vHandleButtonPress(int /*player*/, int /*control*/, EGameButtonState /*state*/) override { return true; }
    bool vHandleDataBagMessage(CDataBag& message) override;

    void onOK() override { m_okPressed = true; }
    void onCancel() override { m_cancelPressed = true; }
    // A number outside the table plays nothing.
    void onSE(int number) override;

    bool HandleLevelExitEvent(const cLevelExitEvent& event);

    // The keyboard's language and destination for the game's language and region.
    static void KeyboardLanguage(int gameLanguage, bool euro, int& language, int& destination);
    // The UTF-8 form of a UTF-16 text; a text that is not valid UTF-16 gives the empty text.
    static std::string ConvertText(const char16_t* text);
    // The sound event of a number the keyboard reports; null for a number outside the table or one
    // that plays nothing.
    static const char* SoundEvent(int number);
    // Without leading and trailing spaces (the space character only).
    static std::string TrimSpaces(const std::string& text);

    textinput::extend::memo::Manager* GetKeyboard() const { return m_keyboard; }

private:
    cSoftwareKeyboardScreen(const cSoftwareKeyboardScreen&) = delete;
    cSoftwareKeyboardScreen& operator=(const cSoftwareKeyboardScreen&) = delete;

    void load();
    void freeKeyboard();
    // The typing player's pointer in the keyboard's space and its buttons, fed to the keyboard.
    void feedPointer();

    cAutoEventListener m_levelExitListener;
    void* m_archiveData;
    nw4r::lyt::ArcResourceLink m_archiveLink;
    nw4r::ut::ResFont m_font;
    void* m_fontData;
    nw4r::lyt::FontRefLink m_fontLink;
    nw4r::lyt::MultiArcResourceAccessor m_accessor;
    textinput::extend::memo::Manager* m_keyboard;
    MEMAllocator m_allocator;
    // The layouts' allocator before this screen made its own theirs.
    MEMAllocator* m_previousLayoutAllocator;
    bool m_cancelPressed;
    bool m_okPressed;
};

// The sound event of each number the keyboard reports; "" plays nothing.
extern const char* const gSoftwareKeyboardSounds[cSoftwareKeyboardScreen::kSoundCount];
