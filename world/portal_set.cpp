/*
 * Keeps a level's rooms with their breakers, lights, probes, materials and BSP, and carries them
 * from scene setup through play to unloading. Actors reach gPortalSet through a table of hooks
 * filled here. The BSP turns a point into a room index, which the simulation distances then spread
 * to adjacent rooms. resetState puts a loaded level back to its starting condition without freeing
 * it, while unload tears it down, calling freeRooms before it releases the lights, probes, brushes
 * and materials.
 */
#include "world/portal_set.h"

#include "entity/actor.h"
#include "entity/actor_set_hooks.h"
#include "entity/wind_actor.h"
#include "foundation/containers/live_object_table.h"
#include "foundation/core/fatal.h"
#include "foundation/streams/set_file_reading.h"
#include "collision/bounding_volume_tree.h"
#include "physics/physics.h"
#include "physics/sweep_objects.h"
#include "render/light_info.h"
#include "foundation/strings/engine_string.h"
#include "foundation/strings/str_list.h"
#include "foundation/strings/string_utils.h"
#include "render/material.h"
#include "render/mini3d.h"
#include "render/sky_box.h"
#include "world/breaker.h"
#include "world/chunkable.h"
#include "world/nav_mesh.h"
#include "world/room.h"
#include "world/water.h"

#include <cstring>

namespace {

// The distance of a room no search has reached. Searches only lower distances, so a room whose
// path would come to 9000 or more keeps this value.
constexpr float kFarSimDistance = 9000.0f;

// Holds the specular-map switch for a scope and puts it back as it was.
class CSaveSpecMapFlag {
public:
    CSaveSpecMapFlag() : saved(gSpecMapFlag) {}
    ~CSaveSpecMapFlag() { gSpecMapFlag = saved; }

private:
    const s32 saved;
};

void putActorIntoSet(CActor* actor)
{
    gPortalSet.putActorIntoBsp(actor);
}

void removeActorFromSet(CActor* actor)
{
    gPortalSet.removeActorFromBsp(actor);
}

bool setCollisionDetection(CCollisionInfo& query)
{
    return gPortalSet.collisionDetection(query);
}

bool cullOrientedBoxWithSet(const CVector& position, const CMatrix& orientation, const CVector& halfExtents,
                            float radius, const CPortalVisibility& visibility)
{
    return gPortalSet.cullOrientedBoxWithPortalVisibility(position, orientation, halfExtents, radius, visibility);
}

CRoom* setRoom(int index)
{
    return gPortalSet.getRoom(index);
}

void setChunkFromModel(CModelChunk* chunk, const CVector& position, const CEulerAngles& orientation,
                       const CVector& velocity, const CVector& size)
{
    gPortalSet.createChunkFromModel(chunk, position, orientation, velocity, size);
}

CLightingProbe* setLightingProbe(const CVector& point, int room)
{
    return gPortalSet.findLightingProbeForPoint(point, room);
}

}  // namespace

CPortalSet gPortalSet;
bool sceneInitted = false;
const CVector (&cubeTextureOrient)[6] = CMini3D::cubeFaceDirectionTable;

// The hooks are filled by position, so their order must follow the members of SActorSetHooks. The
// first two have the same signature, and swapping them would still compile.
void registerPortalSetWithActors()
{
    gActorSetHooks = SActorSetHooks{putActorIntoSet, removeActorFromSet, setCollisionDetection, cullOrientedBoxWithSet,
                                    setRoom,         setChunkFromModel,  releaseModelChunk,     setLightingProbe};
}

// Built once during static initialization with nothing but its name; cache() brings in the texture
// itself.
textureStruct CPortalSet::fogTex = [] {
    textureStruct texture;
    texture.setName("volfog.tga");
    return texture;
}();

