// One frame of the game: the screens and the services that run even while the game is paused, then,
// unless paused, the world before physics, physics and the world after it, and always the frame's end
// (clocks, sound, cameras, effects, message timers). Also the lights scripts add for a while and the
// rim lights' transition.
#include "game/game.h"

#include "anim/character.h"
#include "anim/phoneme_parser.h"
#include "cooking/engine_utils.h"
#include "effects/particle_fx.h"
#include "effects/vortexa.h"
#include "entity/actor.h"
#include "entity/chunk_manager.h"
#include "foundation/files/async_load_manager.h"
#include "game/game_view.h"
#include "game/gameplay_screens.h"
#include "game/main_program.h"
#include "game/menu_controller.h"
#include "physics/physics.h"
#include "platform/input/controller.h"
#include "platform/network/network.h"
#include "platform/sound/sound_front_end.h"
#include "render/light_info.h"
#include "render/post_process_fx.h"
#include "render/render_context.h"
#include "script/events/script_event_manager.h"
#include "script/metronome/metronome.h"
#include "script/talvo/talvo_virtual_machine.h"
#include "ui/elements/conversation_mgr.h"
#include "ui/screens/screen_manager.h"
#include "world/fire.h"
#include "world/portal_set.h"

#include <cmath>

namespace {

// Below this height an actor has fallen out of the world.
constexpr float kFellOutOfWorldHeight = -16383.5f;
// The developer's free camera: feet a second at full stick, and the stick's dead zone.
constexpr float kSlewSpeed = 30.0f;
constexpr float kSlewDeadZone = 0.2f;

// The front subtitle sentence stays up for its time, paused or not.
void countDownSubtitle(float dt)
{
    if (CConversationMgr::IsEmpty()) {
        return;
    }
    CConversationMgr::Sentence& front = CConversationMgr::Front();
    front.remainingTime -= dt;
    // The test is strict, so a sentence with exactly zero left stays for another frame. An overrun
    // is not charged to the next sentence: with 0.05 left and a dt of 0.1, the next one still gets
    // its full time.
    if (front.remainingTime < 0.0f) {
        CConversationMgr::PopFront();
    }
}

}  // namespace

void CGame::simulate()
{
    const float dt = frameTime;
    if (m_screenManager != nullptr) {
        m_screenManager->Update(dt);
    }
    CPhonemeParser::Update(dt);
    countDownSubtitle(dt);
    // Read once, after the screens have updated, so a pause begun there already holds this frame.
    // A pause begun further down takes effect in the next frame, and the metronome and the world
    // step agree on the answer.
    const bool paused = isGamePaused();
    if (!paused && m_metronome != nullptr) {
        m_metronome->Update(dt);
    }
    if (m_scriptEventManager != nullptr) {
        m_scriptEventManager->Update(dt);
    }
    m_collisionEventManager.Update();
    processPlayerControls();
    ProjectSpecificSimulate();
    processNetworkSynchronization();
    gAsyncLoadManager->process();
    simBeginFrame();
    if (!paused) {
        simStepPrePhysics();
        gPhysics->process(dt, s_tweakMaxPhysicsIterations);
        simStepPostPhysics();
    } else {
        processScriptThatPaused();
    }
    simEndFrame();
}

void CGame::stopOnScriptException()
{
    if (isScriptExceptionPending()) {
        // Copied before the exception is cleared, so the fatal message does not depend on the
        // state being cleared.
        const DynamicString message(getScriptExceptionText());
        clearScriptException();
        GTFO_AT("game", 4381, "%s", static_cast<const char*>(message));
    }
}

void CGame::processScriptThatPaused()
{
    // The pause a script opened holds every other thread; its own goes on, so it can end the pause.
    const int thread = cPauseScreen::ScriptThreadThatPaused();
    if (thread == 0) {
        return;
    }
    DynamicString error;
    // A negative result means the thread cannot go on. It is killed here because the ordinary
    // script step does not run while paused.
    if (TalvoVirtualMachine::processThreadTick(thread, frameTime, error) < 0) {
        TalvoVirtualMachine::killThread(TalvoVirtualMachine::findThreadByHandle(thread));
    }
    // Checked at once, since the check at the start of simStepPrePhysics is not reached during a
    // pause.
    stopOnScriptException();
}

void CGame::simStepPrePhysics()
{
    // Catches an exception raised since the last check, for example earlier in this frame, before
    // any more script runs.
    stopOnScriptException();
    // The count starts again at zero on each unpaused step, so a lasting light must be queued anew
    // every frame, as SLight::process does.
    gDynamicLightQueue->count = 0;
    gNetwork->poll();
    // Slewing ends the step here: scripts, portals, AI, actors and fire stand still, while
    // simulate still goes on to physics and the step after it.
    if (m_slewMode) {
        processSlewControls();
        return;
    }
    const float dt = frameTime;
    processScript();
    gPortalSet.process(dt);
    CChunkManager::process(dt);
    processAI();
    // Built after scripts and AI have run, so their changes are in the list that processActors
    // walks next.
    buildActorProcessList();
    processActors(dt);
    processCharacterPresentation(dt);
    processCollisionNotify();
    gFire.process(dt);
}

