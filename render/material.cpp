/*
 * Loads materials from files, package chunks or embedded data, shares them through a
 * reference-counted cache and sets the render state for drawing with them. loadByName returns an
 * existing entry or fills a new one, and its caller owns one reference until removeReference.
 * Loading only stores texture names: cache must load the textures before select binds them. The
 * cache keeps its used entries packed at the front of cacheList, each knowing its own index, and
 * every removal preserves that.
 */
#include "render/material.h"

#include "foundation/archives/package.h"
#include "foundation/core/fatal.h"
#include "foundation/files/asset_dependency_list.h"
#include "foundation/files/file_being_read.h"
#include "foundation/files/file_stream.h"
#include "foundation/files/path_utils.h"
#include "foundation/math/byte_order.h"
#include "foundation/streams/stream.h"
#include "foundation/strings/engine_string.h"
#include "foundation/strings/str_list.h"
#include "foundation/strings/string_utils.h"
#include "render/gx/wiirend_states.h"
#include "render/mini3d.h"

#include <cstdio>
#include <cstring>

float CMaterial::currentTime = 0.0f;
CMaterialGen2* gLastMaterial = nullptr;

// Switches for whole kinds of map, shared by all layers. At 0, isSlotEnabled refuses the slots of
// that kind.
s32 gDiffuseMapFlag = 1;
s32 gSpecMapFlag = 1;
s32 gBumpMapFlag = 1;

const char* const kMaterialDirectory = "materials";
// The order is fixed by use: the select functions of CMini3D ask for white diffuse, white
// self-illuminated and black by the indices 0, 1 and 2.
const char* const kStockMaterialNames[CMaterialCache::kStockMaterialCount] = {
    "stock\\white_diffuse", "stock\\white_self_illuminated", "stock\\black", "stock\\heinous",
    "stock\\texture_diffuse"};

// Entries 0 to cacheUsedCount - 1 are in use without gaps, and cacheIndex in each equals its
// position.
CMaterialCacheEntry* CMaterialCache::cacheList[kMaxMaterials];
int CMaterialCache::cacheUsedCount = 0;
bool CMaterialCache::materialCacheInitted = false;
CMaterial* CMaterialCache::stockMaterialList[kStockMaterialCount];

namespace {

const int kTextureNameFieldSize = 64;
const int kMtzPipeBufferSize = 16384;
const int kErrorBufferSize = 1024;
// A padded name longer than this is not a name but damaged data.
const int kMaxPaddedNameLength = kMaxPathLength;

// The switch is held by address, so a change takes effect at the next test. Null means that the
// slot depends on its texture name alone.
struct SSlotInfo {
    ETextureStage stage;
    s32* enable;
};

// Slots in the order they are cached and selected: layer 0's diffuse, specular, bump and the extra
// map, then layer 1's three maps, then layer 2's diffuse and specular (its bump map is never used).
const SSlotInfo kSlots[CMaterialGen2::kSlotCount] = {
    {0, &gDiffuseMapFlag}, {6, &gSpecMapFlag},      {1, &gBumpMapFlag},
    {10, nullptr},         {12, &gDiffuseMapFlag},  {20, &gSpecMapFlag},
    {13, &gBumpMapFlag},   {21, &gDiffuseMapFlag},  {23, &gSpecMapFlag},
};

// Names are stored as fixed 64-byte fields. The last byte is overwritten with NUL, so a full field
// still ends, as a name of 63 characters.
bool readNameField(CInStream& in, textureStruct& texture)
{
    char field[kTextureNameFieldSize];
    if (in.read(field, kTextureNameFieldSize) != kTextureNameFieldSize) {
        return false;
    }
    field[kTextureNameFieldSize - 1] = '\0';
    texture.setName(field);
    return true;
}

void copyName(char* destination, const char* source)
{
    // Leaves room for the NUL, cutting off a longer name. Callers check with nameFits first, so
    // that the stored name is whole and find can match it.
    const size_t length = strnlen(source, CMaterialGen2::kNameSize - 1);
    memcpy(destination, source, length);
    destination[length] = '\0';
}

bool supportsTypes(const CMaterialGen2* material, s32 geometryTypes, const char* name, String& error)
{
    // Keeps the requested bits that the material lacks: request 101 against support 001 leaves 100
    // and fails. A request of 0 passes for every material.
    if ((geometryTypes & ~material->geometryTypes) != 0) {
        error.printf("The material '%s' doesn't support the requested geometry types.  (Edit the material to "
                     "enable these geometry types.)",
                     name);
        return false;
    }
    return true;
}

// A chunk's material name: without the leading folder and the extension.
void chunkMaterialName(const char* chunkName, char* out)
{
    snprintf(out, kMaxPathLength, "%s", chunkName);
    removeLeadingDirectory(out, kMaterialDirectory);
    removeExtension(out);
}

void loadChunk(const char* chunkName, CInStream& data)
{
    char name[kMaxPathLength];
    chunkMaterialName(chunkName, name);
    DynamicString error;
    if (!CMaterial::nameFits(name, error)) {
        GTFO("Material '%s' in package is corrupt.  %s", chunkName, static_cast<const char*>(error));
    }
    // The entry starts with no references, so a packaged material that nobody asks for is deleted
    // by the next removeUnused.
    CMaterialCacheEntry* entry = allocMaterialFromcache();
    const CFileBeingRead reading(chunkName);
    if (!entry->loadBinary(data, error)) {
        GTFO("Material '%s' in package is corrupt.  %s", chunkName, static_cast<const char*>(error));
    }
    // The name is written last, because the binary data carries none and allocation has cleared
    // it.
    copyName(entry->name, name);
}

}  // namespace

