/*
 * Reads physics files, turns the indices in them into usable geometry and keeps each file in one
 * global list, found by name. A request by name and the two package handlers take the same path:
 * loadBinary() fills the tables from the stream, cache() loads the models, checks the
 * cross-references and derives boxes and collision meshes, and only then does the file join the
 * list. The order inside cache() matters, since later steps index without checks of their own.
 * Short or inconsistent data returns false with a reason, while a wrong version stops the program.
 * Objects point into the definitions, so a listed file stays put until resetPhysicsManager().
 */
#include "entity/physics_file.h"

#include "entity/chunk_manager.h"
#include "foundation/archives/package.h"
#include "foundation/codecs/codec.h"
#include "foundation/codecs/in_stream_pipe.h"
#include "foundation/core/fatal.h"
#include "foundation/files/asset_dependency_list.h"
#include "foundation/files/file_being_read.h"
#include "foundation/files/file_stream.h"
#include "foundation/files/path_utils.h"
#include "foundation/math/byte_order.h"
#include "foundation/math/xform.h"
#include "foundation/streams/bytes_left.h"
#include "foundation/strings/str_list.h"
#include "foundation/strings/string_utils.h"
#include "render/model.h"
#include "render/model_cache.h"

#include <cstdio>
#include <cstring>

// Slots 0 to physicsFileCacheCount - 1 hold the loaded files in the order they were loaded. The
// object factory sends these positions to other machines, so reordering the list or removing from
// its middle would change what an index means.
CPhysicsFile* physicsFileCacheList[kMaxPhysicsFiles];
int physicsFileCacheCount = 0;

namespace {

constexpr const char* kPhysicsDirectory = "physics";
constexpr const char* kPhysicsExtension = ".phys2b";
constexpr int kCompressedBufferSize = 16384;
constexpr int kNamePadding = -4;
// Records at their smallest, for checking a count against the bytes left.
constexpr int kMassRecordBytes = 80;
constexpr int kMinModelBytes = 4;
constexpr int kMinGibSetBytes = 4;
constexpr int kGibBytes = 8;
// The name at its smallest, the properties index, the four counts, the hit point threshold, the
// mass and the gib set index: 4 + 4 + 16 + 4 + 80 + 4 = 112 bytes. A field added to the record's
// reader should be added here too, or the count check grows looser.
constexpr int kMinDefinitionBytes = 4 + 4 + 4 * 4 + 4 + kMassRecordBytes + 4;
// The kind, one byte for an empty chunk name, and seven words from the anchor to the neighbour
// count: 4 + 1 + 28 = 33 bytes.
constexpr int kMinComponentBytes = 4 + 1 + 7 * 4;
constexpr int kLogicalPartBytes = 3 * 4 + kMassRecordBytes;
constexpr int kRenderPartBytes = 3 * 4;
constexpr int kCollisionPartBytes = 3 * 4 + 72;

// Reads the words, names and counts of one file, each checked; the first failure leaves its reason in
// the error and every later read fails too.
class CPhysicsFileReader {
public:
    // The reader keeps references and the owner pointer, not copies, so the stream, the error and
    // the owner text must outlive it. The owner text is put at the end of messages, and an end of
    // -1 turns off the size test in count().
    CPhysicsFileReader(CInStream& stream, int endPosition, String& errorText, const char* owner)
        : in(stream), end(endPosition), error(errorText), context(owner)
    {
    }

    bool word(s32* value, const char* what) { return check(readBinary(in, value), what); }
    bool real(float* value, const char* what) { return check(readBinary(in, value), what); }
    bool mass(Mass* value, const char* what) { return check(readBinary(in, value), what); }
    // The chunk name of a component is the one name stored without padding.
    bool text(FastString& value, bool padded, const char* what)
    {
        return check(value.readBinary(in, padded ? kNamePadding : 0), what);
    }
    bool text(DynamicString& value, const char* what) { return check(value.readBinary(in, kNamePadding), what); }
    bool geomInfo(SGeomInfo* info, const char* what) { return check(info->loadBinary(in), what); }
    bool properties(CPhysicsObjectProperties* record, const char* what) { return check(record->loadBinary(in), what); }

