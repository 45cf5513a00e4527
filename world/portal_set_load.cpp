// Reading the set file: the version header, the parameter blocks, the tables of materials, rooms,
// lights, probes, doorways and brushes, the BSP and each room's streamed geometry. Every count is
// checked against its table before anything is stored, and every index against its target once the
// whole file is read, so a broken file gets a reason naming the block, never an overrun.
#include "world/portal_set.h"

#include "foundation/core/fatal.h"
#include "foundation/files/asset_dependency_list.h"
#include "foundation/files/file_being_read.h"
#include "foundation/files/file_stream.h"
#include "foundation/math/byte_order.h"
#include "foundation/streams/set_file_reading.h"
#include "foundation/strings/engine_string.h"
#include "foundation/strings/str_list.h"
#include "foundation/text/message_table.h"
#include "entity/actor.h"
#include "game/game_base.h"
#include "physics/sweep_objects.h"
#include "render/material.h"
#include "render/render_packet.h"
#include "render/sky_box.h"
#include "world/breaker.h"
#include "world/nav_mesh.h"
#include "world/room.h"
#include "world/water.h"

#include <cmath>
#include <cstdio>
#include <cstring>
#include <new>

namespace {

const char* const kSetDirectory = "sets";
const int kMaxSceneLinks = CRoom::kMaxSceneLinks;

// Values arrive one at a time through readBinary(), so a short stream stops at the first missing
// one and leaves the earlier ones already stored. Callers treat false as a failed load and drop
// everything. A count of 0 reads nothing and succeeds.
bool readFloats(CInStream& in, float* values, int count)
{
    for (int i = 0; i < count; ++i) {
        if (!readBinary(in, &values[i])) {
            return false;
        }
    }
    return true;
}

// The same contract as readFloats(): in order, false at the first missing value, earlier values
// kept.
bool readInts(CInStream& in, s32* values, int count)
{
    for (int i = 0; i < count; ++i) {
        if (!readBinary(in, &values[i])) {
            return false;
        }
    }
    return true;
}

// Skipping is done by reading into a scratch buffer, not by seeking, so a stream that ends too
// early is noticed here. A count of 600 takes steps of 256, 256 and 88. A count of zero or less
// reads nothing and succeeds, so callers must reject negative counts themselves.
bool skipBytes(CInStream& in, s64 count)
{
    u8 scratch[256];
    while (count > 0) {
        // The comparison is made in 64 bits and only the smaller value is narrowed, so a count
        // beyond the int range still gives a step from 1 to 256.
        const int step = count < static_cast<s64>(sizeof scratch) ? static_cast<int>(count) : static_cast<int>(sizeof scratch);
        if (in.read(scratch, step) != step) {
            return false;
        }
        count -= step;
    }
    return true;
}

// --- Blocks read past until the engine keeps them ------------------------------------------------

// The navigation block, sized by its counts.
bool skipNavigation(CInStream& in, String& error)
{
    // These two limits bound the variable part of each record. They are tested before the count is
    // used as a size, so the products below stay small: at most 12 * 12 + 4 = 148 bytes for a
    // polygon and 16 * 4 = 64 for a part.
    static const int kMaxPolygonVertices = 12;
    static const int kMaxPartLinks = 4;
    s32 version = 0;
    if (!readBinary(in, &version)) {
        error.printf("The file ends in the navigation block.");
        return false;
    }
    // A version mismatch goes to GTFO() instead of coming back as a reason in error, unlike the
    // other failures in this function.
    if (version != CPortalSet::kNavigationVersion) {
        GTFO("Bad Navigation data file version. Current version is %d", CPortalSet::kNavigationVersion);
    }
    // The order in the block is vertices, polygons, a third count, parts, edges. The third count
    // is checked for its sign and printed, but no bytes are skipped for it.
    s32 counts[5];
    if (!readInts(in, counts, 5)) {
        error.printf("The file ends in the navigation block.");
        return false;
    }
    const s32 vertices = counts[0];
    const s32 polygons = counts[1];
    const s32 parts = counts[3];
    const s32 edges = counts[4];
    // A block without vertices and polygons ends right after its counts. Nothing further is read,
    // whatever the other three counts hold, and the sign check below is not reached.
    if (vertices == 0 && polygons == 0) {
        return true;
    }
    if (vertices < 0 || polygons < 0 || counts[2] < 0 || parts < 0 || edges < 0) {
        error.printf("Navigation counts %d, %d, %d, %d, %d are not valid.", counts[0], counts[1], counts[2], counts[3],
                     counts[4]);
        return false;
    }
    // The product is widened to 64 bits because a positive 32-bit count can overflow it:
    // 200,000,000 vertices of 12 bytes are 2,400,000,000 bytes, more than an s32 holds.
    if (!skipBytes(in, static_cast<s64>(vertices) * 12)) {
        error.printf("The file ends in the navigation vertices.");
        return false;
    }
    // A polygon record is 48 bytes, its vertex count n, then 12 bytes per vertex and 4 more. With
    // n = 4 that is 48 + 4 + 52 = 104 bytes. The count sits inside the record, so the records
    // can't be skipped as one block.
    for (int i = 0; i < polygons; ++i) {
        s32 n = 0;
        if (!skipBytes(in, 48) || !readBinary(in, &n)) {
            error.printf("The file ends in navigation polygon %d.", i);
            return false;
        }
        if (n < 0 || n > kMaxPolygonVertices) {
            error.printf("Navigation polygon %d has %d vertices, at most %d.", i, n, kMaxPolygonVertices);
            return false;
        }
        if (!skipBytes(in, 12 * n + 4)) {
            error.printf("The file ends in navigation polygon %d.", i);
            return false;
        }
    }
    // A part record is 12 bytes, its link count k, then 16 bytes per link, so four links make 12 +
    // 4 + 64 = 80 bytes.
    for (int i = 0; i < parts; ++i) {
        s32 k = 0;
        if (!skipBytes(in, 12) || !readBinary(in, &k)) {
            error.printf("The file ends in navigation part %d.", i);
            return false;
        }
        if (k < 0 || k > kMaxPartLinks) {
            error.printf("Navigation part %d has %d links, at most %d.", i, k, kMaxPartLinks);
            return false;
        }
        if (!skipBytes(in, 16 * k)) {
            error.printf("The file ends in navigation part %d.", i);
            return false;
        }
    }
    if (!skipBytes(in, static_cast<s64>(edges) * 28)) {
        error.printf("The file ends in the navigation edges.");
        return false;
    }
    return true;
}

// The valid range is 0 to count - 1. With a count of 0 every index fails, and so does -1, so a
// caller that allows -1 as "none" must test for it first.
bool indexIn(s32 index, s32 count)
{
    return index >= 0 && index < count;
}

// Every face of the tree names one of the room's collision parts.
bool facePartsFit(const CBoundingVolumeNode* node, s32 partCount)
{
    // A room without a tree has no faces to check, so a null root fits.
    if (node == nullptr) {
        return true;
    }
    // Inner nodes hold no faces of their own here; the answer comes from the leaves, and the first
    // misfit ends the walk.
    if (!node->isLeaf()) {
        return facePartsFit(node->child0, partCount) && facePartsFit(node->child1, partCount);
    }
    for (int f = 0; f < node->leaf->faceCount; ++f) {
        if (node->leaf->getPart(f) >= partCount) {
            return false;
        }
    }
    return true;
}

// Appends value to a fixed array unless it is already there. The array's length lives in the
// caller's count, which must be reset before a list is rebuilt. fullMessage is a format with one
// string argument, filled with roomName.
void addUnique(s32* list, s32& count, int capacity, s32 value, const char* fullMessage, const char* roomName)
{
    for (int i = 0; i < count; ++i) {
        if (list[i] == value) {
            return;
        }
    }
    // The room left is tested only after the search for a duplicate, so adding a value that is
    // already listed succeeds even when the list is full. Only a new value in a full list is
    // fatal.
    if (count >= capacity) {
        GTFO(fullMessage, roomName);
    }
    list[count++] = value;
}

}  // namespace

