/*
 * Loads a skinned model from its binary file, ties it to a skeleton, answers rough queries against
 * its part boxes and draws its packets. load reads the header, checking counts and indices, and
 * then the packet data that follows it. cache must come next: it finds the skeleton and leads to
 * the rest origins, and posing, queries and drawing stop with a fatal error without a skeleton.
 * Both drawing paths group packets by bone palette to save palette loads. The result of the last
 * query and the batch being gathered are shared by all models, so such calls must not overlap.
 */
#include "anim/deformable_model.h"

#include "anim/skeleton.h"
#include "anim/skeleton_cache.h"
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

#include <cmath>
#include <cstdio>
#include <cstring>

const char* const kDeformableModelDirectory = "skeletal";

// The part found by the last distance or ray query on whichever model ran it, or -1 for none. Read
// it before the next query overwrites it.
int CDeformableModel::intersectedPart = -1;
// Set only when a ray hits; after a miss it still holds the normal of an earlier hit.
CVector CDeformableModel::intersectionNormal(0.0f, 0.0f, 0.0f);

namespace {

// Just above 1, the end of the ray, so every real hit is smaller and a caller can tell a miss by a
// result over 1.
constexpr float kNoHit = 1.01f;
// A squared distance, so a search that finds no part returns its root, about 1e15.
constexpr float kFarDistanceSq = 1e30f;
// The fewest bytes a file spends on one of each record, to refuse counts the data cannot hold.
constexpr s64 kPartBytes = 58;
constexpr s64 kTagBytes = 92;
// Rest offset, box, value and child bone, 44 bytes in all, in step with what readBody reads for a
// bone.
constexpr s64 kBoneBytes = 12 + 24 + 4 + 4;
constexpr s64 kBonePacketHeaderBytes = 6 * 4 + 7 * 4;

bool readBytes(CInStream& in, void* destination, int bytes)
{
    // Reading nothing succeeds without touching the stream, so empty lists need no special case.
    return bytes == 0 || in.read(destination, bytes) == bytes;
}

template <typename T>
bool readValues(CInStream& in, T* values, int count)
{
    // The count must already be checked: it is multiplied as an int, and the destination's size is
    // not known here.
    if (!readBytes(in, values, count * static_cast<int>(sizeof(T)))) {
        return false;
    }
    for (int i = 0; i < count; ++i) {
        // The file's values are stored in the other byte order, so each one is turned round after
        // the raw read.
        SwapBytes(values[i]);
    }
    return true;
}

bool cutShort(String& error, const char* what)
{
    // Returns false so that a reader can report the fault and give up in one statement.
    error.printf("The model data is cut short in the %s.", what);
    return false;
}

// A name field of the file into a destination at least as long, whose rest is cleared. A name filling
// a field as long as its destination has no end and is refused.
bool readName(CInStream& in, char* destination, int fieldBytes, int destinationBytes, const char* what,
              String& error)
{
    // Clearing the whole destination first gives a field shorter than it a terminator, whatever
    // its bytes are. Only a field as long as the destination needs the search below.
    memset(destination, 0, static_cast<size_t>(destinationBytes));
    if (!readBytes(in, destination, fieldBytes)) {
        return cutShort(error, what);
    }
    if (fieldBytes >= destinationBytes && memchr(destination, '\0', static_cast<size_t>(fieldBytes)) == nullptr) {
        error.printf("A name in the %s does not end inside its %d bytes.", what, fieldBytes);
        return false;
    }
    return true;
}

bool readBox(CInStream& in, CBoundingBox3D& box)
{
    return readValues(in, &box.min.x, 3) && readValues(in, &box.max.x, 3);
}

bool isOpaqueForSkinning(const CMaterial& material)
{
    // Blend modes 0 and 1 count as opaque, everything from 2 up as translucent.
    return material.blendMode < 2;
}

bool listShowsAPart(const s16* list, int count, const bool* partShown)
{
    // An empty list gives false. In packetShown this means that a packet with no parts is not
    // drawn, while an empty hiding list hides nothing.
    for (int i = 0; i < count; ++i) {
        if (partShown[list[i]]) {
            return true;
        }
    }
    return false;
}

bool hasActiveMorph(const CBonePacket& packet, const SMorph* morph)
{
    if (morph == nullptr || packet.morphTargetCount <= 0) {
        return false;
    }
    // The count is capped at the array's size, and targets this packet does not have are passed
    // over. A target without vertices changes nothing, so it does not make the packet a morphed
    // one.
    for (int i = 0; i < morph->count && i < SMorph::kMaxTargets; ++i) {
        const s32 target = morph->targets[i];
        if (target >= 0 && target < packet.morphTargetCount && packet.morphTargets[target].getVertexCount() > 0) {
            return true;
        }
    }
    return false;
}

// The packets of one batch, gathered in fixed arrays rather than allocated per call.
struct SBatch {
    CBonePacket* plain[CDeformableModel::kMaxBatch];
    CMaterial* plainMaterials[CDeformableModel::kMaxBatch];
    CBonePacket* morphed[CDeformableModel::kMaxBatch];
    CMaterial* morphedMaterials[CDeformableModel::kMaxBatch];
    int plainCount;
    int morphedCount;
    s32 palette;
};

// One static batch for all calls of render, so two renders must not nest or run at the same time.
SBatch sBatch;

bool decalCovers(const CBonePacket& packet, const SDeformableModelDecal& decal)
{
    // One part in common is enough; the decal is then drawn on the whole packet.
    for (int i = 0; i < packet.partCount; ++i) {
        for (int j = 0; j < decal.partCount; ++j) {
            if (packet.parts[i] == decal.parts[j]) {
                return true;
            }
        }
    }
    return false;
}

// A decal's texture coordinates from the model's positions: s and t are x and y of the point carried by
// the decal's transform (the first and second columns of its axis rows and translation), q is 1.
void prepareDecalProjection(const CXForm& transform, float projection[12])
{
    // Each coordinate takes four numbers, s in 0 to 3, t in 4 to 7 and q in 8 to 11. For s the
    // result is x * p[0] + y * p[1] + z * p[2] + p[3], with the translation in the fourth place.
    for (int column = 0; column < 2; ++column) {
        for (int row = 0; row < 4; ++row) {
            projection[column * 4 + row] = transform.m[row][column];
        }
    }
    const float q[4] = {0.0f, 0.0f, 0.0f, 1.0f};
    memcpy(projection + 8, q, sizeof q);
}

// Draws the packets of a run that each decal covers with the decal's material at its opacity, gathered
// into the two arrays given (room for one pointer per packet of the node).
void renderDecals(const SDisplayListCallbackInfo& info, CBonePacket* const* packets, int count,
                  const SDeformableModelDecalDisplayListData& decals, CBonePacket** decalPackets,
                  CMaterial** decalMaterials)
{
    for (int d = 0; d < decals.decalCount; ++d) {
        const SDeformableModelDecal& decal = decals.decals[d];
        // Starts again for each decal, so the two arrays are reused and need no more room than one
        // run of packets.
        int covered = 0;
        for (int i = 0; i < count; ++i) {
            if (decalCovers(*packets[i], decal)) {
                decalPackets[covered] = packets[i];
                decalMaterials[covered] = decal.material;
                ++covered;
            }
        }
        if (covered == 0) {
            continue;
        }
        // The opacity in force, which may be the node's fade, is kept and put back after each
        // decal. The projection is switched off as well, so neither reaches the next draw.
        const float opacity = CMini3D::constantColorA;
        float projection[12];
        prepareDecalProjection(decal.transform, projection);
        CMini3D::setTextureProjection(projection);
        CMini3D::setOpacity(decal.opacity);
        info.renderBoneMesh(decalPackets, decalMaterials, covered);
        CMini3D::setOpacity(opacity);
        CMini3D::setTextureProjection(nullptr);
    }
}

}  // namespace