// ---------------------------------------------------------------------------------------------
// CMaterialGen2

void CMaterialGen2::setDefaults()
{
    // select refuses a material whose marker is 0, so an entry with only its defaults can't be
    // drawn.
    validMarker = 0;
    geometryTypes = kAllGeometryTypes;
    flags = 0;
    unused = 0;
    memset(name, 0, sizeof(name));
    blendMode = kBlendOpaque;
    for (int i = 0; i < kLayerCount; ++i) {
        diffuseMap[i] = textureStruct();
        specularMap[i] = textureStruct();
        bumpMap[i] = textureStruct();
    }
    extraMap = textureStruct();
    maxSpecularPower = 128.0f;
    embossTexelOffset = 4.0f;
    uvChannels = 0x29500;
    textureClamp = 0;
    uvAnimation.reset();
}

// Embedded materials have no name, so messages show their first diffuse texture in parentheses
// instead.
String CMaterialGen2::getDisplayName() const
{
    String display;
    if (name[0] != '\0') {
        display = name;
    } else {
        display.printf("(%s)", diffuseMap[0].name);
    }
    return display;
}

// Reads the fields in their stored order; moving one read shifts everything after it. Returning
// false leaves the material partly filled, so callers must discard it.
bool CMaterialGen2::loadBinary(CInStream& in, String& error)
{
    s32 version = 0;
    if (!readBinary(in, &version)) {
        error = "The material data ends before its version.";
        return false;
    }
    // A version mismatch stops the program, unlike short data, which is reported through error.
    if (version != getCurrentCMaterialVersionBinary()) {
        GTFO("CMaterialGen2::loadBinary - Wrong version %d (this program reads version %d)", version,
             getCurrentCMaterialVersionBinary());
    }
    skipAssetBuildDependencyList(in);
    for (int layer = 0; layer < kLayerCount; ++layer) {
        // The chained tests run from left to right and stop at the first short read, so they also
        // fix the order of the three names.
        if (!readNameField(in, diffuseMap[layer]) || !readNameField(in, specularMap[layer]) ||
            !readNameField(in, bumpMap[layer])) {
            error = "The material data ends in its texture names.";
            return false;
        }
    }
    if (!readNameField(in, extraMap) || !readBinary(in, &blendMode) || !readBinary(in, &textureClamp) ||
        !readBinary(in, &flags) || !readBinary(in, &maxSpecularPower) || !readBinary(in, &embossTexelOffset) ||
        !readBinary(in, &uvChannels) || !readBinary(in, &validMarker)) {
        error = "The material data ends before its UV animation.";
        return false;
    }
    if (!uvAnimation.loadBinary(in, error)) {
        return false;
    }
    // The flag overrides the stored blend mode, so such a material counts as transparent in
    // selectTransparent as well.
    if ((flags & kFlagVertexAlpha) != 0) {
        blendMode = kBlendAlpha;
    }
    return true;
}