bool CPortalSet::loadNavBinary(CInStream& in, String& error)
{
    // Both branches consume the whole block, but they start at different places: skipNavigation()
    // reads the version itself, while gNavMesh->loadBinary() gets the stream with the version
    // already taken off. Reading it before this test would break the first branch.
    if (gNavMesh == nullptr) {
        return skipNavigation(in, error);
    }
    s32 version = 0;
    if (!readBinary(in, &version)) {
        error.printf("The file ends in the navigation block.");
        return false;
    }
    if (version != kNavigationVersion) {
        GTFO("Bad Navigation data file version. Current version is %d", kNavigationVersion);
    }
    return gNavMesh->loadBinary(in, error);
}

// ---------------------------------------------------------------------------------------------

bool CPortalSet::loadVersionHeaderBinary(CInStream& in, String& error, int /*platform*/)
{
    // The rows stand in the order of the values in the header, and each row consumes one s32.
    // Moving, adding or removing a row shifts the comparison for all rows after it. Each message
    // takes two integers: the value found, then the value required.
    static const struct {
        s32 required;
        const char* message;
    } kFields[] = {
        {kVersion, "Wrong .BST version %d, current version is %d."},
        {kTextureVersion, "Wrong Texture version %d, current version is %d"},
        {kMaterialVersion, "Wrong Material version %d, current version is %d"},
        {kMeshVersion, "Wrong mesh version %d, current version is %d"},
        {kRenderPacketVersion, "Wrong render packet version %d, current version is %d"},
        {kBreakerVersion, "Wrong breaker version %d, current version is %d"},
        {kBreakerPropertiesVersion, "Wrong breaker properties version %d, current version is %d"},
        {kEventVersion, "Wrong event version %d, current version is %d"},
        {kLightPropertiesVersion, "Wrong light properties version %d, current version is %d"},
    };
    for (const auto& field : kFields) {
        s32 value = 0;
        if (!readBinary(in, &value)) {
            error.printf("The file ends in the version header.");
            return false;
        }
        // One older light version is also accepted. The light row is recognised by its required
        // number and not by its place, so the exception stays with that row only while no other
        // row requires the same number.
        const bool oldLights = field.required == kLightPropertiesVersion && value == kOldLightPropertiesVersion;
        if (value != field.required && !oldLights) {
            error.printf(field.message, value, field.required);
            return false;
        }
    }
    return true;
}

