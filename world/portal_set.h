// The loaded level's world, the "set": rooms joined by doorways, static lights, lighting probes,
// materials, breakers, instanced brushes and the BSP in which rooms are found and actors are filed,
// read from one ".bst" file per level, with the level's sky and water. The navigation block is read
// past until the part of the engine that keeps it exists.
#pragma once

#include "foundation/containers/array.h"
#include "foundation/math/bounding_box.h"
#include "foundation/math/matrix.h"
#include "foundation/math/vector.h"
#include "render/texture_struct.h"
#include "sdk/types.h"

class CActor;
class CBreaker;
class CChunkable;
struct CModelChunk;
class CCollisionInfo;
class CDisplayList;
class CInStream;
class CLightingProbe;
class CMaterial;
class CMesh;
class COutStream;
class CPortalLight;
class CPortalVisibility;
class CRoom;
class CStrList;
class String;
struct SDamageInfo;
struct SDisplayListCallbackInfo;
struct SDoorway;

struct SHardwareBrushInstance {
    static const int kFileBytes = 52;

    CVector position;
    CMatrix orientation;
    s32 meshIndex;
};

// A node of the set's BSP. A node whose front child is negative is a leaf, and its room is the room
// of that part of space.
struct SBspNode {
    static const int kFileBytes = 48;

    CVector normal;
    // A point p is in front when normal . p >= distance.
    float distance;
    s16 room;
    s16 front;
    s16 back;
    CBoundingBox3D box;

    // An actor filed in the node, with its sphere as it was when filed.
    struct SActorPosRad {
        CActor* actor;
        CVector centre;
        float radius;
    };
    // The actors whose sphere and box this node's plane is the first to split.
    Array<SActorPosRad> actors;

    bool isLeaf() const { return front < 0; }
};

// The values of the set's parameter blocks.
struct SSetParameters {
    s32 streamingHeapSize;
    bool gameBaseFlag;
    float ambient[3];
    float moonAmbient[3];
    bool outdoorShadows;
    s32 reserved0;
    CVector moonDirection;
    s32 moonColor[3];
    s32 moonLightActors;
    bool fogEnabled;
    s32 fogColor[3];
    float fogBegin;
    float fogEnd;
    float fogMaximum;
    bool volumetricFog;
    s32 volumetricFogParticles;
    float reserved1[2];
    CVector volumetricFogDrift;
    bool waterEnabled;
    float waterHeight;
    s32 waterColor[3];
    float waterOpacity;
    bool globalWater;
    char globalWaterMaterial[64];
    float reserved2[3];
    s32 reserved3[2];
    bool largeAllOutdoor;
    s32 reserved4;

    // The values a set has before one is loaded.
    void setDefaults();
};

class CPortalSet {
public:
    static const s32 kVersion = 127;
    static const s32 kTextureVersion = 7;
    static const s32 kMaterialVersion = 25;
    static const s32 kMeshVersion = 2;
    static const s32 kRenderPacketVersion = 9;
    static const s32 kBreakerVersion = 11;
    static const s32 kBreakerPropertiesVersion = 3;
    static const s32 kEventVersion = 1;
    static const s32 kLightPropertiesVersion = 41;
    static const s32 kOldLightPropertiesVersion = 40;
    static const s32 kNavigationVersion = 62;
    static const int kMaxRooms = 512;
    static const int kMaxMaterials = 768;
    static const int kMaxDoorways = 1000;
    static const int kMaxSkyLayers = 50;
    // A limit of this reader: the format has none.
    static const int kMaxBreakers = 4096;
    // The geometry a set's material records are asked for.
    static const s32 kSetGeometryTypes = 4;

    CPortalSet();
    ~CPortalSet();

