// The engine's text-menu controller: the one instance that stacks the engine's menu pages over the
// game and drives them. While it is active the game's own frame stands still and its input goes to
// the menus. The front end falls back to it when the level loop returns.
#pragma once

#include "ui/menus/menu.h"
#include "platform/sound/sound_handles.h"
#include "render/light_info.h"
#include "render/texture_struct.h"
#include "ui/menus/menu_frame.h"

class CModel;
class CStrList;

class CMenuController {
public:
    static constexpr int kMenuSlotCount = 25;
    static constexpr int kMaxStackDepth = 20;
    static constexpr int kMessageLineCount = 10;
    static constexpr int kMessageLineSize = 64;
    // What processInput answers.
    enum EResult {
        eResult_None = 0,
        eResult_NewGame = 1,
        eResult_Resume = 2,
        eResult_InstallController = 3,
        eResult_Continue = 5,
        eResult_Quit = 6,
    };

    CMenuController();
    virtual ~CMenuController();

    // Makes the controller at start-up and lets it fill its slots.
    static void init();
    // Puts every page that exists in its slot and the pause page on the stack.
    virtual void setupMenus();
    // The "Menu" tuning page.
    static void setupGVars();
    // The menus' pictures, fonts and music; true.
    static bool cache(CStrList& errors, CStrList& warnings);
    // Frees the controller, its music and its pages at shut-down.
    static void kill();
    // Every player's default controls, shown again by the assignment pages.
    static void restoreDefaultControls();

    bool isMenuActive() const { return menuActive; }
    // The top of the stack; null while it holds no page.
    CMenu* getActiveMenu() const { return menuStack[stackTop]; }
    // Whether the top page draws a background in place of the game's views.
    bool hasMenuBackground() const;
    // The top of the stack becomes the slot's page and opens; an empty slot changes nothing.
    void replaceActiveMenu(int slot);
    // The page drawn over the top page; null for none.
    void setDialog(CMenu* dialog) { openDialog = dialog; }
    // A text shown in place of the pages; null for none.
    void setMessageText(const char* text) { messageText = text; }
    void toggleMenuRendering() { menuRendering = !menuRendering; }
    // Opens the menus over the game, pausing its sound and playing the menu music.
    void activateMenuSystem();
    void exitMenuSystem();
    // The top page's answer, acted on (see EResult); 0 while the menus are closed or without a page.
    int processInput();
    // The background by the top page's kind, then the page, in the safe area.
    void render();
    // A whole frame of the menus, presented; with the screens' overlays when asked.
    void renderScreen(bool withScreens);
    void renderBackground();
    void renderLogoScene();
    void renderComponents();
    // The whole screen in the colour.
    void fillBackground(u32 color);

    CMenu* menus[kMenuSlotCount];
    CMenu* menuStack[kMaxStackDepth];
    // 0 is one page.
    int stackTop;
    bool menuActive;
    bool menuRendering;
    CMenu* openDialog;
    const char* messageText;
    // Drawn around the message text.
    CMenuFrame frame;
    HSound menuMusic;
    HSoundInstance menuMusicInstance;
    float musicTimer;
    // A lit logo scene's light, model and two effects. This game's logo is a flat picture and leaves
    // them empty; an effect put here ends when the menus close, and the model's reference is dropped
    // with the controller.
    CBasicLightInfo logoLight;
    CModel* logoModel;
    int logoEffects[2];
    // The safe area of the last render and the scale of 640 x 360 pages on this screen.
    float safeLeft;
    float safeTop;
    float safeRight;
    float safeBottom;
    float safeCenterX;
    float safeCenterY;
    float safeWidth;
    float safeHeight;
    float scale;

    // The title pictures of the front end, cached while no level is loaded. Only the logo is drawn; the
    // title, its glow and its shadow are named after the logo ("<logo>_title", "_glow", "_shadow").
    static textureStruct titleTexture;
    static textureStruct titleGlowTexture;
    static textureStruct titleShadowTexture;
    static textureStruct titleLogoTexture;

private:
    CMenuController(const CMenuController&) = delete;
    CMenuController& operator=(const CMenuController&) = delete;

    void closeToPausePage();
    // Pushes the slot's page; false for an empty slot, one outside the table or a full stack.
    bool pushMenu(int slot);
};

// The menu music's sound name.
extern const char* const uiMusicName;
// Where the title picture stands, as shares of the safe area.
extern float kTitleCenterXPct;
extern float kTitleCenterYPct;

// Null until start-up makes it.
extern CMenuController* gMenuController;

// Whether the engine menus hold the screen; false while there is no controller.
inline bool engineMenuActive()
{
    return gMenuController != nullptr && gMenuController->isMenuActive();
}
