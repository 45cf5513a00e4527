/*
 * Loads rooms, their parts, lights and lighting probes from a set's stream, reading the fields in
 * the order the file holds them, and answers questions about them while the game runs. A room's
 * load first resets it, then fills counted tables; a failure returns false and leaves what was
 * already read for the next reset or the destructor to free. World boxes and outlines come later
 * from computeBoundingBox, which needs the set's brush meshes and instances. After that, parts are
 * hidden and shown by the hash of their name, while probes are bound for drawing or sampled for a
 * colour.
 */
#include "world/room.h"

#include "foundation/core/fatal.h"
#include "foundation/math/byte_order.h"
#include "foundation/streams/set_file_reading.h"
#include "foundation/strings/engine_string.h"
#include "foundation/strings/string_utils.h"
#include "foundation/streams/stream.h"
#include "foundation/strings/str_list.h"
#include "foundation/math/math_utils.h"
#include "game/game_base.h"
#include "render/mini3d.h"
#include "render/texture_cache.h"
#include "world/portal_set.h"

#include <cmath>
#include <cstring>
#include <new>


// Reads the record over the object itself in one block, then swaps each field of more than one
// byte in place. A short read returns before any swap, so the fields are not usable after a
// failure.
bool STextureRecord::loadBinary(CInStream& in)
{
    if (in.read(this, kFileBytes) != kFileBytes) {
        return false;
    }
    SwapBytes(word0);
    SwapBytes(handle);
    // Ends the name even if the file fills all its bytes, so that string functions stop inside the
    // array.
    name[sizeof name - 1] = '\0';
    for (s32& value : values) {
        SwapBytes(value);
    }
    SwapBytes(scale);
    SwapBytes(last);
    return true;
}

// Padding added by a new or reordered field would shift everything read after it; this stops the
// build instead.
static_assert(sizeof(STextureRecord) == STextureRecord::kFileBytes, "a texture record is read as one block");

// Parts come in two forms that share these first fields: a brush adds only the index of its
// instance, and any other part goes on with a mesh header.
bool CRenderPart::loadBinaryBasic(CInStream& in)
{
    u8 materialBytes[2];
    char name[32];
    if (in.read(materialBytes, 2) != 2 || !readName(in, name, sizeof name) || !readFlag(in, fileFlag) ||
        !readBinary(in, &fileValues[0]) || !readBinary(in, &fileValues[1]) || !readBinary(in, &flags) ||
        !readBinary(in, &partType)) {
        return false;
    }
    // Put together low byte first: 0x34 then 0x12 gives 0x1234, and two bytes of 0xFF give -1.
    materialIndex = static_cast<s16>(materialBytes[0] | materialBytes[1] << 8);
    // The name itself is dropped; enableParts finds parts by this hash, so both must hash in the
    // same way, ignoring case and with the same seed.
    nameHash = static_cast<s32>(computeStringHashIgnoreCase(name, 0));
    if (isBrush()) {
        return readBinary(in, &brushInstanceIndex);
    }
    loadHeader(in);
    return true;
}

// ---------------------------------------------------------------------------------------------
// CRoom

CRoom::CRoom() : simDistance(0.0f), simEntryPoint(0.0f, 0.0f, 0.0f)
{
    name[0] = '\0';
    lightmap = STextureRecord();
}

CRoom::~CRoom()
{
    freeMemory();
}

void CRoom::freeMemory()
{
    freeTable(collisionParts, collisionPartCount);
    freeTable(renderParts, renderPartCount);
    freeTable(streamingTextures, streamingTextureCount);
    delete[] probePositions;
    // Null also sends the probe search back to the room's index list, so the pointer must not be
    // left dangling.
    probePositions = nullptr;
    tree.free();
}