    // The sets alive now: scripts name their rooms, lights and breakers by address.
    static int getLiveSetCount();
    static const CPortalSet* getLiveSet(int index);
    // Whether a live set holds the object: item i of a set's list is itemAt(set, i), below its count.
    template <typename T, typename ItemAt>
    static bool aLiveSetHolds(const T* object, s32 CPortalSet::*count, ItemAt itemAt)
    {
        for (int s = 0; s < getLiveSetCount(); ++s) {
            const CPortalSet& set = *getLiveSet(s);
            for (int i = 0; i < set.*count; ++i) {
                if (itemAt(set, i) == object) {
                    return true;
                }
            }
        }
        return false;
    }

    // Files the actor in the BSP of actors and sets its BSP node, its room (that of its bounds'
    // centre) and the rooms its sphere touches.
    void putActorIntoBsp(CActor* actor);
    void removeActorFromBsp(CActor* actor);
    // The room that holds the point, or -1. A point on a plane is in front of it.
    int findRoomForPoint(const CVector& point) const;

    // The rooms the box reaches, each once, at most capacity; the number written.
    int findRoomsForBoundingBox(const CBoundingBox3D& box, int* roomsOut, int capacity) const;
    // The query against the level, its filed collidable actors and the water plane; true when
    // anything was hit.
    bool collisionDetection(CCollisionInfo& query);
    // False when a is not a room; true when b is a or is in a's potentially visible set.
    bool canPossiblySeeRoomFromOtherRoom(int a, int b) const;
    // The filed actors whose spheres meet the sphere, at most capacity of them, in walk order. The
    // filter is a class name or a class expression; the mask (-1 for any) must share a bit with an
    // actor's collision flags.
    int findActorsInVicinity(const CVector& centre, float radius, CActor** actorsOut, int capacity,
                             const char* classFilter, s32 flagMask) const;
    // Tells the filed actors near the sphere that the level's geometry changed inside it.
    void notifyActorsGeometryChanged(const CVector& centre, float radius);
    // Hurts the collidable actors and the enabled breakers the query reaches with a copy of the
    // damage that carries the hit; the filter, when given, can refuse each one. The number hurt.
    typedef bool (*DamageWorldFilter)(CCollisionInfo* query, SDamageInfo* damage, void* user);
    int damageWorld(const CCollisionInfo& query, const SDamageInfo& damage, DamageWorldFilter filter, void* user);
    // True when no room the visibility sees shows the oriented box (half extents along the
    // orientation's columns around the position) through its screen rectangle.
    bool cullOrientedBoxWithPortalVisibility(const CVector& position, const CMatrix& orientation,
                                             const CVector& halfExtents, float radius,
                                             const CPortalVisibility& visibility) const;