namespace {

// The name without its folders.
const char* baseName(const char* setName)
{
    const char* base = setName;
    for (const char* p = setName; *p != '\0'; ++p) {
        // Both kinds of slash count as separators, whichever comes last. A name such as
        // levels\north/town.lvl gives town.lvl, a name without folders comes back whole, and one
        // ending in a slash gives an empty string. The result points into setName, so it lives
        // only as long as that does.
        if (*p == '\\' || *p == '/') {
            base = p + 1;
        }
    }
    return base;
}

// The name without its folders, its extension replaced by the given one.
void withExtension(const char* setName, const char* extension, char* out, size_t size)
{
    const char* const base = baseName(setName);
    // The dot is sought in the base name only, so a dot in a folder is not mistaken for an
    // extension: v1.2/town becomes town.bst. Only the last dot counts, so town.old.lvl becomes
    // town.old.bst.
    const char* const dot = strrchr(base, '.');
    const int stem = static_cast<int>(dot != nullptr ? dot - base : static_cast<std::ptrdiff_t>(strlen(base)));
    // The precision cuts the base off at the dot without copying it first. snprintf() ends the
    // text within size, so an overlong name is shortened and then simply fails to open.
    snprintf(out, size, "%.*s.%s", stem, base, extension);
}

}  // namespace

// Reads just the front of the set: version header, dependency list and the first two parameters.
// The tables of the set are not touched. Both outputs are written only on success, so on false the
// caller's variables keep what they held.
bool CPortalSet::loadInitializationData(const char* setName, int* streamingHeapSize, bool* gameBaseFlag, String& error)
{
    // The extra 8 bytes leave room for the dot, a three-letter extension and the terminator after
    // a name as long as the member allows.
    char fileName[sizeof name + 8];
    withExtension(setName, "bst", fileName, sizeof fileName);
    CInStreamFile file;
    if (file.open(kSetDirectory, fileName, kFileModeBinary) == 0) {
        error.printf("Can't open %s", fileName);
        return false;
    }
    if (!nameFileIfFailed(loadVersionHeaderBinary(file, error, 0), error)) {
        return false;
    }
    if (!skipAssetBuildDependencyListOrFail(file)) {
        error.printf("The file ends in its dependency list.");
        nameFileBeingRead(error);
        return false;
    }
    // These two values must be read in the same order and with the same types as the first two
    // parameters in loadBlocks(), since both functions read the same bytes.
    s32 size = 0;
    bool flag = false;
    if (!readBinary(file, &size) || !readFlag(file, flag)) {
        error.printf("The file ends in the set parameters.");
        nameFileBeingRead(error);
        return false;
    }
    *streamingHeapSize = size;
    *gameBaseFlag = flag;
    return true;
}

// The outermost load. It drops the old set first, so a failed load leaves no set and never the
// previous one. The reason from the inner loaders is wrapped with the set's name, and the set's
// own name is stored only once everything has succeeded.
bool CPortalSet::load(const char* setName, String& error, CStrList& /*dependencies*/)
{
    unload();
    if (gGameBase != nullptr) {
        gGameBase->updateLevelIndicator(messageLookup("Loading set geometry"));
    }
    // The inner reason gets its own string because it is an argument of the message that is then
    // printed into error.
    DynamicString reason;
    if (!loadBst(setName, reason)) {
        error.printf("Error loading set %s. %s", setName, static_cast<const char*>(reason));
        unload();
        return false;
    }
    // The name as the level gives it (less its folders), so the next level's set compares equal.
    snprintf(name, sizeof name, "%s", baseName(setName));
    // The companion takes the same base name with another extension: levels/town.lvl gives
    // town.pst. It is only recorded here, not opened.
    withExtension(setName, "pst", companionName, sizeof companionName);
    return true;
}

// Opens the set by name, loads it from the stream and then lets the water read its own part. On
// any failure after the file is opened, the set ends up unloaded.
bool CPortalSet::loadBst(const char* setName, String& error)
{
    unload();
    char fileName[sizeof name + 8];
    withExtension(setName, "bst", fileName, sizeof fileName);
    CInStreamFile file;
    if (file.open(kSetDirectory, fileName, kFileModeBinary) == 0) {
        error.printf("Can't open %s.", fileName);
        return false;
    }
    bool loaded = nameFileIfFailed(loadBst(file, file.getFileSize(), error), error);
    file.close();
    // The water is given the file's name, not the stream, so the file is closed first.
    // waterEnabled was filled in by the load above and is only looked at when that succeeded.
    // gWater must exist by now if the set asks for water.
    if (loaded && parameters.waterEnabled && !gWater->loadBinary(fileName, error)) {
        unload();
        loaded = false;
    }
    return loaded;
}

// loadBlocks() returns from many places with the tables half filled. Undoing that here, in one
// spot, lets each of its checks simply return false.
bool CPortalSet::loadBst(CInStream& in, int fileSize, String& error)
{
    unload();
    if (!loadBlocks(in, fileSize, error)) {
        unload();
        return false;
    }
    return true;
}