// Memory goes first, while the counts still describe the tables. Every load starts here, so a room
// object can be loaded again without leaking its old tables.
void CRoom::reset()
{
    freeMemory();
    sceneLinkCount = 0;
    name[0] = '\0';
    lightmap = STextureRecord();
    probeCount = 0;
    outdoor = false;
    simpleVisibility = false;
    roomValue1 = 0;
    roomValue2 = 0;
    skyGroup = 0;
    box = CBoundingBox3D(kZeroVector, kZeroVector);
    referencePoint = kZeroVector;
    outlinePointCount = 0;
    simDistance = 0.0f;
    simEntryPoint = kZeroVector;
    doorwayCount = 0;
    adjacentRoomCount = 0;
    adjacencyCount = 0;
    lightCount = 0;
    streamedGeometryOffset = 0;
    streamedGeometrySize = 0;
    geometryLoaded = false;
    renderCountdown = 0;
    skyFlag = false;
    inOpenList = false;
    forcedVisible = false;
}

// Frees the old tables before replacing them, with their old counts still in place. The tree goes
// too, because its faces refer to collision parts by index and would point into the new table.
void CRoom::allocGeometryMemory(int renderPartsWanted, int collisionPartsWanted)
{
    freeTable(renderParts, renderPartCount);
    freeTable(collisionParts, collisionPartCount);
    renderParts = allocTable<CRenderPart>(renderPartsWanted, "Out of memory");
    collisionParts = allocTable<CCollisionPart>(collisionPartsWanted, "Out of memory");
    renderPartCount = renderPartsWanted;
    collisionPartCount = collisionPartsWanted;
    tree.free();
}

// Each read depends on the one before it having taken exactly its bytes, so the order here is the
// file's layout and cannot be changed alone. On failure the error text names the place.
bool CRoom::loadBinaryBasic(CInStream& in, String& error)
{
    reset();
    // Read only to step over its place in the file; the value is not kept.
    s32 reserved = 0;
    if (!readName(in, name, sizeof name) || !readFlag(in, outdoor) || !readFlag(in, simpleVisibility) ||
        !readFlag(in, skyFlag) || !readBinary(in, &roomValue1) || !readBinary(in, &roomValue2) ||
        !readBinary(in, &reserved) || !readBinary(in, &skyGroup) || !lightmap.loadBinary(in)) {
        error.printf("The file ends in the room header.");
        return false;
    }
    // The stored handle means nothing in this run, so it is replaced by -1.
    lightmap.handle = -1;
    s32 textures = 0;
    // A texture record is 100 bytes, so a count above what a set could hold is a broken file.
    if (!readCount(in, textures, 4096, "streaming textures", error)) {
        return false;
    }
    streamingTextures = allocTable<STextureRecord>(textures, "Out of memory");
    streamingTextureCount = textures;
    for (int i = 0; i < textures; ++i) {
        if (!streamingTextures[i].loadBinary(in)) {
            error.printf("The file ends in the streaming textures.");
            return false;
        }
    }
    if (!readList(in, probeCount, probeIndices, kMaxProbes, "probe indices", error)) {
        return false;
    }
    s32 renderCount = 0;
    s32 collisionCount = 0;
    if (!readBinary(in, &renderCount) || !readBinary(in, &collisionCount)) {
        error.printf("The file ends in the part counts.");
        return false;
    }
    // A face's part index has 11 bits; render parts have no smaller limit of their own.
    if (renderCount < 0 || renderCount > 65535 || collisionCount < 0 || collisionCount > 2048) {
        error.printf("%d render parts and %d collision parts is not valid.", renderCount, collisionCount);
        return false;
    }
    allocGeometryMemory(renderCount, collisionCount);
    for (int i = 0; i < renderCount; ++i) {
        if (!renderParts[i].loadBinaryBasic(in)) {
            error.printf("The file ends in render part %d.", i);
            return false;
        }
    }
    for (int i = 0; i < collisionCount; ++i) {
        if (!collisionParts[i].loadBinary(in)) {
            error.printf("The file ends in collision part %d.", i);
            return false;
        }
        // A box holding NaN fails every comparison made with it, so such a part is refused at load
        // instead of upsetting collision tests later.
        if (!collisionParts[i].box.min.isOk() || !collisionParts[i].box.max.isOk()) {
            error.printf("Collision part %d's box is not made of finite numbers.", i);
            return false;
        }
    }
    // Comes after the collision parts, as the tree is given the room they belong to.
    tree.loadBinary(in, this);
    if (!readList(in, adjacencyCount, adjacency, kMaxAdjacency, "adjacency entries", error) ||
        !readList(in, lightCount, lights, kMaxLights, "light indices", error) ||
        !readList(in, adjacentRoomCount, adjacentRooms, kMaxAdjacentRooms, "adjacent rooms", error)) {
        return false;
    }
    if (!readBinary(in, &streamedGeometryOffset) || !readBinary(in, &streamedGeometrySize) || !readBox(in, box)) {
        error.printf("The file ends in the room's box.");
        return false;
    }
    if (!box.min.isOk() || !box.max.isOk()) {
        error.printf("The room's box is not made of finite numbers.");
        return false;
    }
    // Hidden bits stored in the file are cleared, so every part starts shown and only a later call
    // to enableParts hides one.
    for (int i = 0; i < renderPartCount; ++i) {
        renderParts[i].flags &= ~CRenderPart::kFlagHidden;
    }
    for (int i = 0; i < collisionPartCount; ++i) {
        collisionParts[i].flags &= ~CCollisionPart::kFlagHidden;
    }
    simDistance = 0.0f;
    return true;
}