    // --- Level life ------------------------------------------------------------------------------
    // What the level loop needs before the set itself: the streaming heap's size and the game base's
    // loading flag, from the start of the set file.
    bool loadInitializationData(const char* setName, int* streamingHeapSize, bool* gameBaseFlag, String& error);
    bool initStreamingHeap(int size, String& error);
    // Loads the set file of the name ("sets\<name>.bst"); on failure "Error loading set %s. %s" and
    // nothing stays loaded. The name is what the next level's set is compared with.
    bool load(const char* setName, String& error, CStrList& dependencies);
    bool loadBst(const char* setName, String& error);
    // The set file's contents from a stream of fileSize bytes that starts at the version header.
    bool loadBst(CInStream& in, int fileSize, String& error);
    // The nine version words; false with the message of the first that differs.
    static bool loadVersionHeaderBinary(CInStream& in, String& error, int platform);
    // The derived room data: doorway lists, scene links, boxes, set bounds. The flag changes nothing:
    // every step runs whatever it says.
    void finishedLoading(bool flag = true);
    void computeSceneGraph();
    // Back to the state of a freshly loaded set, for a level that reuses it: the parts, breakers and
    // debris, and what scripts change of the lights, the fog, the sky's angles and the global wind.
    void resetState();
    bool initScene(String& error);
    // Binds every breaker's two script events once the level script is loaded; each that fails adds
    // "<breaker>\t<reason>" to errors, and the result is then false.
    bool setupEvents(CStrList& errors);
    // Caches the rooms' textures, the materials' texture slots (only the header of the slots whose
    // bit is set in the material's streamed-texture mask), the breakers' effects, the fog particle
    // and the probes' cube maps. A texture that fails joins errors and the result is then false;
    // caching goes on. The water's and the sky's textures, materials and models too, each failure
    // joining errors likewise.
    bool cache(CStrList& errors, CStrList& dependencies);
    // The first breaker of the name, ignoring case; -1 when none.
    int findBreakerByName(const char* breakerName) const;
    // The breaker's piece leaves its place.
    void createChunkFromBreaker(CBreaker* breaker, int partIndex, const SDamageInfo& damage);
    // (Re)starts a chunk of the given sides at the pose and velocity: a rigid body of the set world
    // when it is large, else a simple chunk with its first impact predicted; it joins the flying ones.
    void setupChunk(CChunkable* chunk, CVector size, const CVector& position, const CEulerAngles& orientation,
                    const CVector& velocity);
    // Drops the set's debris pieces.
    void resetChunks();
    // Stops the pieces of the breaker still in flight, which would otherwise go on moving its parts.
    void releaseChunksOfBreaker(const CBreaker* breaker);
    // A model's piece flies as debris and moves the record every frame.
    void createChunkFromModel(CModelChunk* modelChunk, const CVector& position, const CEulerAngles& orientation,
                              const CVector& velocity, const CVector& size);
    // Moves every flying piece; finished ones leave the active list.
    void processChunks(float dt);
    void unload();
    void kill() { unload(); }
    // The start-up and special-texture steps of the set, and its part of the memory report; the set
    // keeps nothing for any of them.
    void init() {}
    void setupSpecialTextures() {}
    void getMemoryUsageReport(COutStream& /*out*/, bool /*details*/) const {}
    // The frame's work of the set: the fog and ambient ramps, the volumetric fog, the water's height
    // fields and the sky's motion, over t seconds.
    void process(float t);
    // The frame's room pass: every room's render countdown drops by one while positive, so only the
    // rooms this frame's opaque pass drew count as drawn. With check-render set it does nothing on a
    // thread that may not draw.
    void processStreamingGeometry(bool checkRender);
    // Whether the set draws water, which reads a copy of the frame: the water flag and a water object
    // that is switched on and loaded.
    bool getWaterEnable() const;
    // Water is drawn and some room seen this frame can see the set-wide water plane.
    bool shouldRenderGlobalWater() const;
    const char* getName() const { return name; }
    bool isLoaded() const { return name[0] != '\0'; }

    // Every room's simulation distance becomes 9000 feet.
    void resetSimDistances();
    // Lowers the distances of the rooms reachable from the point's room.
    void updateSimDistancesFromPoint(const CVector& point);
    CRoom* getRoom(int index) const { return index >= 0 && index < roomCount ? rooms[index] : nullptr; }
    // The mesh of a brush instance, or null when the index or its mesh index is out of range.
    const CMesh* getBrushMesh(int instanceIndex) const;
    // False when a is not a room; true when b is in a's adjacent-room list.
    bool areRoomsAdjacent(int a, int b) const;

    // --- Drawing ----------------------------------------------------------------------------------
    // One node for the opaque set, one per visible transparent part, and the actors' own nodes.
    void addToDisplayList(CDisplayList& list);
    // The opaque set in the way the record's render pass needs it.
    static void opaqueDisplayListCallback(SDisplayListCallbackInfo* info);
    // One transparent render part (the node's user data).
    static void transparentDisplayListCallback(SDisplayListCallbackInfo* info);
    static void opaqueGen2DisplayListCallback(SDisplayListCallbackInfo* info);
    static void opaqueShadowMapDisplayListCallback(SDisplayListCallbackInfo* info);
    static void opaqueAccumulateLightDisplayListCallback(SDisplayListCallbackInfo* info);
    static void rawDisplayListCallback(SDisplayListCallbackInfo* info);
    static void opaqueCheapShadowDisplayListCallback(SDisplayListCallbackInfo* info);
    // Clears the scene's background; with drawSky the sky of the first room the scene sees that
    // shows it, with the water over it, takes the place of the plain clear.
    static void clearDisplayList(SDisplayListCallbackInfo* info, bool drawSky);
    // Debug crosses on a doorway's outline.
    static void renderDoorwayCallback(SDisplayListCallbackInfo* info);
    // The opaque geometry inside the box, drawn by this frame's opaque pass; sorted by material or
    // with the material in force.
    void renderSetWithinBox(CBoundingBox3D box, bool sortedByMaterial);
    // Every part gives up its light context; the contexts are handed out anew.
    void resetLightContexts();