// Reads the blocks strictly in the order they are stored. Nothing marks where a block begins, so a
// block that reads too few or too many bytes spoils all that follow it. The tables come first,
// then the index check, then the derived data, and last the geometry reached by offset.
bool CPortalSet::loadBlocks(CInStream& in, int fileSize, String& error)
{
    if (!loadVersionHeaderBinary(in, error, 0)) {
        return false;
    }
    if (!skipAssetBuildDependencyListOrFail(in)) {
        error.printf("The file ends in its dependency list.");
        return false;
    }
    // The values go straight into the set's parameters, even when a later read fails; the caller's
    // unload() deals with that.
    SSetParameters& p = parameters;
    if (!readBinary(in, &p.streamingHeapSize) || !readFlag(in, p.gameBaseFlag) || !readFloats(in, p.ambient, 3) ||
        !readFloats(in, p.moonAmbient, 3) || !readFlag(in, p.outdoorShadows) || !readBinary(in, &p.reserved0)) {
        error.printf("The file ends in the set parameters.");
        return false;
    }
    CStrList skyDependencies;
    // The sky box's data lies between the two halves of the parameters, so it has to be read here,
    // from this same stream, before the second half. It writes its own reason on failure.
    if (!gSkyBox->LoadBinary(in, error, skyDependencies)) {
        return false;
    }
    // The && chain fixes the reading order and stops at the first failure. A stream that ends and
    // a water material name that does not fit both come out as the same false, so the message
    // below names both.
    const bool partTwo = readBinary(in, &p.moonLightActors) && readFlag(in, p.fogEnabled) &&
                         readInts(in, p.fogColor, 3) && readBinary(in, &p.fogBegin) && readBinary(in, &p.fogEnd) &&
                         readBinary(in, &p.fogMaximum) && readFlag(in, p.volumetricFog) &&
                         readBinary(in, &p.volumetricFogParticles) && readFloats(in, p.reserved1, 2) &&
                         readBinary(in, &p.volumetricFogDrift) && readFlag(in, p.waterEnabled) &&
                         readBinary(in, &p.waterHeight) && readInts(in, p.waterColor, 3) &&
                         readBinary(in, &p.waterOpacity) && readFlag(in, p.globalWater) &&
                         readPaddedString(in, p.globalWaterMaterial, sizeof p.globalWaterMaterial) &&
                         readFloats(in, p.reserved2, 3) && readInts(in, p.reserved3, 2) &&
                         readFlag(in, p.largeAllOutdoor) && readBinary(in, &p.reserved4);
    if (!partTwo) {
        error.printf("The file ends in the second set parameters, or the water material's name is too long.");
        return false;
    }
    setAmbientLight(p.ambient[0], p.ambient[1], p.ambient[2], 0.0f);
    setFog(p.fogColor[0], p.fogColor[1], p.fogColor[2], p.fogBegin, p.fogEnd, p.fogMaximum, 0.0f);
    // Copied after the setFog() call, so that loadedFog follows the fog this set was loaded with
    // and not that of an earlier set.
    loadedFog = targetFog;

    s32 count = 0;
    if (!readCount(in, count, kMaxMaterials, "materials", error)) {
        return false;
    }
    for (int i = 0; i < count; ++i) {
        materials[i] = CMaterialCache::loadBinary(in, kSetGeometryTypes);
        // The count grows with each material, so it never covers a slot that has not been filled.
        materialCount = i + 1;
    }
    // The masks form a table of their own behind all the materials, one per material in the same
    // order, and so need a second loop.
    for (int i = 0; i < count; ++i) {
        if (!readBinary(in, &streamedTextureMasks[i])) {
            error.printf("The file ends in the streamed texture masks.");
            return false;
        }
    }
    if (!loadRooms(in, error) || !loadLightsAndProbes(in, error) || !loadDoorways(in, error)) {
        return false;
    }
    if (!loadBreakers(in, error) || !loadBrushes(in, error)) {
        return false;
    }
    // The array was allocated in loadRooms() with one byte per room and is filled only here,
    // because its bytes are stored after the brushes. A set without rooms has no bytes to read.
    if (roomCount > 0 && in.read(globalWaterVisibility, roomCount) != roomCount) {
        error.printf("The file ends in the global water visibility.");
        return false;
    }
    // The BSP check compares leaf rooms with roomCount, so the rooms must already be loaded.
    // checkIndices() comes last because it compares every table with the others.
    if (!loadBspBinary(in, error) || !loadNavBinary(in, error) || !checkIndices(error)) {
        return false;
    }
    // finishedLoading() indexes rooms, doorways and probes without testing them, so it may only
    // run after checkIndices() has passed. The streamed geometry follows because it is found by
    // each room's offset, not by the current place in the stream.
    finishedLoading();
    return loadStreamedGeometry(in, fileSize, error);
}

// Rooms are allocated one by one and held by pointer, unlike the lights or doorways, which are
// single arrays.
bool CPortalSet::loadRooms(CInStream& in, String& error)
{
    s32 count = 0;
    if (!readCount(in, count, kMaxRooms, "rooms", error)) {
        return false;
    }
    globalWaterVisibility = allocTable<u8>(count, "Out of memory allocating globalWaterVis[]");
    // Every room starts with 1 here, which stands until loadBlocks() reads the stored bytes over
    // it.
    memset(globalWaterVisibility, 1, static_cast<size_t>(count > 0 ? count : 1));
    for (int i = 0; i < count; ++i) {
        rooms[i] = new (std::nothrow) CRoom;
        if (rooms[i] == nullptr) {
            GTFO("CPortalSet::allocMemory - out of it");
        }
        // The room is counted before it is read, so a room whose reading fails is already part of
        // the set when the caller unloads it.
        roomCount = i + 1;
        DynamicString reason;
        if (!rooms[i]->loadBinaryBasic(in, reason)) {
            error.printf("Room %d: %s", i, static_cast<const char*>(reason));
            return false;
        }
    }
    return true;
}

