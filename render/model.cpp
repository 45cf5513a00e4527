/*
 * Loads binary model data, keeps it in memory and draws it. A load checks versions and counts,
 * allocates tables from those counts, fills them in file order, then reads mesh render data from
 * where the header ended. Mesh parts, collision parts and tags share one index range in that
 * order, and names, transforms and part lookups rely on it. Drawing goes either straight to a
 * render context in batches, or through a display list whose arena holds a copy of the part lists
 * until a callback draws them. Materials are counted references into a cache, while meshes,
 * collision data and key frames belong to the model.
 */
#include "render/model.h"

#include "foundation/core/fatal.h"
#include "foundation/files/asset_dependency_list.h"
#include "foundation/files/file_being_read.h"
#include "foundation/files/file_stream.h"
#include "foundation/files/path_utils.h"
#include "foundation/math/byte_order.h"
#include "foundation/memory/scratch_memory.h"
#include "foundation/streams/bytes_left.h"
#include "foundation/strings/engine_string.h"
#include "foundation/strings/str_list.h"
#include "foundation/strings/string_utils.h"
#include "render/display_list.h"
#include "render/material.h"
#include "render/mini3d.h"
#include "render/render_context.h"
#include "render/render_packet.h"

#include <cmath>
#include <cstring>
#include <new>

const char* const kSimpleModelDirectory = "models";

namespace {

// Transforms copied for one immediate drawing call live on the scratch stack; more parts are drawn
// in several calls.
constexpr int kMaxScratchTransforms = 256;

// A zero-byte request succeeds without touching the stream, so empty arrays need no special case
// in the callers. A short read counts as failure, though the destination may already be partly
// overwritten.
bool readBytes(CInStream& in, void* destination, int bytes)
{
    return bytes == 0 || in.read(destination, bytes) == bytes;
}

// Reads the whole array in one go and then swaps each element in place, so T must be a single
// scalar as stored in the file. Callers pass the first float of a vector or quaternion with a
// multiplied count, which works only while those types are tightly packed floats.
template <typename T>
bool readValues(CInStream& in, T* values, int count)
{
    if (!readBytes(in, values, count * static_cast<int>(sizeof(T)))) {
        return false;
    }
    for (int i = 0; i < count; ++i) {
        SwapBytes(values[i]);
    }
    return true;
}

// A name field of the file, always terminated.
bool readName(CInStream& in, char* name)
{
    if (!readBytes(in, name, CModel::kNameSize)) {
        return false;
    }
    name[CModel::kNameSize - 1] = '\0';
    return true;
}

// Reads and discards in chunks, so it needs nothing from the stream but read. Skipping 600 bytes
// takes steps of 256, 256 and 88. Zero or negative counts succeed at once.
bool skipBytes(CInStream& in, s64 bytes)
{
    char buffer[256];
    while (bytes > 0) {
        const int step = bytes > static_cast<s64>(sizeof buffer) ? static_cast<int>(sizeof buffer) : static_cast<int>(bytes);
        if (in.read(buffer, step) != step) {
            return false;
        }
        bytes -= step;
    }
    return true;
}

// Always returns false, so that a loader can report the error and leave in one return statement.
bool cutShort(String& error, const char* what)
{
    error.printf("The model data is cut short in the %s.", what);
    return false;
}

CXForm keyFrameXForm(const CQuat& rotation, const CVector& translation)
{
    CXForm result = quat2xform(rotation);
    result.setTranslation(translation);
    return result;
}

}  // namespace

// ---------------------------------------------------------------------------------------------
// CCollisionMesh

CCollisionMesh::STreeHooks CCollisionMesh::treeHooks = {nullptr, nullptr, nullptr};

CCollisionMesh::CCollisionMesh()
    : tree(nullptr), vertexCount(0), vertexList(nullptr), triangleCount(0), indexList(nullptr),
      triangleBytes(nullptr), storedValue(0)
{
    box.setEmpty();
}

CCollisionMesh::~CCollisionMesh()
{
    freeMemory();
}

// Leaves an empty mesh when either count is zero or negative. The counts are stored last, after
// the arrays exist.
void CCollisionMesh::allocMemory(s32 vertices, s32 triangles)
{
    freeMemory();
    if (vertices <= 0 || triangles <= 0) {
        return;
    }
    // Without a create hook the tree stays null, which is not treated as running out of memory
    // below; a hook that returns null is.
    tree = treeHooks.create != nullptr ? treeHooks.create() : nullptr;
    vertexList = new (std::nothrow) CVector[static_cast<size_t>(vertices)];
    indexList = new (std::nothrow) u16[static_cast<size_t>(triangles) * 3];
    triangleBytes = new (std::nothrow) u8[static_cast<size_t>(triangles)];
    if ((tree == nullptr && treeHooks.create != nullptr) || vertexList == nullptr || indexList == nullptr ||
        triangleBytes == nullptr) {
        GTFO("CModel::allocCollisionMemory - Out of memory");
    }
    // Gives each triangle byte a defined value of 0xFF for users that never load the bytes from a
    // file.
    memset(triangleBytes, 0xFF, static_cast<size_t>(triangles));
    vertexCount = vertices;
    triangleCount = triangles;
}

void CCollisionMesh::freeMemory()
{
    // The tree is opaque here and came from the create hook, so it must go back through the
    // matching destroy hook. Whoever installs create has to install destroy too, and keep both in
    // place while meshes exist.
    if (tree != nullptr) {
        treeHooks.destroy(tree);
    }
    tree = nullptr;
    delete[] vertexList;
    vertexList = nullptr;
    delete[] indexList;
    indexList = nullptr;
    delete[] triangleBytes;
    triangleBytes = nullptr;
    vertexCount = 0;
    triangleCount = 0;
}