    // A count is never negative, and its records at their smallest must fit in what the file still holds.
    bool count(s32* value, int minRecordBytes, const char* what)
    {
        if (!word(value, what)) {
            return false;
        }
        if (*value < 0) {
            error.printf("Invalid %s %d%s", what, *value, context);
            return false;
        }
        const int position = in.tell();
        // The product is taken in 64 bits so that a huge count cannot wrap round and pass. With
        // 33-byte components, a count of 100 needs 3300 bytes and is refused when 3000 are left,
        // before the caller sizes an array by it. When the end or the position is unknown, only
        // the sign has been checked.
        if (end >= 0 && position >= 0 && static_cast<s64>(*value) * minRecordBytes > end - position) {
            error.printf("Invalid %s %d%s: only %d bytes left", what, *value, context, end - position);
            return false;
        }
        return true;
    }

    CInStream& in;

private:
    bool check(bool ok, const char* what)
    {
        if (!ok) {
            error.printf("Unexpected end of file reading %s%s", what, context);
        }
        return ok;
    }

    int end;
    String& error;
    const char* context;
};

// The search ignores case, so two spellings of a name share one file.
CPhysicsFile* findCachedFile(const char* name)
{
    for (int i = 0; i < physicsFileCacheCount; ++i) {
        if (__kvo_stricmp(physicsFileCacheList[i]->name, name) == 0) {
            return physicsFileCacheList[i];
        }
    }
    return nullptr;
}

// Where the file's bytes end in the stream, -1 when the stream cannot tell.
int endOfFile(CInStream& in, int size)
{
    // A size that is given counts from the current position: a file of 5000 bytes that begins at
    // 100 in a package ends at 5100. A negative size asks the stream for what it has left, and if
    // that fails too the end stays unknown.
    const int start = in.tell();
    if (start < 0) {
        return -1;
    }
    if (size < 0) {
        size = bytesLeft(in);
    }
    return size < 0 ? -1 : start + size;
}

// Names the record at fault for whoever asked.
bool faultAt(SPhysicsFileFault* fault, SPhysicsFileFault::EWhere where, int owner, int item)
{
    // A caller that does not want the location passes null. The result is false in either case, so
    // a check can report its fault and fail in one return.
    if (fault != nullptr) {
        fault->where = where;
        fault->owner = owner;
        fault->item = item;
    }
    return false;
}

bool badIndex(String& error, const CPhysicsObjectDefinition& definition, const char* field, int index, int count)
{
    error.printf("Object def '%s': %s %d is out of range (%d)", static_cast<const char*>(definition.name), field, index,
                 count);
    return false;
}

bool outside(int index, int count)
{
    return index < 0 || index >= count;
}

// Mesh parts and collision parts share one numbering, mesh parts first. With 3 mesh parts and 2
// collision parts the total is 5, and the collision parts are numbers 3 and 4.
int partCount(const CModel* model)
{
    return model->getMeshPartCount() + model->getCollisionPartCount();
}

// Emptying the models gives back their cache references. The file is deleted at the end, so a
// caller whose file is in the list has to clear that slot, as resetPhysicsManager() does.
void freeFile(CPhysicsFile* file)
{
    file->name = "";
    file->models.empty();
    file->gibSets.empty();
    file->definitions.empty();
    file->properties.empty();
    delete file;
}

// Loads and caches a package entry's file; every failure stops the program.
void loadPackagedFile(const char* name, CInStream& in, int size)
{
    CPhysicsFile* const file = new CPhysicsFile();
    if (file == nullptr) {
        GTFO("Physics object out of memory");
    }
    // A file that is refused gives back what it took (the models and materials its cache step
    // reached) before the stop: a stop that is unwound (a harness takes it for a refusal) must not
    // leave them held by a file nobody lists.
    DynamicString error;
    if (!file->loadBinary(in, error, size)) {
        freeFile(file);
        GTFO("Can't load physics object %s: %s", name, static_cast<const char*>(error));
    }
    // Packaged files have no one waiting for their dependencies, so this list serves only to
    // satisfy cache() and is dropped at the end.
    CStrList dependencies;
    if (!file->cache(error, dependencies)) {
        freeFile(file);
        GTFO("Can't cache physics object %s: %s", name, static_cast<const char*>(error));
    }
    // loadBinary() does not set a name, so the package entry's name is stored here; later requests
    // are matched against it. takePackageEntry() has already made sure that the list has a free
    // slot.
    file->name = name;
    physicsFileCacheList[physicsFileCacheCount++] = file;
}

// False when the entry is to be ignored.
bool takePackageEntry(const char* name)
{
    // The first file loaded under a name wins. This test comes before the one for a full list, so
    // a repeated entry is skipped quietly even when no slot is left.
    if (findCachedFile(name) != nullptr) {
        return false;
    }
    if (physicsFileCacheCount >= kMaxPhysicsFiles) {
        GTFO("Physics object definition cache is full. (%d definitions).", physicsFileCacheCount);
    }
    return true;
}

}  // namespace