// The numbering must match kSlots, which supplies each slot's stage and switch. The bump map of
// layer 2 is loaded but has no slot, so it is neither cached nor selected.
textureStruct* CMaterialGen2::getSlotTexture(int slot)
{
    switch (slot) {
    case 0:
        return &diffuseMap[0];
    case 1:
        return &specularMap[0];
    case 2:
        return &bumpMap[0];
    case 3:
        return &extraMap;
    case 4:
        return &diffuseMap[1];
    case 5:
        return &specularMap[1];
    case 6:
        return &bumpMap[1];
    case 7:
        return &diffuseMap[2];
    default:
        return &specularMap[2];
    }
}

// A slot counts when it has a texture name and its kind isn't switched off. Both cache and select
// use this test, so a switch turned on in between calls for another cache first.
bool CMaterialGen2::isSlotEnabled(int slot)
{
    return getSlotTexture(slot)->name[0] != '\0' && (kSlots[slot].enable == nullptr || *kSlots[slot].enable != 0);
}

bool CMaterialGen2::cache(String& error, CStrList& dependencies)
{
    for (int slot = 0; slot < kSlotCount; ++slot) {
        // Stops at the first texture that fails, leaving its message in error.
        if (isSlotEnabled(slot) && !CMini3D::cacheTexture(getSlotTexture(slot), error, dependencies)) {
            return false;
        }
    }
    return true;
}

// For callers that can't go on without the textures: a failure ends in GTFO.
void CMaterialGen2::cacheUngracefully()
{
    DynamicString error;
    CStrList dependencies;
    if (!cache(error, dependencies)) {
        GTFO("Error caching material.  %s\n", static_cast<const char*>(error));
    }
}

void CMaterialGen2::select()
{
    if (validMarker == 0) {
        GTFO("Material '%s' selected for rendering before being cached.",
             static_cast<const char*>(getDisplayName()));
    }
    for (int slot = 0; slot < kSlotCount; ++slot) {
        if (isSlotEnabled(slot)) {
            CMini3D::texture(getSlotTexture(slot), kSlots[slot].stage);
            CMini3D::setTextureClamp(textureClamp, kSlots[slot].stage);
        } else {
            // Unused stages are switched off explicitly, or a texture of the material drawn before
            // would show through.
            CMini3D::disableTextureStage(kSlots[slot].stage);
        }
    }
    if (blendMode == kBlendAlphaTest) {
        CMini3D::blendFlag = 1;
        // The threshold follows the constant alpha, so a faded object isn't cut away whole: alpha
        // 1 gives 248 and 0.5 gives 124. At alpha 0 it is raised to 1.
        float reference = 248.0f * CMini3D::constantColorA;
        if (reference == 0.0f) {
            reference = 1.0f;
        }
        CMini3D::setAlphaRef(static_cast<int>(reference));
    } else {
        // Blending is only switched on here; an opaque material leaves blendFlag as it finds it.
        if (blendMode == kBlendAlpha) {
            CMini3D::blendFlag = 1;
        }
        CMini3D::setAlphaRef(1);
    }
    // Acts on the flag whatever the blend mode is, also when the mode was changed after loading.
    if ((flags & kFlagVertexAlpha) != 0) {
        CMini3D::blendFlag = 1;
    }
    CMini3D::setMaxSpecularPower(maxSpecularPower);
    // The transform is set on both paths, since it is global state that an earlier material may
    // have changed.
    if (uvAnimation.isActive()) {
        float matrix[8];
        uvAnimation.computeTransform(CMaterial::currentTime, matrix);
        CMini3D::setTextureTransform(matrix, -1);
    } else {
        CMini3D::setTextureTransform(nullptr, -1);
    }
    // When this is 0, lighting, culling and polyFlag stay as the caller set them.
    if (CMini3D::allowMaterialRenderStateChanges != 0) {
        CMini3D::setLightEnable((flags & kFlagUnlit) != 0 ? 0 : CMini3D::saveLightEnable);
        if ((flags & kFlagTwoSided) != 0) {
            if (blendMode > 0) {
                CMini3D::polyFlag &= ~0x80;
            }
            CMini3D::setCullMode(2);
        } else {
            // Restores the saved values, which undoes what a two-sided material selected earlier
            // changed.
            CMini3D::polyFlag = CMini3D::savePolyType;
            CMini3D::setCullMode(CMini3D::saveCullMode);
        }
    }
    // Comes after the CMini3D state is complete, so the call can rely on all of it.
    APIDLLselectMaterial(this);
    gLastMaterial = this;
}

