// A player's controller help: an animated Wii Remote drawn in a corner of the player's view. Level
// scripts play an animation on it with the script event "WiiControllerEvent" (the motion of the next
// gesture, say); it shows itself then and hides again at the animation's end marker.
#pragma once

#include "anim/deformable_model_instance.h"
#include "foundation/strings/engine_string.h"
#include "script/events/event_data.h"
#include "script/events/event_manager.h"
#include "ui/elements/ui_space_model.h"
#include "ui/screens/screen.h"

class cScriptEventManager;

// Plays an animation on a player's controller help.
class cWiiControllerEvent : public iEventData {
public:
    DECLARE_EVENT_ID()

    cWiiControllerEvent() : m_player(0) {}
    cWiiControllerEvent(const char* animation, int player) : m_animation(animation), m_player(player) {}
    void DoSerialize(cDataBagArchive& archive) override;

    DynamicString m_animation;
    int m_player;
};

// Lets scripts raise and hear "WiiControllerEvent"; once, at start-up.
void RegisterWiiControllerEvent(cScriptEventManager& manager);

// What the help asks of the running game; the game registers it at start-up. Unset, no player has a
// view, and one hero is in the game.
struct SControllerScreenHooks {
    // Whether the player's game view exists and has its actor.
    bool (*playerViewHasActor)(int player);
    int (*heroCount)();
};
extern SControllerScreenHooks gControllerScreenHooks;

class WiiControllerScreen : public iScreen {
public:
    static const char* const kWiiMoteSkeleton;
    static const char* const kIdleAnimation;

    explicit WiiControllerScreen(int player);
    ~WiiControllerScreen() override;

    static cHashedString<5> GenerateScreenIDFromPlayerIndex(int player);
    static void sInitTweaks() {}

    const cHashedString<5>& vGetID() const override { return m_screenID; }
    void vCacheTextures() override;
    void vUpdateScreen(float dt) override;
    void vRenderScreen() override;
    void vSetActive(bool /*active*/) override {}

    // Acts on the screen the event names, which need not be this one.
    bool HandleWiiControllerEvent(const cWiiControllerEvent& event);

    int GetPlayer() const { return m_player; }
    bool IsVisible() const { return m_visible; }
    cUISpaceModel& GetModel() { return m_model; }

private:
    class cControllerPoser : public IDeformableModelPoser {
    public:
        explicit cControllerPoser(WiiControllerScreen* screen) : m_screen(screen) {}
        // The animation's end marker hides the help.
        void animationEventHandler(const SAnimationEvent& event) override;

    private:
        WiiControllerScreen* m_screen;
    };

    WiiControllerScreen(const WiiControllerScreen&) = delete;
    WiiControllerScreen& operator=(const WiiControllerScreen&) = delete;

    // Updated and drawn only then.
    bool isShowing() const;

    cControllerPoser m_poser;
    s32 m_player;
    cHashedString<5> m_screenID;
    cUISpaceModel m_model;
    cAutoEventListener m_listener;
    bool m_visible;
};
