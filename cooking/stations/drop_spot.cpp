/*
 * Lights up a drop target while its player holds something it accepts. A grab event that passes
 * matches starts the on effect, puts the spot into the player's droppable group and sets m_active;
 * process then swaps the on and over effects as the player's aim moves onto and off the spot, and
 * the drop event takes all of it back. Scripts fill the accepted lists through addQAB and
 * addActor; with both empty, no grab matches.
 */
#include "cooking/stations/drop_spot.h"

#include "cooking/interaction/input_events.h"
#include "cooking/interaction/interact_manager.h"
#include "effects/particle_fx.h"
#include "entity/actor_group.h"
#include "foundation/math/bounding_box.h"
#include "script/builtins/native_frame.h"
#include "script/talvo/talvo_virtual_machine.h"

#include <cstring>

int CDropSpot::fileVersion = 1;
CEntityClassType CDropSpot::registryEntry("CDropSpot", &CDropSpot::CreateFunc, &CDropSpot::fileVersion, 1,
                                          &CActor::registryEntry, sizeof(CDropSpot));

namespace {

void addQAB_proxy(void* frame)
{
    if (CDropSpot* const spot = frameObjectOrException<CDropSpot>(frame, 0, "CDropSpot::addQAB - called on NULL object")) {
        spot->addQAB(frameText(frame, 4));
    }
}

void addActor_proxy(void* frame)
{
    if (CDropSpot* const spot =
            frameObjectOrException<CDropSpot>(frame, 0, "CDropSpot::addActor - called on NULL object")) {
        spot->addActor(frameObject<CActor>(frame, 4));
    }
}

CActorGroup* droppableGroup(int player)
{
    return cInteractManager::instance != nullptr ? cInteractManager::instance->GetDroppableActorGroup(player) : nullptr;
}

}  // namespace

CDropSpot::CDropSpot()
    : m_player(0),
      m_size(10.0f, 10.0f, 9.0f),
      m_active(false),
      m_onFx(0),
      m_overFx(0),
      m_grabListener(*this, &CDropSpot::HandleGrabEvent),
      m_dropListener(*this, &CDropSpot::HandleDropEvent)
{
    m_onFXName = "hotspot.vxa";
    m_overFXName = "hotspot_active.vxa";
    flags |= kActorFlagCollidable;
}

CDropSpot::~CDropSpot()
{
    kill(m_onFx);
    kill(m_overFx);
    // Every player's group is left, not just that of m_player: the field is a registered property
    // and may have changed since the grab.
    for (int player = 0; player < cInteractManager::kPlayerCount; ++player) {
        leaveDroppableGroup(player);
    }
}

CEntity* CDropSpot::CreateFunc()
{
    return new CDropSpot;
}

bool CDropSpot::setup(String& error, CStrList& warnings)
{
    if (!CActor::setup(error, warnings)) {
        return false;
    }
    if (!CParticleFx::cacheEffect(m_onFXName, error, warnings) || !CParticleFx::cacheEffect(m_overFXName, error, warnings)) {
        return false;
    }
    // The default size of 10, 10, 9 gives a box from -5 to 5 in x, 0 to 10 in y and -4.5 to 4.5 in
    // z. It is computed here alone, so a later change of m_size does not alter it.
    setBoundingBox(CBoundingBox3D(CVector(-m_size.x * 0.5f, 0.0f, -m_size.z * 0.5f),
                                  CVector(m_size.x * 0.5f, m_size.y, m_size.z * 0.5f)));
    return true;
}

bool CDropSpot::addToDisplayList(CDisplayList& /*list*/)
{
    return false;
}

bool CDropSpot::collideWithMe(CCollisionInfo& query)
{
    return collideWithMyBoundingBox(query);
}

void CDropSpot::addQAB(const char* qabName)
{
    m_qabNames.add(DynamicString(qabName));
}

void CDropSpot::addActor(CActor* actor)
{
    m_actors.add(CEntityHandle<CActor>(actor));
}

