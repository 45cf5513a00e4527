// A skinned model: the shareable, read-only half of a posed character or prop. Geometry cut into bone
// packets (render packets that name a bone palette), the material palette, named parts with boxes in
// their bones' canonical frames, tags fixed to bones, morph names and the bones' rest offsets, bound
// to one skeleton. Loaded from ".bfm" files (version 20) in "skeletal" or from package entries; it is
// never posed itself: every query and draw takes the caller's bone matrices and part flags.
#pragma once

#include "foundation/math/bounding_box.h"
#include "foundation/math/vector.h"
#include "foundation/math/xform.h"
#include "render/render_packet.h"
#include "sdk/types.h"

class CDisplayListNode;
class CInStream;
class CMaterial;
class CSkeleton;
class CStrList;
class String;
struct SBonePalette;
struct SDisplayListCallbackInfo;
struct SGetPoseInfo;
struct SMorph;
struct SRenderContext;

extern const char* const kDeformableModelDirectory;

// The bones whose matrices are loaded together for the packets that name it. Laid out as the
// renderer's SBonePalette (a count, then the indices).
struct SModelBonePalette {
    static constexpr int kMaxBones = 128;

    s32 count;
    s32 index[kMaxBones];

    const SBonePalette* asPalette() const { return reinterpret_cast<const SBonePalette*>(this); }
};

// The morph targets in force: a count, then target indices into each packet's morph targets.
struct SMorph {
    static constexpr int kMaxTargets = 64;

    s32 count;
    s32 targets[kMaxTargets];
};

struct SDeformableModelPart {
    static constexpr int kNameSize = 32;
    // What the file gives of the name.
    static constexpr int kFileNameSize = 30;

    char name[kNameSize];
    s32 bone;
    // In the bone's canonical frame.
    CBoundingBox3D box;
};

struct SDeformableModelTag {
    static constexpr int kNameSize = 24;

    char name[kNameSize];
    s32 bone;
    // From tag space to the bone.
    CXForm transform;
};

struct SDeformableModelLod {
    s32 values[2];
    s32 packetCount;
    CBonePacket* packets;
};

struct SDeformableModelRenderOptions {
    void setDefaults();

    // Packets whose material's blend mode is 0 or 1.
    bool drawOpaque;
    // Packets whose material's blend mode is 2 or more.
    bool drawTranslucent;
    // Negative: LOD 0.
    s32 lod;
    // Null: the model's own.
    CMaterial** materialPalette;
    // One record a packet, carried alongside; no drawing reads it.
    void* packetData;
    class CDeformableModel* modelOverride;
    bool finalFlag;
};

// The user data of a skinned model's display-list node.
struct SDeformableModelDisplayListData {
    void render(SDisplayListCallbackInfo* info);

    class CDeformableModel* model;
    // One per skeleton bone.
    CXForm* matrices;
    s32 packetCount;
    CBonePacket** packets;
    // One per packet.
    CMaterial** materials;
    const SMorph* morph;
};

struct SDeformableModelDecal {
    CXForm transform;
    CMaterial* material;
    float opacity;
    s32 partCount;
    const s32* parts;
};

struct SDeformableModelDecalDisplayListData {
    s32 unused;
    s32 decalCount;
    const SDeformableModelDecal* decals;
};

class CDeformableModel {
public:
    static constexpr int kVersion = 20;
    static constexpr int kBonePacketVersion = 6;
    static constexpr int kMaxLods = 1;
    static constexpr int kMaxBones = 239;
    static constexpr int kMaxParts = 200;
    static constexpr int kNameSize = 80;
    static constexpr int kSkeletonNameSize = 128;
    static constexpr int kMorphNameSize = 64;
    // Packets gathered into one draw.
    static constexpr int kMaxBatch = 600;
    // Skinned geometry, for the material cache.
    static constexpr s32 kMaterialGeometryType = 2;

    CDeformableModel();
    virtual ~CDeformableModel();
    virtual void addRef() {}
    virtual void removeRef() {}

    // Opens the name with the extension ".bfm" in "skeletal" and reads header and data; false with
    // the reason when it cannot be opened or its counts and indices are not sound. A wrong version is
    // the fatal stop "Error loading '%s'.  %s".
    bool load(const char* name, String& error);
    // Reads the header; with a name the model is rebuilt and named, without one a header read before
    // is skipped (the stream seeks past it). False with the reason for unsound counts or indices.
    bool loadHeader(CInStream& in, const char* name, String& error);
    // The render data of every packet.
    void loadData(CInStream& in);
    // The four versions, in order; false with the first mismatch.
    static bool loadBinaryHeaderVersion(CInStream& in, String& error, int platform);
    void allocMemory(s32 lods, s32 materials, s32 parts, s32 tags, s32 morphNames);
    void freeMemory();

    // Binds the named skeleton when none is, then caches the materials and the skeleton's events.
    bool cache(bool flag, String& error, CStrList& dependencies);
    bool cache(String& error, CStrList& dependencies) { return cache(true, error, dependencies); }
    bool setSkeletonPtr(CSkeleton* skeleton, String& error);
    // None is a fatal stop.
    CSkeleton* getSkeletonPtr() const;
    // The skeleton or null, for callers that cope with an unbound model.
    CSkeleton* findSkeletonPtr() const { return skeleton; }
    // The skeleton's pose with the model's rest offsets added to the bones of the request's set.
    void getPoseFrame(const SGetPoseInfo& info) const;

