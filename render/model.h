// Rigid models: mesh parts drawn with the materials of the model's palette, collision parts (triangles
// with a box tree), tag parts (named frames that actors attach to and effects start from), a rigid
// key-frame animation that moves every part, and the model's box. Read from ".smb" files in the
// model folder or from package chunks, shared through the model cache.
#pragma once

#include "foundation/math/bounding_box.h"
#include "foundation/math/quaternion.h"
#include "foundation/math/vector.h"
#include "foundation/math/xform.h"
#include "sdk/types.h"

class CBoundingVolumeTree;
class CDisplayList;
class CDisplayListNode;
class CInStream;
class CMaterial;
class CMesh;
class CStrList;
class String;
struct SDisplayListCallbackInfo;
struct SRenderContext;
template <typename T, int N>
class CCacheSlots;

extern const char* const kSimpleModelDirectory;

// What a drawing of a model includes, and an optional palette that replaces the model's own.
struct SModelRenderOptions {
    SModelRenderOptions() { setDefaults(); }
    void setDefaults()
    {
        drawOpaque = true;
        drawTransparent = true;
        materialPal = nullptr;
    }

    bool drawOpaque;
    bool drawTransparent;
    // Indexed by the parts' material indices instead of the model's palette when set.
    CMaterial** materialPal;
};

// The user data of a model's display-list node, in the display list's frame arena with its three
// arrays after it.
struct SModelDisplayListData {
    static void displayListCallback(SDisplayListCallbackInfo* info);
    // Draws the record's meshes; a node that fades draws blended at its alpha.
    void render(SDisplayListCallbackInfo* info);

    s32 partCount;
    CMesh** meshes;
    CMaterial** materials;
    // Null when the parts are drawn in the model's own frame.
    CXForm* partToWorld;
    s32 reserved;
};

// A collision part: triangles in model space with one attribute byte each and a box tree over them.
class CCollisionMesh {
public:
    static constexpr s32 kVersionBinary = 6;

    CCollisionMesh();
    ~CCollisionMesh();

    // Reads one collision mesh block. A second load needs the counts of the first. False with the
    // reason when the block is cut short or its counts or indices are bad; a wrong version stops the
    // program.
    bool loadBinary(CInStream& in, String& error);
    // Storage (and a tree) only when both counts are positive.
    void allocMemory(s32 vertices, s32 triangles);
    void freeMemory();
    int getMemoryUsage() const;

    // How a mesh's box tree is made, read from its block and freed: the collision layer's work, which
    // the game registers at start-up. Unset, meshes get no tree and a mesh block with triangles stops
    // the program.
    struct STreeHooks {
        CBoundingVolumeTree* (*create)();
        void (*load)(CBoundingVolumeTree* tree, CInStream& in);
        void (*destroy)(CBoundingVolumeTree* tree);
    };
    static STreeHooks treeHooks;

    CBoundingVolumeTree* tree;
    s32 vertexCount;
    CVector* vertexList;
    s32 triangleCount;
    // Three vertex indices per triangle.
    u16* indexList;
    u8* triangleBytes;
    CBoundingBox3D box;
    s32 storedValue;

private:
    CCollisionMesh(const CCollisionMesh&) = delete;
    CCollisionMesh& operator=(const CCollisionMesh&) = delete;
};

class CModel {
public:
    static constexpr s32 kVersionBinary = 19;
    static constexpr s32 kMeshVersionBinary = 2;
    static constexpr s32 kCollisionMeshVersionBinary = CCollisionMesh::kVersionBinary;
    // Names in the file and in the model are fields of this size.
    static constexpr int kNameSize = 48;
    static constexpr int kMaxNameLength = kNameSize - 1;
    static constexpr int kTagNameSize = kNameSize;
    // The part tree holds 16-bit entries, one per part of all kinds.
    static constexpr int kMaxTotalParts = 65535;
    // The immediate drawing's lists; models with more mesh parts are drawn in several calls.
    static constexpr int kMaxRenderParts = 2000;
    // Material geometry type of a model's palette: static geometry.
    static constexpr s32 kMaterialGeometryType = 1;

    struct SPart {
        CMesh* mesh;
        // Into the palette; -1 until loaded.
        s32 materialIndex;
    };

    CModel();
    ~CModel();

    // True when load takes a model of that name; else false with the reason (its length).
    static bool nameFits(const char* name, String& error);
    // Reads "models\<name>.smb" whole; false with the reason when the name is too long, the file
    // cannot be opened or its header is bad. The dependencies are not used.
    bool load(const char* name, String& error, CStrList& dependencies);
    // Reads the header (everything up to the render data, padded to 16 bytes from its start). A second
    // read into the same model (its render data arriving after a header-only chunk) keeps the palette
    // and needs the same part counts.
    bool loadHeader(CInStream& in, String& error);
    bool loadBinaryHeaderVersion(CInStream& in, String& error, int platform);
    // Reads the render data of every mesh part, after the header.
    void loadRenderData(CInStream& in);
    void allocMemory(s32 meshParts, s32 collisionParts, s32 tags, s32 materials, s32 frames, int unused);
    void allocAnimationMemory(s32 frames, bool force);
    void freeMemory();
    void freeAnimationMemory();
    // Makes the palette's textures resident; a failure stops the program.
    void cache();
    // Checks and caches every palette entry; false with the reason at the first failure.
    bool cachePalette(String& error, CStrList& dependencies);