// ---------------------------------------------------------------------------------------------
// Records

CPhysicsObjectComponent::CPhysicsObjectComponent()
    : kind(0), chunkDefinition(nullptr), anchor(0), hitPoints(0.0f), propertiesIndex(-1), thresholdIndex(-1),
      gibSetIndex(-1), damageLevels(1), neighbourCount(0)
{
    // An empty box takes on the first box added to it. The -1 indices mean none until loadBinary()
    // overwrites them.
    bounds.setEmpty();
}

CPhysicsObjectLogicalPart::CPhysicsObjectLogicalPart() : kind(0), componentIndex(-1), damageLevel(-1), geometryFlags(0)
{
    // computeBoundingBoxes() does not reset a logical part's box or flags before adding to them,
    // so it relies on this empty start.
    bounds.setEmpty();
    MassSetZero(&mass);
}

CPhysicsObjectCollisionPart::CPhysicsObjectCollisionPart() : logicalPartIndex(-1), modelIndex(-1), collisionPartHandle(-1)
{
    // The defaults stand until the record is read; for a convex shape setupCollisionParts() later
    // points the geometry at the model's own mesh.
    geomInfo.setDefaults();
}

CPhysicsObjectDefinition::CPhysicsObjectDefinition()
    : propertiesIndex(-1), file(nullptr), hitPointThreshold(0.0f), gibSetIndex(-1)
{
    bounds.setEmpty();
}

CPhysicsObjectDefinition::~CPhysicsObjectDefinition()
{
    name = "";
    propertiesIndex = -1;
    file = nullptr;
    bounds.setEmpty();
    hitPointThreshold = 0.0f;
    gibSetIndex = -1;
}

// The model stays null until cache() loads it, and the chunk list until a gib is found to use the
// model.
CPhysicsFile::Model::Model() : model(nullptr), chunkList(nullptr) {}

CPhysicsFile::Model::~Model()
{
    // Pairs with the CModelCache::load() in cache(). The chunk list belongs to this entry alone
    // and goes with it.
    CModelCache::removeReference(model);
    model = nullptr;
    delete chunkList;
    chunkList = nullptr;
}

// ---------------------------------------------------------------------------------------------
// Reading