void CGame::processActors(float dt)
{
    if (dt <= 0.0f) {
        return;
    }
    processTime = dt;
    // The list may shrink during the walk, so i moves on only while the same actor still holds its
    // slot. With A, B, C in the list and B leaving at index 1, C slides to index 1, i stays 1 and
    // C is not skipped.
    int i = 0;
    while (i < processListCount) {
        CActor* const actor = processList[i];
        gSimActor = actor;
        if ((actor->flags & kActorFlagProcessing) != 0) {
            // Role 0 runs its own behaviour here; any other role is interpolated instead.
            if (actor->replicationRole == 0) {
                actor->processAutonomy(dt);
            } else {
                actor->processInterpolation(dt);
            }
            // The flag is read a second time because the call above may have taken the actor out
            // of processing.
            if ((gSimActor->flags & kActorFlagProcessing) != 0) {
                gSimActor->process(dt);
            }
            if (actor->pos.y < kFellOutOfWorldHeight) {
                actor->enable(false);
            }
        }
        gSimActor = nullptr;
        // An actor that took itself out of play has left the list; the next one is in its place.
        if (i < processListCount && processList[i] == actor) {
            ++i;
        }
    }
}

void CGame::processCharacterPresentation(float dt)
{
    // Follows processActors, so the presentation works from the state the actors reached this
    // frame. Set members that are not characters, or are disabled, are passed over.
    for (int i = 0; i < characterSetCount; ++i) {
        CCharacter* const character = CCharacter::fromActor(characterSet[i]);
        if (character != nullptr && character->isEnabled()) {
            character->processPresentation(dt);
        }
    }
}

void CGame::simStepPostPhysics()
{
    gPostProcessFx->process(frameTime);
    buildActiveSetActorList();
    processLights(frameTime);
}

void CGame::processLights(float dt)
{
    // timeLeft doubles as the slot's in-use mark: above zero the light is running, otherwise
    // addLight may take the slot.
    for (SLight& light : m_timedLights) {
        if (light.timeLeft > 0.0f) {
            light.process(dt);
        }
    }

    Lighting::stepRimLightTransitions(dt);
}

void CGame::SLight::process(float dt)
{
    // Clamped at zero, which frees the slot; in that last frame no light is queued.
    timeLeft = timeLeft - dt > 0.0f ? timeLeft - dt : 0.0f;
    if (timeLeft == 0.0f) {
        return;
    }
    float scale = 1.0f;
    const float elapsed = duration - timeLeft;
    // The zero tests guard the divisions and make a ramp of zero mean no ramp. With a duration of
    // 2, rampUp 0.5 and rampDown 1, the scale is 0.5 after 0.25 seconds, 1 in the middle, and 0.25
    // with 0.25 seconds left.
    if (rampUp != 0.0f && elapsed < rampUp) {
        scale = elapsed / rampUp;
    } else if (rampDown != 0.0f && timeLeft < rampDown) {
        scale = timeLeft / rampDown;
    }
    CDynamicLightInfo light;
    light.lightType = kind;
    light.position = position;
    light.size = size;
    light.orientation = orientation;
    light.angles = orientation.extractPBH();
    light.color = color;
    light.intensity = intensity * scale;
    light.lightSetFlag = lightSetFlag;
    light.lightActorFlag = lightActorFlag;
    light.otherSwitch = otherSwitch;
    light.precomputeStuff();
    light.setDefaultFalloffTexture();
    light.setDefaultGoboTexture();
    gDynamicLightQueue->addDynamicLightNextFrame(light);
    light.freeMemory();
}

namespace {

// A colour channel given in 0..255 units, held inside its byte.
u32 colorChannel(float value)
{
    // Written as a negated comparison so that NaN also gives 0; converting NaN or a negative
    // number to an unsigned type has no defined result.
    if (!(value > 0.0f)) {
        return 0;
    }
    return value >= 255.0f ? 255u : static_cast<u32>(value);
}

}  // namespace