    const char* getName() const { return name; }
    void setName(const char* modelName);
    int getReferenceCount() const { return referenceCount; }
    bool isAnimated() const { return frameCount > 1 || tagCount > 0; }
    int getTotalPartCount() const { return meshPartCount + collisionPartCount + tagCount; }
    int getMeshPartCount() const { return meshPartCount; }
    int getCollisionPartCount() const { return collisionPartCount; }
    int getTagCount() const { return tagCount; }
    int getFrameCount() const { return frameCount; }
    float getFrameRate() const { return frameRate; }
    int getMaterialCount() const { return materialCount; }
    CMaterial* getMaterial(int index) const { return materialPal[index]; }
    CMaterial* const* getMaterialPal() const { return materialPal; }
    const SPart& getPart(int index) const { return parts[index]; }
    // Names of parts of all kinds: mesh parts, then collision parts, then tags.
    const char* getPartName(int index) const { return partNames[index]; }
    const char* getTagName(int index) const { return partNames[meshPartCount + collisionPartCount + index]; }
    // The part index of the tag of that name (any case), or -1.
    int findTag(const char* tagName) const;
    const CBoundingBox3D& getBoundingBox() const { return boundingBox; }
    int getHeaderSize() const { return headerSize; }
    bool isHeaderOnly() const { return headerOnly; }
    void setHeaderOnly(bool on) { headerOnly = on; }

    // The part's frame relative to the model at the frame (clamped to the key frames); the identity
    // for a model that is not animated.
    CXForm getPartToWorldMatrix(int partIndex, float frame) const;
    // One transform per part of all kinds.
    void getPartToWorldMatrixList(float frame, CXForm* out) const;
    bool getTagToBodyMatrix(const char* tag, CXForm* out, float frame) const;
    // The box of a mesh or collision part.
    const CBoundingBox3D& getPartBoundingBox(int partIndex) const;
    // The box of the switched-on mesh and collision parts; the unit box around the origin when
    // nothing is left.
    void calcBoundingBox(CBoundingBox3D* out, const CXForm* partTransforms, const bool* partStatus) const;
    // -1 names the first collision part; null when the index is not a collision part.
    CCollisionMesh* getCollisionPart(int partIndex) const;
    CCollisionMesh* getCollisionPartByIndex(int index) const { return collisionParts[index]; }

    // Immediate drawing of the switched-on mesh parts (all when the status is null).
    void render(const bool* partStatus, const CXForm* partTransforms, const SRenderContext& context,
                const SModelRenderOptions& options) const;
    void render(const bool* partStatus, const CXForm* partTransforms) const;
    void render(const bool* partStatus) const;
    void render(const bool* partStatus, float frame) const;

    SModelDisplayListData* setupDisplayListData(CDisplayList& list, const bool* partStatus,
                                                const CXForm* partTransforms, const SModelRenderOptions& options) const;
    // Null for a model that is not animated.
    SModelDisplayListData* setupDisplayListData(CDisplayList& list, const bool* partStatus, float frame,
                                                const SModelRenderOptions& options) const;
    CDisplayListNode* addToDisplayList(CDisplayList& list, const bool* partStatus, const CXForm* partTransforms,
                                       const CBoundingBox3D& box, const SModelRenderOptions& options) const;
    CDisplayListNode* addToDisplayList(CDisplayList& list, const bool* partStatus, float frame,
                                       const SModelRenderOptions& options) const;
    CDisplayListNode* addToDisplayList(CDisplayList& list, const bool* partStatus,
                                       const SModelRenderOptions& options) const;

    int getMemoryUsage(int platform, bool excludeRenderData) const;

private:
    friend class CModelCache;
    friend class CCacheSlots<CModel, 256>;

    CModel(const CModel&) = delete;
    CModel& operator=(const CModel&) = delete;

    bool readHeader(CInStream& in, int start, String& error);
    bool checkCounts(s32 meshParts, s32 collisionParts, s32 tags, s32 materials, s32 frames, String& error) const;
    // Whether the options draw the part's material (by the model's own palette).
    bool partPassesFilter(int part, const SModelRenderOptions& options) const;
    bool isPartListed(int part, const bool* partStatus, const SModelRenderOptions& options) const;
    SModelDisplayListData* allocDisplayListData(CDisplayList& list, int count, bool withTransforms) const;
    // The kept parts' transforms come from partTransforms, else from the frame when one is given.
    SModelDisplayListData* setupDisplayListDataCommon(CDisplayList& list, const bool* partStatus,
                                                      const CXForm* partTransforms, const float* frame,
                                                      const SModelRenderOptions& options) const;
    CDisplayListNode* addToDisplayListCommon(CDisplayList& list, const bool* partStatus, const CXForm* partTransforms,
                                             const float* frame, const CBoundingBox3D& box,
                                             const SModelRenderOptions& options) const;

    char name[kNameSize];
    s32 materialGeometryType;
    s32 materialCount;
    CMaterial** materialPal;
    s32 meshPartCount;
    SPart* parts;
    // One pointer per part of all kinds into one block of kNameSize-byte names.
    char** partNames;
    char* partNameBlock;
    s32 frameCount;
    float frameRate;
    u16* partTree;
    CQuat** partRotations;
    CVector** partTranslations;
    CBoundingBox3D boundingBox;
    s32 collisionPartCount;
    CCollisionMesh** collisionParts;
    s32 tagCount;
    s32 headerSize;
    bool headerOnly;
    int cacheIndex;
    int referenceCount;
};