bool CPhysicsObjectDefinition::loadBinary(CInStream& in, int end, String& error)
{
    // The first reader has no owner text because the name is not known yet. Once it is, a second
    // reader over the same stream adds the name to its messages.
    CPhysicsFileReader head(in, end, error, "");
    if (!head.text(name, true, "an object def name") || !head.word(&propertiesIndex, "a properties index")) {
        return false;
    }
    // Only the lower bound can be tested now: the properties table comes last in the file, so
    // checkIndices() tests the upper bound later.
    if (propertiesIndex < 0) {
        GTFO("Invalid object def '%s' properties index '%d'", static_cast<const char*>(name), propertiesIndex);
    }
    char context[160];
    snprintf(context, sizeof context, " in object def '%s'", static_cast<const char*>(name));
    CPhysicsFileReader read(in, end, error, context);

    s32 count = 0;
    if (!read.count(&count, kMinComponentBytes, "component count")) {
        return false;
    }
    // The count has been tested against the bytes left, so the array cannot be sized far beyond
    // what the file could fill.
    components.n(count);
    for (CPhysicsObjectComponent& component : components) {
        FastString chunkName;
        if (!read.word(&component.kind, "a component") || !read.text(chunkName, false, "a component")) {
            return false;
        }
        // An empty name means the component has no chunk, and chunkDefinition stays null.
        if (!chunkName.isEmpty()) {
            // Only slots already read have names: a component names its own definition or an earlier one.
            const CPhysicsObjectDefinition* found = nullptr;
            for (const CPhysicsObjectDefinition& candidate : file->definitions) {
                if (__kvo_stricmp(candidate.name, chunkName) == 0) {
                    found = &candidate;
                    break;
                }
            }
            if (found == nullptr) {
                GTFO("Can't find object def '%s' referenced by object '%s'", static_cast<const char*>(chunkName),
                     static_cast<const char*>(name));
            }
            // This points into the file's definitions array. The array must not be resized once
            // reading has begun, or every such pointer would be left dangling.
            component.chunkDefinition = found;
        }
        // damageLevels is stored before gibSetIndex.
        if (!read.word(&component.anchor, "a component") || !read.real(&component.hitPoints, "a component") ||
            !read.word(&component.propertiesIndex, "a component") ||
            !read.word(&component.thresholdIndex, "a component") ||
            !read.word(&component.damageLevels, "a component") || !read.word(&component.gibSetIndex, "a component") ||
            !read.count(&component.neighbourCount, 4, "neighbour count")) {
            return false;
        }
        // The neighbours go into a fixed array, so a count that fits in the file's remaining bytes
        // can still be too large for it. It has to be refused before the loop below writes.
        if (component.neighbourCount > CPhysicsObjectComponent::kMaxNeighbours) {
            error.printf("Invalid neighbour count %d%s: at most %d", component.neighbourCount, context,
                         CPhysicsObjectComponent::kMaxNeighbours);
            return false;
        }
        for (int i = 0; i < component.neighbourCount; ++i) {
            if (!read.word(&component.neighbours[i], "a neighbour")) {
                return false;
            }
        }
    }

    if (!read.count(&count, kLogicalPartBytes, "logical part count")) {
        return false;
    }
    logicalParts.n(count);
    // Boxes and geometry flags are not stored in the file; computeBoundingBoxes() derives them
    // from the render and collision parts that name each logical part.
    for (CPhysicsObjectLogicalPart& part : logicalParts) {
        if (!read.word(&part.kind, "a logical part") || !read.word(&part.componentIndex, "a logical part") ||
            !read.word(&part.damageLevel, "a logical part") || !read.mass(&part.mass, "a logical part")) {
            return false;
        }
    }

    if (!read.count(&count, kRenderPartBytes, "render part count")) {
        return false;
    }
    renderParts.n(count);
    for (CPhysicsObjectRenderPart& part : renderParts) {
        if (!read.word(&part.logicalPartIndex, "a render part") || !read.word(&part.modelIndex, "a render part") ||
            !read.word(&part.modelPartIndex, "a render part")) {
            return false;
        }
    }

    if (!read.count(&count, kCollisionPartBytes, "collision part count")) {
        return false;
    }
    collisionParts.n(count);
    for (CPhysicsObjectCollisionPart& part : collisionParts) {
        if (!read.word(&part.logicalPartIndex, "a collision part") || !read.word(&part.modelIndex, "a collision part") ||
            !read.word(&part.collisionPartHandle, "a collision part") ||
            !read.geomInfo(&part.geomInfo, "a collision part")) {
            return false;
        }
    }
    // The && chain reads in file order and stops at the first failure, so the three may not be
    // rearranged.
    return read.real(&hitPointThreshold, "the hit point threshold") && read.mass(&mass, "the mass") &&
           read.word(&gibSetIndex, "the gib set index");
}