// Everything is first put back to its member defaults, so only the values that differ are listed.
// The moon direction ends as a unit vector, about -0.577 on each axis.
void SSetParameters::setDefaults()
{
    *this = SSetParameters();
    fogEnd = 255.0f;
    fogMaximum = 1.0f;
    fogEnabled = true;
    moonDirection = CVector(-1.0f, -1.0f, -1.0f);
    moonDirection.normalize();
    outdoorShadows = true;
    volumetricFogParticles = 1000;
    waterColor[0] = 2;
    waterColor[1] = 136;
    waterColor[2] = 130;
    waterOpacity = 0.75f;
}

namespace {

// The game's set and the few a tool or test loads beside it.
CLiveObjectTable<16> sLiveSets("CPortalSet");

}  // namespace

CPortalSet::CPortalSet()
{
    parameters.setDefaults();
    sLiveSets.add(this);
}

CPortalSet::~CPortalSet()
{
    freeRooms();
    resetBsp();
    sLiveSets.remove(this);
}

int CPortalSet::getLiveSetCount()
{
    return sLiveSets.count();
}

// Only the constructor adds to the table, and it adds a CPortalSet, which is what makes the cast
// right.
const CPortalSet* CPortalSet::getLiveSet(int index)
{
    return static_cast<const CPortalSet*>(sLiveSets.get(index));
}

// Walks the BSP from the root, choosing one side of a plane at each inner node until a leaf names
// the room. An empty tree or an index outside the node list gives -1.
int CPortalSet::findRoomForPoint(const CVector& point) const
{
    int index = bspRoot;
    // The load proved the nodes a tree, so the walk ends within bspNodeCount steps.
    while (index >= 0 && index < bspNodeCount) {
        const SBspNode& node = bspNodeList[index];
        if (node.isLeaf()) {
            return node.room;
        }
        // A point exactly on the plane goes to the front. With normal (1, 0, 0) and distance 5, a
        // point at x = 3 goes back, and points at x = 5 or x = 8 go front.
        index = node.distance > node.normal.dotProduct(point) ? node.back : node.front;
    }
    return -1;
}

// Run this before a round of updateSimDistancesFromPoint calls. Those calls only lower distances,
// so without it rooms would keep the values of earlier rounds.
void CPortalSet::resetSimDistances()
{
    for (int i = 0; i < roomCount; ++i) {
        rooms[i]->simDistance = kFarSimDistance;
    }
}

// Spreads distances outward from the point's room, taking the nearest listed room first, as in
// Dijkstra's algorithm. Calls for several points add up: each room ends with the smallest distance
// found from any of them. A step is measured from the point where one room was entered to the
// closest point of the next room's box, not through the doorway between them.
void CPortalSet::updateSimDistancesFromPoint(const CVector& point)
{
    CRoom* const start = getRoom(findRoomForPoint(point));
    // Another hero already stands in the room, or the point is in none.
    if (start == nullptr || start->simDistance <= 0.0f) {
        return;
    }
    // Zero marks the room as holding a point, which is what the test above looks for on later
    // calls.
    start->simDistance = 0.0f;
    start->simEntryPoint = point;
    for (int i = 0; i < roomCount; ++i) {
        rooms[i]->inOpenList = false;
    }
    // A room is listed at most once, so the list never holds more than every room.
    CRoom* open[kMaxRooms];
    int openCount = 0;
    open[openCount++] = start;
    start->inOpenList = true;
    while (openCount > 0) {
        int nearest = 0;
        for (int i = 1; i < openCount; ++i) {
            if (open[i]->simDistance < open[nearest]->simDistance) {
                nearest = i;
            }
        }
        CRoom* const room = open[nearest];
        // The last entry fills the gap. The order of the list does not matter, since each round
        // searches it again for the nearest.
        open[nearest] = open[--openCount];
        room->inOpenList = false;
        for (int i = 0; i < room->adjacentRoomCount; ++i) {
            CRoom* const next = getRoom(room->adjacentRooms[i]);
            // Steps are never negative, so a room already as near as this one cannot be improved
            // through it.
            if (next == nullptr || next->simDistance <= room->simDistance) {
                continue;
            }
            const CVector nearestPoint = next->box.closestPointTo(room->simEntryPoint);
            const float d = (nearestPoint - room->simEntryPoint).length();
            // A first rejection on squares: room distance plus d is never less than the root of
            // the sum of their squares. With 3 and 4 the sum is 25, so a room at 5 is dropped
            // here. A room at 6 passes, but the exact candidate of 7 is then refused below.
            if (next->simDistance * next->simDistance <= room->simDistance * room->simDistance + d * d) {
                continue;
            }
            const float candidate = room->simDistance + d;
            if (candidate < next->simDistance) {
                next->simDistance = candidate;
                next->simEntryPoint = nearestPoint;
                // A room already listed just takes the lower distance in place; listing it twice
                // could overrun the array.
                if (!next->inOpenList) {
                    next->inOpenList = true;
                    open[openCount++] = next;
                }
            }
        }
    }
}

