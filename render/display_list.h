// The per-frame render list: nodes of things to draw, each over a box with a callback and user data
// kept in a frame arena, placed through a small stack of instance transforms; a short list of 2D
// overlays; the frame's lights; two clip volumes that reject nodes as they are added; and up to three
// scenes that cull and sort the nodes. All storage is made once; a node survives until the next reset.
#pragma once

#include "foundation/math/bounding_box.h"
#include "foundation/math/clip_volume.h"
#include "foundation/math/matrix.h"
#include "foundation/math/vector.h"
#include "foundation/math/winged_edge.h"
#include "foundation/math/xform.h"
#include "render/light_info.h"
#include "render/portal_visibility.h"
#include "render/render_context.h"
#include "render/render_options.h"
#include "sdk/types.h"

class CBaseView;
class CDisplayList;
class CDisplayListNode;
class CDisplayListScene;
class CMaterial;
struct SDisplayListNode2D;

// The argument of every node callback: the render context of the pass, then the node being drawn;
// the base view fills it.
struct SDisplayListCallbackInfo : SRenderContext {
    CDisplayListNode* node;
    CDisplayList* displayList;
    CDisplayListScene* scene;
    const CClipVolume* clipVolume;
    // How debug nodes of collision trees draw: the draw mode and the colour mode of the tree view.
    s32 treeDrawMode;
    s32 treeColorMode;
};

// The argument of 2D callbacks: the node being drawn, its display list and the view drawing it.
struct SDisplayListCallbackInfo2D {
    SDisplayListNode2D* node;
    CDisplayList* displayList;
    CBaseView* view;
};

typedef void (*DisplayListCallback)(SDisplayListCallbackInfo* info);
typedef void (*DisplayListCallback2D)(SDisplayListCallbackInfo2D* info);

struct SDisplayListNode2D {
    DisplayListCallback2D callback;
    void* userData;
    s32 layer;
};

// The head of a chained node's user data: what the node drew with before it was wrapped.
struct SDisplayListChainData {
    // Calls the wrapped callback with its own user data, then puts the chained record back.
    void chain(SDisplayListCallbackInfo* info);

    DisplayListCallback previousCallback;
    void* previousUserData;
};

class CDisplayListNode {
public:
    // Node flag bits.
    static constexpr s32 kFlagOpaque = 0x1;
    static constexpr s32 kFlagTransparent = 0x2;
    static constexpr s32 kFlagShadowCaster = 0x4;
    static constexpr s32 kFlagWorldSpace = 0x8;
    static constexpr s32 kFlagNoInstance = 0x10;
    static constexpr s32 kFlagSelfLit = 0x20;
    static constexpr s32 kFlagUnlit = 0x40;
    static constexpr s32 kFlagDebug = 0x100;
    static constexpr s32 kFlagCheapShadowCaster = 0x800;
    static constexpr s32 kFlagCheapShadowReceiver = 0x1000;
    static constexpr s32 kFlagClipSpaceSort = 0x2000;
    // Drawn blended with the node's alpha.
    static constexpr s32 kFlagAlpha = 0x4000;
    static constexpr s32 kFlagCustomAmbient = 0x20000;
    static constexpr s32 kFlagCustomAmbientSecond = 0x40000;
    // The bits that make a node worth keeping.
    static constexpr s32 kKeepMask = 0x807;
    static constexpr float kMaxCustomAmbientValue = 2.0f;

    // Translation and rotation of the instance transform when the node was added.
    CVector origin;
    CMatrix orientation;
    // World-space centre of the box, and its half size in the instance's own axes.
    CVector centre;
    CVector halfExtents;
    float radius;
    s32 flags;
    float sortBias;
    bool neverCull;
    s32 partTag;
    s32 room;
    DisplayListCallback callback;
    void* owner;
    // The node's copy of the caller's data in the arena, or the caller's own pointer.
    void* userData;
    s32 reservedInt;
    // From here on set once when the list is made and kept across frames; whoever adds a node and
    // wants them sets them afterwards.
    void* lightContext = nullptr;
    s32 lightIndex = -1;
    bool customAmbientEnabled = false;
    bool customAmbientSecond = false;
    float customAmbient[3] = {0.0f, 0.0f, 0.0f};
    float alpha = 1.0f;
    float reservedFloat = 0.0f;
    float extraParameter = 0.0f;
};

// A light of the frame with its reach and shadow volume.
class CActiveLightInfo {
public:
    CBasicLightInfo light;
    CClipVolume reach;
    CClipVolume shadowVolume;
    // -1 when the light has no shadow scene.
    s32 shadowScene = -1;
};

// A sun-like light and a second one.
class COutdoorLightInfo {
public:
    // Each light takes the light defaults (an omni light at the origin) with no reach, shadow volume
    // or shadow scene.
    void setDefaults()
    {
        for (CActiveLightInfo& entry : lights) {
            entry.light.setDefaults();
            entry.reach.numSlabs = 0;
            entry.shadowVolume.numSlabs = 0;
            entry.shadowScene = -1;
        }
    }

    CActiveLightInfo lights[2];
};

struct SDisplayListSortEntry {
    CDisplayListNode* node;
    float key;
};

class CDisplayListScene {
public:
    enum EKind {
        eKind_None = 0,
        eKind_Main = 1,
        eKind_Shadow = 2,
        eKind_Mirror = 3,
        eKind_RenderToTexture = 4,
        eKind_Depth = 6,
    };

    static constexpr int kMaxEntries = 2048;

