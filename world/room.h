// One room of the level set: a cell of the level joined to its neighbours by doorways, with its
// render parts, the collision parts that own its triangles, the tree over those triangles and the
// lists the visibility and the lighting read. Also the set's other per-room records: doorways,
// portal lights and lighting probes.
#pragma once

#include "collision/bounding_volume_tree.h"
#include "collision/collision_part.h"
#include "foundation/math/bounding_box.h"
#include "foundation/math/vector.h"
#include "render/light_info.h"
#include "render/render_packet.h"
#include "render/texture_struct.h"
#include "sdk/types.h"

class CInStream;
class CStrList;
class String;
struct SGen2SimpleLightContext;

// The stored form of a texture reference (100 bytes in the file); an empty name means none.
struct STextureRecord {
    static const int kFileBytes = 100;

    // False when the stream ends inside the record.
    bool loadBinary(CInStream& in);
    bool isNamed() const { return name[0] != '\0'; }
    // Caches the named texture; when that fails its reason joins errors and the result is false.
    // A record without a name is nothing to cache.
    bool cache(CStrList& errors, CStrList& dependencies) const;

    s32 word0;
    // Replaced at run time.
    s32 handle;
    char name[64];
    s32 values[5];
    float scale;
    s32 last;
};

// A drawn piece of the room: its own mesh (whose data streams in after the set) or an instance of
// one of the set's brush meshes.
class CRenderPart : public CMesh {
public:
    static constexpr u32 kFlagHidden = 0x1000;
    static constexpr u32 kFlagBrush = 0x20000;
    static constexpr u32 kFlagSwitchable = 0x100000;
    static const s32 kSkyPartType = 5;

    // False when the stream ends inside the record; a bad mesh header stops the program.
    bool loadBinaryBasic(CInStream& in);
    bool isBrush() const { return (flags & kFlagBrush) != 0; }

    u32 flags = 0;
    s32 partType = 0;
    // Into the set's material table; -1 when unset.
    s16 materialIndex = -1;
    // The room's index, filled by the renderer.
    s16 roomIndex = -1;
    s32 nameHash = 0;
    CBoundingBox3D worldBox = CBoundingBox3D(CVector(0.0f, 0.0f, 0.0f), CVector(0.0f, 0.0f, 0.0f));
    s32 brushInstanceIndex = -1;
    // Set by breakers; the part is drawn through it when not null.
    const void* ownTransform = nullptr;
    s32 lightingProbeIndex = -1;
    s32 lightingWord = 0;
    bool fileFlag = false;
    float fileValues[2] = {0.0f, 0.0f};
    // The renderer's: the next part of the same material bucket, and the part's light context, kept
    // from frame to frame until the scene is set up again.
    CRenderPart* nextPart = nullptr;
    SGen2SimpleLightContext* lightContext = nullptr;
};

struct SLightingProbePosAndIndex {
    CVector position;
    s32 index;
};

class CRoom {
public:
    static const int kMaxSceneLinks = 30;
    static const int kMaxProbes = 64;
    static const int kMaxDoorways = 24;
    static const int kMaxAdjacentRooms = 32;
    static const int kMaxAdjacency = 200;
    static const int kMaxLights = 128;
    // Scene links and adjacency entries with this bit name a doorway.
    static constexpr u32 kDoorwayBit = 0x80000000u;

    CRoom();
    ~CRoom();

    // Frees what the room held and reads a room record. False with the reason on a short read or a
    // count outside its table; indices into other tables are checked by the set once they are read.
    bool loadBinaryBasic(CInStream& in, String& error);
    // (Re)creates both part arrays and a new empty tree.
    void allocGeometryMemory(int renderParts, int collisionPartsWanted);
    // Every member back to its empty value.
    void reset();
    // The world boxes of the parts, the reference point and the outline points.
    void computeBoundingBox(const class CPortalSet& set);
    // Caches the lightmap and every named streaming texture; each that fails adds its reason to
    // errors, and the result is then false.
    bool cache(CStrList& errors, CStrList& dependencies);
    // Switches the parts of that name that can be switched by name: 1 shows them, 0 hides them, any
    // other flag changes nothing. Actors near a collision part that changed and the game hear of it.
    // The number of parts of that name.
    int enableParts(const char* partName, int flag);
    bool isStreamingGeometryLoaded() const { return true; }
    // Exports the script class "CRoom".
    static void initClass();
    // Scripts reach the rooms of the loaded set.
    static bool isLiveObject(const CRoom* room);

    // The collision part a face names, or null when the room has no such part.
    const CCollisionPart* getCollisionPart(int index) const
    {
        return index >= 0 && index < collisionPartCount ? &collisionParts[index] : nullptr;
    }

