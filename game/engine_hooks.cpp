#include "game/engine_hooks.h"

#include "collision/collision_info.h"
#include "entity/actor.h"
#include "entity/entity.h"
#include "foundation/core/fatal.h"
#include "foundation/strings/string_utils.h"
#include "game/game.h"
#include "game/game_base.h"
#include "render/sky_box.h"
#include "render/texture_cache.h"
#include "script/devmenu/dev_menu.h"
#include "script/metronome/metronome.h"
#include "script/talvo/talvo_virtual_machine.h"
#include "ui/screens/screen_manager.h"
#include "ui/swf/game_swf_manager.h"
#include "world/portal_set.h"

#include <cstdlib>

namespace {

// --- The game's metronome and pause.

cMetronomeManager* gameMetronome()
{
    return gGame != nullptr ? gGame->m_metronome : nullptr;
}

bool gameShouldPause()
{
    return gGame != nullptr && gGame->m_screenManager != nullptr && gGame->m_screenManager->ShouldPauseGame();
}

// --- The dev menu's actor pages.

constexpr int kMaxActorClasses = 128;

// Scratch lists of the builders; large enough for the most a level may hold.
CEntityClassType* sClassList[kMaxActorClasses];
CActor* sActorList[CGameBase::kMaxActorsInSituation];

int static_actorTypeNameCmpFunc(const void* a, const void* b)
{
    const CEntityClassType* const first = *static_cast<CEntityClassType* const*>(a);
    const CEntityClassType* const second = *static_cast<CEntityClassType* const*>(b);
    return __kvo_stricmp(first->name, second->name);
}

int static_actorNameCmpFunc(const void* a, const void* b)
{
    const CActor* const first = *static_cast<CActor* const*>(a);
    const CActor* const second = *static_cast<CActor* const*>(b);
    return __kvo_stricmp(first->getName(), second->getName());
}

bool buildActorClassTypeMenu(CDevMenuNode* node)
{
    if (gActorClassRegistry == nullptr) {
        return true;
    }
    int count = 0;
    for (int i = 0; i < gActorClassRegistry->getCount() && count < kMaxActorClasses; ++i) {
        CEntityClassType* const type = gActorClassRegistry->getEntry(i);
        if (type->createFunction != nullptr) {
            sClassList[count++] = type;
        }
    }
    qsort(sClassList, static_cast<size_t>(count), sizeof(sClassList[0]), static_actorTypeNameCmpFunc);
    for (int i = 0; i < count; ++i) {
        node->addChild(kDevMenuNodeActorClass, sClassList[i]->name, nullptr, sClassList[i]);
    }
    return true;
}

bool buildActorsMenu(CDevMenuNode* node)
{
    if (gGameBase == nullptr) {
        return true;
    }
    int count = 0;
    for (CActor* actor = gGameBase->firstActor; actor != nullptr; actor = actor->nextInList) {
        if (count >= CGameBase::kMaxActorsInSituation) {
            GTFO("Too many actors in situation (max is %d)", CGameBase::kMaxActorsInSituation);
        }
        sActorList[count++] = actor;
    }
    qsort(sActorList, static_cast<size_t>(count), sizeof(sActorList[0]), static_actorNameCmpFunc);
    for (int i = 0; i < count; ++i) {
        if (sActorList[i]->isValid()) {
            node->addChild(kDevMenuNodeActor, sActorList[i]->getName(), nullptr, sActorList[i]);
        }
    }
    return true;
}

void addActorDebugVars(void* actor, CDevMenuNode* node)
{
    static_cast<CActorBase*>(actor)->addDebugVars(node);
}

// --- The UI's movie manager behind movie textures.

void initMovies()
{
    gSWFManager.init();
}

void resetMovies()
{
    gSWFManager.reset();
}

void killMovies()
{
    gSWFManager.kill();
}

void clearMovieGlyphs()
{
    gSWFManager.clearGlyphs();
}

gameswf::root* loadTextureMovie(const char* name, String& error)
{
    return gSWFManager.loadMovie(name, true, error);
}

// --- The actors that collision queries leave out.

bool actorIsOfType(const CActor* actor, const char* typeNames)
{
    return actor->isOfType(typeNames);
}

bool actorIsCollidable(const CActor* actor)
{
    return (actor->flags & kActorFlagCollidable) != 0;
}

// --- The level set's moon, read with the sky.

void setLevelMoon(const CVector& direction, s32 red, s32 green, s32 blue)
{
    gPortalSet.setMoonDir(direction);
    gPortalSet.setMoonColor(red, green, blue);
}

}  // namespace

void registerEngineHooks()
{
    setMetronomeGameHooks(gameMetronome, gameShouldPause);
    TalvoVirtualMachine::entityTypeTest = CEntity::isOfTypeHash;
    CDevMenuNode::actorHooks = {buildActorClassTypeMenu, buildActorsMenu, addActorDebugVars};
    gTextureMovieHooks = {initMovies, resetMovies, killMovies, clearMovieGlyphs, loadTextureMovie};
    CCollisionInfo::actorHooks = {actorIsOfType, actorIsCollidable};
    CSkyBox::setLevelMoon = setLevelMoon;
}