bool CPhysicsFile::loadBinary(CInStream& in, String& error, int size)
{
    // The end is worked out before anything is read, because the size counts from the file's first
    // byte. After the version words it would lie 12 bytes too far.
    const int end = endOfFile(in, size);
    CPhysicsFileReader read(in, end, error, "");
    s32 fileVersion = 0;
    s32 baseVersion = 0;
    s32 propertiesVersion = 0;
    if (!read.word(&fileVersion, "the file version") || !read.word(&baseVersion, "the file version") ||
        !read.word(&propertiesVersion, "the file version")) {
        return false;
    }
    // A file that ends too early returns false, but a file of another version is a fatal stop: the
    // records that follow have no layout this reader knows.
    if (fileVersion != kFileVersion) {
        GTFO("Incorrect file version %d - current version is %d", fileVersion, kFileVersion);
    }
    if (baseVersion != kBasePropertiesVersion) {
        GTFO("Incorrect base properties file version %d - current version is %d", baseVersion, kBasePropertiesVersion);
    }
    if (propertiesVersion != kPropertiesVersion) {
        GTFO("Incorrect properties file version %d - current version is %d", propertiesVersion, kPropertiesVersion);
    }
    if (!skipAssetBuildDependencyListOrFail(in)) {
        error.printf("Unexpected end of file reading the dependency list");
        return false;
    }

    s32 count = 0;
    if (!read.count(&count, kMinModelBytes, "model count")) {
        return false;
    }
    // Only the names are read here. The models themselves are loaded by cache(), in the same
    // order, so the model indices in the file keep their meaning.
    models.n(count);
    for (Model& model : models) {
        if (!read.text(model.name, "a model name")) {
            return false;
        }
    }

    if (!read.count(&count, kMinGibSetBytes, "gib set count")) {
        return false;
    }
    gibSets.n(count);
    for (CPhysicsObjectGibSet& set : gibSets) {
        // The same count variable is used again for each set. That does not disturb the outer
        // loop, which runs over the array already sized above.
        if (!read.count(&count, kGibBytes, "gib count")) {
            return false;
        }
        set.gibs.n(count);
        for (SPhysicsObjectGib& gib : set.gibs) {
            if (!read.word(&gib.modelIndex, "a gib") || !read.word(&gib.partIndex, "a gib")) {
                return false;
            }
        }
    }

    if (!read.count(&count, kMinDefinitionBytes, "object def count")) {
        return false;
    }
    definitions.n(count);
    // The first record fills the last slot, so a chunk is always read before the definitions naming it.
    for (int slot = count - 1; slot >= 0; --slot) {
        // The back pointer has to be set before the record is read, because the definition's
        // loadBinary() looks up chunk names through it. With three definitions the records land in
        // slots 2, 1 and 0, so the last record in the file becomes definitions[0], the one
        // getPhysicsObjectDefinition() returns.
        definitions[slot].file = this;
        if (!definitions[slot].loadBinary(in, end, error)) {
            return false;
        }
    }

    if (!read.count(&count, CPhysicsObjectProperties::kMinRecordBytes, "properties count")) {
        return false;
    }
    properties.n(count);
    for (CPhysicsObjectProperties& record : properties) {
        if (!read.properties(&record, "a properties record")) {
            return false;
        }
    }
    return true;
}

bool CPhysicsFile::loadPhys(const char* fileName, String& error, CStrList& /*dependencies*/)
{
    char path[kMaxPathLength];
    // A name as long as the buffer is refused too, because strcpy() also needs room for the
    // closing null.
    if (strlen(fileName) >= sizeof path) {
        error.printf("Can't open '%s'", fileName);
        return false;
    }
    strcpy(path, fileName);
    if (!changeExtension(path, kPhysicsExtension)) {
        error.printf("Can't open '%s'", fileName);
        return false;
    }
    CInStreamFile file;
    if (file.open(kPhysicsDirectory, path, kFileModeBinary) == 0) {
        error.printf("Can't open '%s'", path);
        return false;
    }
    if (!nameFileIfFailed(loadBinary(file, error, file.getFileSize()), error)) {
        return false;
    }
    // The name is kept without its extension and is set only once the read has succeeded. This is
    // the form findCachedFile() compares later requests with.
    removeExtension(path);
    name = path;
    return true;
}

// ---------------------------------------------------------------------------------------------
// Caching