bool CDropSpot::matches(const cActorGrabBeginEvent& event) const
{
    const char* const button = event.m_buttonName;
    for (int i = 0; i < m_qabNames.n(); ++i) {
        if (strcmp(m_qabNames[i], button) == 0) {
            return true;
        }
    }
    // This has to come before the loop: the handle of a deleted actor yields null, which would
    // equal a null target.
    if (event.m_target == nullptr) {
        return false;
    }
    for (int i = 0; i < m_actors.n(); ++i) {
        if (m_actors[i].ptr() == event.m_target) {
            return true;
        }
    }
    return false;
}

bool CDropSpot::HandleGrabEvent(const cActorGrabBeginEvent& event)
{
    if (event.m_player != m_player || !isEnabled() || !matches(event)) {
        return false;
    }
    start(m_onFx, m_onFXName);
    if (CActorGroup* const group = droppableGroup(m_player)) {
        group->add(this);
    }
    m_active = true;
    return true;
}

bool CDropSpot::HandleDropEvent(const cActorGrabEndEvent& event)
{
    // Neither isEnabled nor matches is asked here, so a spot disabled during the hold still loses
    // its effects and leaves the group.
    if (event.m_player != m_player) {
        return false;
    }
    kill(m_onFx);
    kill(m_overFx);
    leaveDroppableGroup(m_player);
    m_active = false;
    return true;
}

void CDropSpot::process(float /*dt*/)
{
    if (!m_active || cInteractManager::instance == nullptr) {
        return;
    }
    const bool pointedAt = cInteractManager::instance->GetPlayerAimTarget(m_player) == this;
    // The handle that is set tells which effect is showing, so the swap happens once when the aim
    // changes and not on every call.
    if (pointedAt && m_onFx != 0 && gFx.isEffectActive(m_onFx)) {
        kill(m_onFx);
        start(m_overFx, m_overFXName);
    } else if (!pointedAt && m_overFx != 0 && gFx.isEffectActive(m_overFx)) {
        kill(m_overFx);
        start(m_onFx, m_onFXName);
    }
}

void CDropSpot::start(int& handle, const char* name)
{
    kill(handle);
    // The handle is 0 when no effect was started. Position and orientation are set only here, at
    // the start, and process does not refresh them if the spot moves.
    handle = gFx.startEffect(name, 0, true);
    if (handle != 0) {
        gFx.setEffectPositionAndOrientation(handle, pos, orient);
    }
}

void CDropSpot::kill(int& handle)
{
    // An effect may have ended by itself, so it is killed only while active; the handle is cleared
    // either way, which makes a repeated call do nothing.
    if (handle != 0 && gFx.isEffectActive(handle)) {
        gFx.killEffect(handle);
    }
    handle = 0;
}

void CDropSpot::leaveDroppableGroup(int player)
{
    if (CActorGroup* const group = droppableGroup(player)) {
        group->removeByPointer(this);
    }
}

void CDropSpot::initClass(CEntityClassTypeRegistry* registry)
{
    registryEntry.registerAndInherit(registry);
    CEntityClassType& type = registryEntry;
    // Properties are registered by member offset and size, so a member whose type changes needs
    // its entry here changed too.
    type.add(CEntityProperty::eType_String, "On Effect", "m_onFXName", ENTITY_MEMBER_OFFSET(CDropSpot, m_onFXName), true,
             sizeof(DynamicString));
    type.add(CEntityProperty::eType_String, "Over Effect", "m_overFXName", ENTITY_MEMBER_OFFSET(CDropSpot, m_overFXName),
             true, sizeof(DynamicString));
    type.add(CEntityProperty::eType_int, "Player", "m_player", ENTITY_MEMBER_OFFSET(CDropSpot, m_player), true, 4);
    type.add(CEntityProperty::eType_CVector, "Size", "m_size", ENTITY_MEMBER_OFFSET(CDropSpot, m_size), true,
             sizeof(CVector));
    TalvoVirtualMachine::exportClass("CDropSpot", "CActor", -1);
    TalvoVirtualMachine::exportNativeFunction("CDropSpot", "void addQAB(string qabName)", addQAB_proxy);
    TalvoVirtualMachine::exportNativeFunction("CDropSpot", "void addActor(@CActor actor)", addActor_proxy);
}
