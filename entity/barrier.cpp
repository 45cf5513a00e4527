/*
 * Blocks physics objects and collision queries with one unseen box, through two separate routes.
 * Set-up derives the bounding box from the size and builds a physics shape from it, which later
 * moves and enabling keep in step with the actor. Queries never reach that shape: they are
 * filtered by purpose and by the asking actor, then tested against the bounding box.
 */
#include "entity/barrier.h"

#include "collision/collision_info.h"
#include "foundation/core/fatal.h"
#include "foundation/math/bounding_box.h"
#include "foundation/strings/string_utils.h"
#include "foundation/text/rw_base.h"
#include "game/game_base.h"
#include "physics/geom_container.h"
#include "physics/physics.h"
#include "script/talvo/talvo_virtual_machine.h"

#include <cstring>

int CBarrier::fileVersion = 6;
CEntityClassType CBarrier::registryEntry("CBarrier", &CBarrier::CreateFunc, &CBarrier::fileVersion, 6,
                                         &CActor::registryEntry, sizeof(CBarrier));

namespace {

// The box stands this far proud of its size below the origin and above the top, so what rests on the
// barrier's top or slides along its foot meets it.
const float kBoxMargin = 0.1f;
const float kShapeWeightLbs = 32.0f;
const u32 kShapeCategoryBits = 0x80;
const u32 kShapeCollideBits = 0xFFFFFFFE;

}  // namespace

CBarrier::CBarrier()
    : size(5.0f, 5.0f, 5.0f), shape(nullptr), ignoreHeroes(false), pushCamera(0), m_groundType(0),
      shapeOffset(0.0f, 0.0f, 0.0f)
{
}

CBarrier::~CBarrier()
{
    // The barrier owns the shape. It is still null here when set-up never got as far as building
    // it.
    delete shape;
    shape = nullptr;
}

CEntity* CBarrier::CreateFunc()
{
    return new CBarrier;
}

bool CBarrier::readPropertyText(const char* tag, CInStream& in, String& error)
{
    if (__kvo_stricmp(tag, "filterIgnoredClasses") != 0) {
        return CActor::readPropertyText(tag, in, error);
    }
    return CRWBase::readText_String(in, &ignoredClasses, error);
}

bool CBarrier::setup(String& error, CStrList& warnings)
{
    if (!CActor::setup(error, warnings)) {
        return false;
    }
    flags &= ~(kActorFlagDrawn | kActorFlagWantsProcessing);
    flags |= kActorFlagCollidable;
    // The box must be set before initODE, which builds the shape from it. The default size of 5
    // gives x and z from -2.5 to 2.5 and y from -0.1 to 5.1.
    setBoundingBox(CBoundingBox3D(CVector(-size.x * 0.5f, -kBoxMargin, -size.z * 0.5f),
                                  CVector(size.x * 0.5f, size.y + kBoxMargin, size.z * 0.5f)));
    return initODE(error);
}

bool CBarrier::initODE(String& error)
{
    // A repeated set-up reuses the container it already has.
    if (shape == nullptr) {
        shape = new CGeomContainer;
        if (shape == nullptr) {
            GTFO("CBarrier::setup - Out of memory allocating geomX");
        }
    }
    char message[kGeomErrorSize] = "";
    if (!shape->setup(static_cast<CModel*>(nullptr), nullptr, CPhysics::convertLbsToMass(kShapeWeightLbs), eGeomBox,
                      lBoundingBox, kShapeCategoryBits, static_cast<int>(kShapeCollideBits), &shapeOffset, message)) {
        error = message;
        return false;
    }
    shape->setActor(this);
    shape->setNotifyContext(this);
    // The filter callback is installed only when at least one of the three filters is in use; an
    // unfiltered barrier goes without it.
    if (ignoreHeroes || !ignoredClasses.isEmpty() || !filterBaseName.isEmpty()) {
        shape->setCollideFilterCallback(CActor::collideFilter);
    }
    // Has to wait for the shape's set-up, which is handed shapeOffset by address; placeShape reads
    // it.
    placeShape();
    shape->enable();
    return true;
}

void CBarrier::placeShape()
{
    // The offset is in the actor's frame, so it is turned by the orientation before the position
    // is added. Callers make sure that the shape exists.
    shape->setPosition(pos + dirMat.transform(shapeOffset));
    shape->setRotation(dirMat);
}

void CBarrier::setPos(const CVector* position, const CMatrix* matrix)
{
    // The base goes first, because placeShape reads the new pos and dirMat. Before set-up there is
    // no shape to move.
    CActorBase::setPos(position, matrix);
    if (shape != nullptr) {
        placeShape();
    }
}

void CBarrier::onEnabled(bool on)
{
    if (shape != nullptr) {
        if (on) {
            shape->enable();
        } else {
            shape->disable();
        }
    }
    CActor::onEnabled(on);
}

bool CBarrier::collideWithMe(CCollisionInfo& query)
{
    switch (query.purpose) {
    case kCollisionPurposeCamera:
        // For cameras pushCamera alone decides; the class, name and hero filters are not
        // consulted.
        return pushCamera != 0 && collideWithMyBoundingBox(query);
    case 0:
    case 2:
    case 5:
    case 8:
    case 12: {
        const CActor* const asker = query.issuer;
        // A query without an issuer cannot be filtered, so it goes straight to the box test.
        if (asker != nullptr) {
            if (!ignoredClasses.isEmpty() && asker->isOfType(ignoredClasses)) {
                return false;
            }
            // This filter works the other way round from the ignored classes: a match is blocked
            // and the rest pass. With "crate*", an actor named "crate_2" meets the box and one
            // named "lid" does not.
            if (!filterBaseName.isEmpty() && !simplePatternMatch(filterBaseName, asker->getName(), false)) {
                return false;
            }
            if (ignoreHeroes && gGameBase != nullptr && gGameBase->isHero(asker)) {
                return false;
            }
        }
        return collideWithMyBoundingBox(query);
    }
    default:
        return false;
    }
}

void CBarrier::initClass(CEntityClassTypeRegistry* registry)
{
    registryEntry.registerAndInherit(registry);
    // The last argument is the member's size in bytes, here three 4-byte floats. It has to change
    // along with the member's type.
    registryEntry.add(CEntityProperty::eType_CVector, "Size", "size", ENTITY_MEMBER_OFFSET(CBarrier, size), true, 12);
    registryEntry.add(CEntityProperty::eType_String, "Ignored Actor Classes", "ignoredClasses",
                      ENTITY_MEMBER_OFFSET(CBarrier, ignoredClasses), true, sizeof(DynamicString));
    registryEntry.add(CEntityProperty::eType_String, "Actor name filter wildcard", "filterBaseName",
                      ENTITY_MEMBER_OFFSET(CBarrier, filterBaseName), true, sizeof(DynamicString));
    registryEntry.add(CEntityProperty::eType_bool, "Ignore Heroes", "ignoreHeroes",
                      ENTITY_MEMBER_OFFSET(CBarrier, ignoreHeroes), true, 1);
    registryEntry.add(CEntityProperty::eType_int, "Push camera", "pushCamera", ENTITY_MEMBER_OFFSET(CBarrier, pushCamera),
                      true, 4);
    registryEntry.add(CEntityProperty::eType_int, "Ground Type", "m_groundType",
                      ENTITY_MEMBER_OFFSET(CBarrier, m_groundType), true, 4);
    TalvoVirtualMachine::exportClass("CBarrier", "CActor", -1);
}