    // The particle the volumetric fog draws.
    static textureStruct fogTex;

    // Light contexts handed out to render parts.
    s32 lightContextCount = 0;
    // Parts drawn by the last opaque pass.
    s32 drawnPartCount = 0;

    // --- Render settings -------------------------------------------------------------------------
    // New fog targets: negative colour components, begin or end keep their target, a maximum above 1
    // is 1. With a time of 0 or less the fog takes them at once, else it ramps there over time seconds.
    void setFog(s32 red, s32 green, s32 blue, float begin, float end, float maximum, float time);
    void getFog(s32* red, s32* green, s32* blue, float* begin, float* end, float* maximum) const;
    // Hands the fog in force to the renderer, or pushes it out of reach when fog is off.
    void applyFog() const;
    // Fog is drawn only while the set enables it and the second switch is on.
    bool fogApplies() const { return parameters.fogEnabled && fogSwitch2; }
    // A new ambient target for indoor rooms; negative components keep theirs.
    void setAmbientLight(float red, float green, float blue, float time);
    // The moon ambient for an outdoor room, else the ambient in force. The room must be valid.
    void getAmbientForRoom(int room, float* red, float* green, float* blue) const;
    void setMoonAmbient(float red, float green, float blue);
    void setMoonColor(s32 red, s32 green, s32 blue);
    void getMoonColor(s32* red, s32* green, s32* blue) const;
    // Stores the direction made unit length; a zero vector stays zero.
    void setMoonDir(const CVector& direction);
    // The list's first outdoor light becomes the moon: a directional light across the whole set.
    void getMoon(CDisplayList& list) const;
    // The nearest usable probe of the point's room (found from the point when room is -1), else of
    // the rooms next to it; null when there is none.
    CLightingProbe* findLightingProbeForPoint(const CVector& point, int room) const;
    bool isRoomPotentiallyVisible(int /*room*/) const { return false; }
    // Scatters the volumetric fog's particles over the set's box (none when it is off).
    void initVolFog();
    // Drifts the particles; one leaving the box comes back in from the other side.
    void processVolFog(float t);
    void killVolFog();
    int getVolFogParticleCount() const { return volFogCount; }
    const CVector* getVolFogPositions() const { return volFogPositions; }
    const float* getVolFogSpeeds() const { return volFogSpeeds; }

    // The fog and ambient in force and where they ramp to.
    struct SFog {
        s32 color[3];
        float begin;
        float end;
        float maximum;
    };
    float currentAmbient[3] = {0.0f, 0.0f, 0.0f};
    float targetAmbient[3] = {0.0f, 0.0f, 0.0f};
    float ambientRampTime = 0.0f;
    SFog currentFog = {{0, 0, 0}, 0.0f, 255.0f, 1.0f};
    SFog targetFog = {{0, 0, 0}, 0.0f, 255.0f, 1.0f};
    float fogRampTime = 0.0f;
    // The fog colour as it ramps, unrounded: currentFog's whole numbers are this rounded, so a ramp
    // moves at its own pace whatever the frame rate.
    float fogColorRamp[3] = {0.0f, 0.0f, 0.0f};
    // The fog in force at once, with no ramp left.
    void takeFog(const SFog& fog);
    // The fog the set file gave, for a reset.
    SFog loadedFog = {{0, 0, 0}, 0.0f, 255.0f, 1.0f};
    // Fog applies only while this and the set's own fog switch are on.
    bool fogSwitch2 = true;