bool CPortalSet::loadLightsAndProbes(CInStream& in, String& error)
{
    // Light and probe records are hundreds of bytes; more than a set file could hold is a broken count.
    const int kMaxRecords = 65536;
    s32 count = 0;
    if (!readCount(in, count, kMaxRecords, "lights", error)) {
        return false;
    }
    // The table gets exactly the stored number of entries, after readCount() has held that number
    // against the limit. Lights and probes share the limit but have separate counts, each stored
    // right before its own records.
    lights = allocTable<CPortalLight>(count, "CPortalSet::allocLightMemory - Out of memory");
    for (int i = 0; i < count; ++i) {
        DynamicString reason;
        // Raised before the read, as with the rooms, so a light that fails halfway is still
        // counted. The probes below do the same.
        lightCount = i + 1;
        if (!lights[i].loadBinary(in, reason)) {
            error.printf("Light %d: %s", i, static_cast<const char*>(reason));
            return false;
        }
    }
    if (!readCount(in, count, kMaxRecords, "lighting probes", error)) {
        return false;
    }
    probes = allocTable<CLightingProbe>(count, "CPortalSet::allocLightingProbeMemory - Out of memory");
    for (int i = 0; i < count; ++i) {
        probeCount = i + 1;
        if (!probes[i].loadBinary(in)) {
            error.printf("The file ends in lighting probe %d.", i);
            return false;
        }
    }
    return true;
}

bool CPortalSet::loadDoorways(CInStream& in, String& error)
{
    s32 count = 0;
    if (!readCount(in, count, kMaxDoorways, "doorways", error)) {
        return false;
    }
    doorways = allocTable<SDoorway>(count, "CPortalSet::allocDoorwayMemory - Out of memory");
    // All records are read in one go over the array itself. This works only while an SDoorway in
    // memory is exactly kFileBytes long and laid out as stored; a member added to it would shift
    // every doorway after the first.
    const int bytes = count * SDoorway::kFileBytes;
    if (in.read(doorways, bytes) != bytes) {
        error.printf("The file ends in the doorways.");
        return false;
    }
    // Set only after the whole block has arrived, so a short read leaves the set with no doorways
    // counted.
    doorwayCount = count;
    for (int i = 0; i < count; ++i) {
        u32* const words = reinterpret_cast<u32*>(&doorways[i]);
        // The swap goes over the record as plain 4-byte words, so each field must be 4 bytes wide.
        // A 16-bit or byte field would end up in the wrong place within its word.
        for (int w = 0; w < SDoorway::kFileBytes / 4; ++w) {
            SwapBytes(words[w]);
        }
        // The point count is tested after the swap, since before it the bytes are in the stored
        // order.
        if (doorways[i].outlinePointCount < 0 || doorways[i].outlinePointCount > SDoorway::kMaxOutlinePoints) {
            error.printf("Doorways: doorway %d has %d outline points, at most %d.", i, doorways[i].outlinePointCount,
                         SDoorway::kMaxOutlinePoints);
            return false;
        }
        // The link list is rebuilt from the rooms.
        doorways[i].linkCount = 0;
    }
    return true;
}

bool CPortalSet::loadBreakers(CInStream& in, String& error)
{
    s32 count = 0;
    DynamicString reason;
    if (!readCount(in, count, kMaxBreakers, "breakers", reason)) {
        error.printf("Breakers: %s", static_cast<const char*>(reason));
        return false;
    }
    breakers = allocTable<CBreaker>(count, "CPortalSet::allocBreakerMemory - Out of memory");
    breakerCount = count;
    for (int i = 0; i < count; ++i) {
        // The breaker learns its set before its data is read, so the pointer is in place for both
        // calls that follow.
        breakers[i].set = this;
        if (!breakers[i].loadBinary(in, reason)) {
            error.printf("Breakers: breaker %d: %s", i, static_cast<const char*>(reason));
            return false;
        }
        breakers[i].slamDamageLevelStuff();
    }
    return true;
}

bool CPortalSet::loadBrushes(CInStream& in, String& error)
{
    s32 meshes = 0;
    s32 instances = 0;
    // The mesh count is stored first, yet the instance records come before the meshes. The two
    // loops below follow the stored order.
    if (!readBinary(in, &meshes) || !readBinary(in, &instances)) {
        error.printf("The file ends in the brushes.");
        return false;
    }
    if (meshes < 0 || instances < 0 || meshes > 65536 || instances > 65536) {
        error.printf("Brushes: %d meshes and %d instances is not valid.", meshes, instances);
        return false;
    }
    brushInstances = allocTable<SHardwareBrushInstance>(instances, "CPortalSet::allocHardwareBrushMemory - Out of memory");
    brushMeshes = allocTable<CMesh>(meshes, "CPortalSet::allocHardwareBrushMemory - Out of memory");
    brushInstanceCount = instances;
    brushMeshCount = meshes;
    for (int i = 0; i < instances; ++i) {
        SHardwareBrushInstance& instance = brushInstances[i];
        // The mesh index can't be judged by the data read so far, so it is stored as it is and
        // tested in checkIndices().
        if (!readBinary(in, &instance.meshIndex) || !readBinary(in, &instance.position) ||
            !readBinary(in, &instance.orientation)) {
            error.printf("The file ends in brush instance %d.", i);
            return false;
        }
    }
    for (int i = 0; i < meshes; ++i) {
        // A brush mesh has its data right behind its header. Render parts of rooms differ: their
        // data waits at the room's offset and is read in loadStreamedGeometry().
        brushMeshes[i].loadHeader(in);
        brushMeshes[i].loadData(in);
    }
    return true;
}

