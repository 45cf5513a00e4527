/*
 * Holds the state of one collision query: its primitive, the nearest time accepted so far, the
 * result list and the actors to leave out. A query starts in setDefaults, which points the result
 * list at the built-in nearestResult with room for one hit. Accepting a nearer time through
 * updateIntersectT empties the results and rebounds moving primitives, after which nextResult
 * hands out the slot to fill. The primitive records share one union, so the type must change
 * through setPrimitiveType, which creates and releases mesh and hull storage. Assignment copies
 * results into the target's own list and never adopts the source's.
 */
#include "collision/collision_info.h"

#include "foundation/core/fatal.h"

#include <cstring>
#include <new>

namespace {

// Fatal stops of the query report these source names.
const char* const kMainSource = "collide_main";
const char* const kSetSource = "collide_set";

constexpr size_t largest(size_t a, size_t b)
{
    return a > b ? a : b;
}

// The union's size, taken as that of its largest member, so one memset from its start clears
// whichever record is used later.
constexpr size_t kPrimitiveStorageSize =
    largest(largest(largest(sizeof(SCollisionRay), sizeof(SCollisionSphere)),
                    largest(sizeof(SCollisionParticle), sizeof(SCollisionBox))),
            largest(largest(sizeof(SCollisionCapsule), sizeof(SCollisionCylinder)),
                    largest(sizeof(SCollisionConvexHull), sizeof(SCollisionCollideMesh))));

bool typeInMask(u32 mask, int type)
{
    // The range check comes first because shifting a 32-bit value by a negative count or by 32 and
    // more is undefined. Type 23 against 0x00800000 shifts down to 1 and matches; type 22 gives 2,
    // whose low bit is clear.
    return type >= 0 && type < 32 && ((mask >> type) & 1u) != 0;
}

}  // namespace

const u16 CCollisionInfo::kTri[3] = {0, 1, 2};
CCollisionInfo::SActorHooks CCollisionInfo::actorHooks = {nullptr, nullptr};

// Context, results and notifications ---------------------------------------------------------------

void SCollisionContext::reset()
{
    actor = nullptr;
    roomIndex = -1;
    userIndex0 = -1;
    partIndex = -1;
    groundType = 0;
    userIndex1 = -1;
    triIndex = -1;
    leaf = nullptr;
    geom = nullptr;
}

void SCollisionContext::clear()
{
    // userData, userWord0 and userWord1 are cleared only here. They outlive every reset(), so a
    // query that is reused keeps the issuer's words.
    reset();
    memset(userData, 0, sizeof userData);
    userWord0 = 0;
    userWord1 = 0;
}

SCollisionResult::SCollisionResult()
{
    clear();
    // reset() does not touch the triangle copy, so a reused slot holds the old one until a test
    // overwrites it.
    memset(static_cast<void*>(&triCopy), 0, sizeof triCopy);
    triCopyWord = 0;
    reset();
}

void SCollisionResult::reset()
{
    SCollisionContext::reset();
    point.zero();
    normal.zero();
    t = 0.0f;
    hitTri = nullptr;
    userIndex2 = -1;
    userWord2 = 0;
    valid = true;
    // The interval starts inverted, low above high, which marks it as empty.
    rangeLow = 3.4028235e38f;
    rangeHigh = -3.4028235e38f;
}

SCollisionNotify::SCollisionNotify()
{
    // Done once at construction: reset() leaves these words as they are.
    memset(otherUserData, 0, sizeof otherUserData);
    reset();
}

void SCollisionNotify::reset()
{
    SCollisionResult::reset();
    otherActor = nullptr;
    otherIndex0 = -1;
    otherIndex1 = -1;
    ownVelocity.zero();
    otherPointVelocity.zero();
    otherInvMass = 0.0f;
    restitution = 0.5f;
    reserved = 0.0f;
    velocitiesValid = true;
    applyResponse = true;
}

// The kernel's part ----------------------------------------------------------------------------------