bool CPhysicsFile::checkIndices(String& error, SPhysicsFileFault* fault) const
{
    // Tests the references between tables, which cannot be done while reading because the tables
    // they point into may come later in the file. It stops at the first bad one. Later steps index
    // the arrays without further checks, so a new index field that they use needs its test here.
    typedef SPhysicsFileFault F;
    const int propertiesCount = properties.n();
    for (int s = 0; s < gibSets.n(); ++s) {
        for (int g = 0; g < gibSets[s].gibs.n(); ++g) {
            const SPhysicsObjectGib& gib = gibSets[s].gibs[g];
            if (outside(gib.modelIndex, models.n())) {
                error.printf("Gib model index %d is out of range (%d)", gib.modelIndex, models.n());
                return faultAt(fault, F::eWhere_Gib, s, g);
            }
            const CModel* const model = models[gib.modelIndex].model;
            // Part numbers can be tested only against a loaded model. When the model is null the
            // test is skipped, so the other indices can be checked before the models are loaded.
            if (model != nullptr && outside(gib.partIndex, partCount(model))) {
                error.printf("Gib part index %d is out of range (%d)", gib.partIndex, partCount(model));
                return faultAt(fault, F::eWhere_Gib, s, g);
            }
        }
    }
    for (int d = 0; d < definitions.n(); ++d) {
        const CPhysicsObjectDefinition& definition = definitions[d];
        if (outside(definition.propertiesIndex, propertiesCount)) {
            badIndex(error, definition, "propertiesIndex", definition.propertiesIndex, propertiesCount);
            return faultAt(fault, F::eWhere_Definition, d, -1);
        }
        // Only the upper end is tested: a negative index means that there is no gib set. The
        // component's gibSetIndex below follows the same rule.
        if (definition.gibSetIndex >= gibSets.n()) {
            badIndex(error, definition, "gibSetIndex", definition.gibSetIndex, gibSets.n());
            return faultAt(fault, F::eWhere_Definition, d, -1);
        }
        const int componentCount = definition.components.n();
        for (int c = 0; c < componentCount; ++c) {
            const CPhysicsObjectComponent& component = definition.components[c];
            if (outside(component.propertiesIndex, propertiesCount)) {
                badIndex(error, definition, "component propertiesIndex", component.propertiesIndex, propertiesCount);
                return faultAt(fault, F::eWhere_Component, d, c);
            }
            if (component.gibSetIndex >= gibSets.n()) {
                badIndex(error, definition, "component gibSetIndex", component.gibSetIndex, gibSets.n());
                return faultAt(fault, F::eWhere_Component, d, c);
            }
            // Neighbours are numbers of other components in the same definition, not in the whole
            // file.
            for (int i = 0; i < component.neighbourCount; ++i) {
                if (outside(component.neighbours[i], componentCount)) {
                    badIndex(error, definition, "component neighbour", component.neighbours[i], componentCount);
                    return faultAt(fault, F::eWhere_Component, d, c);
                }
            }
        }
        for (int p = 0; p < definition.logicalParts.n(); ++p) {
            const CPhysicsObjectLogicalPart& part = definition.logicalParts[p];
            // A part of the kind without a component may hold any componentIndex, since
            // computeBoundingBoxes() skips the component for that kind.
            if (part.kind != CPhysicsObjectLogicalPart::kKindNoComponent && outside(part.componentIndex, componentCount)) {
                badIndex(error, definition, "logical part componentIndex", part.componentIndex, componentCount);
                return faultAt(fault, F::eWhere_LogicalPart, d, p);
            }
        }
        const int logicalCount = definition.logicalParts.n();
        for (int p = 0; p < definition.renderParts.n(); ++p) {
            const CPhysicsObjectRenderPart& part = definition.renderParts[p];
            if (outside(part.logicalPartIndex, logicalCount)) {
                badIndex(error, definition, "render part logicalPartIndex", part.logicalPartIndex, logicalCount);
                return faultAt(fault, F::eWhere_RenderPart, d, p);
            }
            if (outside(part.modelIndex, models.n())) {
                badIndex(error, definition, "render part modelIndex", part.modelIndex, models.n());
                return faultAt(fault, F::eWhere_RenderPart, d, p);
            }
            const CModel* const model = models[part.modelIndex].model;
            if (model != nullptr && outside(part.modelPartIndex, partCount(model))) {
                badIndex(error, definition, "render part modelPartIndex", part.modelPartIndex, partCount(model));
                return faultAt(fault, F::eWhere_RenderPart, d, p);
            }
        }
        // The model index is not tested here because only convex shapes use one;
        // setupCollisionParts() tests it for those.
        for (int p = 0; p < definition.collisionParts.n(); ++p) {
            const CPhysicsObjectCollisionPart& part = definition.collisionParts[p];
            if (outside(part.logicalPartIndex, logicalCount)) {
                badIndex(error, definition, "collision part logicalPartIndex", part.logicalPartIndex, logicalCount);
                return faultAt(fault, F::eWhere_CollisionPart, d, p);
            }
        }
    }
    return true;
}