    s32 sceneLinkCount = 0;
    s32 sceneLinks[kMaxSceneLinks] = {};
    s32 collisionPartCount = 0;
    CCollisionPart* collisionParts = nullptr;
    // Scripts find the room by it ("CRoom <name>").
    char name[64];
    STextureRecord lightmap;
    s32 streamingTextureCount = 0;
    STextureRecord* streamingTextures = nullptr;
    s32 probeCount = 0;
    s32 probeIndices[kMaxProbes] = {};
    SLightingProbePosAndIndex* probePositions = nullptr;
    bool outdoor = false;
    bool simpleVisibility = false;
    s32 roomValue1 = 0;
    s32 roomValue2 = 0;
    s32 skyGroup = 0;
    s32 renderPartCount = 0;
    CRenderPart* renderParts = nullptr;
    // Over the room's collision triangles.
    CBoundingVolumeTree tree;
    CBoundingBox3D box = CBoundingBox3D(CVector(0.0f, 0.0f, 0.0f), CVector(0.0f, 0.0f, 0.0f));
    CVector referencePoint = CVector(0.0f, 0.0f, 0.0f);
    s32 outlinePointCount = 0;
    CVector outlinePoints[8] = {};
    // Feet from the nearest hero through the room graph, for the actors' process radii; 0 for a room
    // a player sees.
    float simDistance;
    // Where the shortest path from a hero enters the room.
    CVector simEntryPoint;
    s32 doorwayCount = 0;
    s32 doorways[kMaxDoorways] = {};
    s32 adjacentRoomCount = 0;
    s32 adjacentRooms[kMaxAdjacentRooms] = {};
    // The potentially visible set: rooms, and doorways with kDoorwayBit.
    s32 adjacencyCount = 0;
    s32 adjacency[kMaxAdjacency] = {};
    s32 lightCount = 0;
    s32 lights[kMaxLights] = {};
    s32 streamedGeometryOffset = 0;
    s32 streamedGeometrySize = 0;
    bool geometryLoaded = false;
    s32 renderCountdown = 0;
    bool skyFlag = false;
    bool inOpenList = false;
    // Set and cleared by a streamed cinematic's room mask while it is cued or playing.
    bool forcedVisible = false;

private:
    CRoom(const CRoom&) = delete;
    CRoom& operator=(const CRoom&) = delete;

    void freeMemory();
};

// An opening between two rooms: its outline and the two rooms it joins.
struct SDoorway {
    static const int kFileBytes = 280;
    static const int kMaxLinks = 30;
    static const int kMaxOutlinePoints = 11;

    s32 linkCount;
    s32 links[kMaxLinks];
    s32 outlinePointCount;
    CVector outlinePoints[kMaxOutlinePoints];
    s32 reserved;
    s32 rooms[2];
    // The portal visibility's bookkeeping.
    s32 visibilityWords[2];

    // With an orientation: the best oriented box of the outline (in the box's own axes); without: the
    // axis-aligned box of the outline points.
    void getBoundingBox(CBoundingBox3D* box, CMatrix* orientation) const;
    // True unless exactly one axis of the box is thinner than half a foot.
    bool isDegenerate(const CBoundingBox3D& box) const;
    // An X at each outline point.
    void renderDebug(u32 colour) const;
};

// A small X of one-pixel dots around the point's place on screen; nothing when it is clipped.
void drawAnX(const CVector& point, u32 colour, int size);

static_assert(sizeof(SDoorway) == SDoorway::kFileBytes, "a doorway is read as one block of 70 words");

// A static light of the set with the rooms it reaches.
class CPortalLight : public CBasicLightInfo {
public:
    static const int kMaxRooms = 64;

    CPortalLight();
    // Takes the light-description defaults, then reads a light record (versions 40 and 41 alike);
    // false with the reason on a short read or too many rooms.
    bool loadBinary(CInStream& in, String& error);
    // Exports the script class "CPortalLight".
    static void initClass();
    // Scripts reach the lights of the loaded set.
    static bool isLiveObject(const CPortalLight* light);

    // Back on, in the colour and intensity the set gave it.
    void resetState();

    s32 roomCount;
    s32 rooms[kMaxRooms];
    bool enabled;
    // As loaded: scripts change the light's own.
    u32 loadedColor;
    float loadedIntensity;
};

class CLightingProbe {
public:
    static const int kFileBytes = 236;

    bool loadBinary(CInStream& in);
    // The ambient colour (0x00RRGGBB) the probe's cube map holds toward the direction: one of 4 x 4
    // texels on each of the six faces. 0 while the cube map has no texels in the texture cache.
    u32 sampleAmbient(const CVector& direction) const;
    // The runtime words: a probe found by its indices must be switched on and ready.
    bool isEnabled() const { return runtimeWords[0] != 0; }
    bool isReady() const { return runtimeWords[1] != 0; }
    // Caches the cube map when it is named; when that fails its reason joins errors and the result
    // is false.
    bool cache(CStrList& errors, CStrList& dependencies);
    // Binds the cube map and the environment texture for the probe's lighting; while either is not
    // loaded the probe lights nothing, as selectNone.
    void select() const;
    // No probe: the black cube map and the default environment map.
    static void selectNone();

    static const int kCubeMapStage = 14;
    static const int kEnvironmentStage = 2;
    static const int kClampMode = 7;
    // The environment map of surfaces lit by no probe, for a game that names and caches one. While it
    // is not loaded the black texture stands in for it.
    static textureStruct defaultEnvMap;

    CVector position = CVector(0.0f, 0.0f, 0.0f);
    CEulerAngles orientation = CEulerAngles(0.0f, 0.0f, 0.0f);
    CVector direction = CVector(0.0f, -1.0f, 0.0f);
    STextureRecord cubeMap = {};
    STextureRecord environment = {};
    s32 runtimeWords[2] = {};
};