SCollisionInfoODE::SCollisionInfoODE()
    : primitiveType(kPrimNone), hasMotionHint(false), motionLength(0.0f), motionInvLength(0.0f),
      motionLengthSq(0.0f), motion(0.0f, 0.0f, 0.0f), motionDir(0.0f, 0.0f, 0.0f), resultList(nullptr),
      resultCount(0), resultCapacity(0), ownsResultList(false)
{
    sweptBox.setEmpty();
    memset(static_cast<void*>(&ray), 0, kPrimitiveStorageSize);
    context.clear();
}

void SCollisionInfoODE::setPrimitiveType(ECollisionPrimitiveType type)
{
    // Switching within one mask runs neither branch, so going from type 10 to 12 keeps the
    // existing mesh record. Writing primitiveType directly would skip the creation or release.
    const int oldType = primitiveType;
    const bool wasMesh = typeInMask(CCollisionInfo::meshType, oldType);
    const bool isMesh = typeInMask(CCollisionInfo::meshType, type);
    if (wasMesh && !isMesh) {
        mesh.reset();
    } else if (!wasMesh && isMesh) {
        mesh.constructor();
    }
    const bool wasHull = typeInMask(CCollisionInfo::convexHullType, oldType);
    const bool isHull = typeInMask(CCollisionInfo::convexHullType, type);
    if (wasHull && !isHull) {
        hull.destructorConvexHull();
    } else if (!wasHull && isHull) {
        hull.constructorConvexHull();
    }
    primitiveType = type;
}

void SCollisionInfoODE::setResultList(SCollisionResult* list, int count, int capacity)
{
    // Passing the current list again only changes its count and capacity, and ownership stays. A
    // new list always arrives as not owned; a caller that wants it deleted sets ownsResultList
    // afterwards.
    if (list != resultList && ownsResultList) {
        delete[] resultList;
        ownsResultList = false;
    }
    resultList = list;
    resultCount = count;
    resultCapacity = capacity;
}

SCollisionResult* SCollisionInfoODE::nextResult()
{
    if (resultList == nullptr || resultCapacity < 1) {
        return nullptr;
    }
    // The count saturates at the capacity. With capacity 3, counts 0, 1 and 2 give slots 0, 1 and
    // 2, and count 3 gives slot 2 again, overwriting the last hit. With the default capacity of 1
    // each hit replaces the previous one.
    resultCount = resultCount + 1 < resultCapacity ? resultCount + 1 : resultCapacity;
    SCollisionResult* slot = resultList + (resultCount - 1);
    slot->reset();
    return slot;
}

// The query --------------------------------------------------------------------------------------------

CCollisionInfo::CCollisionInfo()
{
    constructor();
}

CCollisionInfo::~CCollisionInfo()
{
    // Going back to type none releases mesh or hull storage, and switching to nearestResult
    // deletes an owned list.
    setDefaults();
}

void CCollisionInfo::constructor()
{
    // The list and type are overwritten without being released, so this is for fresh storage only;
    // a query in use goes back through setDefaults. The values must be set before that call, which
    // reads them to decide what to free.
    resultList = nullptr;
    ownsResultList = false;
    primitiveType = kPrimNone;
    gatherTris = nullptr;
    gatherCapacity = 0;
    gatherCount = 0;
    tree = nullptr;
    memset(ignoreList, 0, sizeof ignoreList);
    setDefaults();
}

void CCollisionInfo::setDefaults()
{
    hasMotionHint = false;
    skipLevelGeometry = false;
    ignoreBreakableFaces = false;
    stopAtFirstHit = false;
    isRay = false;
    collideWithWater = false;
    ignoreCount = 0;
    ignoreTypes[0] = '\0';
    purpose = 0;
    issuer = nullptr;
    minT = 0.0f;
    maxSideNormalSq = kDefaultMaxSideNormalSq;
    // Must precede updateIntersectT below, which would otherwise compute bounds for the old
    // primitive.
    setPrimitiveType(kPrimNone);
    nearestResult.reset();
    context.reset();
    currentTri = nullptr;
    setResultList(&nearestResult, 0, 1);
    // The default limit lies just above 1, so a hit at exactly t = 1, the end of the motion, still
    // counts as before maxT.
    updateIntersectT(kDefaultMaxT);
    meshSweepT = kDefaultMaxT;
}