// Reads the nodes in three steps: the count and root, the fixed-size records, and then a walk from
// the root that proves the links form a tree. The searches and collision walks recurse or loop on
// these links with no check of their own.
bool CPortalSet::loadBspBinary(CInStream& in, String& error)
{
    // An earlier tree is dropped first, which also unfiles its actors, so no actor keeps an index
    // into the old list.
    resetBsp();
    s32 count = 0;
    s32 root = -1;
    if (!readBinary(in, &count) || !readBinary(in, &root)) {
        error.printf("Corrupt reading BSP node %d", 0);
        return false;
    }
    // Children are 16-bit indices.
    if (count < 0 || count > 32767 || (count > 0 && !indexIn(root, count)) || (count == 0 && root >= 0)) {
        error.printf("Corrupt reading BSP node %d", 0);
        return false;
    }
    // A count of at most 32767 keeps each index, up to 32766, within an s16. An empty tree must
    // come with a negative root, and any other tree with a root inside its list.
    bspNodeList = allocTable<SBspNode>(count, "Out of memory");
    for (int i = 0; i < count; ++i) {
        SBspNode& node = bspNodeList[i];
        u8 record[SBspNode::kFileBytes];
        if (in.read(record, SBspNode::kFileBytes) != SBspNode::kFileBytes) {
            error.printf("Corrupt reading BSP node %d", i);
            return false;
        }
        // The record's layout is normal at byte 0, distance at 12, room at 16, front at 18, back
        // at 20 and the box at 24. Bytes 22 and 23 are not used. The box is copied as 24 bytes at
        // once, so it must consist of its min and max vectors and nothing else.
        memcpy(&node.normal, record, 12);
        memcpy(&node.distance, record + 12, 4);
        memcpy(&node.box, record + 24, 24);
        SwapBytes(node.normal);
        SwapBytes(node.distance);
        SwapBytes(node.box.min);
        SwapBytes(node.box.max);
        // The three indices are built from single bytes, low byte first, and so need no swap,
        // while the floats above are copied raw and then swapped. Bytes 5 and 1 give 5 + 256 =
        // 261; two bytes of 255 give -1.
        node.room = static_cast<s16>(record[16] | record[17] << 8);
        node.front = static_cast<s16>(record[18] | record[19] << 8);
        node.back = static_cast<s16>(record[20] | record[21] << 8);
        // A plane or box of no finite size would send every point down one side.
        if (!node.normal.isOk() || !std::isfinite(node.distance) || !node.box.min.isOk() || !node.box.max.isOk()) {
            error.printf("Corrupt reading BSP node %d", i);
            return false;
        }
    }
    // Set only when all nodes are read. After an earlier failure the count is still 0, and
    // resetBsp() frees the list all the same, since its delete does not depend on the count.
    bspNodeCount = count;
    bspRoot = count > 0 ? root : -1;
    if (count == 0) {
        return true;
    }
    // Every walk trusts the nodes to be a tree: children in range and no node reached twice.
    u8* const reached = new (std::nothrow) u8[static_cast<u32>(count)]();
    // One slot per node is enough: a node is pushed only when it is first marked as reached, so no
    // node is pushed twice.
    s16* const stack = new (std::nothrow) s16[static_cast<u32>(count)];
    if (reached == nullptr || stack == nullptr) {
        GTFO("Out of memory");
    }
    int bad = -1;
    int top = 0;
    stack[top++] = static_cast<s16>(root);
    // The root is marked before the walk, so a link from further down back to the root is caught
    // as a second visit.
    reached[root] = 1;
    while (top > 0 && bad < 0) {
        const int index = stack[--top];
        const SBspNode& node = bspNodeList[index];
        if (node.isLeaf()) {
            // Only the upper bound is tested, because a leaf may have a negative room, meaning it
            // belongs to none. findRoomsForBoundingBox() skips such leaves.
            if (node.room >= roomCount) {
                bad = index;
            }
            continue;
        }
        // An inner node needs both children. If front and back are both 3, node 3 is marked
        // through front and found marked through back, so the node is refused. The same test stops
        // loops, which would keep the later walks from ever ending.
        for (const s16 child : {node.front, node.back}) {
            if (!indexIn(child, count) || reached[child] != 0) {
                bad = index;
                break;
            }
            reached[child] = 1;
            stack[top++] = child;
        }
    }
    delete[] reached;
    delete[] stack;
    if (bad >= 0) {
        error.printf("Corrupt reading BSP node %d", bad);
        return false;
    }
    return true;
}

// Drops the tree and returns the set to the state "no tree", which the queries recognise by
// bspRoot being -1. The actors filed in the nodes must still exist at this point, as each one is
// written to.
void CPortalSet::resetBsp()
{
    // Filed actors would otherwise keep the index of a node that is gone.
    for (int i = 0; i < bspNodeCount; ++i) {
        for (const SBspNode::SActorPosRad& entry : bspNodeList[i].actors) {
            entry.actor->bspNode = -1;
        }
    }
    delete[] bspNodeList;
    bspNodeList = nullptr;
    bspNodeCount = 0;
    bspRoot = -1;
}