// Run once the set's brushes are loaded: a brush part has no place of its own and takes it from
// its instance. Parts that are no brush, or whose mesh is not found, use their own box as it is.
void CRoom::computeBoundingBox(const CPortalSet& set)
{
    for (int i = 0; i < renderPartCount; ++i) {
        CRenderPart& part = renderParts[i];
        const CMesh* const brush = part.isBrush() ? set.getBrushMesh(part.brushInstanceIndex) : nullptr;
        if (brush == nullptr) {
            part.worldBox = part.box;
            continue;
        }
        // The instance is looked up only after getBrushMesh has returned a mesh for the same
        // index.
        const SHardwareBrushInstance& instance = set.brushInstances[part.brushInstanceIndex];
        part.worldBox.setEmpty();
        // Turning all eight corners gives an upright box around the turned one, which can be
        // larger than the mesh: a box 2 units wide and deep, turned by 45 degrees about the
        // vertical, comes out about 2.83 each way.
        for (int corner = 0; corner < 8; ++corner) {
            part.worldBox.add(instance.orientation.transform(brush->box.corner(corner)) + instance.position);
        }
    }
    // A box with its corners reversed holds nothing, so the room gets no outline and a zero
    // reference point.
    if (box.min.x > box.max.x || box.min.y > box.max.y || box.min.z > box.max.z) {
        referencePoint = kZeroVector;
        outlinePointCount = 0;
        return;
    }
    const CVector centre = box.center();
    const float halfHeight = (box.max.y - box.min.y) * 0.5f;
    // The point stands in the middle of the floor plan, 5 units above the floor or at half height
    // in a low room, rounded to whole units. From 0 to 20 the height is 5, from 0 to 8 it is 4,
    // and a centre at x = 12.3 gives 12.
    referencePoint = CVector(floorf(centre.x + 0.5f), floorf(box.min.y + (halfHeight < 5.0f ? halfHeight : 5.0f) + 0.5f),
                             floorf(centre.z + 0.5f));
    outlinePointCount = 8;
    for (int corner = 0; corner < 8; ++corner) {
        outlinePoints[corner] = box.corner(corner);
    }
}

// ---------------------------------------------------------------------------------------------
// Lights and probes

CPortalLight::CPortalLight() : roomCount(0), enabled(true), loadedColor(0), loadedIntensity(0.0f)
{
    name[0] = '\0';
}