// Counts each room's renderCountdown down to 0 and leaves it there. With checkRender set, the
// countdowns stand still while rendering is not possible.
void CPortalSet::processStreamingGeometry(bool checkRender)
{
    if (checkRender && !CMini3D::isOkToRender()) {
        return;
    }
    for (int i = 0; i < roomCount; ++i) {
        if (rooms[i]->renderCountdown > 0) {
            --rooms[i]->renderCountdown;
        }
    }
}

// Both the instance index and the mesh index it holds are checked, so a bad value in either gives
// null.
const CMesh* CPortalSet::getBrushMesh(int instanceIndex) const
{
    if (instanceIndex < 0 || instanceIndex >= brushInstanceCount) {
        return nullptr;
    }
    const s32 mesh = brushInstances[instanceIndex].meshIndex;
    return mesh >= 0 && mesh < brushMeshCount ? &brushMeshes[mesh] : nullptr;
}

// Looks only in a's own list, so the answer is one-way: b counts as adjacent to a only if a lists
// it.
bool CPortalSet::areRoomsAdjacent(int a, int b) const
{
    const CRoom* const room = getRoom(a);
    if (room == nullptr) {
        return false;
    }
    for (int i = 0; i < room->adjacentRoomCount; ++i) {
        if (room->adjacentRooms[i] == b) {
            return true;
        }
    }
    return false;
}

bool CPortalSet::initStreamingHeap(int /*size*/, String& /*error*/)
{
    return true;
}

// Undoes what play changed without reloading: hidden parts show again, and breakers, chunks,
// lights, fog, sky and wind return to their starting state. The sky box and wind may be absent, so
// both are tested for null.
void CPortalSet::resetState()
{
    for (int i = 0; i < roomCount; ++i) {
        CRoom& room = *rooms[i];
        for (int p = 0; p < room.renderPartCount; ++p) {
            room.renderParts[p].flags &= ~CRenderPart::kFlagHidden;
        }
        for (int p = 0; p < room.collisionPartCount; ++p) {
            room.collisionParts[p].flags &= ~CCollisionPart::kFlagHidden;
        }
        // Every room then counts as holding a point, so updateSimDistancesFromPoint returns at
        // once until resetSimDistances has run.
        room.simDistance = 0.0f;
    }
    CBoundingVolumeNode::resetGeomCache();
    for (int i = 0; i < breakerCount; ++i) {
        breakers[i].resetState();
    }
    resetChunks();
    for (int i = 0; i < lightCount; ++i) {
        lights[i].resetState();
    }
    // The target is reset along with the fog passed to takeFog, so a target set during play does
    // not outlive the reset.
    targetFog = loadedFog;
    takeFog(loadedFog);
    if (gSkyBox != nullptr) {
        gSkyBox->setAngles(0.0f, 0.0f, 0.0f, true);
    }
    if (gWind != nullptr) {
        gWind->resetWind();
    }
}

bool CPortalSet::getWaterEnable() const
{
    return parameters.waterEnabled && gWater->enabled && gWater->isLoaded();
}