// Fills the mesh from the stream, allocating on the first call and reusing the arrays on later
// ones. Truncated data and bad counts come back as an error, while a wrong version or missing tree
// hooks is fatal. A failure part way leaves the arrays allocated with whatever was read.
bool CCollisionMesh::loadBinary(CInStream& in, String& error)
{
    s32 version = 0;
    if (!readBinary(in, &version)) {
        return cutShort(error, "collision mesh version");
    }
    if (version != kVersionBinary) {
        GTFO("CCollisionMesh::loadBinary - Bad version %d must be %d", version, kVersionBinary);
    }
    s32 vertices = 0;
    s32 triangles = 0;
    if (!readBinary(in, &storedValue) || !readBinary(in, &vertices) || !readBinary(in, &triangles)) {
        return cutShort(error, "collision mesh counts");
    }
    if (vertices < 0 || triangles < 0) {
        error.printf("Collision mesh has %d vertices and %d triangles.", vertices, triangles);
        return false;
    }
    if (vertices == 0 || triangles == 0) {
        // Nothing to collide with: the block's bytes are consumed and nothing is kept.
        freeMemory();
        box.setEmpty();
        // A vertex takes 12 bytes and a triangle 7: three 16-bit indices and one byte. With 4
        // vertices and no triangles, 48 bytes are skipped, so the stream stands at the next block.
        // No tree is read in this case.
        if (!skipBytes(in, static_cast<s64>(vertices) * 12 + static_cast<s64>(triangles) * 7)) {
            return cutShort(error, "collision mesh data");
        }
        return true;
    }
    // A mesh that already has arrays is being read again. They are refilled in place, so pointers
    // to them stay valid, and that is why the counts have to match exactly.
    if (vertexList == nullptr) {
        allocMemory(vertices, triangles);
    } else if (vertices != vertexCount || triangles != triangleCount) {
        error.printf("Collision mesh counts %d and %d do not match the %d vertices and %d triangles loaded before.",
                     vertices, triangles, vertexCount, triangleCount);
        return false;
    }
    if (!readValues(in, &vertexList[0].x, vertexCount * 3) || !readValues(in, indexList, triangleCount * 3) ||
        !readBytes(in, triangleBytes, triangleCount)) {
        return cutShort(error, "collision mesh data");
    }
    // A mesh with triangles cannot be read past this point without both the create and the load
    // hook, because the tree's bytes come next and only the hook knows their length.
    if (tree == nullptr || treeHooks.load == nullptr) {
        GTFO("CCollisionMesh::loadBinary - No collision tree reader");
    }
    // The hook must consume exactly the tree's bytes, since the caller goes on reading the next
    // part from the same stream.
    treeHooks.load(tree, in);
    // The box is not stored in the block but rebuilt from the vertices, starting from empty so
    // that a reload does not keep the old extent.
    box.setEmpty();
    for (int i = 0; i < vertexCount; ++i) {
        box.add(vertexList[i]);
    }
    // Three indices make a triangle, so entry 10 is reported as triangle 3. With 8 vertices the
    // valid indices are 0 to 7.
    for (int i = 0; i < triangleCount * 3; ++i) {
        if (indexList[i] >= vertexCount) {
            error.printf("Collision triangle %d uses vertex %d of %d.", i / 3, indexList[i], vertexCount);
            return false;
        }
    }
    return true;
}

// Counts 12 bytes per vertex and 7 per triangle, as in the file. The tree's memory is not
// included.
int CCollisionMesh::getMemoryUsage() const
{
    return static_cast<int>(sizeof(*this)) + vertexCount * 12 + triangleCount * 7;
}

// ---------------------------------------------------------------------------------------------
// CModel: memory

CModel::CModel()
    : materialGeometryType(kMaterialGeometryType), materialCount(0), materialPal(nullptr), meshPartCount(0),
      parts(nullptr), partNames(nullptr), partNameBlock(nullptr), frameCount(1), frameRate(30.0f),
      partTree(nullptr), partRotations(nullptr), partTranslations(nullptr), collisionPartCount(0),
      collisionParts(nullptr), tagCount(0), headerSize(0), headerOnly(false), cacheIndex(-1), referenceCount(0)
{
    name[0] = '\0';
    boundingBox.setEmpty();
}

CModel::~CModel()
{
    freeMemory();
}

// Longer names are cut to kNameSize - 1 characters. strncpy adds no terminator when it fills the
// buffer, hence the explicit one.
void CModel::setName(const char* modelName)
{
    strncpy(name, modelName, kNameSize - 1);
    name[kNameSize - 1] = '\0';
}