// ---------------------------------------------------------------------------------------------
// Options and display-list data

void SDeformableModelRenderOptions::setDefaults()
{
    drawOpaque = true;
    drawTranslucent = true;
    // A negative level means no choice; render then takes level 0.
    lod = -1;
    // Null means the model's own materials. A palette given here is indexed with the packets'
    // material indices, so it needs at least as many entries as the model has materials.
    materialPalette = nullptr;
    packetData = nullptr;
    modelOverride = nullptr;
    finalFlag = true;
}

void SDeformableModelDisplayListData::render(SDisplayListCallbackInfo* info)
{
    model->renderDisplayListData(info, *this, nullptr);
}

// ---------------------------------------------------------------------------------------------
// Construction and memory

CDeformableModel::CDeformableModel()
    : lodCount(0), materialCount(0), materials(nullptr), partCount(0), bonePaletteCount(0), bonePalettes(nullptr),
      morphNameCount(0), morphNames(nullptr), morphNameBlock(nullptr), tagCount(0), tags(nullptr), skeleton(nullptr),
      boneCount(0), headerSize(0), headerOnly(false)
{
    // The packet pointers must be null before freeMemory, which deletes whatever they hold. The
    // other pointers are nulled by the initialiser list for the same reason.
    for (SDeformableModelLod& lod : lods) {
        lod = {{1, 0}, 0, nullptr};
    }
    skeletonName[0] = '\0';
    name[0] = '\0';
    freeMemory();
}

CDeformableModel::~CDeformableModel()
{
    freeMemory();
}

// Brings the model back to its empty state. The constructor, the destructor and allocMemory all
// use it, so it has to work on a model that is empty already.
void CDeformableModel::freeMemory()
{
    for (SDeformableModelLod& lod : lods) {
        delete[] lod.packets;
        lod.packets = nullptr;
        lod.packetCount = 0;
    }
    lodCount = 0;
    delete[] bonePalettes;
    bonePalettes = nullptr;
    bonePaletteCount = 0;
    // The references are given back before the array and its count go. The materials themselves
    // belong to the cache.
    for (int i = 0; i < materialCount; ++i) {
        CMaterialCache::removeReference(materials[i]);
    }
    delete[] materials;
    materials = nullptr;
    materialCount = 0;
    delete[] morphNames;
    morphNames = nullptr;
    delete[] morphNameBlock;
    morphNameBlock = nullptr;
    morphNameCount = 0;
    partCount = 0;
    name[0] = '\0';
    skeletonName[0] = '\0';
    if (skeleton != nullptr) {
        // The member is cleared before the reference is dropped, so the model does not point at a
        // skeleton that may just have gone.
        CSkeleton* const held = skeleton;
        skeleton = nullptr;
        held->removeRef();
    }
    delete[] tags;
    tags = nullptr;
    tagCount = 0;
    boneCount = 0;
    headerSize = 0;
    // All slots are reset, not just those in use: bones that a later model does not describe must
    // read as a zero offset, an empty box and no child.
    for (int b = 0; b < kMaxBones; ++b) {
        restOffsets[b] = CVector(0.0f, 0.0f, 0.0f);
        restOrigins[b] = CVector(0.0f, 0.0f, 0.0f);
        boneBoxes[b].setEmpty();
        boneValues[b] = 0;
        childBones[b] = -1;
    }
}