void CPhysicsFile::computeBoundingBoxes()
{
    // Needs loaded models and a passed checkIndices(), since neither null models nor ranges are
    // tested here. A definition's box ends up as the union of its parts' boxes, and each
    // component's as the union of the logical parts that belong to it.
    for (CPhysicsObjectDefinition& definition : definitions) {
        definition.bounds.setEmpty();
        for (CPhysicsObjectComponent& component : definition.components) {
            component.bounds.setEmpty();
        }
        // Adds one part's box to its logical part, that part's component (kind 5 has none) and the definition.
        auto addBox = [&definition](int logicalIndex, const CBoundingBox3D& box, u32 flag) {
            CPhysicsObjectLogicalPart& logical = definition.logicalParts[logicalIndex];
            logical.bounds.add(box);
            logical.geometryFlags |= flag;
            if (logical.kind != CPhysicsObjectLogicalPart::kKindNoComponent) {
                definition.components[logical.componentIndex].bounds.add(box);
            }
            definition.bounds.add(box);
        };
        for (const CPhysicsObjectRenderPart& part : definition.renderParts) {
            addBox(part.logicalPartIndex, models[part.modelIndex].model->getPartBoundingBox(part.modelPartIndex),
                   CPhysicsObjectLogicalPart::kHasRenderPart);
        }
        for (const CPhysicsObjectCollisionPart& part : definition.collisionParts) {
            const SGeomInfo& info = part.geomInfo;
            // The shape is centred on its own origin, so a size of (2, 4, 6) gives a box from (-1,
            // -2, -3) to (1, 2, 3) before the part's rotation and offset are applied.
            const CVector half = info.size * 0.5f;
            CXForm placement;
            for (int axis = 0; axis < 3; ++axis) {
                // Columns of the stored rotation become rows of the placement, so the matrix is
                // transposed on the way. Copying rows to rows would turn the box the opposite way.
                placement.setRow(axis, info.rotation.getColumn(axis));
            }
            placement.setTranslation(info.offset);
            CBoundingBox3D box;
            box.setToTransformedBox(CBoundingBox3D(CVector(-half.x, -half.y, -half.z), half), placement);
            addBox(part.logicalPartIndex, box, CPhysicsObjectLogicalPart::kHasCollisionPart);
        }
    }
}

bool CPhysicsFile::setupCollisionParts(String& error, CStrList& /*dependencies*/, SPhysicsFileFault* fault)
{
    for (int d = 0; d < definitions.n(); ++d) {
        CPhysicsObjectDefinition& definition = definitions[d];
        for (int p = 0; p < definition.collisionParts.n(); ++p) {
            CPhysicsObjectCollisionPart& part = definition.collisionParts[p];
            // The other shapes are described by the numbers read from the file. Only a convex
            // shape needs vertices and triangles from a model.
            if (part.geomInfo.shape != SGeomInfo::kShapeConvex) {
                continue;
            }
            if (outside(part.modelIndex, models.n())) {
                error.printf("Invalid model index '%d' for model '%s'.", part.modelIndex,
                             static_cast<const char*>(definition.name));
                return faultAt(fault, SPhysicsFileFault::eWhere_CollisionPart, d, p);
            }
            const CModel* const model = models[part.modelIndex].model;
            if (model == nullptr) {
                error.printf("Can't find model");
                return faultAt(fault, SPhysicsFileFault::eWhere_CollisionPart, d, p);
            }
            // Collision parts are numbered after the mesh parts: with 3 mesh parts and 2 collision
            // parts, only handles 3 and 4 are accepted.
            const int first = model->getMeshPartCount();
            if (part.collisionPartHandle < first || part.collisionPartHandle >= first + model->getCollisionPartCount()) {
                error.printf("Invalid collision part handle %d for part", part.collisionPartHandle);
                return faultAt(fault, SPhysicsFileFault::eWhere_CollisionPart, d, p);
            }
            const CCollisionMesh* const mesh = model->getCollisionPart(part.collisionPartHandle);
            part.geomInfo.numVerts = mesh->vertexCount;
            // The geometry points into the model's mesh instead of copying it, so it is valid only
            // while this file holds its reference to the model.
            part.geomInfo.verts = &mesh->vertexList[0].x;
            part.geomInfo.numTris = mesh->triangleCount;
            part.geomInfo.tris = mesh->indexList;
        }
    }
    return true;
}