// Drops the previous contents, then builds empty tables for the given counts. The counts are
// trusted as they come, so checkCounts has to accept file values first. Running out of memory is
// fatal rather than reported.
void CModel::allocMemory(s32 meshParts, s32 collisions, s32 tags, s32 materials, s32 frames, int /*unused*/)
{
    freeMemory();
    const int total = meshParts + collisions + tags;
    if (meshParts > 0) {
        parts = new (std::nothrow) SPart[static_cast<size_t>(meshParts)];
        if (parts == nullptr) {
            GTFO("CModel::allocMemory - Out of memory");
        }
        for (int i = 0; i < meshParts; ++i) {
            parts[i].mesh = new (std::nothrow) CMesh;
            if (parts[i].mesh == nullptr) {
                GTFO("CModel::allocMemory - Out of memory");
            }
            // Marks the part as having no material yet. Drawing indexes the palette with this
            // value unchecked, so a real index must be set first.
            parts[i].materialIndex = -1;
        }
    }
    meshPartCount = meshParts;
    if (total > 0) {
        partNames = new (std::nothrow) char*[static_cast<size_t>(total)];
        partNameBlock = new (std::nothrow) char[static_cast<size_t>(total) * kNameSize];
        if (partNames == nullptr || partNameBlock == nullptr) {
            GTFO("CModel::allocMemory - Out of memory");
        }
        memset(partNameBlock, 0, static_cast<size_t>(total) * kNameSize);
        for (int i = 0; i < total; ++i) {
            // Names live in one block with a fixed kNameSize slot each, and partNames only points
            // into it. Mesh parts come first, then collision parts, then tags; the single names
            // are never freed on their own.
            partNames[i] = partNameBlock + static_cast<size_t>(i) * kNameSize;
        }
    }
    if (collisions > 0) {
        collisionParts = new (std::nothrow) CCollisionMesh*[static_cast<size_t>(collisions)];
        if (collisionParts == nullptr) {
            GTFO("CModel::allocMemory - Out of memory");
        }
        for (int i = 0; i < collisions; ++i) {
            collisionParts[i] = new (std::nothrow) CCollisionMesh;
            if (collisionParts[i] == nullptr) {
                GTFO("CModel::allocMemory - Out of it!");
            }
        }
    }
    collisionPartCount = collisions;
    tagCount = tags;
    if (materials > 0) {
        materialPal = new (std::nothrow) CMaterial*[static_cast<size_t>(materials)];
        if (materialPal == nullptr) {
            GTFO("CModel::allocMemory - Out of memory for material palette");
        }
        // Null entries let cachePalette recognise a material that was never filled in.
        memset(materialPal, 0, sizeof(CMaterial*) * static_cast<size_t>(materials));
    }
    materialCount = materials;
    // Has to come after the part counts are stored, because the tables are sized by
    // getTotalPartCount.
    allocAnimationMemory(frames, false);
}

// Builds the part tree and, for each frame, one rotation and one translation array covering all
// parts. Models that are not animated get no tables unless force is set, but frameCount is updated
// either way.
void CModel::allocAnimationMemory(s32 frames, bool force)
{
    // The old tables are released before frameCount changes, because the old count tells how many
    // per-frame arrays there are.
    freeAnimationMemory();
    frameCount = frames;
    const int total = getTotalPartCount();
    if (total == 0 || (!isAnimated() && !force)) {
        return;
    }
    partTree = new (std::nothrow) u16[static_cast<size_t>(total)];
    if (partTree == nullptr) {
        GTFO("CModel::allocAnimationMemory - Out of memory for part tree");
    }
    // The trailing parentheses clear the pointers, so a frame whose arrays are not allocated yet
    // holds null, which delete[] accepts.
    partRotations = new (std::nothrow) CQuat*[static_cast<size_t>(frames)]();
    if (partRotations == nullptr) {
        GTFO("CModel::allocAnimationMemory - Out of memory for partToWorld quats");
    }
    partTranslations = new (std::nothrow) CVector*[static_cast<size_t>(frames)]();
    if (partTranslations == nullptr) {
        GTFO("CModel::allocAnimationMemory - Out of memory for partToWorld vectors");
    }
    for (int f = 0; f < frames; ++f) {
        partRotations[f] = new (std::nothrow) CQuat[static_cast<size_t>(total)];
        if (partRotations[f] == nullptr) {
            GTFO("CModel::allocAnimationMemory - Out of memory for partToWorld quats");
        }
        partTranslations[f] = new (std::nothrow) CVector[static_cast<size_t>(total)];
        if (partTranslations[f] == nullptr) {
            GTFO("CModel::allocAnimationMemory - Out of memory for partToWorld vectors");
        }
    }
}

void CModel::freeAnimationMemory()
{
    // A model without parts has no tables per frame, however many frames its file declares.
    for (int f = 0; (partRotations != nullptr || partTranslations != nullptr) && f < frameCount; ++f) {
        if (partRotations != nullptr) {
            delete[] partRotations[f];
        }
        if (partTranslations != nullptr) {
            delete[] partTranslations[f];
        }
    }
    delete[] partRotations;
    partRotations = nullptr;
    delete[] partTranslations;
    partTranslations = nullptr;
    delete[] partTree;
    partTree = nullptr;
}

// Returns the model to its empty state, so it can be called repeatedly and before a new
// allocation. Each loop runs on its old count, which is zeroed only afterwards. Animation goes
// first because it still needs frameCount, which is reset to 1 at the end.
void CModel::freeMemory()
{
    freeAnimationMemory();
    for (int i = 0; i < meshPartCount; ++i) {
        delete parts[i].mesh;
    }
    delete[] parts;
    parts = nullptr;
    meshPartCount = 0;
    delete[] partNames;
    partNames = nullptr;
    delete[] partNameBlock;
    partNameBlock = nullptr;
    for (int i = 0; i < collisionPartCount; ++i) {
        delete collisionParts[i];
    }
    delete[] collisionParts;
    collisionParts = nullptr;
    collisionPartCount = 0;
    for (int i = 0; i < materialCount; ++i) {
        // The palette holds references, not ownership: the cache is told that this model no longer
        // uses the material, and only the pointer array is deleted here.
        CMaterialCache::removeReference(materialPal[i]);
    }
    delete[] materialPal;
    materialPal = nullptr;
    materialCount = 0;
    tagCount = 0;
    frameCount = 1;
}

// ---------------------------------------------------------------------------------------------
// CModel: loading

bool CModel::nameFits(const char* modelName, String& error)
{
    const int length = static_cast<int>(strlen(modelName));
    if (length > kMaxNameLength) {
        error.printf("Name %s is %d characters long. Max is %d", modelName, length, kMaxNameLength);
        return false;
    }
    return true;
}