void CGame::addLight(const CVector& position, float radius, const CVector& rgb, float intensity, float duration,
                     float rampUp, float rampDown)
{
    // Ramps that do not fit the duration would overlap, so the request is dropped: 0.6 up and 0.6
    // down do not fit in 1 second.
    if (rampUp + rampDown > duration) {
        return;
    }
    // The first free slot is taken. When all are running, the new light is dropped without notice
    // and no older one is replaced.
    for (SLight& light : m_timedLights) {
        if (light.timeLeft > 0.0f) {
            continue;
        }
        light.kind = eLightType_Omni;
        light.position = position;
        // The size is the full extent, so a radius of 3 gives 6 on each axis.
        light.size = CVector(2.0f * radius, 2.0f * radius, 2.0f * radius);
        light.orientation.identity();
        // Packed as red, green, blue from the high end with the top byte zero: (255, 128, 0)
        // becomes 0xFF8000.
        light.color = colorChannel(rgb.x) << 16 | colorChannel(rgb.y) << 8 | colorChannel(rgb.z);
        light.intensity = intensity;
        light.duration = duration;
        light.rampUp = rampUp;
        light.rampDown = rampDown;
        light.lightSetFlag = 1;
        light.lightActorFlag = 1;
        // This is what marks the slot as taken; a duration of zero leaves it free and the light
        // never shows.
        light.timeLeft = duration;
        return;
    }
}

void CGame::resetTimedLights()
{
    // addLight never sets the extra word: it keeps a light description's default.
    const CDynamicLightInfo defaults;
    for (SLight& light : m_timedLights) {
        light = SLight();
        light.otherSwitch = defaults.otherSwitch;
    }
}

void CGame::simEndFrame()
{
    // The real frame time: a stall (a movie, the Home Button Menu) counts as the frame before it.
    playTime += videoFrameTime;
    secondGameClock += videoFrameTime;
    processSound();
    // Quitting a level stops only the views here; the clocks, sound, effects and message timers
    // still run.
    if (!quitLevel) {
        for (int i = 0; i < gGameViewCount; ++i) {
            gGameViewList[i]->process(frameTime);
        }
    }
    // Must follow the view loop and precede gFx.process, so the effects work with the camera the
    // views have just reached.
    if (gGameViewCount > 0) {
        CVortexa::setViewForProcess(gGameViewList[0]->viewPosition, gGameViewList[0]->viewOrientation);
    }
    if (gGameViewCount > 1) {
        CVortexa::setViewForProcess2(gGameViewList[1]->viewPosition, gGameViewList[1]->viewOrientation);
    }
    gFx.process(frameTime, 0);
    for (SMessage& message : m_messages) {
        message.timer = message.timer - frameTime > 0.0f ? message.timer - frameTime : 0.0f;
    }
    processCheatCodes(frameTime);
}

void CGame::processSound()
{
    if (gSound == nullptr) {
        return;
    }
    // Each view is one listener. simEndFrame calls this before it processes the views, so the
    // listeners stand where the views were before this frame's view update.
    for (int i = 0; i < gGameViewCount; ++i) {
        CGameView* const view = gGameViewList[i];
        gSound->setListenerEnabled(true, i);
        gSound->setListener(&view->viewPosition, nullptr, &view->viewOrientation, i);
    }
    gSound->setListenerCount(gGameViewCount);
    gSound->process(frameTime);
}

void CGame::processSlewControls()
{
    CActor* const hero = gHeroList[0].GetHeroCharacter();
    if (hero == nullptr) {
        return;
    }
    const SControls& controls = m_controls[0];
    const float side = applyNullzone(controls.getAxisValue(eControlSlewX), kSlewDeadZone);
    const float ahead = applyNullzone(controls.getAxisValue(eControlSlewZ), kSlewDeadZone);
    const float step = kSlewSpeed * videoFrameTime;
    const float heading = hero->orient.heading;
    CVector position = hero->pos;
    // Turns the stick by the hero's heading. At heading 0, ahead moves along +z and side along +x;
    // at a quarter turn, ahead moves along +x and side along -z. At 60 frames a second a full
    // stick gives a step of 30 / 60 = 0.5.
    position.x += (std::cos(heading) * side + std::sin(heading) * ahead) * step;
    position.z += (std::cos(heading) * ahead - std::sin(heading) * side) * step;
    hero->warpToEulerAngles(position, hero->orient);
    if (gMainView != nullptr) {
        static_cast<CGameView*>(gMainView)->process(frameTime);
    }
}

void CGame::toggleSlew()
{
    m_slewMode = !m_slewMode;
    if (m_slewMode) {
        gameLoopPause(false, false);
        return;
    }
    CActor* const hero = gHeroList[0].GetHeroCharacter();
    if (hero != nullptr) {
        // Sets the hero just above the floor under the place the free camera left it, keeping
        // heading and bank but clearing the first angle.
        const CVector position(hero->pos.x, hero->getFloorHeight() + 0.1f, hero->pos.z);
        const CEulerAngles angles(0.0f, hero->orient.heading, hero->orient.bank);
        hero->warpToEulerAngles(position, angles);
    }
    displayMessage("Slew mode disabled", 1.0f, 0, -1, -1, eTextAlignX_Center, false, 0xFFFFFFFFu, nullptr, 1.0f);
    gameLoopGo(false, false);
}

void CGame::startSlew()
{
    // The test is needed because toggling while already slewing would end the mode.
    if (!m_slewMode) {
        toggleSlew();
    }
}