// Empties the model and makes room for the counts given, filling in nothing from the file. Bones
// and bone palettes are not handled here, so readHeader sets those after the call.
void CDeformableModel::allocMemory(s32 lodTotal, s32 materialTotal, s32 partTotal, s32 tagTotal, s32 morphTotal)
{
    freeMemory();
    // Packets pick their material by index, so a model with anything to draw needs at least one.
    if (lodTotal > 0 && materialTotal < 1) {
        GTFO("CDeformableModel::allocMemory - must have one texture");
    }
    // Parts and LODs live in arrays of fixed size inside the model, so too many would write past
    // them.
    if (partTotal > kMaxParts) {
        GTFO("Too many parts in CDeformableModel::allocMemory.  Max is %d, requested %d.", kMaxParts, partTotal);
    }
    if (lodTotal > kMaxLods) {
        GTFO("Too many LODs in CDeformableModel::allocMemory.  Max is %d, requested %d.", kMaxLods, lodTotal);
    }
    partCount = partTotal;
    lodCount = lodTotal;
    for (int i = 0; i < lodCount; ++i) {
        lods[i].values[0] = 1;
        lods[i].values[1] = 0;
    }
    materials = new CMaterial*[static_cast<size_t>(materialTotal)];
    if (materials == nullptr) {
        GTFO("Out of memory");
    }
    for (int i = 0; i < materialTotal; ++i) {
        // Entries start as null because a header may fail before its materials are read, and
        // freeMemory walks the whole array.
        materials[i] = nullptr;
    }
    materialCount = materialTotal;
    tags = new SDeformableModelTag[static_cast<size_t>(tagTotal)];
    if (tags == nullptr) {
        GTFO("CDeformableModel::allocMemory - Out of memory for %d tags", tagTotal);
    }
    tagCount = tagTotal;
    morphNames = new char*[static_cast<size_t>(morphTotal)];
    if (morphNames == nullptr) {
        GTFO("CDeformableModel::allocMemory - Out of memory for %d morph names", morphTotal);
    }
    // All names share one block, and the pointer array only marks places in it: name 2 starts at 2
    // * kMorphNameSize. Freeing takes the two arrays and no single names.
    morphNameBlock = new char[static_cast<size_t>(morphTotal) * kMorphNameSize];
    if (morphNameBlock == nullptr) {
        GTFO("CDeformableModel::allocMemory - Out of memory for morph names");
    }
    for (int i = 0; i < morphTotal; ++i) {
        morphNames[i] = morphNameBlock + static_cast<size_t>(i) * kMorphNameSize;
    }
    morphNameCount = morphTotal;
}

// ---------------------------------------------------------------------------------------------
// Loading

bool CDeformableModel::load(const char* modelName, String& error)
{
    const int length = static_cast<int>(strlen(modelName));
    // The name has to fit both the model's own field and the path buffer below, each with its
    // terminator.
    if (length >= kNameSize || length >= kMaxPathLength) {
        error.printf("Name %s is %d characters long. Max is %d", modelName, length, kNameSize - 1);
        return false;
    }
    char path[kMaxPathLength];
    memcpy(path, modelName, static_cast<size_t>(length) + 1);
    // Only the path gets the new extension: "Hero.dfm" opens "Hero.bfm", while the model keeps the
    // name it was asked for by.
    changeExtension(path, ".bfm");
    CInStreamFile file;
    if (file.open(kDeformableModelDirectory, path, kFileModeBinary) == 0) {
        error.printf("Can't open file '%s'", path);
        return false;
    }
    if (!nameFileIfFailed(loadHeader(file, modelName, error), error)) {
        file.close();
        return false;
    }
    // Goes on from where the header's padding ended, so it has to follow loadHeader on the same
    // stream.
    loadData(file);
    file.close();
    return true;
}