// Reads the header and then the render data from one open file. The length check comes first
// because the name is copied with its terminator into fixed buffers. The dependency list is not
// used here.
bool CModel::load(const char* modelName, String& error, CStrList& /*dependencies*/)
{
    if (!nameFits(modelName, error)) {
        return false;
    }
    const int length = static_cast<int>(strlen(modelName));
    memcpy(name, modelName, static_cast<size_t>(length) + 1);
    char path[kMaxPathLength];
    memcpy(path, modelName, static_cast<size_t>(length) + 1);
    changeExtension(path, ".smb");
    CInStreamFile file;
    if (file.open(kSimpleModelDirectory, path, kFileModeBinary) == 0) {
        error.printf("Can't open file %s\\%s", kSimpleModelDirectory, path);
        return false;
    }
    if (!nameFileIfFailed(loadHeader(file, error), error)) {
        file.close();
        return false;
    }
    // Continues at the position where loadHeader stopped, just after the padding, so nothing may
    // move the stream in between.
    loadRenderData(file);
    file.close();
    return true;
}

// The table follows the order in which the versions are stored, so its rows must not be
// rearranged. Reading stops at the first mismatch, which names the found version and then the
// expected one.
bool CModel::loadBinaryHeaderVersion(CInStream& in, String& error, int /*platform*/)
{
    struct SVersion {
        s32 expected;
        const char* message;
    } const versions[] = {
        {kVersionBinary, "CModel - Incorrect .SMB file version %d - current version is %d"},
        {getCurrentCMaterialVersionBinary(), "CModel - Incorrect material file version %d - current version is %d"},
        {kMeshVersionBinary, "CModel - Incorrect mesh file version %d - current version is %d"},
        {kRenderPacketVersion, "CModel - Incorrect render packet file version %d - current version is %d"},
        {kCollisionMeshVersionBinary, "CModel - Incorrect collision mesh file version %d - current version is %d"},
    };
    for (const SVersion& version : versions) {
        s32 value = 0;
        if (!readBinary(in, &value)) {
            return cutShort(error, "versions");
        }
        if (value != version.expected) {
            error.printf(version.message, value, version.expected);
            return false;
        }
    }
    return true;
}

// Refuses counts that later code could not handle, before memory is taken for them. The sum is
// made in 64 bits, so three large counts cannot wrap around into a small total.
bool CModel::checkCounts(s32 meshParts, s32 collisions, s32 tags, s32 materials, s32 frames, String& error) const
{
    if (meshParts < 0 || collisions < 0 || tags < 0 || materials < 0) {
        error.printf("The model counts are corrupt: %d mesh parts, %d collision parts, %d tags, %d materials.",
                     meshParts, collisions, tags, materials);
        return false;
    }
    if (frames < 1) {
        error.printf("The model has %d frames; it needs at least one.", frames);
        return false;
    }
    const s64 total = static_cast<s64>(meshParts) + collisions + tags;
    if (total > kMaxTotalParts) {
        error.printf("The model has %lld parts; at most %d fit its part tree.", static_cast<long long>(total),
                     kMaxTotalParts);
        return false;
    }
    // A drawn model's node lists every part in the frame's display-list arena, with a transform each
    // when the model is animated: a model that cannot fit there alone would stop the game when drawn.
    const bool animated = frames > 1 || tags > 0;
    // With 8-byte pointers an unanimated part takes 16 bytes of the arena, and an animated one
    // takes a CXForm on top. This must stay in step with the layout in allocDisplayListData.
    const int perPart = static_cast<int>(sizeof(CMesh*) + sizeof(CMaterial*) + (animated ? sizeof(CXForm) : 0));
    const int mostParts = (CDisplayList::kArenaBytes - static_cast<int>(sizeof(SModelDisplayListData))) / perPart;
    if (meshParts > mostParts) {
        error.printf("The model has %d mesh parts; at most %d fit one frame's display list.", meshParts, mostParts);
        return false;
    }
    return true;
}

// Passes on the starting position because the header padding is measured from the model's own
// start, which need not be the start of the stream.
bool CModel::loadHeader(CInStream& in, String& error)
{
    return readHeader(in, in.tell(), error);
}