// True when at least one currently visible room is marked in globalWaterVisibility, which is
// indexed by room. With no visible rooms, as just after initScene, the answer is false.
bool CPortalSet::shouldRenderGlobalWater() const
{
    if (!getWaterEnable() || globalWaterVisibility == nullptr) {
        return false;
    }
    for (int i = 0; i < visibleRoomCount; ++i) {
        const s32 room = visibleRooms[i];
        if (room >= 0 && room < roomCount && globalWaterVisibility[room] != 0) {
            return true;
        }
    }
    return false;
}

// Prepares loaded rooms for rendering and simulation. If the sky box fails, it returns before the
// probes are assigned and before sceneInitted is set.
bool CPortalSet::initScene(String& error)
{
    gDynamicLightQueue->reset();
    initVolFog();
    if (parameters.waterEnabled) {
        gWater->setHeight(parameters.waterHeight, 0.0f);
    }
    gPhysics->initSet();
    for (int i = 0; i < roomCount; ++i) {
        CRoom& room = *rooms[i];
        // The loop stops at the first sky part, or does not start if the flag is already set. An
        // outdoor room gets the flag even without such a part.
        for (int p = 0; p < room.renderPartCount && !room.skyFlag; ++p) {
            room.skyFlag = room.renderParts[p].partType == CRenderPart::kSkyPartType;
        }
        room.skyFlag = room.skyFlag || room.outdoor;
    }
    visibleRoomCount = 0;
    resetLightContexts();
    CStrList dependencies;
    if (!gSkyBox->reinit(error, dependencies)) {
        return false;
    }
    for (int i = 0; i < roomCount; ++i) {
        CRoom& room = *rooms[i];
        const CLightingProbe* const probe = findLightingProbeForPoint(room.box.center(), -1);
        // The probe's position in the probes array, found by pointer subtraction, so the probe
        // must belong to that array. All render parts of a room share the probe found for the
        // middle of its box; -1 stands for none.
        const s32 index = probe != nullptr ? static_cast<s32>(probe - probes) : -1;
        for (int p = 0; p < room.renderPartCount; ++p) {
            room.renderParts[p].lightingProbeIndex = index;
        }
    }
    sceneInitted = true;
    return true;
}

// Tries every event even after one fails, so a single call gathers all the errors, each as the
// breaker's name, a tab and the reason.
bool CPortalSet::setupEvents(CStrList& errors)
{
    bool bound = true;
    for (int i = 0; i < breakerCount; ++i) {
        CBreaker& breaker = breakers[i];
        for (CEventCommand* event : {&breaker.properties.onGetHurt, &breaker.properties.onBroken}) {
            DynamicString error;
            if (!event->setup(error)) {
                errors.addf("%s\t%s", breaker.name, static_cast<const char*>(error));
                bound = false;
            }
        }
    }
    return bound;
}

bool CPortalSet::cache(CStrList& errors, CStrList& dependencies)
{
    bool cached = true;
    for (int i = 0; i < roomCount; ++i) {
        // The call stands before the && so that it still runs after an earlier failure; the other
        // way round, the first failure would skip the remaining rooms. The probes below follow the
        // same pattern.
        cached = rooms[i]->cache(errors, dependencies) && cached;
    }
    // Lives until the function returns, so gSpecMapFlag gets its old value back whatever the
    // caching below does to it.
    const CSaveSpecMapFlag saveSpecMaps;
    for (int i = 0; i < materialCount; ++i) {
        CMaterial& material = *materials[i];
        // Bit n of a material's streamed mask stands for slot n: a mask of 5 marks slots 0 and 2
        // as streamed.
        for (int slot = 0; slot < CMaterialGen2::kSlotCount; ++slot) {
            if (!material.isSlotEnabled(slot)) {
                continue;
            }
            // A streamed slot's texels come later; only its format is needed now.
            if ((streamedTextureMasks[i] & (1u << slot)) != 0) {
                CMini3D::cacheTextureHeader(material.getSlotTexture(slot));
            } else {
                CMini3D::cacheTextureUngracefully(material.getSlotTexture(slot));
            }
        }
    }
    for (int i = 0; i < breakerCount; ++i) {
        breakers[i].cache();
    }
    DynamicString error;
    if (parameters.waterEnabled && !gWater->cache(error, dependencies)) {
        errors.add(error);
        cached = false;
    }
    // Cleared so that text left by one step is not reported again by the next.
    error = "";
    if (!gSkyBox->cache(error, dependencies)) {
        errors.add(error);
        cached = false;
    }
    error = "";
    if (!CMini3D::cacheTexture(&fogTex, error, dependencies)) {
        errors.add(error);
        cached = false;
    }
    for (int i = 0; i < probeCount; ++i) {
        cached = probes[i].cache(errors, dependencies) && cached;
    }
    return cached;
}