void CCollisionInfo::copyCommon(const CCollisionInfo& src)
{
    // Creates the mesh record in this query, which operator= then fills with mesh.copy.
    setPrimitiveType(src.primitiveType);
    hasMotionHint = src.hasMotionHint;
    collideWithWater = src.collideWithWater;
    purpose = src.purpose;
    issuer = src.issuer;
    isRay = src.isRay;
    context = src.context;
    sweptBox = src.sweptBox;
    minT = src.minT;
    maxSideNormalSq = src.maxSideNormalSq;
    ignoreCount = src.ignoreCount;
    memcpy(ignoreList, src.ignoreList, sizeof ignoreList);
    memcpy(ignoreTypes, src.ignoreTypes, sizeof ignoreTypes);
    nearestResult = src.nearestResult;
    maxT = src.maxT;
    meshSweepT = src.meshSweepT;
    if (src.primitiveType == kPrimGatherTris) {
        // Only the pointer is copied: both queries then gather into the same buffer, which neither
        // of them frees here.
        gatherTris = src.gatherTris;
        gatherCapacity = src.gatherCapacity;
        gatherCount = src.gatherCount;
    }
    motionLength = src.motionLength;
    motionInvLength = src.motionInvLength;
    motionLengthSq = src.motionLengthSq;
    motion = src.motion;
    motionDir = src.motionDir;
    stopAtFirstHit = src.stopAtFirstHit;
    skipLevelGeometry = src.skipLevelGeometry;
}

CCollisionInfo& CCollisionInfo::operator=(const CCollisionInfo& src)
{
    if (&src == this) {
        return *this;
    }
    copyCommon(src);
    // A list that is large enough is kept, even when it belongs to a caller. A target of capacity
    // 1 taking from a source of 8 gets a new list of 8; the other way round it keeps its 8 slots
    // and overwrites only the first.
    if (resultCapacity < src.resultCapacity) {
        SCollisionResult* list = new SCollisionResult[src.resultCapacity];
        if (list == nullptr) {
            GTFO_FROM(kMainSource, "CCollision::operator= - Out of memory");
        }
        setResultList(list, 0, src.resultCapacity);
        // Raised only after the switch, because setResultList reads the flag as describing the old
        // list and would call delete[] on nearestResult or a caller's array.
        ownsResultList = true;
    }
    if (src.resultList != nullptr) {
        for (int i = 0; i < src.resultCapacity; ++i) {
            resultList[i] = src.resultList[i];
        }
    }
    resultCount = src.resultCount;
    // Copies just the union member that the type makes active.
    switch (src.primitiveType) {
    case kPrimRay:
        ray = src.ray;
        break;
    case kPrimSphere:
    case kPrimMovingSphere:
    case kPrimGatherTris:
    case kPrimKernelSphere:
    case kPrimMovingSphereAlt:
        sphere = src.sphere;
        break;
    case kPrimParticle:
        particle = src.particle;
        break;
    case kPrimMovingCylinder:
    case kPrimMovingTube:
    case kPrimKernelCylinder:
    case kPrimCylinder:
        cylinder = src.cylinder;
        break;
    case kPrimMovingCapsule:
    case kPrimKernelCapsule:
    case kPrimCapsule:
        capsule = src.capsule;
        break;
    case kPrimKernelBox:
    case kPrimMovingBox:
        box = src.box;
        break;
    case kPrimOrientedBox:
    case kPrimMovingOrientedBox:
    case kPrimMovingMesh:
    case kPrimKernelMesh:
    case kPrimMesh:
    case kPrimMovingMeshAlt:
        mesh.copy(src.mesh);
        break;
    default:
        // A hull record is never copied: this query keeps its own hull storage.
        break;
    }
    return *this;
}

void CCollisionInfo::resetIntersectionResults()
{
    // Slots of another list can stay stale, since nextResult resets each one as it hands it out.
    nearestResult.reset();
    resultCount = 0;
}