    int findTagByName(const char* name) const;
    // -1 when there is none, with "Can't find part %s in model %s" in error when given.
    int findPartByName(const char* name, char* error) const;
    const SDeformableModelPart& part(int index) const { return parts[index]; }
    int determineLod(const CBoundingBox3D& /*box*/) const { return 0; }
    int getMemoryUsage(int kind, bool skipSecondary) const;
    // Rows: the bone's canonical axes carried to body space; translation: the bone's.
    CXForm canonicalToBody(int bone, const CXForm* matrices) const;

    void calcBoundingBox(CBoundingBox3D* box, const CXForm* matrices, const bool* partShown) const;
    // Distance to the nearest shown part box (1e15 when none); the part goes to intersectedPart and
    // the nearest point, in body space, to nearest when given.
    float approxFindDistanceToPoint(const CVector& point, const CXForm* matrices, const bool* partShown,
                                    CVector* nearest) const;
    // The fraction of delta at which the segment first enters a shown part box, 1.01 for none; the
    // part goes to intersectedPart, the unit body-space normal to intersectionNormal.
    float approxRayTrace(const CVector& start, const CVector& delta, const CXForm* matrices,
                         const bool* partShown) const;

    void render(const CXForm* matrices, const bool* partShown, const SMorph* morph, const SRenderContext* context,
                const SDeformableModelRenderOptions& options, int unusedCount, const void* unusedDecals) const;
    void render(const CXForm* matrices, const bool* partShown, const SMorph* morph,
                const SDeformableModelRenderOptions& options) const;
    void renderDisplayListData(SDisplayListCallbackInfo* info, const SDeformableModelDisplayListData& data,
                               const SDeformableModelDecalDisplayListData* decals) const;
    // Whether a packet's part lists let it be drawn with these parts shown.
    static bool packetShown(const CBonePacket& packet, const bool* partShown);
    // Blend modes 0 and 1 draw with the opaque packets, the others with the translucent ones.
    static bool drawsAsOpaque(const CMaterial& material);

    const char* getName() const { return name; }
    const char* getSkeletonName() const { return skeletonName; }
    int getLodCount() const { return lodCount; }
    const SDeformableModelLod& getLod(int index) const { return lods[index]; }
    int getMaterialCount() const { return materialCount; }
    CMaterial* getMaterial(int index) const { return materials[index]; }
    CMaterial** getMaterialPalette() const { return materials; }
    int getBoneCount() const { return boneCount; }
    int getPartCount() const { return partCount; }
    int getTagCount() const { return tagCount; }
    const SDeformableModelTag& getTag(int index) const { return tags[index]; }
    int getBonePaletteCount() const { return bonePaletteCount; }
    const SModelBonePalette& getBonePalette(int index) const { return bonePalettes[index]; }
    int getMorphNameCount() const { return morphNameCount; }
    const char* getMorphName(int index) const { return morphNames[index]; }
    const CVector& getRestOffset(int bone) const { return restOffsets[bone]; }
    const CVector& getRestOrigin(int bone) const { return restOrigins[bone]; }
    const CVector* getRestOrigins() const { return restOrigins; }
    const CBoundingBox3D& getBoneBox(int bone) const { return boneBoxes[bone]; }
    s32 getBoneValue(int bone) const { return boneValues[bone]; }
    s32 getChildBone(int bone) const { return childBones[bone]; }
    int getHeaderSize() const { return headerSize; }
    bool isHeaderOnly() const { return headerOnly; }
    void setHeaderOnly(bool on) { headerOnly = on; }

    // The part of the last approximate query (-1 when none) and the body-space normal of the last
    // ray hit.
    static int intersectedPart;
    static CVector intersectionNormal;

private:
    CDeformableModel(const CDeformableModel&) = delete;
    CDeformableModel& operator=(const CDeformableModel&) = delete;

    bool readHeader(CInStream& in, const char* name, String& error);
    bool readBody(CInStream& in, String& error);
    bool readPacketHeaders(CInStream& in, String& error);
    bool checkPacket(const CBonePacket& packet, int index, String& error) const;
    void computeRestOrigins();
    void loadPalette(int palette, const CXForm* matrices) const;

    s32 lodCount;
    SDeformableModelLod lods[kMaxLods];
    s32 materialCount;
    CMaterial** materials;
    CVector restOffsets[kMaxBones];
    CVector restOrigins[kMaxBones];
    s32 partCount;
    SDeformableModelPart parts[kMaxParts];
    s32 bonePaletteCount;
    SModelBonePalette* bonePalettes;
    s32 morphNameCount;
    char** morphNames;
    char* morphNameBlock;
    CBoundingBox3D boneBoxes[kMaxBones];
    s32 boneValues[kMaxBones];
    s32 tagCount;
    SDeformableModelTag* tags;
    char skeletonName[kSkeletonNameSize];
    CSkeleton* skeleton;
    char name[kNameSize];
    s32 childBones[kMaxBones];
    s32 boneCount;
    s32 headerSize;
    bool headerOnly;
};