// The first match wins if a name occurs twice; -1 means no breaker has it.
int CPortalSet::findBreakerByName(const char* breakerName) const
{
    for (int i = 0; i < breakerCount; ++i) {
        if (__kvo_stricmp(breakers[i].name, breakerName) == 0) {
            return i;
        }
    }
    return -1;
}

// Gives each collision part the index of the breaker that targets it, or -1. Parts are all cleared
// first so that no old index survives. If two breakers target one part, the later one wins. The
// room and target indices are used unchecked, so the entries must already be valid for the loaded
// rooms.
void CPortalSet::pointRoomPartsToBreakerParts()
{
    for (int r = 0; r < roomCount; ++r) {
        CRoom& room = *rooms[r];
        for (int i = 0; i < room.collisionPartCount; ++i) {
            room.collisionParts[i].breakerIndex = -1;
        }
    }
    for (int b = 0; b < breakerCount; ++b) {
        const CBreaker& breaker = breakers[b];
        for (int i = 0; i < breaker.entryCount; ++i) {
            const SBreakerEntry& entry = breaker.entries[i];
            if (entry.isCollisionTarget()) {
                rooms[entry.room]->collisionParts[entry.getTargetIndex()].breakerIndex = b;
            }
        }
    }
}

void CPortalSet::freeRooms()
{
    killVolFog();
    gPhysics->killSet();
    // The flying pieces point into the breakers freed below.
    resetChunks();
    gDynamicLightQueue->reset();
    CBoundingVolumeNode::freeSetBVT();
    if (gSweepObjects != nullptr) {
        gSweepObjects->freeQuadtree();
    }
    for (int i = 0; i < roomCount; ++i) {
        delete rooms[i];
        rooms[i] = nullptr;
    }
    // With the count at zero, a second call finds no rooms to delete, as when the destructor runs
    // after unload.
    roomCount = 0;
    delete[] globalWaterVisibility;
    globalWaterVisibility = nullptr;
    freeTable(breakers, breakerCount);
    freeTable(doorways, doorwayCount);
    cameraRoom = -1;
    visibleRoomCount = 0;
}

void CPortalSet::unload()
{
    if (gWind != nullptr) {
        gWind->resetWind();
    }
    name[0] = '\0';
    companionName[0] = '\0';
    parameters.waterEnabled = false;
    CNavMesh::empty();
    freeRooms();
    freeTable(lights, lightCount);
    freeTable(probes, probeCount);
    freeTable(brushMeshes, brushMeshCount);
    freeTable(brushInstances, brushInstanceCount);
    for (int i = 0; i < materialCount; ++i) {
        // The set holds only a reference, so it gives that back to the cache instead of deleting
        // the material. By now the rooms have already been freed. The mask shares the material's
        // index and is cleared with it.
        CMaterialCache::removeReference(materials[i]);
        materials[i] = nullptr;
        streamedTextureMasks[i] = 0;
    }
    materialCount = 0;
    resetBsp();
    sceneInitted = false;
    gWater->kill();
    gSkyBox->freeMemory();
    CBasicLightInfo::resetTextureList();
    parameters.largeAllOutdoor = false;
    parameters.streamingHeapSize = 0;
    loading = false;
}
