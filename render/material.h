// Materials: how a surface is drawn (three texture layers of diffuse, specular and bump maps, an extra
// map, blending, lighting and culling switches, the texture-coordinate channel of every map and a UV
// animation), and the named, reference-counted cache that holds them with five permanent stock
// materials. Selecting one sets the immediate-mode state and hands the back end its switches.
#pragma once

#include "render/texture_struct.h"
#include "render/uv_animation.h"
#include "sdk/types.h"

class CInStream;
class CStrList;
class String;
class CMaterialGen2;
class CMaterialGen3;

// The material binary version this program reads: .mtb files and the materials embedded in models.
constexpr s32 getCurrentCMaterialVersionBinary()
{
    return 25;
}

class CMaterialBase {
public:
    virtual ~CMaterialBase() {}
    virtual CMaterialGen2* getAsMaterialGen2() = 0;
    virtual CMaterialGen3* getAsMaterialGen3() = 0;
    // The name, or "(diffuse map name)" for a material without one.
    virtual String getDisplayName() const = 0;
};

class CMaterialGen2 : public CMaterialBase {
public:
    // Flag bits.
    static constexpr s32 kFlagUnlit = 0x1;
    static constexpr s32 kFlagDepthPrePass = 0x4;
    static constexpr s32 kFlagFoliageLighting = 0x10000;
    static constexpr s32 kFlagVertexAlpha = 0x80000;
    static constexpr s32 kFlagVertexColor = 0x100000;
    static constexpr s32 kFlagTwoSided = 0x200000;

    // Blend modes; 0 and 1 count as opaque when lists are sorted.
    static constexpr s32 kBlendOpaque = 0;
    static constexpr s32 kBlendAlphaTest = 1;
    static constexpr s32 kBlendAlpha = 8;

    static constexpr s32 kAllGeometryTypes = 0x3F;
    static constexpr int kNameSize = 40;
    static constexpr int kLayerCount = 3;
    // Diffuse, specular and bump of each layer, then the extra map.
    static constexpr int kSlotCount = 9;

    CMaterialGen2() { setDefaults(); }

    CMaterialGen2* getAsMaterialGen2() override { return this; }
    CMaterialGen3* getAsMaterialGen3() override { return nullptr; }
    String getDisplayName() const override;

    void setDefaults();
    // Reads a material binary (the stream at its version). A wrong version stops the program; data
    // that ends early is false with the reason.
    bool loadBinary(CInStream& in, String& error);
    // Makes every enabled slot's texture resident; false with the reason at the first failure.
    bool cache(String& error, CStrList& dependencies);
    // Stops the program when a texture cannot be cached.
    void cacheUngracefully();
    // Makes this the material drawn with. Selecting a material that was never loaded stops the program.
    void select();
    // Selects this material when it blends or tests alpha, else the black stock material.
    void selectTransparent();
    void setMipDemand(float /*demand*/) {}

    // The texture handle of a slot in selection order (0 .. 8).
    textureStruct* getSlotTexture(int slot);
    // The slot has a texture and its global switch is on.
    bool isSlotEnabled(int slot);
    bool isOpaque() const { return blendMode == kBlendOpaque || blendMode == kBlendAlphaTest; }

    s32 validMarker;
    s32 geometryTypes;
    s32 flags;
    s32 unused;
    char name[kNameSize];
    s32 blendMode;
    textureStruct diffuseMap[kLayerCount];
    textureStruct specularMap[kLayerCount];
    textureStruct bumpMap[kLayerCount];
    textureStruct extraMap;
    float maxSpecularPower;
    // How far, in texels, a bump map is shifted towards the light.
    float embossTexelOffset;
    // Two bits per texture slot, slot k in bits 2k and 2k + 1.
    s32 uvChannels;
    s32 textureClamp;
    C2DTransform uvAnimation;
};

class CMaterial : public CMaterialGen2 {
public:
    // Seconds; advanced by the frame time every frame. Drives UV animation and movie textures.
    static float currentTime;

    // True when a material of that name (its folder included) can be loaded; else false with the reason
    // (its length).
    static bool nameFits(const char* materialName, String& error);
    // Reads "materials\<name>.mtb"; false with the reason when it cannot be opened or is cut short.
    bool load(const char* materialName, String& error);
};

// What the cache allocates: a material with its slot and its count of references.
class CMaterialCacheEntry : public CMaterial {
public:
    // The count of a stock material, which is never counted.
    static constexpr s32 kPermanent = -999;

    const char* getName() const { return name; }

    s32 cacheIndex = 0;
    s32 referenceCount = 0;
};

// Every operation is static: there is one material cache.
class CMaterialCache {
public:
    static constexpr int kMaxMaterials = 1024;
    static constexpr int kStockMaterialCount = 5;

    // Loads the stock materials; one that cannot be loaded stops the program.
    static void init();
    // Frees every material; materials still referenced stop the program.
    static void kill();
    // Caches the permanent stock materials' textures.
    static void cacheStockMaterials();

    // The material of that name (any case) with one more reference, loaded when not cached yet;
    // null with the reason when it cannot be loaded or lacks one of the requested geometry types.
    static CMaterial* loadByName(const char* name, s32 geometryTypes, String& error);
    // The same with the message copied into a buffer of at least 1,024 characters.
    static CMaterial* loadByName(const char* name, s32 geometryTypes, char* error);
    static CMaterial* loadByNameUngracefully(const char* name, s32 geometryTypes);
    // An embedded record: an inline material (a zero word first) or a padded name.
    static CMaterial* loadBinary(CInStream& in, s32 geometryTypes);
    static void addReference(CMaterial* material);
    // Null is ignored; the last reference frees the material.
    static void removeReference(CMaterial* material);
    static void removeUnused(bool verbose = false);

    static void packageHandler__mat(int tag, const char* chunkName, CInStream& payload);
    static void packageHandler__mtz(int tag, const char* chunkName, CInStream& payload);

    // The used entry of that name (any case), without a new reference; null when none.
    static CMaterial* find(const char* name);
    static int getUsedCount() { return cacheUsedCount; }
    static CMaterial* getEntry(int index) { return cacheList[index]; }
    static CMaterial* getStockMaterial(int index) { return stockMaterialList[index]; }
    static bool isInitted() { return materialCacheInitted; }

private:
    friend CMaterialCacheEntry* allocMaterialFromcache();

    static CMaterialCacheEntry* cacheList[kMaxMaterials];
    static int cacheUsedCount;
    static bool materialCacheInitted;
    static CMaterial* stockMaterialList[kStockMaterialCount];
};

// The next free cache entry, reset to defaults with no references; a full cache stops the program.
CMaterialCacheEntry* allocMaterialFromcache();

extern const char* const kMaterialDirectory;
// The stock material names, in the order of the cache's stock list.
extern const char* const kStockMaterialNames[CMaterialCache::kStockMaterialCount];

// Global switches of the three kinds of map (1 on); specular and bump are tweaks.
extern s32 gDiffuseMapFlag;
extern s32 gSpecMapFlag;
extern s32 gBumpMapFlag;

// The last material selected; forgotten whenever default material states are set.
extern CMaterialGen2* gLastMaterial;
