/*
 * Shows one player's animated 3D model on demand. A script event reaches HandleWiiControllerEvent,
 * which finds the target screen by the hashed id of its player index, makes it visible and starts
 * the animation. While it shows, vUpdateScreen places, lights and advances the model and
 * vRenderScreen draws it. The model's poser clears the same m_visible flag when the end marker
 * arrives, so the flag ties event, frame calls and animation together.
 */
#include "ui/screens/wii_controller_screen.h"

#include "anim/skeletal_animation.h"
#include "foundation/core/fatal.h"
#include "render/mini3d.h"
#include "script/events/script_event_manager.h"
#include "ui/screens/screen_game_hooks.h"
#include "ui/screens/screen_manager.h"

#include <cstdio>

const cHashedString<0> cWiiControllerEvent::s_EventID("WiiControllerEvent");
const char* const WiiControllerScreen::kWiiMoteSkeleton = "wiimote.dfm";
const char* const WiiControllerScreen::kIdleAnimation = "no_controllers_idle";

namespace {

// The name the screen has always been hashed from, misspelling included.
const char* const kScreenPattern = "WiiControlelerScreen_Player_%d";

bool noView(int /*player*/)
{
    return false;
}

int oneHero()
{
    return 1;
}

// Rows: one hero in the game, then player 0 and player 1 of two heroes.
const float posX[3] = {150.0f, -50.0f, 230.0f};
const float posX_WS[3] = {225.0f, -50.0f, 310.0f};
const float posY[3] = {-100.0f, -115.0f, -115.0f};
const float scaleVal[3] = {0.07f, 0.06f, 0.06f};

}  // namespace

// Both entries start with working defaults, so the code below calls them without a null check.
SControllerScreenHooks gControllerScreenHooks = {noView, oneHero};

void cWiiControllerEvent::DoSerialize(cDataBagArchive& archive)
{
    archive.SerializeString("Animation", m_animation);
    archive.SerializeInt("PlayerIndex", m_player);
}

void RegisterWiiControllerEvent(cScriptEventManager& manager)
{
    manager.RegisterEvent<cWiiControllerEvent>();
}

void WiiControllerScreen::cControllerPoser::animationEventHandler(const SAnimationEvent& event)
{
    // Other animation events pass without effect. The animation itself is left set; the next
    // script event replaces it and shows the help again.
    if (event.kind == 0 && event.dataIndex == 1) {
        m_screen->m_visible = false;
    }
}

WiiControllerScreen::WiiControllerScreen(int player)
    : m_poser(this), m_player(player), m_screenID(GenerateScreenIDFromPlayerIndex(player)), m_model(),
      m_listener(*this, &WiiControllerScreen::HandleWiiControllerEvent), m_visible(false)
{
}

WiiControllerScreen::~WiiControllerScreen()
{
    // Done before the members are destroyed, so no event is delivered to a half-destroyed screen.
    m_listener.Unregister();
}

cHashedString<5> WiiControllerScreen::GenerateScreenIDFromPlayerIndex(int player)
{
    char name[64];
    // The longest int takes 11 characters, so the name needs at most 28 + 11 + 1 = 40 of the 64
    // bytes.
    snprintf(name, sizeof name, kScreenPattern, player);
    return cHashedString<5>(name);
}

void WiiControllerScreen::vCacheTextures()
{
    m_model.SetDeformableModel(kWiiMoteSkeleton);
    m_model.SetActive(true);
    m_model.ClearScissorWindow();
    m_model.setPoser(&m_poser);
    m_model.setAnimation(kIdleAnimation);
}

bool WiiControllerScreen::HandleWiiControllerEvent(const cWiiControllerEvent& event)
{
    cScreenManager* const manager = gScreenGameHooks.screenManager();
    if (manager == nullptr) {
        return false;
    }
    const cHashedString<5> id = GenerateScreenIDFromPlayerIndex(event.m_player);
    if (!manager->IsValidScreenID(id)) {
        return false;
    }
    // The cast relies on the id: nothing but a WiiControllerScreen may be registered under a name
    // made by GenerateScreenIDFromPlayerIndex.
    WiiControllerScreen* const screen = static_cast<WiiControllerScreen*>(manager->GetScreenByScreenID(id));
    screen->m_visible = true;
    screen->m_model.setAnimation(event.m_animation);
    return true;
}

bool WiiControllerScreen::isShowing() const
{
    // m_visible survives a missing view, so the help comes back with the view if its end marker
    // has not arrived.
    return m_visible && gControllerScreenHooks.playerViewHasActor(m_player);
}

void WiiControllerScreen::vUpdateScreen(float dt)
{
    if (!isShowing()) {
        return;
    }
    int row = 0;
    if (gControllerScreenHooks.heroCount() != 1) {
        if (m_player != 0 && m_player != 1) {
            GTFO("WiiControllerScreen::vUpdateScreen - Not sure what offsets to use for player: %d", m_player);
        }
        // With two heroes player 1 gets row 2: x 230, or 310 in wide screen, y -115 and scale
        // 0.06. A player 2 would index row 3, past the end of the tables, hence the check above.
        row = m_player + 1;
    }
    m_model.SetOrientation(CEulerAngles(0.0f, 0.0f, 0.0f));
    const float x = CMini3D::wideScreenFlag != 0 ? posX_WS[row] : posX[row];
    m_model.SetPosition(CVector(x, posY[row], 0.0f));
    m_model.SetScale(scaleVal[row]);
    for (int light = 0; light < cUISpaceModel::kNumLights; ++light) {
        m_model.SetupNthLight(light, CVector(0.0f, 0.0f, 1.0f), 1.0f, 1.0f, 1.0f);
    }
    m_model.SetupAmbient(0.4f, 0.4f, 0.4f);
    m_model.Update(dt);
}

void WiiControllerScreen::vRenderScreen()
{
    if (!isShowing()) {
        return;
    }
    // Must stay a named local: a temporary would be destroyed at the end of this statement, before
    // the camera changes below.
    CSaveMini3DCamera savedCamera;
    m_model.SetWindow(0.0f, 0.0f, 640.0f, 480.0f);
    m_model.SetScissorWindow(0.0f, 0.0f, 640.0f, 480.0f);
    CMini3D::setNearFarClippingPlane(1.0f, 2000.0f);
    m_model.Render();
}