// Puts the light back to its defaults first, so that loading into a used object keeps nothing of
// the old light, its third texture included.
bool CPortalLight::loadBinary(CInStream& in, String& error)
{
    setDefaults();
    name[0] = '\0';
    roomCount = 0;
    enabled = true;
    delete thirdTexture;
    thirdTexture = nullptr;
    // The && chain runs from left to right and stops at the first failure, so the fields are read
    // in file order.
    const bool header = readName(in, name, sizeof name) && readBinary(in, &position) && readBinary(in, &angles) &&
                        readBinary(in, &focalLength) && readBinary(in, &lightType) && readBinary(in, &color) &&
                        readBinary(in, &innerFalloff) && readBinary(in, &fallOff) && readBinary(in, &lightSetFlag) &&
                        readBinary(in, &otherSwitch) && readBinary(in, &lightActorFlag) &&
                        readBinary(in, &castActorShadows) && readBinary(in, &castSetShadows) &&
                        readBinary(in, &bakedFlag) && readBinary(in, &nearClip) && readBinary(in, &size) &&
                        readBinary(in, &intensity);
    if (!header) {
        error.printf("The file ends in a light.");
        return false;
    }
    // Every derivation of the light divides by these or interprets the type.
    if (lightType < eLightType_Spot || lightType > eLightType_FakeSpot) {
        error.printf("Light \"%s\" has type %d; the types are 0 to 4.", name, lightType);
        return false;
    }
    if (size.x == 0.0f || size.y == 0.0f || focalLength == 0.0f) {
        error.printf("Light \"%s\" has a zero width, height or focal length.", name);
        return false;
    }
    if (!readList(in, roomCount, rooms, kMaxRooms, "rooms of a light", error)) {
        return false;
    }
    char textures[3][64];
    for (char* texture : textures) {
        if (!readName(in, texture, 64)) {
            error.printf("The file ends in a light's texture names.");
            return false;
        }
    }
    setFalloffTexture(textures[0]);
    setGoboTexture(textures[1]);
    // Most of the texture work is done by the setters above, but the third name is optional and
    // gets an object of its own, which this light owns and deletes on the next load.
    if (textures[2][0] != '\0') {
        thirdTexture = new (std::nothrow) textureStruct;
        if (thirdTexture == nullptr) {
            GTFO("CPortalLight::loadBinary - Out of memory");
        }
        thirdTexture->setName(textures[2]);
    }
    // Run last, when the shape, type and textures it may draw on are all in place.
    precomputeStuff();
    // Kept apart from the live values, which may change in play, so that resetState can bring them
    // back without the file.
    loadedColor = color;
    loadedIntensity = intensity;
    return true;
}

// Restores only the switch, the colour and the intensity; a light moved or turned since its load
// stays so.
void CPortalLight::resetState()
{
    enabled = true;
    color = loadedColor;
    intensity = loadedIntensity;
}

bool CLightingProbe::loadBinary(CInStream& in)
{
    runtimeWords[0] = 0;
    runtimeWords[1] = 0;
    return readBinary(in, &position) && readBinary(in, &orientation) && readBinary(in, &direction) &&
           cubeMap.loadBinary(in) && environment.loadBinary(in);
}

// A flag of 1 shows the parts and 0 hides them; any other value changes nothing but still counts.
// The result is the number of switchable parts with the name, of both kinds, whether or not they
// changed, so 0 means that no such part exists in this room.
int CRoom::enableParts(const char* partName, int flag)
{
    const s32 hash = static_cast<s32>(computeStringHashIgnoreCase(partName, 0));
    int count = 0;
    bool renderChanged = false;
    bool collisionChanged = false;
    // Both part kinds keep the hidden bit in the same place of their flag words.
    auto apply = [flag](u32& flags) {
        const u32 before = flags;
        if (flag == 1) {
            flags &= ~CRenderPart::kFlagHidden;
        } else if (flag == 0) {
            flags |= CRenderPart::kFlagHidden;
        }
        // Reports a change only when the bit really flipped, so showing a part already shown
        // causes no notices.
        return flags != before;
    };
    for (int i = 0; i < renderPartCount; ++i) {
        CRenderPart& part = renderParts[i];
        if ((part.flags & CRenderPart::kFlagSwitchable) != 0 && part.nameHash == hash) {
            ++count;
            // The call stands before the ||, as otherwise the parts after the first change would
            // be skipped.
            renderChanged = apply(part.flags) || renderChanged;
        }
    }
    for (int i = 0; i < collisionPartCount; ++i) {
        CCollisionPart& part = collisionParts[i];
        if ((part.flags & CCollisionPart::kFlagSwitchable) != 0 && part.nameHash == hash) {
            ++count;
            if (apply(part.flags)) {
                collisionChanged = true;
                // The actors are told of a sphere around the part, with half the box's diagonal as
                // its radius: a flat box of 6 by 8 has a diagonal of 10 and a radius of 5.
                gPortalSet.notifyActorsGeometryChanged(part.box.center(), (part.box.max - part.box.min).length() * 0.5f);
            }
        }
    }
    // One notice covers the whole call, however many parts changed.
    if ((renderChanged || collisionChanged) && gGameBase != nullptr) {
        gGameBase->notifySetGeometryPartStatusChanged(this, renderChanged, collisionChanged);
    }
    if (collisionChanged) {
        // Cached collision answers may rest on parts that have just appeared or gone, so they are
        // dropped.
        CBoundingVolumeTree::invalidateCollisionCache();
    }
    return count;
}