// Parses the header in file order: versions, dependency list, counts, materials, collision parts,
// tags, bounding box, mesh parts, part tree and key frames, padding. It also serves to read a
// model again into its existing tables. A failure can leave the model partly filled, and nothing
// is freed here.
bool CModel::readHeader(CInStream& in, int start, String& error)
{
    if (!loadBinaryHeaderVersion(in, error, 0)) {
        return false;
    }
    if (!skipAssetBuildDependencyListOrFail(in)) {
        return cutShort(error, "dependency list");
    }
    s32 counts[5] = {};
    float rate = 0.0f;
    if (!readValues(in, counts, 5) || !readBinary(in, &rate)) {
        return cutShort(error, "counts");
    }
    const s32 meshParts = counts[0];
    const s32 collisions = counts[1];
    const s32 tags = counts[2];
    const s32 materials = counts[3];
    const s32 frames = counts[4];
    if (!checkCounts(meshParts, collisions, tags, materials, frames, error)) {
        return false;
    }
    // Every frame of an animated model keeps a rotation and a translation per part, all read from the
    // header: a frame count the file cannot hold is refused before memory is taken for the frames.
    if (frames > 1 || tags > 0) {
        const s64 total = static_cast<s64>(meshParts) + collisions + tags;
        // The part tree takes 2 bytes per part, and a key takes 28: four rotation floats and three
        // translation floats. Ten parts over 20 frames need 20 + 5600 = 5620 bytes. The test is
        // skipped when bytesLeft returns a negative value.
        const s64 keyFrameBytes = total * 2 + static_cast<s64>(frames) * total * 28;
        const int left = bytesLeft(in);
        if (left >= 0 && keyFrameBytes > left) {
            error.printf("The model's %d frames of %lld parts do not fit in the %d bytes left.", frames,
                         static_cast<long long>(total), left);
            return false;
        }
    }
    // Existing name tables mean that the model was allocated before and is being streamed in
    // again. A model without parts has no such table, so it is allocated anew each time, which
    // also releases its old palette.
    const bool firstLoad = partNames == nullptr;
    if (firstLoad) {
        allocMemory(meshParts, collisions, tags, materials, frames, 0);
    } else if (meshParts != meshPartCount || collisions != collisionPartCount || tags != tagCount ||
               frames != frameCount) {
        GTFO("CModel::loadHeader - Streaming, but part counts do not match");
    }
    frameRate = rate;
    for (int i = 0; i < materials; ++i) {
        CMaterial* const material = CMaterialCache::loadBinary(in, materialGeometryType);
        if (firstLoad) {
            materialPal[i] = material;
        } else {
            // On a repeated read the materials still have to be parsed to move the stream on. The
            // palette keeps its pointers, so the extra reference taken by this load is given back
            // at once.
            CMaterialCache::removeReference(material);
        }
    }
    for (int i = 0; i < collisionPartCount; ++i) {
        // Names of collision parts go behind the mesh part slots, and tag names behind both,
        // although the file stores the mesh part names last.
        if (!readName(in, partNames[meshPartCount + i])) {
            return cutShort(error, "collision part names");
        }
        if (!collisionParts[i]->loadBinary(in, error)) {
            return false;
        }
    }
    for (int i = 0; i < tagCount; ++i) {
        if (!readName(in, partNames[meshPartCount + collisionPartCount + i])) {
            return cutShort(error, "tag names");
        }
    }
    if (!readValues(in, &boundingBox.min.x, 3) || !readValues(in, &boundingBox.max.x, 3)) {
        return cutShort(error, "bounding box");
    }
    for (int i = 0; i < meshPartCount; ++i) {
        s32 materialIndex = 0;
        if (!readName(in, partNames[i]) || !readBinary(in, &materialIndex)) {
            return cutShort(error, "mesh parts");
        }
        // The render paths index the palette without a check of their own, so a bad index has to
        // be stopped here. This also rejects mesh parts in a model with no materials.
        if (materialIndex < 0 || materialIndex >= materialCount) {
            error.printf("Mesh part %d uses material %d of a palette of %d.", i, materialIndex, materialCount);
            return false;
        }
        parts[i].materialIndex = materialIndex;
        parts[i].mesh->loadHeader(in);
    }
    if (isAnimated() && getTotalPartCount() > 0) {
        const int total = getTotalPartCount();
        if (!readValues(in, partTree, total)) {
            return cutShort(error, "part tree");
        }
        for (int f = 0; f < frameCount; ++f) {
            for (int p = 0; p < total; ++p) {
                // The file interleaves each part's rotation and translation, while memory keeps
                // them in separate arrays. Reading four floats from w relies on w being the first
                // member of the quaternion.
                if (!readValues(in, &partRotations[f][p].w, 4) || !readValues(in, &partTranslations[f][p].x, 3)) {
                    return cutShort(error, "key frames");
                }
            }
        }
    }
    int read = in.tell() - start;
    // Pads the header to a multiple of 16 bytes, counted from the model's start: after 100 bytes,
    // 12 more are consumed and headerSize becomes 112.
    while ((read & 15) != 0) {
        if (in.getChar() < 0) {
            return cutShort(error, "header padding");
        }
        ++read;
    }
    headerSize = read;
    return true;
}

// Expects the stream at the end of the header, with the mesh parts already created. Data blocks
// are read one after another in part order.
void CModel::loadRenderData(CInStream& in)
{
    for (int i = 0; i < meshPartCount; ++i) {
        parts[i].mesh->loadData(in);
    }
}

// Stops at the first material that is missing or fails, so materials before it may already be
// cached.
bool CModel::cachePalette(String& error, CStrList& dependencies)
{
    for (int i = 0; i < materialCount; ++i) {
        if (materialPal[i] == nullptr) {
            error.printf("materialPal[%d] == NULL, materialCount = %d", i, materialCount);
            return false;
        }
        if (!materialPal[i]->cache(error, dependencies)) {
            return false;
        }
    }
    return true;
}

// For callers that cannot go on without the materials: a failure is fatal, and the collected
// dependencies are dropped.
void CModel::cache()
{
    DynamicString error;
    CStrList dependencies;
    if (!cachePalette(error, dependencies)) {
        GTFO("Error caching model %s.  %s", name, static_cast<const char*>(error));
    }
}

// ---------------------------------------------------------------------------------------------
// CModel: parts, frames and boxes

CXForm CModel::getPartToWorldMatrix(int partIndex, float frame) const
{
    // A model that is not animated has no key frame tables, so this comes before the index check
    // and returns identity for any index.
    if (!isAnimated()) {
        return xformIdentity;
    }
    if (partIndex < 0 || partIndex >= getTotalPartCount()) {
        GTFO("Invalid part index %d", partIndex);
    }
    const float last = static_cast<float>(frameCount - 1);
    // Written so that NaN fails the first test.
    if (!(frame >= 0.0f)) {
        frame = 0.0f;
    } else if (frame > last) {
        frame = last;
    }
    const int whole = static_cast<int>(floorf(frame));
    // Uses a stored key directly at the first frame and from the last one on, where there is no
    // key at whole + 1 to blend with. Model data with a single frame always takes this branch.
    if (frame < 0.0001f || whole >= frameCount - 1) {
        const int key = frame < 0.0001f ? 0 : whole;
        if (key < 0 || key >= frameCount) {
            GTFO("CModel::getPartToWorldMatrix - invalid frameNumber %d", key);
        }
        return keyFrameXForm(partRotations[key][partIndex], partTranslations[key][partIndex]);
    }
    // Frame 2.25 gives whole = 2 and t = 0.25: the translation is 0.75 of key 2 plus 0.25 of key
    // 3, and the rotation is a slerp between the same two keys.
    const float t = frame - static_cast<float>(whole);
    const CVector& a = partTranslations[whole][partIndex];
    const CVector& b = partTranslations[whole + 1][partIndex];
    CXForm result = xformIdentity;
    result.setRotationFromQuat(slerp(partRotations[whole][partIndex], partRotations[whole + 1][partIndex], t));
    result.setTranslation(CVector(a.x * (1.0f - t) + b.x * t, a.y * (1.0f - t) + b.y * t, a.z * (1.0f - t) + b.z * t));
    return result;
}