// Runs once all tables are loaded, since rooms, doorways, lights and breakers refer to each other
// in both directions. Code that runs later indexes without testing, so a new index field in the
// file needs its test here.
bool CPortalSet::checkIndices(String& error) const
{
    for (int r = 0; r < roomCount; ++r) {
        const CRoom& room = *rooms[r];
        for (int i = 0; i < room.adjacencyCount; ++i) {
            // One list holds two kinds of neighbour. With kDoorwayBit set, the remaining bits
            // number a doorway, otherwise a room: a remainder of 5 is held against doorwayCount in
            // the first case and roomCount in the second. The unsigned copy keeps the masking free
            // of the sign.
            const u32 entry = static_cast<u32>(room.adjacency[i]);
            const bool doorway = (entry & CRoom::kDoorwayBit) != 0;
            const s32 index = static_cast<s32>(entry & ~CRoom::kDoorwayBit);
            if (!indexIn(index, doorway ? doorwayCount : roomCount)) {
                error.printf("Room %d: adjacency entry %d names %s %d.", r, i, doorway ? "doorway" : "room", index);
                return false;
            }
        }
        for (int i = 0; i < room.adjacentRoomCount; ++i) {
            if (!indexIn(room.adjacentRooms[i], roomCount)) {
                error.printf("Room %d: adjacent room %d is not a room.", r, room.adjacentRooms[i]);
                return false;
            }
        }
        for (int i = 0; i < room.probeCount; ++i) {
            if (!indexIn(room.probeIndices[i], probeCount)) {
                error.printf("Room %d: probe %d is not a lighting probe.", r, room.probeIndices[i]);
                return false;
            }
        }
        for (int i = 0; i < room.lightCount; ++i) {
            if (!indexIn(room.lights[i], lightCount)) {
                error.printf("Room %d: light %d is not a light.", r, room.lights[i]);
                return false;
            }
        }
        for (int i = 0; i < room.renderPartCount; ++i) {
            const CRenderPart& part = room.renderParts[i];
            // The brush index has a meaning only for brush parts, so other parts may hold anything
            // there.
            if (part.isBrush() && !indexIn(part.brushInstanceIndex, brushInstanceCount)) {
                error.printf("Room %d: render part %d names brush instance %d.", r, i, part.brushInstanceIndex);
                return false;
            }
            // -1 is allowed and stands for a part without a material.
            if (part.materialIndex != -1 && !indexIn(part.materialIndex, materialCount)) {
                error.printf("Room %d: render part %d names material %d.", r, i, part.materialIndex);
                return false;
            }
        }
        if (!facePartsFit(room.tree.root, room.collisionPartCount)) {
            error.printf("Room %d: a face of its tree names a collision part past its %d.", r, room.collisionPartCount);
            return false;
        }
    }
    for (int i = 0; i < lightCount; ++i) {
        for (int k = 0; k < lights[i].roomCount; ++k) {
            if (!indexIn(lights[i].rooms[k], roomCount)) {
                error.printf("Light %d: room %d is not a room.", i, lights[i].rooms[k]);
                return false;
            }
        }
    }
    // Both sides must be real rooms. finishedLoading() and computeSceneGraph() use them directly
    // as indices into the rooms.
    for (int i = 0; i < doorwayCount; ++i) {
        if (!indexIn(doorways[i].rooms[0], roomCount) || !indexIn(doorways[i].rooms[1], roomCount)) {
            error.printf("Doorways: doorway %d joins rooms %d and %d.", i, doorways[i].rooms[0], doorways[i].rooms[1]);
            return false;
        }
    }
    for (int b = 0; b < breakerCount; ++b) {
        const CBreaker& breaker = breakers[b];
        for (int i = 0; i < breaker.entryCount; ++i) {
            const SBreakerEntry& entry = breaker.entries[i];
            const CRoom* const room = getRoom(entry.room);
            const int target = entry.getTargetIndex();
            // The room test has to stand before the target test, which reads the room's counts. A
            // collision entry is held against the collision parts, any other against the render
            // parts, so the same target number may fit one kind and not the other.
            const bool fits = indexIn(entry.part, breaker.partCount) && room != nullptr &&
                              indexIn(target, entry.isCollisionTarget() ? room->collisionPartCount : room->renderPartCount);
            if (!fits) {
                error.printf("Breakers: entry %d of breaker %d names part %d of room %d, target %d.", i, b, entry.part,
                             entry.room, static_cast<u16>(entry.target));
                return false;
            }
        }
    }
    for (int i = 0; i < brushInstanceCount; ++i) {
        if (!indexIn(brushInstances[i].meshIndex, brushMeshCount)) {
            error.printf("Brushes: instance %d names mesh %d.", i, brushInstances[i].meshIndex);
            return false;
        }
    }
    return true;
}

// Reads the mesh data of each room's parts from the place the room names. Rooms may lie in any
// order, since each one is reached by its own offset.
bool CPortalSet::loadStreamedGeometry(CInStream& in, int fileSize, String& error)
{
    for (int r = 0; r < roomCount; ++r) {
        CRoom& room = *rooms[r];
        const s32 offset = room.streamedGeometryOffset;
        const s32 size = room.streamedGeometrySize;
        // The end is tested by subtraction because offset + size could overflow. The earlier tests
        // guarantee that the difference is not negative. In a file of 1000 bytes, offset 900
        // leaves 100, so a size of 150 is refused.
        if (offset < 0 || size < 0 || offset > fileSize || size > fileSize - offset) {
            error.printf("Room %d: streamed geometry at %d of %d bytes lies outside the file of %d bytes.", r, offset,
                         size, fileSize);
            return false;
        }
        // A room made only of brush parts has no data of its own here, so the seek is left out for
        // it.
        bool needsData = false;
        for (int i = 0; i < room.renderPartCount; ++i) {
            needsData = needsData || !room.renderParts[i].isBrush();
        }
        if (needsData) {
            if (in.seek(offset, 0) != 1) {
                error.printf("Room %d: cannot reach its streamed geometry at %d.", r, offset);
                return false;
            }
            // The data of the parts lies back to back in part order, with nothing stored for brush
            // parts. Reading a brush part here would shift all parts after it.
            for (int i = 0; i < room.renderPartCount; ++i) {
                if (!room.renderParts[i].isBrush()) {
                    room.renderParts[i].loadData(in);
                }
            }
            // Measured after reading, because a part's length is known only then. Using fewer
            // bytes than the room states is accepted.
            if (in.tell() - offset > size) {
                error.printf("Room %d: its streamed geometry runs past its %d bytes.", r, size);
                return false;
            }
        }
        // Set for rooms without data as well, since nothing is left to load for them.
        room.geometryLoaded = true;
    }
    return true;
}