// A record without a name has nothing to load and counts as success. A failure adds its message to
// the errors and leaves it to the caller whether to go on.
bool STextureRecord::cache(CStrList& errors, CStrList& dependencies) const
{
    if (!isNamed()) {
        return true;
    }
    textureStruct texture;
    texture.setName(name);
    DynamicString error;
    if (!CMini3D::cacheTexture(&texture, error, dependencies)) {
        errors.add(error);
        return false;
    }
    return true;
}

bool CRoom::cache(CStrList& errors, CStrList& dependencies)
{
    bool cached = lightmap.cache(errors, dependencies);
    for (int i = 0; i < streamingTextureCount; ++i) {
        // The load comes before the &&, so one missing texture does not keep the rest from being
        // tried and reported.
        cached = streamingTextures[i].cache(errors, dependencies) && cached;
    }
    return cached;
}

// Reads one texel straight from the cube map in memory, without filtering. The result is 0 when
// the map is not in the cache, has no data or is smaller than the 6 * 16 * 4 = 384 bytes this
// layout needs.
u32 CLightingProbe::sampleAmbient(const CVector& direction) const
{
    const STextureEntry* const entry = findTextureSlot(cubeMap.name);
    constexpr int kFaceTexels = 16;
    constexpr int kTexels = 6 * kFaceTexels;
    // Six faces of 4 x 4 texels of 32 bits.
    if (entry == nullptr || entry->texture.data == nullptr ||
        entry->texture.format.getMemorySizeInBytes() < kTexels * static_cast<int>(sizeof(u32))) {
        return 0;
    }
    CVector d = direction;
    // A zero direction is left as it is; it falls through to face 0 with u and v at zero, which is
    // column 2 of row 2.
    if (d.lengthSq() > 0.0f) {
        d.normalize();
    }
    const float ax = fabsf(d.x);
    const float ay = fabsf(d.y);
    const float az = fabsf(d.z);
    int face = 0;
    float u = 0.0f;
    float v = 0.0f;
    // The longest axis picks the face and its sign picks the side; on a tie x goes before y, and y
    // before z.
    if (ax >= ay && ax >= az) {
        face = d.x >= 0.0f ? 0 : 1;
        u = d.x >= 0.0f ? -d.z : d.z;
        v = d.y;
    } else if (ay >= az) {
        face = d.y >= 0.0f ? 2 : 3;
        u = d.x;
        v = d.y >= 0.0f ? -d.z : d.z;
    } else {
        face = d.z >= 0.0f ? 4 : 5;
        u = d.z >= 0.0f ? d.x : -d.x;
        v = d.y;
    }
    // Maps -1 to 1 onto four columns. The direction (0.8, 0, 0.6) takes face 0 with u = -0.6 and v
    // = 0: the column is 4 * 0.2 = 0.8, cut to 0, the row is 2, and the texel is number 8. The
    // mask holds the index inside the face.
    const int column = static_cast<int>(4.0f * (u * 0.5f + 0.5f)) & 3;
    const int row = static_cast<int>(4.0f * (v * 0.5f + 0.5f)) & 3;
    return static_cast<const u32*>(entry->texture.data)[face * kFaceTexels + row * 4 + column];
}