bool CPhysicsFile::cache(String& error, CStrList& dependencies)
{
    // Models come first because the part checks and the boxes need them. On a failure the models
    // loaded so far stay with the file, and the caller has to give them back through freeFile().
    for (Model& entry : models) {
        entry.model = CModelCache::load(entry.name, error, dependencies);
        if (entry.model == nullptr) {
            return false;
        }
    }
    if (!checkIndices(error)) {
        return false;
    }
    // Runs only after checkIndices() has passed, as it uses the part, component and model indices
    // directly.
    computeBoundingBoxes();
    if (!setupCollisionParts(error, dependencies)) {
        return false;
    }
    for (const CPhysicsObjectGibSet& set : gibSets) {
        for (const SPhysicsObjectGib& gib : set.gibs) {
            Model& entry = models[gib.modelIndex];
            // Only models that gibs use get a chunk list, and each gets one at most: when five
            // gibs name the same model, the first creates the list and the other four find it
            // there.
            if (entry.chunkList == nullptr) {
                entry.chunkList = new CChunkList();
                if (entry.chunkList == nullptr) {
                    GTFO("Physics object out of memory");
                }
                entry.chunkList->setup(entry.model);
            }
        }
    }
    for (CPhysicsObjectProperties& record : properties) {
        if (!record.cache(error, dependencies)) {
            return false;
        }
    }
    return true;
}

// ---------------------------------------------------------------------------------------------
// The cache

CPhysicsFile* getPhysicsFile(const char* name, String& error, CStrList& dependencies)
{
    CPhysicsFile* file = findCachedFile(name);
    if (file != nullptr) {
        return file;
    }
    // A file that is already cached was returned above, so a full list matters only for a new one.
    // Here that is an ordinary error for the caller, unlike in takePackageEntry().
    if (physicsFileCacheCount >= kMaxPhysicsFiles) {
        error.printf("Physics object definition cache is full. (%d definitions).", physicsFileCacheCount);
        return nullptr;
    }
    file = new CPhysicsFile();
    if (file == nullptr) {
        GTFO("Physics object out of memory");
    }
    // cache() runs only if loadPhys() succeeded. A file that fails either is freed and never
    // listed, so the next request for the name tries again from the start.
    if (!file->loadPhys(name, error, dependencies) || !file->cache(error, dependencies)) {
        freeFile(file);
        return nullptr;
    }
    physicsFileCacheList[physicsFileCacheCount++] = file;
    return file;
}

CPhysicsObjectDefinition* getPhysicsObjectDefinition(const char* name, String& error, CStrList& dependencies)
{
    CPhysicsFile* const file = getPhysicsFile(name, error, dependencies);
    if (file == nullptr) {
        return nullptr;
    }
    if (file->definitions.n() == 0) {
        error.printf("Physics file '%s' has no object def", name);
        return nullptr;
    }
    // The result points into the cached file, which keeps ownership: the caller must not delete
    // it, and it ends with resetPhysicsManager().
    return &file->definitions[0];
}

void resetPhysicsManager()
{
    // Walks the whole array instead of stopping at the count, and clears each slot so that a
    // second call finds nothing to free. All definitions go with their files, so objects that
    // still point at one must be gone by now.
    for (CPhysicsFile*& file : physicsFileCacheList) {
        if (file != nullptr) {
            freeFile(file);
            file = nullptr;
        }
    }
    physicsFileCacheCount = 0;
}

void packageHandler_phy2(int /*tag*/, const char* name, CInStream& payload)
{
    if (takePackageEntry(name)) {
        // A size of -1 lets endOfFile() measure the plain payload from the stream itself.
        loadPackagedFile(name, payload, -1);
    }
}

void packageHandler_phyz(int /*tag*/, const char* name, CInStream& payload)
{
    if (!takePackageEntry(name)) {
        return;
    }
    // The logical size is the length of the file once unpacked. It bounds the counts in
    // loadBinary(), which would mean nothing against the compressed length.
    int logicalSize = 0;
    if (!readCompressedChunkHeader(payload, &logicalSize)) {
        GTFO("Can't load physics object %s: the compressed header is cut short", name);
    }
    CCodecGtfoHint hint("_phyz:%s", name);
    CCodec* const codec = getCodec(kCodecZlib, false);
    CInStreamPipe pipe;
    pipe.open(codec, &payload, 0, kCompressedBufferSize);
    pipe.setLogicalSize(logicalSize);
    // The pipe cannot seek back to measure itself: the header's size bounds the file.
    loadPackagedFile(name, pipe, logicalSize);
    // The pipe works through the codec, so it is closed before the codec is released.
    pipe.close();
    releaseCodec(codec);
}