// The output needs room for getTotalPartCount entries, including collision parts and tags, and is
// indexed by part.
void CModel::getPartToWorldMatrixList(float frame, CXForm* out) const
{
    const int total = getTotalPartCount();
    for (int i = 0; i < total; ++i) {
        out[i] = getPartToWorldMatrix(i, frame);
    }
}

int CModel::findTag(const char* tagName) const
{
    if (tagName == nullptr) {
        return -1;
    }
    // The result is a part index, not a tag number. With 5 mesh parts and 2 collision parts, the
    // second tag is part 8, ready for getPartToWorldMatrix.
    const int first = meshPartCount + collisionPartCount;
    for (int i = 0; i < tagCount; ++i) {
        if (__kvo_stricmp(partNames[first + i], tagName) == 0) {
            return first + i;
        }
    }
    return -1;
}

// When the tag is not found, the output is left untouched, so the return value has to be checked.
bool CModel::getTagToBodyMatrix(const char* tag, CXForm* out, float frame) const
{
    const int part = findTag(tag);
    if (part < 0) {
        return false;
    }
    *out = getPartToWorldMatrix(part, frame);
    return true;
}

// Returns a reference to the box stored in the mesh or collision part, valid only while that part
// exists. Tags have no box, so asking for one is fatal, as is any other index out of range.
const CBoundingBox3D& CModel::getPartBoundingBox(int partIndex) const
{
    if (partIndex >= 0 && partIndex < meshPartCount) {
        return parts[partIndex].mesh->box;
    }
    const int collision = partIndex - meshPartCount;
    if (collision < 0 || collision >= collisionPartCount) {
        GTFO("CModel::getPartBoundingBox - invalid partIndex %d", partIndex);
    }
    return collisionParts[collision]->box;
}

// Joins the boxes of the enabled mesh and collision parts, moved by their transforms if given.
// Both arrays are indexed by part and need entries for the mesh and collision parts; a null status
// array enables them all.
void CModel::calcBoundingBox(CBoundingBox3D* out, const CXForm* partTransforms, const bool* partStatus) const
{
    CBoundingBox3D box;
    box.setEmpty();
    const int count = meshPartCount + collisionPartCount;
    for (int i = 0; i < count; ++i) {
        if (partStatus != nullptr && !partStatus[i]) {
            continue;
        }
        const CBoundingBox3D& partBox = getPartBoundingBox(i);
        // An inverted box marks a part without geometry. It is skipped because transforming its
        // corners would give a meaningless extent.
        if (partBox.min.x > partBox.max.x) {
            continue;
        }
        if (partTransforms != nullptr) {
            CBoundingBox3D moved;
            moved.setToTransformedBox(partBox, partTransforms[i]);
            box.add(moved);
        } else {
            box.add(partBox);
        }
    }
    // If no part contributed, callers still get a usable box: a cube from -1 to 1 on each axis.
    if (box.min.x > box.max.x || box.min.y > box.max.y || box.min.z > box.max.z) {
        box = CBoundingBox3D(CVector(-1.0f, -1.0f, -1.0f), CVector(1.0f, 1.0f, 1.0f));
    }
    *out = box;
}

CCollisionMesh* CModel::getCollisionPart(int partIndex) const
{
    // The value -1 asks for the first collision part. Other values are part indices counted from
    // the start of the mesh parts, and one that names no collision part gives null instead of a
    // fatal error.
    if (partIndex == -1) {
        return collisionPartCount > 0 ? collisionParts[0] : nullptr;
    }
    const int collision = partIndex - meshPartCount;
    if (collision < 0 || collision >= collisionPartCount) {
        return nullptr;
    }
    return collisionParts[collision];
}

// ---------------------------------------------------------------------------------------------
// CModel: drawing

bool CModel::partPassesFilter(int part, const SModelRenderOptions& options) const
{
    const CMaterial* const material = materialPal[parts[part].materialIndex];
    if (material == nullptr) {
        return true;
    }
    return material->isOpaque() ? options.drawOpaque : options.drawTransparent;
}

// Collects the visible parts into lists and sends each full batch to the context. With transforms
// a batch holds 256 parts, so 600 visible parts go out as 256, 256 and 88.
void CModel::render(const bool* partStatus, const CXForm* partTransforms, const SRenderContext& context,
                    const SModelRenderOptions& options) const
{
    // These lists are shared by all calls, so calls must not overlap, and renderMesh must be
    // finished with them on return because the next batch overwrites them. kMaxRenderParts must
    // not be smaller than kMaxScratchTransforms.
    static CMesh* renderMeshList[kMaxRenderParts];
    static CMaterial* renderMaterialList[kMaxRenderParts];
    CMaterial* const* const palette = options.materialPal != nullptr ? options.materialPal : materialPal;
    const int batchLimit = partTransforms != nullptr ? kMaxScratchTransforms : kMaxRenderParts;
    CXForm* transforms = nullptr;
    if (partTransforms != nullptr) {
        transforms = static_cast<CXForm*>(pushScratchMemory(kMaxScratchTransforms * static_cast<int>(sizeof(CXForm))));
    }
    int count = 0;
    for (int i = 0; i < meshPartCount; ++i) {
        if ((partStatus != nullptr && !partStatus[i]) || !partPassesFilter(i, options)) {
            continue;
        }
        renderMeshList[count] = parts[i].mesh;
        renderMaterialList[count] = palette[parts[i].materialIndex];
        if (transforms != nullptr) {
            // Transforms are packed like the lists, so slot count belongs to the mesh just added
            // and not to part number count.
            transforms[count] = partTransforms[i];
        }
        if (++count == batchLimit) {
            context.renderMesh(renderMeshList, renderMaterialList, count, transforms);
            count = 0;
        }
    }
    if (count > 0) {
        context.renderMesh(renderMeshList, renderMaterialList, count, transforms);
    }
    if (transforms != nullptr) {
        // The scratch stack is released with the same size that was pushed, and after the last
        // batch, which still reads the transforms.
        popScratchMemory(kMaxScratchTransforms * static_cast<int>(sizeof(CXForm)));
    }
}