void SDoorway::getBoundingBox(CBoundingBox3D* box, CMatrix* orientation) const
{
    // The stored count is held to the array's size, so a bad one cannot lead the loops past the
    // outline's end.
    const int count = outlinePointCount < 0 ? 0 : (outlinePointCount > kMaxOutlinePoints ? kMaxOutlinePoints : outlinePointCount);
    // Passing an orientation asks for a box turned to fit the outline; null asks for one along the
    // world's axes.
    if (orientation != nullptr) {
        findBestOrientedBoundingBox(count, outlinePoints, sizeof(CVector), box, orientation);
        return;
    }
    *box = CBoundingBox3D(CVector(1e37f, 1e37f, 1e37f), CVector(-1e37f, -1e37f, -1e37f));
    // The box starts inside out, so the first point sets both corners; with no points it stays
    // inside out.
    for (int i = 0; i < count; ++i) {
        box->add(outlinePoints[i]);
    }
}

// A proper doorway is flat: exactly one side is under half a unit. A box of 4 by 8 by 0.1 passes;
// 4 by 0.1 by 0.1 is only a line, and 4 by 8 by 3 has no plane, so both count as degenerate.
bool SDoorway::isDegenerate(const CBoundingBox3D& box) const
{
    const CVector size = box.max - box.min;
    const int thin = (size.x < 0.5f ? 1 : 0) + (size.y < 0.5f ? 1 : 0) + (size.z < 0.5f ? 1 : 0);
    return thin != 1;
}

void SDoorway::renderDebug(u32 colour) const
{
    for (int i = 0; i < outlinePointCount && i < kMaxOutlinePoints; ++i) {
        drawAnX(outlinePoints[i], colour, 3);
    }
}

// Draws a centre dot and size - 1 rings of four diagonal dots, so a size of 3 gives nine. The arms
// are measured on the screen and do not shrink with distance.
void drawAnX(const CVector& point, u32 colour, int size)
{
    CMini3D::setDefaultMaterialStates();
    CMini3D::selectWhiteTexture(0);
    STVertex projected;
    CMini3D::rotatePoint(point, &projected);
    // Any outcode bit means the point is outside the view, and the whole mark is dropped, arms
    // included.
    if (projected.outcode != 0) {
        return;
    }
    CSaveARGB saveColour;
    CMini3D::setARGB(colour);
    const float x = projected.sx;
    const float y = projected.sy;
    CMini3D::zdot(x, y, projected.z, projected.invZ);
    for (int i = 1; i < size; ++i) {
        const float d = static_cast<float>(i);
        CMini3D::zdot(x - d, y - d, projected.z, projected.invZ);
        CMini3D::zdot(x + d, y - d, projected.z, projected.invZ);
        CMini3D::zdot(x - d, y + d, projected.z, projected.invZ);
        CMini3D::zdot(x + d, y + d, projected.z, projected.invZ);
    }
}

bool CLightingProbe::cache(CStrList& errors, CStrList& dependencies)
{
    return cubeMap.cache(errors, dependencies);
}

textureStruct CLightingProbe::defaultEnvMap;

void CLightingProbe::select() const
{
    textureStruct cube;
    textureStruct env;
    if (!cubeMap.isNamed() || !environment.isNamed()) {
        selectNone();
        return;
    }
    cube.setName(cubeMap.name);
    env.setName(environment.name);
    if (!CMini3D::isTextureLoaded(&cube) || !CMini3D::isTextureLoaded(&env)) {
        selectNone();
        return;
    }
    CMini3D::texture(&cube, kCubeMapStage);
    CMini3D::setTextureClamp(kClampMode, kCubeMapStage);
    CMini3D::texture(&env, kEnvironmentStage);
    CMini3D::setTextureClamp(kClampMode, kEnvironmentStage);
}

// Gives both stages something neutral, so that the maps of the probe selected before do not stay
// bound and light the next object.
void CLightingProbe::selectNone()
{
    CMini3D::selectBlackCubeTexture(kCubeMapStage);
    // Nothing names or caches the default map on this disc: selecting it uncached would stop the game.
    if (CMini3D::isTextureLoaded(&defaultEnvMap)) {
        CMini3D::texture(&defaultEnvMap, kEnvironmentStage);
    } else {
        CMini3D::selectBlackTexture(kEnvironmentStage);
    }
}