    // --- BSP --------------------------------------------------------------------------------------
    // Reads the BSP block; false with "Corrupt reading BSP node %d" for a short read or for nodes that
    // do not form a tree over the set's rooms.
    bool loadBspBinary(CInStream& in, String& error);
    void resetBsp();
    // Reads the navigation block into the level's mesh (read past when there is none); a version
    // other than kNavigationVersion stops the program.
    bool loadNavBinary(CInStream& in, String& error);

    s32 roomCount = 0;
    CRoom* rooms[kMaxRooms] = {};
    s32 doorwayCount = 0;
    SDoorway* doorways = nullptr;
    s32 breakerCount = 0;
    CBreaker* breakers = nullptr;
    s32 lightCount = 0;
    CPortalLight* lights = nullptr;
    s32 materialCount = 0;
    CMaterial* materials[kMaxMaterials] = {};
    u16 streamedTextureMasks[kMaxMaterials] = {};
    s32 probeCount = 0;
    CLightingProbe* probes = nullptr;
    s32 brushMeshCount = 0;
    CMesh* brushMeshes = nullptr;
    s32 brushInstanceCount = 0;
    SHardwareBrushInstance* brushInstances = nullptr;
    CBoundingBox3D bounds = CBoundingBox3D(CVector(0.0f, 0.0f, 0.0f), CVector(0.0f, 0.0f, 0.0f));
    // The main scene's camera room and visible rooms of the frame.
    s32 cameraRoom = -1;
    s32 visibleRoomCount = 0;
    s32 visibleRooms[kMaxRooms] = {};
    // One byte per room: the set-wide water plane can be seen from it.
    u8* globalWaterVisibility = nullptr;
    SSetParameters parameters = {};
    s32 bspNodeCount = 0;
    SBspNode* bspNodeList = nullptr;
    s32 bspRoot = -1;

    // Set by the game while the level's packages and the set load.
    bool loading = false;
    // Raised while a streamed cinematic with a camera track plays.
    bool streamingCinemat = false;
    bool streamingHeapReady = false;
    char name[64] = {};
    char companionName[64] = {};

private:
    CPortalSet(const CPortalSet&) = delete;
    CPortalSet& operator=(const CPortalSet&) = delete;

    bool loadBlocks(CInStream& in, int fileSize, String& error);
    bool loadRooms(CInStream& in, String& error);
    bool loadLightsAndProbes(CInStream& in, String& error);
    bool loadDoorways(CInStream& in, String& error);
    bool loadBreakers(CInStream& in, String& error);
    bool loadBrushes(CInStream& in, String& error);
    // Gives each collision part the breaker that names it, -1 for the others.
    void pointRoomPartsToBreakerParts();
    bool loadStreamedGeometry(CInStream& in, int fileSize, String& error);
    // Every index the file holds, against the table it names.
    bool checkIndices(String& error) const;
    void freeRooms();
    // The probe of the room nearest to the point, when nearer than bestDistanceSq, which it lowers.
    CLightingProbe* nearestProbeInRoom(const CRoom& room, const CVector& point, float& bestDistanceSq) const;

    s32 volFogCount = 0;
    CVector* volFogPositions = nullptr;
    float* volFogSpeeds = nullptr;
};

extern CPortalSet gPortalSet;
// True from a successful initScene to the next unload.
extern bool sceneInitted;
// The six cube faces' axes (+x, -x, +y, -y, +z, -z) the probes are sampled along.
extern const CVector (&cubeTextureOrient)[6];

// Points the actors' filing, collision queries, culling and room look-ups at gPortalSet; part of
// the game's start-up.
void registerPortalSetWithActors();

// Points the renderer's look-ups of rooms, lights, fog and set drawing at gPortalSet; part of the
// game's start-up.
void registerPortalSetWithRenderer();
