// The level's one sheet of open water at a fixed base height: a window of 31 x 31 patches around the
// camera whose detail falls with distance, stitched where detail levels meet, with a flat far plane
// to the horizon. Heights come from the looping height fields of the level's water file (".wdf");
// every vertex gets a Fresnel opacity and coordinates into a fake reflection of the sky. It also
// answers height queries for floating bodies.
#pragma once

#include "foundation/math/matrix.h"
#include "foundation/math/vector.h"
#include "render/vertex_desc.h"
#include "sdk/types.h"

class CDisplayList;
class CDisplayListScene;
class CInStream;
class CMaterial;
class CStrList;
class String;

// One patch index list.
struct SWaterPatch {
    s32 triangleCount;
    u16* indices;
};

// A patch of the window this frame.
struct SPatchInfo {
    s32 level;
    s32 edges;
    s32 visible;
};

class CWater {
public:
    static constexpr int kMaxGridSize = 128;
    static constexpr int kLevels = 5;
    static constexpr int kEdgeMasks = 16;
    static constexpr int kWindowPatches = 31;
    static constexpr int kCellsPerPatch = 16;
    static constexpr float kCellSize = 2.5f;
    static constexpr float kPatchSize = 40.0f;
    static constexpr int kStillSide = 21;
    // Edge bits: the patch meets a coarser neighbour on that edge.
    static constexpr s32 kEdgeColumn0 = 1;
    static constexpr s32 kEdgeRowN = 2;
    static constexpr s32 kEdgeColumnN = 4;
    static constexpr s32 kEdgeRow0 = 8;

    CWater();
    ~CWater() { freeMemory(); }

    // "sets\<set name>.wdf"; "Can't open %s." when it cannot be opened.
    bool loadBinary(const char* setName, String& error);
    bool loadBinary(CInStream& in, String& error);
    void allocMemory(int frames, int size);
    void freeMemory();
    // Frees everything and lets go of the materials.
    void kill();
    void setupGeometry();
    void buildPatch(SWaterPatch* patch, int level, int edges);
    bool cache(String& error, CStrList& dependencies);
    // One height field per game frame, looping.
    void process(float dt);
    void setHeight(float height, float unused);
    float getDynamicHeight(const CVector* point) const;
    // False without water; otherwise the surface height under the point (when height is given).
    bool getHeight(const CVector& point, float* height) const;
    void render(CDisplayList& list, CDisplayListScene* scene);
    void renderWaterWii(SPatchInfo* patches);
    void renderStillWater(CVector* position);
    void renderPlane(unsigned int colour, float yOffset, float uvScale);
    void renderOverSkyBox();
    void setupFakeReflectionRenderTexture(CDisplayList& list, CDisplayListScene* scene);
    bool isLoaded() const { return precomp != nullptr; }

    // The cell of a coordinate: towards minus infinity in steps of 2.5 feet.
    static int cellOf(float coordinate);
    // The first patch of the window around a cell.
    static int windowOriginOf(int cell);
    // The patch's detail level for its squared distance from the camera.
    static int levelForDistance(float distanceSquared);
    // The edge masks that stitch the window's patches (levels in, edges out).
    static void computeEdgeFlags(SPatchInfo* patches);

    s32 stillVertexCount = kStillSide * kStillSide;
    s32 stillTriangleCount = 800;
    SVertex* stillVertices = nullptr;
    u16* stillIndices = nullptr;
    s32 cameraCellX = 0;
    s32 cameraCellZ = 0;
    bool enabled = true;
    float baseHeight = 0.0f;
    s32 currentFrame = 0;
    s32 frameCount = 0;
    s32 gridSize = 0;
    s32 windowOriginX = 0;
    s32 windowOriginZ = 0;
    CMaterial* waterMaterial = nullptr;
    CMaterial* refractionMaterial = nullptr;

    static s8* precomp;
    static float pcMult;
    static SWaterPatch pat[kLevels][kEdgeMasks];
    static float lodLevel[kLevels];

private:
    CWater(const CWater&) = delete;
    CWater& operator=(const CWater&) = delete;

    // The height field sample, scaled, with the coordinates wrapped into the grid.
    float sampleHeight(int x, int z) const;
    void releaseMaterials();
};

// Sets the renderer's view to the camera mirrored in the plane y = height.
void setMirrorView(CVector& position, CMatrix& orientation, float height);

extern CWater* gWater;
extern bool gRenderGlobalWater;
extern const char* const kWaterRefractionMaterialName;