void CModel::render(const bool* partStatus, const CXForm* partTransforms) const
{
    SRenderContext context;
    context.reset();
    const SModelRenderOptions options;
    render(partStatus, partTransforms, context, options);
}

// Animated models are drawn at frame 0, since their parts need key frame transforms; the others
// are drawn without any.
void CModel::render(const bool* partStatus) const
{
    if (isAnimated()) {
        render(partStatus, 0.0f);
    } else {
        render(partStatus, static_cast<const CXForm*>(nullptr));
    }
}

void CModel::render(const bool* partStatus, float frame) const
{
    const int total = getTotalPartCount();
    // Large models keep their frame's transforms on the heap: the scratch stack is small.
    const bool onScratch = total <= kMaxScratchTransforms;
    const int bytes = total * static_cast<int>(sizeof(CXForm));
    CXForm* const transforms = onScratch ? static_cast<CXForm*>(pushScratchMemory(bytes))
                                         : new (std::nothrow) CXForm[static_cast<size_t>(total)];
    if (transforms == nullptr) {
        GTFO("CModel::render - Out of memory");
    }
    getPartToWorldMatrixList(frame, transforms);
    // This call pushes its own scratch block on top of the one above and pops it before returning,
    // so both exist at once and the release below still meets the right block.
    render(partStatus, transforms);
    if (onScratch) {
        popScratchMemory(bytes);
    } else {
        delete[] transforms;
    }
}

// Unlike partPassesFilter, this looks at the replacement palette when the options have one.
// Nothing is looked up when no status array is given and both kinds of material are wanted.
bool CModel::isPartListed(int part, const bool* partStatus, const SModelRenderOptions& options) const
{
    if (partStatus != nullptr && !partStatus[part]) {
        return false;
    }
    if (partStatus == nullptr && options.drawOpaque && options.drawTransparent) {
        return true;
    }
    const CMaterial* const material =
        options.materialPal != nullptr ? options.materialPal[parts[part].materialIndex] : materialPal[parts[part].materialIndex];
    return material == nullptr || (material->isOpaque() ? options.drawOpaque : options.drawTransparent);
}

// Carves one arena block into a header followed by transforms, mesh pointers and material
// pointers. For 3 parts with 8-byte pointers the materials start 24 bytes after the meshes.
// Nothing is freed here, as the block belongs to the list's arena.
SModelDisplayListData* CModel::allocDisplayListData(CDisplayList& list, int count, bool withTransforms) const
{
    // Transforms first: they want the arena's 8-byte alignment most.
    const int transformBytes = withTransforms ? count * static_cast<int>(sizeof(CXForm)) : 0;
    const int bytes = static_cast<int>(sizeof(SModelDisplayListData)) + transformBytes +
                      count * static_cast<int>(sizeof(CMesh*) + sizeof(CMaterial*));
    u8* const block = static_cast<u8*>(list.allocUserData(bytes));
    if (block == nullptr) {
        return nullptr;
    }
    SModelDisplayListData* const data = reinterpret_cast<SModelDisplayListData*>(block);
    u8* next = block + sizeof(SModelDisplayListData);
    data->partToWorld = withTransforms ? reinterpret_cast<CXForm*>(next) : nullptr;
    next += transformBytes;
    data->meshes = reinterpret_cast<CMesh**>(next);
    next += count * static_cast<int>(sizeof(CMesh*));
    data->materials = reinterpret_cast<CMaterial**>(next);
    data->partCount = count;
    data->reserved = 0;
    return data;
}

SModelDisplayListData* CModel::setupDisplayListDataCommon(CDisplayList& list, const bool* partStatus,
                                                          const CXForm* partTransforms, const float* frame,
                                                          const SModelRenderOptions& options) const
{
    // Counted, then filled, in two passes: a model may hold more parts than any fixed list.
    int count = 0;
    // Both passes must use the same test with the same arguments, because this count fixes the
    // size of the arrays filled below.
    for (int i = 0; i < meshPartCount; ++i) {
        count += isPartListed(i, partStatus, options) ? 1 : 0;
    }
    if (count == 0) {
        return nullptr;
    }
    const bool withTransforms = partTransforms != nullptr || frame != nullptr;
    SModelDisplayListData* const data = allocDisplayListData(list, count, withTransforms);
    if (data == nullptr) {
        return nullptr;
    }
    CMaterial* const* const palette = options.materialPal != nullptr ? options.materialPal : materialPal;
    int k = 0;
    for (int part = 0; part < meshPartCount; ++part) {
        if (!isPartListed(part, partStatus, options)) {
            continue;
        }
        data->meshes[k] = parts[part].mesh;
        data->materials[k] = palette[parts[part].materialIndex];
        if (partTransforms != nullptr) {
            // Listed parts are packed: if parts 0, 2 and 5 are listed they fill slots 0, 1 and 2,
            // while the transform is still taken by part index. Transforms are copied, so the
            // caller's array may go away, but meshes and materials are only pointed to and must
            // outlive the drawing.
            data->partToWorld[k] = partTransforms[part];
        } else if (frame != nullptr) {
            data->partToWorld[k] = getPartToWorldMatrix(part, *frame);
        }
        ++k;
    }
    return data;
}