void CCollisionInfo::updateIntersectT(float t)
{
    maxT = t;
    // Drops the farther hits, so a test must call this before it takes a slot for the new hit; the
    // other order would lose that hit.
    resetIntersectionResults();
    switch (primitiveType) {
    case kPrimMovingSphere:
    case kPrimMovingSphereAlt:
        sphere.calcBoundingBox(sweptBox, t, motion.x, motion.y, motion.z);
        break;
    case kPrimParticle:
        particle.calcBoundingBox(sweptBox, t);
        break;
    case kPrimMovingCylinder:
    case kPrimMovingTube:
        cylinder.calcBoundingBox(sweptBox, t, motion.x, motion.y, motion.z);
        break;
    case kPrimMovingCapsule:
        capsule.calcBoundingBox(sweptBox, t, motion.x, motion.y, motion.z);
        break;
    // These two types do not pass t, so accepting a nearer value does not shrink their box.
    case kPrimOrientedBox:
    case kPrimKernelMesh:
        mesh.calcBoundingBox(sweptBox, -1.0f);
        break;
    case kPrimMovingOrientedBox:
    case kPrimMovingMesh:
    case kPrimMovingMeshAlt:
        mesh.calcBoundingBox(sweptBox, t);
        break;
    case kPrimKernelBox:
        box.calcBoundingBox(sweptBox);
        break;
    case kPrimKernelCapsule:
        capsule.calcBoundingBox(sweptBox);
        break;
    case kPrimKernelCylinder:
        cylinder.calcBoundingBox(sweptBox);
        break;
    case kPrimMovingBox:
        box.calcBoundingBox(sweptBox, t, motion.x, motion.y, motion.z);
        break;
    default:
        // The set-up bounds these types once.
        break;
    }
}

// Ignore lists -------------------------------------------------------------------------------------------

bool CCollisionInfo::isActorIgnored(const CActor* actor) const
{
    // A negative count means that every actor is ignored, null included.
    if (ignoreCount < 0) {
        return true;
    }
    for (int i = 0; i < ignoreCount; ++i) {
        if (ignoreList[i] == actor) {
            return true;
        }
    }
    return actor != nullptr && ignoreTypes[0] != '\0' && actorHooks.isOfType != nullptr &&
           actorHooks.isOfType(actor, ignoreTypes);
}

void CCollisionInfo::ignoreActor(const CActor* actor)
{
    // With all actors ignored, isActorIgnored answers true and the negative count never reaches
    // the array index. An actor already covered by an ignored type name is not listed either.
    if (actor == nullptr || actorHooks.isCollidable == nullptr || !actorHooks.isCollidable(actor) ||
        isActorIgnored(actor)) {
        return;
    }
    if (ignoreCount >= kCollisionIgnoreListSize) {
        GTFO_FROM(kSetSource, "CCollisionInfo::ignoreActor - too many!");
    }
    ignoreList[ignoreCount] = actor;
    ++ignoreCount;
}

void CCollisionInfo::ignoreActorType(const char* typeName)
{
    if (typeName == nullptr) {
        return;
    }
    const size_t used = strlen(ignoreTypes);
    // The limit of 127 leaves room for the terminator. With 120 characters used, a 6-letter name
    // makes 120 + 1 + 6 = 127 and fits; a 7-letter name stops.
    const size_t separator = used > 0 ? 1 : 0;
    // Dropping a name would test what the issuer wants skipped, so a list that does not fit stops.
    if (used + separator + strlen(typeName) > kCollisionIgnoreTypesSize - 1) {
        GTFO_FROM(kSetSource, "CCollisionInfo::ignoreActorType - too long!");
    }
    if (separator != 0) {
        ignoreTypes[used] = '|';
    }
    strcpy(ignoreTypes + used + separator, typeName);
}

void CCollisionInfo::removeIgnoredActor(const CActor* actor)
{
    if (actor == nullptr) {
        return;
    }
    // One match is enough because ignoreActor adds no duplicates. Order is not kept: removing A
    // from A, B, C leaves C, B. A negative count skips the loop, so "all ignored" stays in force,
    // and an actor matched by type name remains ignored.
    for (int i = 0; i < ignoreCount; ++i) {
        if (ignoreList[i] == actor) {
            --ignoreCount;
            ignoreList[i] = ignoreList[ignoreCount];
            return;
        }
    }
}