bool CDeformableModel::loadBinaryHeaderVersion(CInStream& in, String& error, int /*platform*/)
{
    struct SVersion {
        s32 expected;
        const char* message;
    } const versions[] = {
        {kVersion, "Incorrect .bfm version %d - current version is %d"},
        {getCurrentCMaterialVersionBinary(), "Incorrect .mtb version %d - current version is %d"},
        {kRenderPacketVersion, "Incorrect render packet version %d - current version is %d"},
        {kBonePacketVersion, "Incorrect bone packet version %d - current version is %d"},
    };
    // Read in the order the file stores them. The first mismatch ends the check, since nothing
    // after it can be relied on to have the expected layout.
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

bool CDeformableModel::loadHeader(CInStream& in, const char* modelName, String& error)
{
    // A call without a name on a model whose header is already read only moves past that header,
    // ready for loadData.
    if (modelName == nullptr && headerSize > 0) {
        in.seek(headerSize, 0);
        return true;
    }
    // A first read without a name keeps the name the model has. A longer name than the field holds (a
    // package entry's runs to 83 characters) is refused, not cut: the cache finds a model by its whole
    // name.
    const char* const given = modelName != nullptr ? modelName : name;
    const size_t length = strlen(given);
    if (length >= static_cast<size_t>(kNameSize)) {
        error.printf("Name %s is %d characters long. Max is %d", given, static_cast<int>(length), kNameSize - 1);
        return false;
    }
    // The name may be the model's own field, which allocMemory clears along the way. The copy
    // keeps it alive until readHeader stores it again.
    char kept[kNameSize];
    memcpy(kept, given, length + 1);
    return readHeader(in, kept, error);
}

bool CDeformableModel::readHeader(CInStream& in, const char* modelName, String& error)
{
    const int start = in.tell();
    DynamicString versionError;
    if (!loadBinaryHeaderVersion(in, versionError, 0)) {
        // A version mismatch is fatal, unlike the other faults of the header, which come back
        // through error.
        GTFO("Error loading '%s'.  %s", modelName, static_cast<const char*>(versionError));
    }
    skipAssetBuildDependencyList(in);
    s32 counts[7] = {};
    if (!readValues(in, counts, 7)) {
        return cutShort(error, "counts");
    }
    const s32 lodTotal = counts[0];
    const s32 partTotal = counts[1];
    const s32 boneTotal = counts[2];
    const s32 materialTotal = counts[3];
    const s32 tagTotal = counts[4];
    const s32 paletteTotal = counts[5];
    const s32 morphTotal = counts[6];
    // Negative counts are refused before the size sum, where they would make the need look
    // smaller, and before they size an allocation.
    for (s32 count : counts) {
        if (count < 0) {
            error.printf("The model counts are corrupt: %d LODs, %d parts, %d bones, %d materials, %d tags, %d bone "
                         "palettes, %d morph names.",
                         lodTotal, partTotal, boneTotal, materialTotal, tagTotal, paletteTotal, morphTotal);
            return false;
        }
    }
    // The per-bone arrays have a fixed size.
    if (boneTotal > kMaxBones) {
        error.printf("The model has %d bones; at most %d fit.", boneTotal, kMaxBones);
        return false;
    }
    // The least the rest of the header can take, summed in 64 bits so that huge counts do not
    // wrap. Two LODs, 3 parts, 10 bones, a material and a palette need 24 + 174 + 440 + 4 + 4 =
    // 646 bytes plus the skeleton name.
    const s64 needed = static_cast<s64>(lodTotal) * 12 + kSkeletonNameSize + partTotal * kPartBytes +
                       tagTotal * kTagBytes + static_cast<s64>(materialTotal) * 4 + boneTotal * kBoneBytes +
                       static_cast<s64>(paletteTotal) * 4 + static_cast<s64>(morphTotal) * kMorphNameSize;
    const int left = bytesLeft(in);
    // A negative result means the stream does not know its length; the test is then left out and
    // the single reads catch a short file.
    if (left >= 0 && needed > left) {
        error.printf("The model's counts need at least %lld bytes; only %d are left.", static_cast<long long>(needed),
                     left);
        return false;
    }
    // Must come before the bone count and the palettes are set, because it empties the model
    // first.
    allocMemory(lodTotal, materialTotal, partTotal, tagTotal, morphTotal);
    boneCount = boneTotal;
    bonePalettes = new SModelBonePalette[static_cast<size_t>(paletteTotal)];
    if (bonePalettes == nullptr) {
        GTFO("Out of memory");
    }
    bonePaletteCount = paletteTotal;
    if (!readBody(in, error) || !readPacketHeaders(in, error)) {
        return false;
    }
    strncpy(name, modelName, kNameSize - 1);
    name[kNameSize - 1] = '\0';
    // The header is filled up to a multiple of 16 bytes, counted from where it began: after 100
    // bytes, 12 more are skipped and the size is 112.
    int read = in.tell() - start;
    while ((read & 15) != 0) {
        if (in.getChar() < 0) {
            return cutShort(error, "header padding");
        }
        ++read;
    }
    // Set only at the very end, so a header that failed is not taken for one already read.
    headerSize = read;
    return true;
}

// Reads the tables in file order, so no step can be moved. Each bone index is checked here, once,
// and later code uses it without a test.
bool CDeformableModel::readBody(CInStream& in, String& error)
{
    for (int i = 0; i < lodCount; ++i) {
        if (!readValues(in, lods[i].values, 2)) {
            return cutShort(error, "LOD records");
        }
    }
    if (!readName(in, skeletonName, kSkeletonNameSize, kSkeletonNameSize, "skeleton name", error)) {
        return false;
    }
    for (int i = 0; i < partCount; ++i) {
        SDeformableModelPart& p = parts[i];
        if (!readName(in, p.name, SDeformableModelPart::kFileNameSize, SDeformableModelPart::kNameSize, "parts",
                      error)) {
            return false;
        }
        if (!readBinary(in, &p.bone) || !readBox(in, p.box)) {
            return cutShort(error, "parts");
        }
        // The queries use this index straight into the matrices and the skeleton's bones.
        if (p.bone < 0 || p.bone >= boneCount) {
            error.printf("Part %s is on bone %d of %d.", p.name, p.bone, boneCount);
            return false;
        }
    }
    for (int i = 0; i < tagCount; ++i) {
        SDeformableModelTag& tag = tags[i];
        if (!readName(in, tag.name, SDeformableModelTag::kNameSize, SDeformableModelTag::kNameSize, "tags", error)) {
            return false;
        }
        if (!readBinary(in, &tag.bone) || !readBytes(in, &tag.transform, static_cast<int>(sizeof tag.transform))) {
            return cutShort(error, "tags");
        }
        // The transform is read as raw bytes and turned round as a whole.
        SwapBytes(tag.transform);
        if (tag.bone < 0 || tag.bone >= boneCount) {
            error.printf("Tag %s is on bone %d of %d.", tag.name, tag.bone, boneCount);
            return false;
        }
    }
    for (int i = 0; i < materialCount; ++i) {
        // Each load takes a reference in the material cache, which freeMemory gives back.
        materials[i] = CMaterialCache::loadBinary(in, kMaterialGeometryType);
    }
    for (int b = 0; b < boneCount; ++b) {
        if (!readValues(in, &restOffsets[b].x, 3)) {
            return cutShort(error, "rest offsets");
        }
    }
    for (int b = 0; b < boneCount; ++b) {
        if (!readBox(in, boneBoxes[b])) {
            return cutShort(error, "bone boxes");
        }
    }
    if (!readValues(in, boneValues, boneCount) || !readValues(in, childBones, boneCount)) {
        return cutShort(error, "bone values");
    }
    for (int b = 0; b < boneCount; ++b) {
        // Only the upper end is refused: a negative child means that the bone has none.
        if (childBones[b] >= boneCount) {
            error.printf("Bone %d names child bone %d of %d.", b, childBones[b], boneCount);
            return false;
        }
    }
    for (int i = 0; i < bonePaletteCount; ++i) {
        SModelBonePalette& palette = bonePalettes[i];
        if (!readBinary(in, &palette.count)) {
            return cutShort(error, "bone palettes");
        }
        // Checked before the indices are read, since they go straight into an array of fixed size.
        if (palette.count < 0 || palette.count > SModelBonePalette::kMaxBones) {
            error.printf("Bone palette %d has %d bones; at most %d fit.", i, palette.count, SModelBonePalette::kMaxBones);
            return false;
        }
        if (!readValues(in, palette.index, palette.count)) {
            return cutShort(error, "bone palettes");
        }
        for (int k = 0; k < palette.count; ++k) {
            if (palette.index[k] < 0 || palette.index[k] >= boneCount) {
                error.printf("Bone palette %d names bone %d of %d.", i, palette.index[k], boneCount);
                return false;
            }
        }
    }
    for (int i = 0; i < morphNameCount; ++i) {
        if (!readName(in, morphNames[i], kMorphNameSize, kMorphNameSize, "morph names", error)) {
            return false;
        }
    }
    return true;
}

// Reads each LOD's packet list, headers only; the bulk of the packets comes later in loadData, in
// the same order.
bool CDeformableModel::readPacketHeaders(CInStream& in, String& error)
{
    for (int l = 0; l < lodCount; ++l) {
        SDeformableModelLod& lod = lods[l];
        s32 count = 0;
        if (!readBinary(in, &count)) {
            return cutShort(error, "bone packet count");
        }
        const int left = bytesLeft(in);
        // Stops a corrupt count before it sizes an allocation: 1000 packets need at least 52000
        // bytes. A negative length is unknown and not tested.
        if (count < 0 || (left >= 0 && static_cast<s64>(count) * kBonePacketHeaderBytes > left)) {
            error.printf("LOD %d has %d bone packets, more than its data can hold.", l, count);
            return false;
        }
        lod.packets = new CBonePacket[static_cast<size_t>(count)];
        if (lod.packets == nullptr) {
            GTFO("CDeformableModel::loadHeader - Out of memory");
        }
        lod.packetCount = count;
        for (int i = 0; i < count; ++i) {
            CBonePacket& packet = lod.packets[i];
            s32 fields[3] = {};
            if (!readValues(in, fields, 3)) {
                return cutShort(error, "bone packet headers");
            }
            // As with the file's own versions, a wrong packet version is fatal.
            if (fields[0] != kBonePacketVersion) {
                GTFO("CBonePacket::loadHeader - Bad version %d must be %d", fields[0], kBonePacketVersion);
            }
            packet.materialIndex = fields[1];
            packet.bonePaletteIndex = fields[2];
            s32* const counts[2] = {&packet.partCount, &packet.hidingPartCount};
            s16* const lists[2] = {packet.parts, packet.hidingParts};
            // The parts that show the packet and the parts that hide it are stored alike, a count
            // and then that many short indices, so one loop reads both.
            for (int list = 0; list < 2; ++list) {
                if (!readBinary(in, counts[list])) {
                    return cutShort(error, "bone packet headers");
                }
                if (*counts[list] < 0 || *counts[list] > CBonePacket::kMaxListedParts) {
                    error.printf("Bone packet %d lists %d parts; at most %d fit.", i, *counts[list],
                                 CBonePacket::kMaxListedParts);
                    return false;
                }
                if (!readValues(in, lists[list], *counts[list])) {
                    return cutShort(error, "bone packet headers");
                }
            }
            // The indices are checked before the packet reads the rest of its own header, so a bad
            // one ends the load here.
            if (!checkPacket(packet, i, error)) {
                return false;
            }
            packet.loadHeader(in);
        }
    }
    return true;
}

bool CDeformableModel::checkPacket(const CBonePacket& packet, int index, String& error) const
{
    if (packet.materialIndex < 0 || packet.materialIndex >= materialCount) {
        error.printf("Bone packet %d uses material %d of %d.", index, packet.materialIndex, materialCount);
        return false;
    }
    if (packet.bonePaletteIndex < 0 || packet.bonePaletteIndex >= bonePaletteCount) {
        error.printf("Bone packet %d uses bone palette %d of %d.", index, packet.bonePaletteIndex, bonePaletteCount);
        return false;
    }
    // Walks both lists as one: with 3 parts and 2 hiding parts, i from 0 to 2 reads the first
    // list, and 3 and 4 read entries 0 and 1 of the second.
    for (int i = 0; i < packet.partCount + packet.hidingPartCount; ++i) {
        const s32 p = i < packet.partCount ? packet.parts[i] : packet.hidingParts[i - packet.partCount];
        if (p < 0 || p >= partCount) {
            error.printf("Bone packet %d lists part %d of %d.", index, p, partCount);
            return false;
        }
    }
    return true;
}

// The data lies packet after packet in the order of the headers, with nothing to find a place by,
// so none may be skipped. Needs a header read without error.
void CDeformableModel::loadData(CInStream& in)
{
    for (int l = 0; l < lodCount; ++l) {
        for (int i = 0; i < lods[l].packetCount; ++i) {
            lods[l].packets[i].loadData(in);
        }
    }
}

// ---------------------------------------------------------------------------------------------
// Caching, skeleton and look-ups

bool CDeformableModel::cache(bool /*flag*/, String& error, CStrList& dependencies)
{
    // A skeleton already set is kept, so caching again does not load it twice.
    if (skeleton == nullptr) {
        DynamicString skeletonError;
        CSkeleton* const found = CSkeletonCache::load(skeletonName, skeletonError, dependencies);
        if (found == nullptr) {
            error.printf("Can't cache skeleton %s.  %s", skeletonName, static_cast<const char*>(skeletonError));
            return false;
        }
        // The rest offsets, palettes, parts and tags name bones below the model's count.
        if (boneCount > found->getBoneCount()) {
            error.printf("Model %s names %d bones, but its skeleton %s has %d.", name, boneCount, skeletonName,
                         found->getBoneCount());
            // The loader's reference is given back on this path too, or the skeleton would stay in
            // the cache for good.
            CSkeletonCache::removeReference(found);
            return false;
        }
        // The model takes its own reference, so the one that came from the load is handed back
        // right after.
        setSkeletonPtr(found, error);
        CSkeletonCache::removeReference(found);
    }
    for (int i = 0; i < materialCount; ++i) {
        // Empty entries are passed over here, but render stops with a fatal error if a packet uses
        // one.
        if (materials[i] != nullptr && !materials[i]->cache(error, dependencies)) {
            return false;
        }
    }
    return skeleton->cache(error, dependencies);
}

bool CDeformableModel::setSkeletonPtr(CSkeleton* newSkeleton, String& /*error*/)
{
    if (newSkeleton == nullptr) {
        GTFO("Tried to do something with the skeleton, but skeleton ptr not set!");
    }
    // The new reference is taken before the old one is dropped, so setting the same skeleton again
    // cannot free it in between.
    newSkeleton->addRef();
    if (skeleton != nullptr) {
        skeleton->removeRef();
    }
    skeleton = newSkeleton;
    computeRestOrigins();
    return true;
}

CSkeleton* CDeformableModel::getSkeletonPtr() const
{
    if (skeleton == nullptr) {
        GTFO("Tried to do something with the skeleton, but skeleton ptr not set!");
    }
    return skeleton;
}

void CDeformableModel::computeRestOrigins()
{
    // Parents come before their children, so one pass in index order suffices.
    const int bones = skeleton->getBoneCount();
    for (int b = 0; b < bones; ++b) {
        const s32 parent = skeleton->getBone(b).parent;
        // A root at (0, 0, 1) with a child offset of (0, 0, 2) puts the child at (0, 0, 3). Bones
        // the skeleton has beyond the model's count have a zero offset and so lie on their parent.
        restOrigins[b] = parent >= 0 ? restOffsets[b] + restOrigins[parent] : restOffsets[b];
    }
}

void CDeformableModel::getPoseFrame(const SGetPoseInfo& info) const
{
    const CSkeleton* const bound = getSkeletonPtr();
    bound->getPoseFrame(info);
    // The skeleton's pose comes first, then this model's rest offsets are added for the bones
    // asked for, which lets models of different build share a skeleton. No bone set means all
    // bones.
    addDefaultBoneOrgToPose(info.pose, restOffsets, info.boneSet != nullptr ? *info.boneSet : bound->getAllBonesSet());
}

int CDeformableModel::findTagByName(const char* tagName) const
{
    for (int i = 0; i < tagCount; ++i) {
        // Case is ignored, and the first of several equal names is taken.
        if (__kvo_stricmp(tags[i].name, tagName) == 0) {
            return i;
        }
    }
    return -1;
}

int CDeformableModel::findPartByName(const char* partName, char* error) const
{
    for (int i = 0; i < partCount; ++i) {
        if (__kvo_stricmp(parts[i].name, partName) == 0) {
            return i;
        }
    }
    if (error != nullptr) {
        // The caller's buffer must have room for 256 characters; a longer message is cut.
        snprintf(error, 256, "Can't find part %s in model %s", partName, name);
    }
    return -1;
}

int CDeformableModel::getMemoryUsage(int kind, bool skipSecondary) const
{
    int total = static_cast<int>(sizeof(*this)) + partCount * static_cast<int>(sizeof(SDeformableModelPart));
    for (int l = 0; l < lodCount; ++l) {
        for (int i = 0; i < lods[l].packetCount; ++i) {
            s32 main = 0;
            s32 secondary = 0;
            lods[l].packets[i].getMemoryUsage(&main, &secondary, kind);
            total += static_cast<int>(sizeof(CBonePacket)) + main + (skipSecondary ? 0 : secondary);
        }
    }
    return total;
}

// ---------------------------------------------------------------------------------------------
// Bounds and approximate queries

CXForm CDeformableModel::canonicalToBody(int bone, const CXForm* matrices) const
{
    const CMatrix& c = skeleton->getBone(bone).canonical;
    const CXForm& b = matrices[bone];
    CXForm result;
    for (int i = 0; i < 3; ++i) {
        for (int j = 0; j < 3; ++j) {
            // The transposed canonical rotation times the bone's matrix, for row vectors. For a
            // pure rotation the transpose is the inverse, so a bone whose matrix has its canonical
            // rotation gives no turn at all, only its translation. Part boxes are carried by this.
            result.m[i][j] = c.m[0][i] * b.m[0][j] + c.m[1][i] * b.m[1][j] + c.m[2][i] * b.m[2][j];
        }
        result.m[i][3] = 0.0f;
    }
    result.setTranslation(b.getTranslation());
    result.m[3][3] = 1.0f;
    return result;
}

void CDeformableModel::calcBoundingBox(CBoundingBox3D* box, const CXForm* matrices, const bool* partShown) const
{
    box->setEmpty();
    const CSkeleton* const bound = getSkeletonPtr();
    // The origins of all bones go in, also of those whose parts are hidden, so the box does not
    // collapse when parts are switched off.
    for (int b = 0; b < bound->getBoneCount(); ++b) {
        box->add(matrices[b].getTranslation());
    }
    for (int i = 0; i < partCount; ++i) {
        if (!partShown[i]) {
            continue;
        }
        CBoundingBox3D moved;
        moved.setToTransformedBox(parts[i].box, canonicalToBody(parts[i].bone, matrices));
        box->add(moved);
    }
    // Still inside out means that nothing was added; a box from -1 to 1 on each axis stands in, so
    // callers get a usable one.
    if (box->min.x > box->max.x || box->min.y > box->max.y || box->min.z > box->max.z) {
        box->min = CVector(-1.0f, -1.0f, -1.0f);
        box->max = CVector(1.0f, 1.0f, 1.0f);
    }
}

// Measures to the boxes of the shown parts, not to their triangles, hence approximate; a point
// inside a box is at distance 0. The nearest point comes back in the space of the matrices. With
// no part shown it is left as it was.
float CDeformableModel::approxFindDistanceToPoint(const CVector& point, const CXForm* matrices, const bool* partShown,
                                                  CVector* nearest) const
{
    intersectedPart = -1;
    float best = kFarDistanceSq;
    getSkeletonPtr();
    for (int i = 0; i < partCount; ++i) {
        if (!partShown[i]) {
            continue;
        }
        const CXForm toBody = canonicalToBody(parts[i].bone, matrices);
        const CVector local = point * inverse(toBody);
        const CBoundingBox3D& box = parts[i].box;
        // Pulling the point into the box gives the box's nearest point: x of 5 against a range
        // from -1 to 2 becomes 2, which is 3 away.
        const CVector clamped(fminf(fmaxf(local.x, box.min.x), box.max.x), fminf(fmaxf(local.y, box.min.y), box.max.y),
                              fminf(fmaxf(local.z, box.min.z), box.max.z));
        const float distanceSq = (local - clamped).lengthSq();
        if (distanceSq < best) {
            best = distanceSq;
            intersectedPart = i;
            if (nearest != nullptr) {
                *nearest = clamped * toBody;
            }
        }
    }
    return sqrtf(best);
}

// Returns how far along delta the first part box is hit, as a fraction: 0.25 of a ray 10 long is a
// hit at 2.5. A miss gives kNoHit.
float CDeformableModel::approxRayTrace(const CVector& start, const CVector& delta, const CXForm* matrices,
                                       const bool* partShown) const
{
    intersectedPart = -1;
    float best = kNoHit;
    getSkeletonPtr();
    for (int i = 0; i < partCount; ++i) {
        if (!partShown[i]) {
            continue;
        }
        const CXForm toBody = canonicalToBody(parts[i].bone, matrices);
        // The ray is carried into the box's own space, where the box lies along the axes. The
        // fraction is the same there, so parts can be compared directly.
        const CXForm toLocal = inverse(toBody);
        const CVector a = start * toLocal;
        const CVector b = (start + delta) * toLocal;
        CVector normal(0.0f, 0.0f, 0.0f);
        const float t = parts[i].box.rayIntersect(a, b - a, &normal);
        // A hit at exactly 0 does not count.
        if (t < best && t > 0.0f && t <= 1.0f) {
            best = t;
            // A direction is only rotated; the translation must not get into it.
            intersectionNormal = toBody.rotate(normal);
            intersectionNormal.normalize();
            intersectedPart = i;
        }
    }
    return best;
}

// ---------------------------------------------------------------------------------------------
// Drawing

bool CDeformableModel::packetShown(const CBonePacket& packet, const bool* partShown)
{
    // Hiding wins over showing: a packet with parts {2} and hiding parts {5} is drawn while part 2
    // is shown and part 5 is not.
    return listShowsAPart(packet.parts, packet.partCount, partShown) &&
           !listShowsAPart(packet.hidingParts, packet.hidingPartCount, partShown);
}

bool CDeformableModel::drawsAsOpaque(const CMaterial& material)
{
    return isOpaqueForSkinning(material);
}

void CDeformableModel::loadPalette(int palette, const CXForm* matrices) const
{
    // The matrices are indexed by the skeleton's bones, and the palette picks out those its
    // packets use. The rest origins come from computeRestOrigins, so the skeleton must have been
    // set.
    CMini3D::setBoneMatrixPalette(matrices, skeleton->getBoneCount(), bonePalettes[palette].asPalette(), restOrigins);
}

void CDeformableModel::render(const CXForm* matrices, const bool* partShown, const SMorph* morph,
                              const SDeformableModelRenderOptions& options) const
{
    // No context means the packets are drawn directly instead of being handed to one.
    render(matrices, partShown, morph, nullptr, options, 0, nullptr);
}

void CDeformableModel::render(const CXForm* matrices, const bool* partShown, const SMorph* morph,
                              const SRenderContext* context, const SDeformableModelRenderOptions& options,
                              int /*unusedCount*/, const void* /*unusedDecals*/) const
{
    // A level the model does not have draws nothing; it does not fall back to a coarser one.
    const int lodIndex = options.lod < 0 ? 0 : options.lod;
    getSkeletonPtr();
    if (lodIndex >= lodCount) {
        return;
    }
    CMaterial* const* const palette = options.materialPalette != nullptr ? options.materialPalette : materials;
    const SDeformableModelLod& lod = lods[lodIndex];
    SBatch& batch = sBatch;
    batch.plainCount = 0;
    batch.morphedCount = 0;
    batch.palette = -1;
    // The palette in force, kept apart from the batch's own: a batch closed only because a list
    // was full goes on without loading the palette again. -1 matches no packet, so the first batch
    // loads.
    s32 loaded = -1;
    auto closeBatch = [&]() {
        if (batch.plainCount == 0 && batch.morphedCount == 0) {
            return;
        }
        if (batch.palette != loaded) {
            CMini3D::boneCacheID = 0;
            loadPalette(batch.palette, matrices);
            loaded = batch.palette;
        }
        if (context != nullptr) {
            // Within a batch the plain packets go before the morphed ones, so the drawing order is
            // not strictly that of the file.
            context->renderBoneMesh(batch.plain, batch.plainMaterials, batch.plainCount);
            for (int i = 0; i < batch.morphedCount; ++i) {
                context->renderBoneMeshMorph(batch.morphed[i], batch.morphedMaterials[i], morph);
            }
        } else {
            CMini3D::allowMaterialRenderStateChanges = 1;
            const CSaveLightEnable lighting;
            const CSavePolyType polyType;
            const CSaveCullMode cullMode;
            CMini3D::loadMatrix();
            for (int i = 0; i < batch.plainCount; ++i) {
                batch.plainMaterials[i]->select();
                // Packets may differ in material, so each goes as a list of one after its own
                // material is selected.
                CRenderPacket* one[1] = {batch.plain[i]};
                CRenderPacket::renderPacketList(one, 1);
            }
        }
        batch.plainCount = 0;
        batch.morphedCount = 0;
    };
    for (int i = 0; i < lod.packetCount; ++i) {
        CBonePacket& packet = lod.packets[i];
        CMaterial* const material = palette[packet.materialIndex];
        if (material == nullptr) {
            GTFO("Bogus material palette");
        }
        const bool opaque = isOpaqueForSkinning(*material);
        // Left-out packets do not touch the batch, so a hidden packet with another palette does
        // not split it. With a context in pass 13 nothing is gathered.
        if ((opaque && !options.drawOpaque) || (!opaque && !options.drawTranslucent) ||
            (context != nullptr && context->renderPass == 13) || !packetShown(packet, partShown)) {
            continue;
        }
        // A batch holds one palette; a full list is drawn before the next packet goes in.
        if (packet.bonePaletteIndex != batch.palette || batch.plainCount == kMaxBatch || batch.morphedCount == kMaxBatch) {
            closeBatch();
        }
        // Set only after closeBatch, which still needs the old palette. Packets with palettes 0,
        // 0, 1, 0 make three batches and three loads.
        batch.palette = packet.bonePaletteIndex;
        // A packet whose targets are not in use goes with the plain ones, which are drawn together
        // in one call.
        if (hasActiveMorph(packet, morph)) {
            batch.morphed[batch.morphedCount] = &packet;
            batch.morphedMaterials[batch.morphedCount++] = material;
        } else {
            batch.plain[batch.plainCount] = &packet;
            batch.plainMaterials[batch.plainCount++] = material;
        }
    }
    // The last batch has no following packet to close it.
    closeBatch();
}

// Draws the packets gathered in a display-list node in runs sharing a bone palette. With decals
// only the decals are drawn, not the packets' own materials. The render state changed on the way
// is put back at the end.
void CDeformableModel::renderDisplayListData(SDisplayListCallbackInfo* info, const SDeformableModelDisplayListData& data,
                                             const SDeformableModelDecalDisplayListData* decals) const
{
    getSkeletonPtr();
    const CDisplayListNode* const node = info->node;
    const bool fade = node != nullptr && (node->flags & CDisplayListNode::kFlagAlpha) != 0;
    // Kept before the fade changes them, because these settings are global and later nodes rely on
    // them.
    const float opacity = CMini3D::constantColorA;
    const s32 blend = CMini3D::blendFlag;
    const s32 zppAlpha = g_zppAlpha;
    if (fade) {
        CMini3D::setOpacity(node->alpha);
        CMini3D::blendFlag = 1;
        // The same fade as a whole number from 0 to 255, cut down: 0.5 gives 127.
        g_zppAlpha = static_cast<s32>(node->alpha * 255.0f);
    }
    const s32 zCompare = CMini3D::zCmpFunc;
    // Room for one pointer per packet, enough for a decal that covers a run as long as the whole
    // node.
    const int listBytes = static_cast<int>(sizeof(void*)) * data.packetCount;
    CBonePacket** decalPackets = nullptr;
    CMaterial** decalMaterials = nullptr;
    if (decals != nullptr) {
        decalPackets = static_cast<CBonePacket**>(pushScratchMemory(listBytes));
        decalMaterials = static_cast<CMaterial**>(pushScratchMemory(listBytes));
        CMini3D::setZCmpFunc(2);
    }
    s32 loaded = -1;
    for (int i = 0; i < data.packetCount;) {
        CBonePacket* const packet = data.packets[i];
        // The palette is loaded only when it changes. The comparison starts from -1, so the first
        // packet loads its own.
        if (packet->bonePaletteIndex != loaded) {
            CMini3D::boneCacheID = node != nullptr ? node->partTag : 0;
            loadPalette(packet->bonePaletteIndex, data.matrices);
            loaded = packet->bonePaletteIndex;
        }
        const bool morphed = data.morph != nullptr;
        int end = i + 1;
        // A packet with morph targets forms a run of its own when the node has a morph; others run
        // on while the palette stays the same. With palettes 0, 0, 0, 1 and targets on the third
        // packet, the runs are the first two, the third and the fourth.
        if (!(morphed && packet->morphTargetCount > 0)) {
            while (end < data.packetCount && data.packets[end]->bonePaletteIndex == loaded &&
                   !(morphed && data.packets[end]->morphTargetCount > 0)) {
                ++end;
            }
        }
        if (decals != nullptr) {
            renderDecals(*info, data.packets + i, end - i, *decals, decalPackets, decalMaterials);
        } else if (morphed && packet->morphTargetCount > 0) {
            info->renderBoneMeshMorph(packet, data.materials[i], data.morph);
        } else {
            // The materials run parallel to the packets, so both start at the same index.
            info->renderBoneMesh(data.packets + i, data.materials + i, end - i);
        }
        i = end;
    }
    if (decals != nullptr) {
        CMini3D::setZCmpFunc(zCompare);
        // Scratch memory is a stack: both blocks go back with the size they were taken with, after
        // the last use of the lists.
        popScratchMemory(listBytes);
        popScratchMemory(listBytes);
    }
    if (fade) {
        CMini3D::setOpacity(opacity);
        CMini3D::blendFlag = blend;
        g_zppAlpha = zppAlpha;
    }
}