// An opaque material is drawn with the stock black one instead. That one is selected through
// select and not through this method, so the call can't loop.
void CMaterialGen2::selectTransparent()
{
    if (blendMode != kBlendOpaque) {
        select();
    } else {
        CMini3D::selectBlackMaterial();
    }
}

void CMini3D::selectWhiteDiffuseMaterial()
{
    CMaterialCache::getStockMaterial(0)->select();
}

void CMini3D::selectWhiteSelfIlluminatedMaterial()
{
    CMaterialCache::getStockMaterial(1)->select();
}

void CMini3D::selectBlackMaterial()
{
    CMaterialCache::getStockMaterial(2)->select();
}

// ---------------------------------------------------------------------------------------------
// CMaterial

bool CMaterial::nameFits(const char* name, String& error)
{
    const size_t length = strlen(name);
    // One of the kNameSize characters is for the NUL, so a name of exactly that length is already
    // refused.
    if (length >= static_cast<size_t>(CMaterialGen2::kNameSize)) {
        error.printf("The material name '%s' is %d characters long.  Max is %d.", name, static_cast<int>(length),
                     CMaterialGen2::kNameSize - 1);
        return false;
    }
    return true;
}

// Reads a material by its name relative to the materials folder; a name of stock\\black opens
// stock\\black.mtb there. The material gets its name only on success.
bool CMaterial::load(const char* materialName, String& error)
{
    if (!nameFits(materialName, error)) {
        return false;
    }
    char fileName[kMaxPathLength];
    snprintf(fileName, sizeof(fileName), "%s.mtb", materialName);
    CInStreamFile file;
    if (file.open(kMaterialDirectory, fileName, kFileModeBinary) == 0) {
        error.printf("Can't open '%s\\%s'", kMaterialDirectory, fileName);
        return false;
    }
    // Collected apart from error, so that the final message can put the file's name before the
    // reason.
    DynamicString reason;
    const bool loaded = loadBinary(file, reason);
    // Closed before the result is examined, so both outcomes release the file.
    file.close();
    if (!loaded) {
        error.printf("'%s\\%s' is corrupt.  %s", kMaterialDirectory, fileName, static_cast<const char*>(reason));
        return false;
    }
    // The file holds no geometry types, so a material loaded this way accepts them all.
    geometryTypes = kAllGeometryTypes;
    copyName(name, materialName);
    return true;
}

// ---------------------------------------------------------------------------------------------
// CMaterialCache

CMaterialCacheEntry* allocMaterialFromcache()
{
    if (CMaterialCache::cacheUsedCount >= CMaterialCache::kMaxMaterials) {
        GTFO("Material cache full!");
    }
    const int slot = CMaterialCache::cacheUsedCount;
    CMaterialCacheEntry* entry = CMaterialCache::cacheList[slot];
    if (entry == nullptr) {
        entry = new CMaterialCacheEntry;
        if (entry == nullptr) {
            GTFO("Can't allocate another material");
        }
        CMaterialCache::cacheList[slot] = entry;
    }
    // Resets the entry even if the slot already had an object, so nothing from an earlier material
    // remains.
    entry->setDefaults();
    entry->cacheIndex = slot;
    // The caller must add a reference if it wants to keep the entry; at 0 it is open to
    // removeUnused.
    entry->referenceCount = 0;
    ++CMaterialCache::cacheUsedCount;
    return entry;
}

void CMaterialCache::init()
{
    for (int i = 0; i < kStockMaterialCount; ++i) {
        DynamicString error;
        // Asks for no geometry types, so only a missing or damaged file can fail here.
        CMaterial* material = loadByName(kStockMaterialNames[i], 0, error);
        if (material == nullptr) {
            GTFO("Can't load stock material '%s'.  %s", kStockMaterialNames[i], static_cast<const char*>(error));
        }
        // Replaces the reference from loadByName. addReference and removeReference both ignore a
        // permanent entry, so users can't delete a stock material by accident.
        static_cast<CMaterialCacheEntry*>(material)->referenceCount = CMaterialCacheEntry::kPermanent;
        stockMaterialList[i] = material;
    }
    materialCacheInitted = true;
}