// Derives what is not stored: doorway lists, scene links, boxes, the set's bounds, the collision
// trees and probe places. The steps build on each other, so their order matters. Lists are reset
// and arrays replaced, so nothing from an earlier run piles up.
void CPortalSet::finishedLoading(bool /*flag*/)
{
    for (int r = 0; r < roomCount; ++r) {
        rooms[r]->doorwayCount = 0;
    }
    for (int d = 0; d < doorwayCount; ++d) {
        // A doorway is entered in both of its rooms. If both sides name the same room, addUnique()
        // lists it once.
        for (const s32 r : doorways[d].rooms) {
            addUnique(rooms[r]->doorways, rooms[r]->doorwayCount, CRoom::kMaxDoorways, d,
                      "Too many adjacent doorways in room %s", rooms[r]->name);
        }
    }
    computeSceneGraph();
    bounds.setEmpty();
    for (int r = 0; r < roomCount; ++r) {
        CRoom& room = *rooms[r];
        room.computeBoundingBox(*this);
        const CBoundingBox3D& box = room.box;
        // A room with nothing in it can have a box whose min exceeds its max. Adding its corners
        // would stretch the bounds to places where no room is.
        if (box.min.x <= box.max.x && box.min.y <= box.max.y && box.min.z <= box.max.z) {
            bounds.add(box.min);
            bounds.add(box.max);
        }
    }
    // With no rooms the bounds would stay empty, so a fixed large box takes their place before the
    // quadtree is sized by it.
    if (roomCount == 0) {
        bounds = CBoundingBox3D(CVector(-8191.75f, -8191.75f, -8191.75f), CVector(8191.75f, 8191.75f, 8191.75f));
    }
    parameters.largeAllOutdoor = false;
    CBoundingVolumeNode::buildSetBVT(*this);
    if (gSweepObjects != nullptr) {
        // The quadtree is laid out over the bounds, so they must be final by now.
        gSweepObjects->initQuadtree(bounds);
    }
    pointRoomPartsToBreakerParts();
    for (int r = 0; r < roomCount; ++r) {
        CRoom& room = *rooms[r];
        // Each probe's place, or a point far outside the set for a probe without its two textures.
        delete[] room.probePositions;
        room.probePositions = allocTable<SLightingProbePosAndIndex>(room.probeCount, "CPortalSet::loadBst - Out of memory");
        for (int i = 0; i < room.probeCount; ++i) {
            const CLightingProbe& probe = probes[room.probeIndices[i]];
            const bool placed = probe.cubeMap.isNamed() && probe.environment.isNamed();
            room.probePositions[i].position = placed ? probe.position : CVector(99999.9f, 99999.9f, 99999.9f);
            // The index is stored even for a probe without textures, so entry i still matches
            // probeIndices[i].
            room.probePositions[i].index = room.probeIndices[i];
        }
    }
    for (int b = 0; b < breakerCount; ++b) {
        breakers[b].rememberLoadedBoxes();
    }
    resetState();
}

// Links the graph both ways: each doorway lists its rooms, and each room lists its doorways.
// Outdoor rooms also get direct links to one another. Both kinds of count are zeroed before
// anything is added.
void CPortalSet::computeSceneGraph()
{
    for (int r = 0; r < roomCount; ++r) {
        rooms[r]->sceneLinkCount = 0;
    }
    for (int d = 0; d < doorwayCount; ++d) {
        SDoorway& doorway = doorways[d];
        doorway.linkCount = 0;
        for (const s32 r : doorway.rooms) {
            addUnique(doorway.links, doorway.linkCount, SDoorway::kMaxLinks, r, "Too many links in doorway %s", "");
            // The doorway's number carries kDoorwayBit, the same marking as in the adjacency
            // lists, so that doorway 3 and room 3 stay distinct in one list.
            addUnique(rooms[r]->sceneLinks, rooms[r]->sceneLinkCount, kMaxSceneLinks,
                      static_cast<s32>(static_cast<u32>(d) | CRoom::kDoorwayBit), "Too many scene links in room %s",
                      rooms[r]->name);
        }
    }
    for (int r = 0; r < roomCount; ++r) {
        CRoom& room = *rooms[r];
        // Only a pair of outdoor rooms is linked directly; any other pair is joined through
        // doorways alone. The link is added from this room's own list, so the other direction
        // exists only if the other room names this one too.
        if (!room.outdoor) {
            continue;
        }
        for (int i = 0; i < room.adjacentRoomCount; ++i) {
            const s32 other = room.adjacentRooms[i];
            if (rooms[other]->outdoor) {
                addUnique(room.sceneLinks, room.sceneLinkCount, kMaxSceneLinks, other, "Too many scene links in room %s",
                          room.name);
            }
        }
    }
}
