// The quad renderer: draws every particle of its system as one textured quad, turned by the
// particle's orientation and the module's frame, the particle's velocity or the camera, optionally
// aligned about one axis, sized, tinted and mapped, with a plain texture or a cached material. Blended
// systems may be sorted by depth; quads go to the renderer's scratch buffer in as few draws as it holds.
#pragma once

#include "effects/vortexa_particle_system.h"
#include "render/texture_struct.h"

class CAnimatedTextureModule;
class CDisplayListNode;
class CMaterial;
class CVectorBase;
struct SDisplayListCallbackInfo;
struct SVxaFrameInstance;

class CVortexaRefFrame;
class CXForm;
class CMatrix;

// The look a renderer draws its particles with: its material by name (a name with a '.' is a file
// name, never a material's, and caches nothing) or its texture, cached; and the animated-texture module
// beside it in its particle system, if any.
void cacheParticleLook(bool useMaterial, const DynamicString& materialName, textureStruct& texture,
                       CMaterial*& material);
// The name of the look cacheParticleLook loads, isMaterial telling a material's from a texture's; null
// when it loads none.
const char* particleLookName(bool useMaterial, const DynamicString& materialName, const textureStruct& texture,
                             bool& isMaterial);
const CAnimatedTextureModule* findAnimatedTextureSibling(const CVortexaModule* system);

// What a renderer's particles face, from the frame its own frame is built on: velocity, camera, or
// (any other kind) the module frame.
int particleFaceKind(const CVortexaRefFrame* moduleFrame);
// The rotation a particle is drawn with: its own orientation, turned to look along its velocity
// (when it moves), towards it from the eye, or by the module frame's rotation, by the face kind.
// world is the particle's position in world space.
CMatrix particleRotation(const CParticleSystem* system, char* record, int faceKind, const CXForm& systemToWorld,
                         const CMatrix& frameRotation, const CVector& eye, const CVector& world);

// What a particle renderer's render gathers for its drawing callbacks, which find it as the user data
// of the callback info they are called with.
struct SParticleRenderData {
    CEffectInstance* instance;
    CParticleSystem* system;
    SParticleSystemInstance* block;
    CParticleSystemModule* module;
    // The frame instances of the renderer's frame and of its particle system's frame.
    const SVxaFrameInstance* moduleFrame;
    const SVxaFrameInstance* systemFrame;
};

// A renderer's own callback info for its drawing callbacks: the render defaults, then the render
// context of the node being drawn (when there is one), with a copy of that node, kept in node, whose
// user data is the render data.
void buildParticleCallbackInfo(const SDisplayListCallbackInfo* info, SParticleRenderData& data,
                               CDisplayListNode& node, SDisplayListCallbackInfo& out);
const SParticleRenderData& particleRenderDataOf(const SDisplayListCallbackInfo* info);

// The immediate-mode states a renderer's drawing changes: saved before it and put back after it.
struct SParticleDrawStates {
    void save();
    void restore() const;

    s32 fog;
    s32 destBlend;
    s32 polyFlag;
    s32 cull;
    s32 multiTexture;
};
// The states both drawing paths share: no culling, the depth flags, the destination blend (when
// setBlend) and no fog under any blend but the plain one.
void applyParticleDrawStates(s32 polyFlag, s32 blendMode, bool setBlend);
// The texture path's multi-texture blend: texture times colour, as the default material states have it.
constexpr s32 kParticleTextureBlend = 0;

class CQuadRendererModule : public CParticleSystemModule {
public:
    static constexpr int kType = 16;
    // A batch is drawn once the scratch buffer holds this many vertices (2,047 textured quads, or 963
    // of the larger material vertices).
    static constexpr int kTextureBatchVertices = 8188;
    static constexpr int kMaterialBatchVertices = 3851;

    enum EAlignment {
        eAlignment_None = 0,
        eAlignment_KeepX = 1,
        eAlignment_KeepY = 2,
    };
    enum ESort {
        eSort_None = 0,
        eSort_BackToFront = 1,
    };

    CQuadRendererModule();
    ~CQuadRendererModule() override;
    int getType() const override { return kType; }
    int getMemorySizeInBytes() const override { return static_cast<int>(sizeof(*this)); }
    // The common record, then alignment mode and axis, blend, sort, depth write and test, texture name,
    // use material, material name, rounded normals, the two flip chances, pivot offset and all-scenes.
    bool loadBinary(CInStream& in, String& error) override;
    // Loads the material or texture, and asks for the flip bits only when a chance needs a draw.
    void cache() override;
    void removeVariablePointer(CVortexaVariable* v) override;
    // Decides the particle's flips once, at birth.
    void processNew(CEffectInstance* instance, SParticleSystemInstance* block, float dt, char* record) override;
    int getDisplayListFlags() override;
    void calculateBoundingBox(CBoundingBox3D& box, CEffectInstance* instance) override;
    void render(SDisplayListCallbackInfo* info, CEffectInstance* instance) override;

    // What the depth sort orders: a particle's view depth and its record. The comparators take two of
    // these and read them as such, so they are handed nothing else.
    struct SDepthEntry {
        float depth;
        char* record;
    };
    // The block's records in view-depth order, as the sort mode asks, in a list of the general heap the
    // caller frees; null for a block that cannot be sorted, which draws in the order it is in. The
    // records stay where they are: the system's other renderers read their order (a strip runs from
    // the oldest), and each view sorts for itself.
    char** sortParticleList(CEffectInstance* instance, SParticleSystemInstance* block);
    static int particleZBackToFrontCmpFunc(const void* a, const void* b);
    static int particleZFrontToBackCmpFunc(const void* a, const void* b);
    // The two drawing paths, called by render with a callback info of its own (its user data the render
    // data): pass 1 draws each particle's frame, pass 2 (under a cross-fading animation) the frame after.
    static void quadRendererRenderCallback_texture(SDisplayListCallbackInfo* info, int pass);
    static void quadRendererRenderCallback_material(SDisplayListCallbackInfo* info, int pass);

    s32 alignmentMode;
    s32 alignmentAxis;
    s32 blendMode;
    s32 sortMode;
    bool depthWrite;
    bool depthTest;
    textureStruct texture;
    bool useMaterial;
    CMaterial* material;
    DynamicString materialName;
    bool roundedNormals;
    // Percent.
    float flipUChance;
    float flipVChance;
    // In units of the particle's size, along the quad's own axes.
    CVectorBase* pivotOffset;
    s32 allScenes;
    // The first animated texture module beside it, found by cache; null for none.
    const CAnimatedTextureModule* animatedTexture;

private:
    // While render draws a sorted block: its records in drawing order. Null at other times.
    char* const* drawOrder;

    void releaseMaterial();
    bool passes(int sceneKind) const;
    // The quads of both paths, once their look is selected.
    void drawQuads(const SParticleRenderData& data, bool materialPath, int sceneKind, int pass);
};