// Tears the cache down in order: stock materials lose their permanent mark, unused entries go, and
// anything left is listed and treated as a leak.
void CMaterialCache::kill()
{
    for (int i = 0; i < kStockMaterialCount; ++i) {
        if (stockMaterialList[i] != nullptr) {
            static_cast<CMaterialCacheEntry*>(stockMaterialList[i])->referenceCount = 0;
            stockMaterialList[i] = nullptr;
        }
    }
    // removeUnused does nothing unless this is set, so it is forced on in case init never
    // finished.
    materialCacheInitted = true;
    removeUnused();
    materialCacheInitted = false;
    if (cacheUsedCount > 0) {
        for (int i = 0; i < cacheUsedCount; ++i) {
            gOutStreamDebug.printf("Material '%s' has %d references\n",
                                   static_cast<const char*>(cacheList[i]->getDisplayName()),
                                   cacheList[i]->referenceCount);
        }
        GTFO("%d materials left in the material cache.  See debug output for more info.", cacheUsedCount);
    }
    // Objects kept for reuse past the used entries go too.
    for (int i = 0; i < kMaxMaterials; ++i) {
        delete cacheList[i];
        cacheList[i] = nullptr;
    }
}

void CMaterialCache::cacheStockMaterials()
{
    for (int i = 0; i < kStockMaterialCount; ++i) {
        // Before init the list is empty, so the call then does nothing.
        if (stockMaterialList[i] == nullptr) {
            continue;
        }
        DynamicString error;
        CStrList dependencies;
        if (!stockMaterialList[i]->cache(error, dependencies)) {
            GTFO("Error caching stock material '%s'.  %s", kStockMaterialNames[i], static_cast<const char*>(error));
        }
    }
}

// Searches only the used entries and adds no reference; a caller that keeps the result must do
// that itself.
CMaterial* CMaterialCache::find(const char* name)
{
    for (int i = 0; i < cacheUsedCount; ++i) {
        if (__kvo_stricmp(cacheList[i]->name, name) == 0) {
            return cacheList[i];
        }
    }
    return nullptr;
}

CMaterial* CMaterialCache::loadByName(const char* name, s32 geometryTypes, String& error)
{
    CMaterial* const found = find(name);
    if (found != nullptr) {
        // Checked before the reference is added, so a refusal leaves the count unchanged.
        if (!supportsTypes(found, geometryTypes, name, error)) {
            return nullptr;
        }
        addReference(found);
        return found;
    }
    CMaterialCacheEntry* entry = allocMaterialFromcache();
    // Taken before loading, so that on failure removeReference brings the count from 1 to 0 and
    // deletes the entry.
    addReference(entry);
    if (!entry->load(name, error) || !supportsTypes(entry, geometryTypes, name, error)) {
        entry->setDefaults();
        removeReference(entry);
        return nullptr;
    }
    return entry;
}

CMaterial* CMaterialCache::loadByName(const char* name, s32 geometryTypes, char* error)
{
    DynamicString message;
    CMaterial* material = loadByName(name, geometryTypes, message);
    if (material == nullptr) {
        // Written only on failure, and the caller's buffer must hold at least 1024 bytes.
        snprintf(error, kErrorBufferSize, "%s", static_cast<const char*>(message));
    }
    return material;
}

// Never returns null, so callers needn't test the result.
CMaterial* CMaterialCache::loadByNameUngracefully(const char* name, s32 geometryTypes)
{
    DynamicString error;
    CMaterial* material = loadByName(name, geometryTypes, error);
    if (material == nullptr) {
        GTFO("Can't cache material '%s'.  %s", name, static_cast<const char*>(error));
    }
    return material;
}

