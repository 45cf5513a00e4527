// Food that cooks where the heat reaches it. Every vertex keeps the heat it has received (degrees x
// seconds) from the nearest registered heat source; the food is drawn once per look, last look first,
// and each vertex's alpha in a look follows its heat through the thresholds, so the change of colour
// starts where the food is nearest the heat and spreads. Heating and colouring run inside the draw,
// on the vertices the back end has just skinned. Level scripts register the heat sources, tie the food
// to the player's kitchen clock (fast forward cooks faster) and read the average heat back.
#pragma once

#include "entity/cinematic_skeleton_model.h"
#include "entity/entity_handle.h"
#include "foundation/containers/array.h"
#include "foundation/strings/engine_string.h"
#include "sdk/types.h"

class CClock;
class CMaterial;
struct SDisplayListCallbackInfo;

// One entry of the heat-source list; the actor is held weakly, so a deleted source is skipped.
struct SHeatSource {
    HActor source;
    float degrees;
};

// Shared by every piece of food; empty at start and after each level's initialisation.
extern Array<SHeatSource> sHeatSources;

void ClearHeatSources();
// Replaces the degrees of a listed actor, else appends it; a null actor is ignored.
void SetHeatSource(CActor* heatSource, float degrees);

class CCookableActor : public CCinematicSkeletonModel {
public:
    static constexpr int kMaxLooks = 8;
    static constexpr int kThresholdCount = kMaxLooks - 1;
    // The static packet and material lists of one draw.
    static constexpr int kMaxDrawnPackets = 600;
    // Feet between the food and its nearest source beyond which nothing heats.
    static constexpr float kHeatReach = 6.0f;
    // Actor flags raised while a source is within reach.
    static constexpr u32 kNearHeatFlags = 0x100 | 0x200;

    CCookableActor();
    ~CCookableActor() override;

    CEntityClassType* getClassType() const override { return &registryEntry; }
    // The base set-up, thresholds of exactly 0 raised to 1, then the buffers; heat starts at 0.
    bool setup(String& error, CStrList& warnings) override;
    void process(float dt) override;
    bool addToDisplayList(CDisplayList& list) override;

    // Heat and alpha buffers, the looks and a private copy of every mesh's material per look. False
    // when the model is not loaded, no look loads or a loaded look cannot be cached.
    bool allocBuffers(String& error, CStrList& dependencies);
    void freeBuffers();

    // The back end's skinning hook for one packet of one look's pass: heats (in look 0's pass of the
    // frame's first draw) and writes the packet's vertex colours for the look being drawn. The packet
    // is known by its data, so a mesh left out of the draw takes no other mesh's vertices.
    void cook(void* packetHeader, const float* skinnedVertices, int vertexCount);

    // 0 without a loaded model or vertices.
    float GetAverageHeatUnits() const;
    // Overwrites every vertex's heat; looks follow only where a vertex is heated again.
    void SetAverageHeatUnits(float heat);
    void SetCookThickness(float thickness) { mHeatDistScale = thickness; }
    void setClock(CClock* clock);
    CClock* getClock() const;
    // Stops and their softness on every hinge joint of the bone simulation.
    void setJointConstraints(float range, float erp, float cfm);
    void startBoneSim();
    void stopBoneSim();

    int getVertexCount() const { return m_vertexTotal; }
    float getHeat(int vertex) const { return m_heat[vertex]; }
    u8 getAlpha(int look, int vertex) const { return m_alpha[look][vertex]; }
    CMaterial* getLookMaterial(int look) const { return m_cookMaterials[look]; }
    CMaterial* getMeshMaterialCopy(int look, int mesh) const { return m_meshMaterials[look][mesh]; }

    // Full heat inside the thickness band around the source's height, an inverse-square share outside.
    static float heatWeight(float gap, float thickness);

    static void drawCallback(SDisplayListCallbackInfo* info);
    // The food the node callback is drawing; the skinning hook carries no user data of its own.
    static CCookableActor* sCurrentFood;

    static CEntity* CreateFunc();
    static void initClass(CEntityClassTypeRegistry* registry);
    // The thickness, then each look's material and the heat that ends it, in look order.
    static void initProperties();

    static CEntityClassType registryEntry;
    static int fileVersion;

    float mHeatDistScale;
    DynamicString mMaterialName[kMaxLooks];
    float mHeatUnits[kThresholdCount];

    int m_materialCount;
    CMaterial* m_cookMaterials[kMaxLooks];
    u8* m_alpha[kMaxLooks];
    float* m_heat;
    int m_meshCount;
    CMaterial** m_meshMaterials[kMaxLooks];
    // Each mesh's packet data, by which the skinning hook knows the packet it is given: N entries.
    const void** m_meshPackets;
    // Where each mesh's vertices start, and V after the last: N + 1 entries.
    s32* m_meshFirstVertex;
    float m_heatTimeStep;
    // A draw has taken this frame's heating: every further view, mirror or shadow pass of the frame
    // only colours.
    bool m_frameHeated;
    // Weak: a deleted clock means normal speed.
    CEntityHandle<CClock> m_clock;
    bool m_nearHeat;

    // V, and where the current pass stands: the look drawn, the first vertex of the packet being
    // cooked and the mesh where the search for the next packet's mesh starts.
    int m_vertexTotal;
    int m_drawLook;
    int m_vertexCounter;
    int m_packetCounter;
    bool m_warnedPacketLimit;

private:
    // The mesh whose packet data this is; -1 for none of the food's.
    int meshOfPacket(const void* packetHeader) const;
    void heat(const float* skinnedVertices, int count);
    void colour(u8* packetHeader, int count) const;
    const CActor* nearestHeatSource(float& degrees, float& distance) const;
};

namespace CookableActor {
// Registers the class and exports the global heat-source functions.
void initClass();
}  // namespace CookableActor