SModelDisplayListData* CModel::setupDisplayListData(CDisplayList& list, const bool* partStatus,
                                                    const CXForm* partTransforms,
                                                    const SModelRenderOptions& options) const
{
    return setupDisplayListDataCommon(list, partStatus, partTransforms, nullptr, options);
}

// Gives null for a model that is not animated, so callers have to use the overload with transforms
// for those.
SModelDisplayListData* CModel::setupDisplayListData(CDisplayList& list, const bool* partStatus, float frame,
                                                    const SModelRenderOptions& options) const
{
    if (!isAnimated()) {
        return nullptr;
    }
    return setupDisplayListDataCommon(list, partStatus, nullptr, &frame, options);
}

// Adds one node for the whole model. Null means that nothing will be drawn: statics are switched
// off, the box was rejected, no part was listed, or the arena or the list had no room.
CDisplayListNode* CModel::addToDisplayListCommon(CDisplayList& list, const bool* partStatus,
                                                 const CXForm* partTransforms, const float* frame,
                                                 const CBoundingBox3D& box, const SModelRenderOptions& options) const
{
    if (!g_DrawStatics) {
        return nullptr;
    }
    s32 flags = list.checkBox(box, CDisplayList::getFlagsForMaterials(materialCount, materialPal));
    // Rejecting here comes before any arena space is taken for the part lists.
    if ((flags & CDisplayListNode::kKeepMask) == 0) {
        return nullptr;
    }
    // Material flags describe the whole palette, so kinds that the options exclude are taken out
    // to match the parts actually listed.
    if (!options.drawOpaque) {
        flags &= ~CDisplayListNode::kFlagOpaque;
    }
    if (!options.drawTransparent) {
        flags &= ~CDisplayListNode::kFlagTransparent;
    }
    SModelDisplayListData* const data = setupDisplayListDataCommon(list, partStatus, partTransforms, frame, options);
    if (data == nullptr) {
        return nullptr;
    }
    CDisplayListNode* const node =
        list.addNodeNoTrivialReject(box, SModelDisplayListData::displayListCallback, flags, 0, nullptr);
    if (node != nullptr) {
        node->userData = data;
    }
    return node;
}

CDisplayListNode* CModel::addToDisplayList(CDisplayList& list, const bool* partStatus, const CXForm* partTransforms,
                                           const CBoundingBox3D& box, const SModelRenderOptions& options) const
{
    return addToDisplayListCommon(list, partStatus, partTransforms, nullptr, box, options);
}

// Uses the bounding box stored in the file whatever the frame is, so that box has to enclose the
// whole animation for the visibility test to hold.
CDisplayListNode* CModel::addToDisplayList(CDisplayList& list, const bool* partStatus, float frame,
                                           const SModelRenderOptions& options) const
{
    if (!isAnimated()) {
        return nullptr;
    }
    return addToDisplayListCommon(list, partStatus, nullptr, &frame, boundingBox, options);
}

CDisplayListNode* CModel::addToDisplayList(CDisplayList& list, const bool* partStatus,
                                           const SModelRenderOptions& options) const
{
    if (isAnimated()) {
        return addToDisplayList(list, partStatus, 0.0f, options);
    }
    return addToDisplayListCommon(list, partStatus, nullptr, nullptr, boundingBox, options);
}

// Relies on userData pointing to a block built by setupDisplayListData, which
// addToDisplayListCommon stores right after creating the node.
void SModelDisplayListData::displayListCallback(SDisplayListCallbackInfo* info)
{
    static_cast<SModelDisplayListData*>(info->node->userData)->render(info);
}

void SModelDisplayListData::render(SDisplayListCallbackInfo* info)
{
    const CDisplayListNode* const node = info->node;
    if ((node->flags & CDisplayListNode::kFlagAlpha) == 0) {
        info->renderMesh(meshes, materials, partCount, partToWorld);
        return;
    }
    // Blending is global state, so the old values are saved, replaced for this one draw and put
    // back; otherwise later nodes would inherit this node's opacity.
    const s32 savedBlendFlag = CMini3D::blendFlag;
    const float savedOpacity = CMini3D::constantColorA;
    const s32 savedZppAlpha = g_zppAlpha;
    CMini3D::blendFlag = 1;
    CMini3D::setOpacity(node->alpha);
    // Scaled to 0 to 255 and truncated, so an alpha of 0.5 gives 127.
    g_zppAlpha = static_cast<s32>(node->alpha * 255.0f);
    info->renderMesh(meshes, materials, partCount, partToWorld);
    g_zppAlpha = savedZppAlpha;
    CMini3D::setOpacity(savedOpacity);
    CMini3D::blendFlag = savedBlendFlag;
}

// Adds up an estimate in which table pointers count as 4 bytes each, whatever their size on the
// running platform. Mesh render data can be left out, and materials count only as palette entries.
int CModel::getMemoryUsage(int /*platform*/, bool excludeRenderData) const
{
    int bytes = static_cast<int>(sizeof(*this));
    for (int i = 0; i < meshPartCount; ++i) {
        s32 header = 0;
        s32 data = 0;
        parts[i].mesh->getMemoryUsage(&header, &data, 0);
        bytes += header + (excludeRenderData ? 0 : data);
    }
    for (int i = 0; i < collisionPartCount; ++i) {
        bytes += collisionParts[i]->getMemoryUsage();
    }
    const int total = getTotalPartCount();
    bytes += materialCount * 4;
    if (partTree != nullptr) {
        // Per frame, a part has 16 bytes of rotation and 12 of translation, plus one pointer for
        // each array. Ten parts over 20 frames give 20 + 3280 + 2480 = 5780 bytes.
        bytes += total * 2 + frameCount * (4 + 16 * total) + frameCount * (4 + 12 * total);
    }
    bytes += total * (kNameSize + 4);
    return bytes;
}