    // No entries, no view, light, mirror or target, no kind, no shadow map.
    void reset();
    // True when the node is culled: outside the visible volume, or outside the portal visibility.
    bool cullNode(const CDisplayListNode* node) const;
    // The sphere test against the visible volume alone.
    bool cullNodeFast(const CDisplayListNode* node) const;

    CPortalVisibility visibility;
    s32 kind;
    CBaseView* view;
    CBasicLightInfo* shadowLight;
    void* mirror;
    void* renderTarget;
    s32 shadowMapIndex;
    s32 sortCount;
    SDisplayListSortEntry sortEntries[kMaxEntries];
    CDisplayListNode* acceptedNodes[kMaxEntries];
    bool noPortalCull;
};

// Debug primitives: records that begin with their kind's type number (3D kinds 8 to 21, 2D kinds 0
// to 7), copied whole into the frame arena as the node's user data (render/display_list_prims.h).
struct CDisplayListPrim3D {
    s32 type;
};

struct CDisplayListPrim2D {
    s32 type;
};

class CDisplayList {
public:
    static constexpr int kMaxNodes = 2048;
    static constexpr int kMaxNodes2D = 256;
    static constexpr int kMaxLights = 128;
    static constexpr int kMaxScenes = 3;
    static constexpr int kMaxRooms = 512;
    static constexpr int kArenaBytes = 524288;
    static constexpr int kInstanceStackSize = 4;

    // Room scene bits.
    static constexpr u8 kRoomInMainScene = 0x1;
    static constexpr u8 kRoomInRenderToTextureScene = 0x2;
    static constexpr u8 kRoomInShadowScene = 0x4;

    CDisplayList();
    ~CDisplayList();

    // Starts a new frame: no nodes, lights or scenes, an empty arena and clip volumes, the identity
    // alone on the instance stack.
    void reset();
    // The next size bytes of the frame arena, rounded up to a multiple of 8; fatal when it is full.
    void* allocUserData(int size);
    // The flags that survive the visibility tests; no node is made when none of kKeepMask is left.
    s32 checkBox(const CBoundingBox3D& box, s32 nodeFlags) const;
    // 1 when the sphere (in the frame in force) may be seen by any scene, else 0.
    int checkSphere(const CVector& centre, float radius, s32 nodeFlags) const;
    CDisplayListNode* addNode(const CBoundingBox3D& box, DisplayListCallback callback, s32 nodeFlags, int size,
                              void* data);
    // Null only when the frame's nodes are used up. Data of a positive size is copied to the arena;
    // otherwise the node keeps the caller's pointer.
    CDisplayListNode* addNodeNoTrivialReject(const CBoundingBox3D& box, DisplayListCallback callback, s32 nodeFlags,
                                             int size, void* data);
    // A screen overlay drawn after the 3D scenes, by layer; null when the frame's 2D nodes are used up.
    SDisplayListNode2D* addNode2D(DisplayListCallback2D callback, int size, void* data, int layer);
    // Wraps the node's callback: the new record (size bytes, SDisplayListChainData first) becomes its
    // user data, and SDisplayListChainData::chain reaches the wrapped callback.
    void* chainNodeCallback(CDisplayListNode* node, DisplayListCallback callback, int size);

    // A node for a debug primitive; null for a kind outside 8 to 21, a full list or a culled box.
    CDisplayListNode* addPrim3D(const CDisplayListPrim3D& primitive);
    // A 2D node for a primitive of kind 0 to 7.
    SDisplayListNode2D* addPrim2D(const CDisplayListPrim2D& primitive, int layer);

    // Pushes a transform given in the frame of the current top. Callers pop what they pushed by
    // decrementing instanceDepth. A fourth push is a fatal stop.
    void instance(const CXForm& transform);
    // Pushes a translation in the frame of the current top.
    void translate(const CVector& offset);
    const CXForm& getInstanceTop() const { return instanceStack[instanceDepth]; }

    // Opaque or transparent bits for the materials, and the unlit bit when every one is unlit.
    static s32 getFlagsForMaterials(int count, CMaterial* const* materials);

    int getNodeCount() const { return nodeCount; }
    CDisplayListNode* getNode(int index) const { return &nodes[index]; }
    int getNode2DCount() const { return node2DCount; }
    SDisplayListNode2D* getNode2D(int index) const { return &nodes2D[index]; }
    int getArenaUsed() const { return arenaUsed; }
    CDisplayListScene* getScene(int index) const { return &scenes[index]; }

    CBaseView* ownerView;
    s32 lightCount;
    CActiveLightInfo* lights;
    COutdoorLightInfo outdoorLight;
    bool outdoorLightActive;
    // What any scene of the frame may see: spheres outside it are rejected outright.
    CClipVolume masterClipVolume;
    // What the main view may see: boxes outside it lose their opaque and transparent bits.
    CClipVolume visibleVolume;
    CWingedEdgeModel visibleVolumeSolid;
    s32 renderToTextureSceneCount;
    s32 sceneCount;
    CDisplayListScene* sceneRenderOrder[kMaxScenes];
    u8 roomSceneBits[kMaxRooms];
    SRenderOptions renderOptions;
    s32 instanceDepth;

private:
    CDisplayList(const CDisplayList&) = delete;
    CDisplayList& operator=(const CDisplayList&) = delete;

    s32 nodeCount;
    CDisplayListNode* nodes;
    s32 node2DCount;
    SDisplayListNode2D* nodes2D;
    CDisplayListScene* scenes;
    CXForm instanceStack[kInstanceStackSize];
    s32 arenaUsed;
    u8* arena;
};

// The game's one display list, made at start-up.
extern CDisplayList* theActualDisplayList;
