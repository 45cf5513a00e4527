// The quad renderer: draws every particle of its system as one textured quad, turned by the
// particle's orientation and the module's frame, the particle's velocity or the camera, optionally
// aligned about one axis, sized, tinted and mapped, with a plain texture or a cached material. Blended
// systems may be sorted by depth; quads go to the renderer's scratch buffer in as few draws as it holds.
#pragma once

#include "effects/vortexa_particle_system.h"
#include "render/texture_struct.h"

class CAnimatedTextureModule;
class CMaterial;
class CVectorBase;
struct SVxaFrameInstance;

class CVortexaRefFrame;
class CXForm;
class CMatrix;

// The look a renderer draws its particles with: its material by name (a name with a '.' is a file
// name, never a material's, and caches nothing) or its texture, cached; and the animated-texture module
// beside it in its particle system, if any.
void cacheParticleLook(bool useMaterial, const DynamicString& materialName, textureStruct& texture,
                       CMaterial*& material);
const CAnimatedTextureModule* findAnimatedTextureSibling(const CVortexaModule* system);

// What a renderer's particles face, from the frame its own frame is built on: velocity, camera, or
// (any other kind) the module frame.
int particleFaceKind(const CVortexaRefFrame* moduleFrame);
// The rotation a particle is drawn with: its own orientation, turned to look along its velocity
// (when it moves), towards it from the eye, or by the module frame's rotation, by the face kind.
// world is the particle's position in world space.
CMatrix particleRotation(const CParticleSystem* system, char* record, int faceKind, const CXForm& systemToWorld,
                         const CMatrix& frameRotation, const CVector& eye, const CVector& world);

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
    // Reorders the block by view depth, as the sort mode asks; a block that cannot be sorted stays.
    void sortParticleList(CEffectInstance* instance, SParticleSystemInstance* block);
    static int particleZBackToFrontCmpFunc(const void* a, const void* b);
    static int particleZFrontToBackCmpFunc(const void* a, const void* b);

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
    void releaseMaterial();
    bool passes(int sceneKind) const;
    // Pass 1 draws each particle's frame; pass 2, with a cross-fading animation, the frame after it.
    void drawQuads(CEffectInstance* instance, SParticleSystemInstance* block, bool materialPath, int sceneKind,
                   int pass);
};