CMaterial* CMaterialCache::loadBinary(CInStream& in, s32 geometryTypes)
{
    // A first byte of 0 marks an embedded material, since a name can't begin with its NUL. The
    // whole zero word is then consumed before the data.
    if (in.peek() == 0) {
        s32 zero = 0;
        DynamicString error;
        if (!readBinary(in, &zero)) {
            GTFO("Embedded material is corrupt.  The data ends in its first word.");
        }
        CMaterialCacheEntry* entry = allocMaterialFromcache();
        if (!entry->loadBinary(in, error)) {
            GTFO("Embedded material is corrupt.  %s", static_cast<const char*>(error));
        }
        // Each embedded material gets an entry of its own with one reference for the caller. It
        // has no name, and geometryTypes isn't checked against it.
        entry->referenceCount = 1;
        return entry;
    }
    // The name with its NUL fills whole words.
    char name[kMaxPaddedNameLength + 4];
    int length = 0;
    for (;;) {
        // Tested before each word is read; the 4 spare bytes in the buffer take a last word that
        // begins just under the limit.
        if (length >= kMaxPaddedNameLength) {
            GTFO("Embedded material name is corrupt.  It is longer than %d characters.", kMaxPaddedNameLength - 1);
        }
        if (in.read(name + length, 4) != 4) {
            name[length] = '\0';
            GTFO("Embedded material name '%s' is corrupt.  The data ends in it.", name);
        }
        length += 4;
        // Only the newest word needs searching. The 11 characters of stock\\black and a NUL take
        // exactly three words; a name of 12 characters takes four, the last one all padding after
        // its NUL.
        if (memchr(name + length - 4, '\0', 4) != nullptr) {
            break;
        }
    }
    return loadByNameUngracefully(name, geometryTypes);
}

void CMaterialCache::addReference(CMaterial* material)
{
    // Null is an error here, while removeReference accepts it so that cleanup code needn't test.
    if (material == nullptr) {
        GTFO("CMaterialCache::addReference - can't add reference to NULL material!");
    }
    CMaterialCacheEntry* entry = static_cast<CMaterialCacheEntry*>(material);
    if (entry->referenceCount != CMaterialCacheEntry::kPermanent) {
        ++entry->referenceCount;
    }
}

void CMaterialCache::removeReference(CMaterial* material)
{
    if (material == nullptr) {
        return;
    }
    CMaterialCacheEntry* entry = static_cast<CMaterialCacheEntry*>(material);
    if (entry->referenceCount == CMaterialCacheEntry::kPermanent) {
        return;
    }
    if (--entry->referenceCount > 0) {
        return;
    }
    // The last entry moves into the freed slot, which keeps the list packed but changes its order.
    // With five entries, removing slot 1 moves entry 4 there and sets its cacheIndex to 1.
    // Clearing the last slot afterwards also covers the case where the removed entry was the last
    // one itself.
    const int slot = entry->cacheIndex;
    --cacheUsedCount;
    cacheList[slot] = cacheList[cacheUsedCount];
    cacheList[slot]->cacheIndex = slot;
    cacheList[cacheUsedCount] = nullptr;
    delete entry;
}

// Deletes entries without references and closes the gaps, keeping the order: counts 2, 0, 1 leave
// the first and third entries in slots 0 and 1.
void CMaterialCache::removeUnused(bool /*verbose*/)
{
    if (!materialCacheInitted) {
        return;
    }
    int kept = 0;
    for (int i = 0; i < cacheUsedCount; ++i) {
        CMaterialCacheEntry* entry = cacheList[i];
        if (entry->referenceCount == 0) {
            delete entry;
            cacheList[i] = nullptr;
        } else {
            // Cleared before the entry is stored, because kept may equal i. kept never exceeds i,
            // so no entry is overwritten before it has been visited.
            cacheList[i] = nullptr;
            entry->cacheIndex = kept;
            cacheList[kept++] = entry;
        }
    }
    cacheUsedCount = kept;
}

void CMaterialCache::packageHandler__mat(int /*tag*/, const char* chunkName, CInStream& payload)
{
    char name[kMaxPathLength];
    chunkMaterialName(chunkName, name);
    // A material already in the cache wins over the package's copy, which keeps pointers to it
    // valid and avoids duplicate names.
    if (find(name) != nullptr) {
        return;
    }
    loadChunk(chunkName, payload);
}

void CMaterialCache::packageHandler__mtz(int /*tag*/, const char* chunkName, CInStream& payload)
{
    char name[kMaxPathLength];
    chunkMaterialName(chunkName, name);
    if (find(name) != nullptr) {
        return;
    }
    // Unpacks the payload and hands it to loadChunk, the same routine that plain chunks use. The
    // search above comes first, so a material already present isn't unpacked.
    if (!loadCompressedChunk("_mtz", chunkName, payload, kMtzPipeBufferSize, loadChunk)) {
        GTFO("Material '%s' in package is corrupt.  The compressed header is cut short.", chunkName);
    }
}
