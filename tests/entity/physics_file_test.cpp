// Physics definition files: reading a written file into its slots, records and masses, caching it
// against its models with boxes, convex parts, chunk lists and properties, the cache by name and its
// limit, the package entries, and refusing bad files with their messages.
#include "collision/bounding_volume_tree.h"
#include "effects/vortexa.h"
#include "entity/chunk_manager.h"
#include "entity/physics_file.h"
#include "foundation/memory/scratch_memory.h"
#include "foundation/streams/memory_stream.h"
#include "foundation/strings/str_list.h"
#include "render/model_cache.h"
#include "tests/render/render_fixture.h"
#include "tools/lib/model/smb_writer.h"
#include "tools/lib/physics/phys_writer.h"

#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

namespace {

// A closed box from lo to hi as a collision part.
SCollisionMeshDesc boxPart(const CVector& lo, const CVector& hi)
{
    SCollisionMeshDesc part;
    part.name = "hull_CONVEX";
    for (int i = 0; i < 8; ++i) {
        // The bits of i pick the corner: bit 0 takes x from hi, bit 1 takes y, bit 2 takes z.
        // Corner 5 (binary 101) is (hi.x, lo.y, hi.z).
        part.vertices.push_back({(i & 1) ? hi.x : lo.x, (i & 2) ? hi.y : lo.y, (i & 4) ? hi.z : lo.z});
    }
    // Two triangles for each of the six faces, wound counter-clockwise seen from outside so that
    // the normals point out. The first six indices are the corners with bit 0 clear, the face at x
    // = lo.x; a change to the corner numbering above needs new indices here.
    part.indices = {0, 4, 6, 0, 6, 2, 1, 3, 7, 1, 7, 5, 0, 1, 5, 0, 5, 4,
                    2, 6, 7, 2, 7, 3, 0, 2, 3, 0, 3, 1, 4, 5, 7, 4, 7, 6};
    return part;
}

// An empty chunkName means the component breaks off into no definition. The neighbours are indices
// into the components of the same definition, so they must stay below its component count.
SPhysComponentDesc component(const char* chunkName, std::vector<s32> neighbours)
{
    SPhysComponentDesc c;
    c.chunkName = chunkName;
    c.neighbours = std::move(neighbours);
    return c;
}

// A componentIndex of -1 leaves the part without a component. The mass is that of a unit box of
// mass 1, whatever the part looks like.
SPhysLogicalPartDesc logicalPart(s32 kind, s32 componentIndex)
{
    SPhysLogicalPartDesc part;
    part.kind = kind;
    part.componentIndex = componentIndex;
    part.mass = physMassFromBox(1.0f, 1, 1, 1);
    return part;
}

// A pot whose lid (read first, so in slot 1) breaks off into a chunk definition of its own. The model
// "potmodel" has one mesh part, the square (-1, -1, 0) to (1, 1, 0), and one collision part, a box.
SPhysFileDesc potFile()
{
    SPhysFileDesc file;
    file.models = {"potmodel"};
    SPhysGibSetDesc shards;
    // Each gib is a model index and then a part index. Part index 1 is the collision part: mesh
    // and collision parts share one numbering, so this model has the parts 0 and 1.
    shards.gibs = {{0, 0}, {0, 1}};
    file.gibSets = {shards};

    SPhysDefinitionDesc lid;
    lid.name = "Lid";
    lid.propertiesIndex = 1;
    lid.components = {component("", {})};
    lid.logicalParts = {logicalPart(1, 0)};
    lid.renderParts = {{0, 0, 0}};
    lid.gibSetIndex = 0;
    lid.mass = physMassFromBox(2.0f, 1, 1, 1);

    SPhysDefinitionDesc pot;
    pot.name = "pot";
    // The definition is spelt "Lid" but named "lid" here, to exercise the match in any case. The
    // neighbours 1 and 0 make the two components point at each other.
    SPhysComponentDesc body = component("lid", {1});
    body.damageLevels = 3;
    body.gibSetIndex = 0;
    SPhysComponentDesc base = component("", {0});
    base.kind = 3;
    base.anchor = 1;
    base.hitPoints = 25.0f;
    pot.components = {body, base};
    // Three cases for the bounds and flags: part 0 is both drawn and collides, part 1 has kind 5
    // and no component, and part 2 only collides.
    pot.logicalParts = {logicalPart(1, 0), logicalPart(5, -1), logicalPart(2, 1)};
    pot.renderParts = {{0, 0, 0}, {1, 0, 0}};
    SPhysCollisionPartDesc side;
    side.logicalPartIndex = 2;
    // With the size below, this box spans 9 to 11 in x, -2 to 2 in y and -3 to 3 in z, well away
    // from the square in x, so its share of the bounds can be told apart.
    side.offset[0] = 10.0f;
    side.size[0] = 2.0f;
    side.size[1] = 4.0f;
    side.size[2] = 6.0f;
    SPhysCollisionPartDesc hull;
    hull.logicalPartIndex = 0;
    // Shape 6 is the convex shape, which takes its vertices and triangles from a model's collision
    // part instead of from this record.
    hull.shape = 6;
    hull.modelIndex = 0;
    // Handles count on from the mesh parts: handle 0 is the square and handle 1 the box. Giving
    // the model another mesh part would shift this number.
    hull.collisionPartHandle = 1;
    pot.collisionParts = {side, hull};
    pot.hitPointThreshold = 12.5f;
    pot.mass = physMassFromBox(3.0f, 1, 2, 3);
    pot.mass.pad[0] = 0x11223344;
    // A bit pattern that shows whether the word was converted on the way in; the reading test
    // compares its raw bits. The pad of the first inertia row, set below, has to come back as the
    // number 7.5 instead.
    pot.mass.centrePad = 0xDEADBEEF;
    pot.mass.inertia[3] = 7.5f;
    // The order matters. A chunk name is looked up among the definitions already read, so the lid
    // has to come before the pot. Slots fill from the last, so the pot is definitions[1] here but
    // slot 0 once loaded.
    file.definitions = {lid, pot};

    SPhysPropertiesDesc loud;
    loud.damageSoundName = "clang";
    loud.flags = 0x24;
    loud.angularDamping = 0.5f;
    loud.gravityScale = 0.25f;
    loud.secondFlags = 9;
    loud.touchDamage = 3.0f;
    // The second record keeps the writer's defaults. The lid uses it through propertiesIndex 1,
    // which is also the highest index that is in range.
    file.properties = {loud, SPhysPropertiesDesc()};
    return file;
}

// Copies the bits with memcpy, since reading a float through a u32 pointer would break the
// aliasing rules. Comparing words also checks the exact pattern, which a float comparison would
// not.
u32 rawWord(const float& value)
{
    u32 word;
    memcpy(&word, &value, sizeof word);
    return word;
}

// Hands bytes to a package handler as one entry, with no file on the disc. Handlers return
// nothing, so the tests see a failure as the program stopping with a message.
void feed(void (*handler)(int, const char*, CInStream&), const char* name, const std::string& bytes)
{
    CInStreamMemory in(bytes.data(), static_cast<int>(bytes.size()));
    handler(0, name, in);
}

void expectBox(const CBoundingBox3D& box, const CVector& lo, const CVector& hi)
{
    EXPECT_FLOAT_EQ(box.min.x, lo.x);
    EXPECT_FLOAT_EQ(box.min.y, lo.y);
    EXPECT_FLOAT_EQ(box.min.z, lo.z);
    EXPECT_FLOAT_EQ(box.max.x, hi.x);
    EXPECT_FLOAT_EQ(box.max.y, hi.y);
    EXPECT_FLOAT_EQ(box.max.z, hi.z);
}

// Sets up the caches that a physics file needs and one model on the disc for it to refer to. Tests
// write a description with writeFile and load it with get, or pass its bytes to a package handler.
// The physics cache is global, so TearDown must empty it or files would carry over to the next
// test.
class PhysicsFileTest : public RenderTest {
protected:
    void SetUp() override
    {
        RenderTest::SetUp();
        // Collision meshes make, load and delete their trees through these hooks, so they are in
        // place before a model with a collision part is loaded.
        CCollisionMesh::treeHooks = {[]() { return new CBoundingVolumeTree; },
                                     [](CBoundingVolumeTree* tree, CInStream& in) { tree->loadBinary(in, nullptr); },
                                     [](CBoundingVolumeTree* tree) { delete tree; }};
        initScratchMemory();
        startMaterialCache();
        CModelCache::init();
        SModelDesc model = squareModel(0xF800);
        // This box is larger than the unit box in the convex part's own record, so the bounds test
        // can tell which of the two was used.
        model.collisionParts = {boxPart(CVector(-1, -2, -3), CVector(1, 2, 3))};
        folder.write("models/potmodel.smb", buildModelFile(model));
    }

    void TearDown() override
    {
        // Physics files hold references to models, so they go first, then the models, then the
        // materials. The tree hooks stay set until the models are gone.
        resetPhysicsManager();
        CModelCache::kill();
        CMaterialCache::kill();
        killScratchMemory();
        CCollisionMesh::treeHooks = {nullptr, nullptr, nullptr};
        RenderTest::TearDown();
    }

    void writeFile(const std::string& name, const SPhysFileDesc& file)
    {
        folder.write("physics/" + name + ".phys2b", buildPhysFile(file));
    }

    // Returns null when the file is refused. The error text goes to why if one is given, replacing
    // what it held even when the load succeeds.
    CPhysicsFile* get(const char* name, std::string* why = nullptr)
    {
        DynamicString error;
        CPhysicsFile* const file = getPhysicsFile(name, error, dependencies);
        if (why != nullptr) {
            *why = static_cast<const char*>(error);
        }
        return file;
    }

    // Lines add up over the get calls of one test. Each test has a fixture object of its own, so
    // the list starts out empty.
    CStrList dependencies;
};

TEST_F(PhysicsFileTest, ReadsDefinitionsIntoSlotsFromTheLastWithChunksPartsMassesAndProperties)
{
    writeFile("pot", potFile());
    DynamicString error;
    CPhysicsObjectDefinition* const pot = getPhysicsObjectDefinition("pot", error, dependencies);
    ASSERT_NE(pot, nullptr) << static_cast<const char*>(error);
    const CPhysicsFile& file = *pot->file;
    EXPECT_STREQ(file.name, "pot");
    ASSERT_EQ(file.definitions.n(), 2);
    const CPhysicsObjectDefinition& lid = file.definitions[1];
    EXPECT_EQ(pot, &file.definitions[0]) << "the last record in the file is the object";
    EXPECT_STREQ(lid.name, "Lid");
    EXPECT_EQ(lid.file, &file);

    ASSERT_EQ(pot->components.n(), 2);
    const CPhysicsObjectComponent& body = pot->components[0];
    const CPhysicsObjectComponent& base = pot->components[1];
    EXPECT_EQ(body.chunkDefinition, &lid) << "chunk names match in any case";
    EXPECT_EQ(body.damageLevels, 3);
    EXPECT_EQ(body.gibSetIndex, 0);
    ASSERT_EQ(body.neighbourCount, 1);
    EXPECT_EQ(body.neighbours[0], 1);
    // An empty chunk name takes one byte: the fields after it only land right when it is not padded.
    EXPECT_EQ(base.chunkDefinition, nullptr);
    EXPECT_EQ(base.kind, 3);
    EXPECT_EQ(base.anchor, 1);
    EXPECT_FLOAT_EQ(base.hitPoints, 25.0f);
    EXPECT_EQ(base.neighbours[0], 0);
    EXPECT_FLOAT_EQ(pot->hitPointThreshold, 12.5f);
    // The pot sets no gib set of its own, only one on its body component; -1 stands for none and
    // has to pass the range check.
    EXPECT_EQ(pot->gibSetIndex, -1);

    // The mass record's pads: the word after the centre stays as it lay, the inertia rows' pads are converted.
    EXPECT_FLOAT_EQ(pot->mass.mass, 3.0f);
    EXPECT_EQ(rawWord(pot->mass.centre[3]), 0xDEADBEEFu);
    EXPECT_FLOAT_EQ(pot->mass.inertia[3], 7.5f);
    // For a box with sides 1, 2 and 3 the first moment is mass / 12 * (2 * 2 + 3 * 3), here 3 / 12
    // * 13 = 3.25.
    EXPECT_FLOAT_EQ(pot->mass.inertia[0], 3.0f / 12.0f * (4 + 9));
    EXPECT_FLOAT_EQ(pot->logicalParts[0].mass.mass, 1.0f);

    // Properties: flags before angular damping, then the game's own fields; sounds bound by name.
    ASSERT_EQ(file.properties.n(), 2);
    const CPhysicsObjectProperties& loud = file.properties[0];
    EXPECT_EQ(loud.flags, 0x24u);
    EXPECT_FLOAT_EQ(loud.angularDamping, 0.5f);
    EXPECT_FLOAT_EQ(loud.gravityScale, 0.25f);
    EXPECT_EQ(loud.secondFlags, 9u);
    EXPECT_FLOAT_EQ(loud.touchDamage, 3.0f);
    EXPECT_TRUE(static_cast<bool>(loud.damageSound));
    EXPECT_FALSE(static_cast<bool>(loud.impactSound)) << "an unnamed sound stays unbound";
    const CPhysicsObjectProperties& plain = file.properties[1];
    EXPECT_EQ(plain.impactDamageThreshold, 1e30f);
    EXPECT_EQ(plain.flags, 10u);
    EXPECT_FLOAT_EQ(plain.touchDamage, -1.0f);
    EXPECT_EQ(dependencies.getCount(), 0) << "properties without names add no lines";
}

TEST_F(PhysicsFileTest, CachingComputesBoxesTakesConvexMeshesAndMakesChunkListsForGibModels)
{
    writeFile("pot", potFile());
    CPhysicsFile* const file = get("pot");
    ASSERT_NE(file, nullptr);
    CModel* const model = file->models[0].model;
    ASSERT_NE(model, nullptr);
    // Two render parts, a convex part and a gib set use the model, but the file holds a single
    // reference for its entry in the model table.
    EXPECT_EQ(model->getReferenceCount(), 1);
    ASSERT_NE(file->models[0].chunkList, nullptr);
    EXPECT_EQ(file->models[0].chunkList->model, model);

    const CPhysicsObjectDefinition& pot = file->definitions[0];
    // The render parts give the square; the box part sits at x = 10 with extents 2, 4, 6; the convex
    // part's own record is the unit box.
    expectBox(pot.logicalParts[0].bounds, CVector(-1, -1, -0.5f), CVector(1, 1, 0.5f));
    // Bit 0 is set by a render part and bit 1 by a collision part. Part 0 has both, giving 3; part
    // 1 is only drawn, giving 1; part 2 only collides, giving 2.
    EXPECT_EQ(pot.logicalParts[0].geometryFlags, 3u);
    expectBox(pot.logicalParts[1].bounds, CVector(-1, -1, 0), CVector(1, 1, 0));
    EXPECT_EQ(pot.logicalParts[1].geometryFlags, 1u);
    EXPECT_EQ(pot.logicalParts[2].geometryFlags, 2u);
    expectBox(pot.components[0].bounds, CVector(-1, -1, -0.5f), CVector(1, 1, 0.5f));
    // The kind-5 part adds to no component.
    expectBox(pot.components[1].bounds, CVector(9, -2, -3), CVector(11, 2, 3));
    // The union of the parts: x runs from -1 of the square to 11 of the side box, while y and z
    // come from the side box alone.
    expectBox(pot.bounds, CVector(-1, -2, -3), CVector(11, 2, 3));

    const SGeomInfo& hull = pot.collisionParts[1].geomInfo;
    const CCollisionMesh* const mesh = model->getCollisionPart(1);
    EXPECT_EQ(hull.numVerts, 8);
    // The hull points straight into the model's mesh and has no copy of its own, so it is valid
    // only while the model stays loaded. The reference held by the file sees to that.
    EXPECT_EQ(hull.verts, &mesh->vertexList[0].x);
    EXPECT_EQ(hull.numTris, 12);
    EXPECT_EQ(hull.tris, mesh->indexList);

    resetPhysicsManager();
    EXPECT_EQ(physicsFileCacheCount, 0);
    EXPECT_EQ(CModelCache::find("potmodel"), nullptr) << "the file's model reference went with it";
}

TEST_F(PhysicsFileTest, FilesAreFoundByNameInAnyCaseAndFailuresLeaveNothingCached)
{
    writeFile("pot", potFile());
    CPhysicsFile* const file = get("Pot");
    ASSERT_NE(file, nullptr);
    // With the file gone from the disc, the next lookup can succeed only through the cache.
    std::filesystem::remove(folder.disc() + "/physics/pot.phys2b");
    EXPECT_EQ(get("POT"), file) << "served from the cache without the disc";

    std::string why;
    EXPECT_EQ(get("missing", &why), nullptr);
    EXPECT_EQ(why, "Can't open 'missing.phys2b'");
    // A name of 300 characters is refused with an error like any other, but the message gives the
    // bare name without the extension.
    const std::string longName(300, 'a');
    EXPECT_EQ(get(longName.c_str(), &why), nullptr);
    EXPECT_EQ(why, "Can't open '" + longName + "'");
    SPhysFileDesc noModel = potFile();
    noModel.models = {"nosuch"};
    writeFile("nomodel", noModel);
    EXPECT_EQ(get("nomodel", &why), nullptr);
    EXPECT_FALSE(why.empty());
    // Only the pot is counted: neither the two names that could not be opened nor the file with a
    // missing model took a place.
    EXPECT_EQ(physicsFileCacheCount, 1);
    // The writer's sample, which the fuzz seeds start from, caches against a model of its shape.
    writeFile("sample", samplePhysFile("potmodel"));
    EXPECT_NE(get("sample"), nullptr);
}

TEST_F(PhysicsFileTest, TheCacheHoldsTwoHundredFiftySixFiles)
{
    const std::string bytes = buildPhysFile(potFile());
    for (int i = 0; i < kMaxPhysicsFiles; ++i) {
        // The names have to differ, because an entry whose name is already cached is skipped and
        // would not fill a place.
        feed(packageHandler_phy2, ("pot" + std::to_string(i)).c_str(), bytes);
    }
    EXPECT_EQ(physicsFileCacheCount, kMaxPhysicsFiles);
    // The name is looked up before the bytes are read and before the limit is checked, so a cached
    // name in another case passes even with a full cache and data that is no physics file.
    feed(packageHandler_phy2, "POT7", "not a file at all");
    writeFile("more", potFile());
    std::string why;
    EXPECT_EQ(get("more", &why), nullptr);
    EXPECT_EQ(why, "Physics object definition cache is full. (256 definitions).");
    // The same limit that get reports as an error stops the program when it comes from a package.
    // EXPECT_DEATH takes a regular expression, hence the escaped brackets, and runs the statement
    // in a child process, so this test's own cache is unchanged.
    EXPECT_DEATH(feed(packageHandler_phy2, "more", bytes), "Physics object definition cache is full. \\(256 definitions\\).");
}

TEST_F(PhysicsFileTest, PackageEntriesPlainAndCompressedLoadTheSameDefinitions)
{
    const SPhysFileDesc desc = potFile();
    feed(packageHandler_phy2, "Plain", buildPhysFile(desc));
    std::string payload;
    std::string error;
    ASSERT_TRUE(buildPhyzPayload(desc, payload, error)) << error;
    feed(packageHandler_phyz, "packed", payload);
    feed(packageHandler_phy2, "PLAIN", "ignored: the name is cached");
    ASSERT_EQ(physicsFileCacheCount, 2);
    DynamicString why;
    const CPhysicsObjectDefinition* const plain = getPhysicsObjectDefinition("plain", why, dependencies);
    const CPhysicsObjectDefinition* const packed = getPhysicsObjectDefinition("Packed", why, dependencies);
    ASSERT_NE(plain, nullptr);
    ASSERT_NE(packed, nullptr);
    // The file keeps the name it was cached under, not the spelling of the lookup that found it.
    EXPECT_STREQ(packed->file->name, "packed");
    EXPECT_STREQ(packed->name, plain->name);
    // The chunk link must lead to the lid in the same file. Both files hold a definition of that
    // name, so a search across files could pick the wrong one.
    EXPECT_EQ(packed->components[0].chunkDefinition, &packed->file->definitions[1]);
    EXPECT_EQ(packed->collisionParts[1].geomInfo.numVerts, 8);
    EXPECT_EQ(packed->mass.mass, plain->mass.mass);
    // Comparing bytes takes in the pad words too, so the compressed path has to treat them exactly
    // as the plain one does.
    EXPECT_EQ(0, memcmp(packed->mass.centre, plain->mass.centre, sizeof plain->mass.centre));
    EXPECT_EQ(0, memcmp(packed->mass.inertia, plain->mass.inertia, sizeof plain->mass.inertia));
    EXPECT_EQ(packed->file->properties[0].flags, 0x24u);
    EXPECT_FLOAT_EQ(packed->file->properties[0].touchDamage, 3.0f);

    SPhysFileDesc badHandle = desc;
    // Index 1 is the pot in file order, and its collision part 1 is the convex hull. Handles are
    // checked while caching, so the message says "Can't cache", where the bad count below fails in
    // reading and says "Can't load".
    badHandle.definitions[1].collisionParts[1].collisionPartHandle = 2;
    EXPECT_DEATH(feed(packageHandler_phy2, "bad", buildPhysFile(badHandle)),
                 "Can't cache physics object bad: Invalid collision part handle 2 for part");
    SPhysFileDesc badCount = desc;
    badCount.modelCount = -1;
    EXPECT_DEATH(feed(packageHandler_phy2, "bad", buildPhysFile(badCount)),
                 "Can't load physics object bad: Invalid model count -1");
    SPhysFileDesc shortFile = desc;
    // Ten bytes short leaves 146 for two properties records, too few for the count to be believed.
    // Cutting only 3, as a later test does, passes that check and fails inside a record.
    shortFile.truncate = 10;
    ASSERT_TRUE(buildPhyzPayload(shortFile, payload, error)) << error;
    // The header's size bounds the inflated file.
    EXPECT_DEATH(feed(packageHandler_phyz, "bad", payload),
                 "Can't load physics object bad: Invalid properties count 2: only 146 bytes left");
}

// These faults stop the program even when the file is asked for through get, unlike those in the
// next test, which come back as an error.
TEST_F(PhysicsFileTest, WrongVersionsNegativePropertiesAndForwardChunkNamesStop)
{
    struct SCase {
        const char* what;
        std::function<void(SPhysFileDesc&)> spoil;
        const char* message;
    };
    const SCase cases[] = {
        {"file version", [](SPhysFileDesc& f) { f.versions[0] = 5; }, "Incorrect file version 5 - current version is 6"},
        {"base version", [](SPhysFileDesc& f) { f.versions[1] = 3; },
         "Incorrect base properties file version 3 - current version is 2"},
        {"properties version", [](SPhysFileDesc& f) { f.versions[2] = 0; },
         "Incorrect properties file version 0 - current version is 1"},
        {"negative properties index", [](SPhysFileDesc& f) { f.definitions[1].propertiesIndex = -1; },
         "Invalid object def 'pot' properties index '-1'"},
        {"chunk named before it is read", [](SPhysFileDesc& f) { f.definitions[0].components[0].chunkName = "pot"; },
         "Can't find object def 'pot' referenced by object 'Lid'"},
    };
    for (const SCase& c : cases) {
        SCOPED_TRACE(c.what);
        // Each case spoils a fresh copy, so the expected message can come only from its own
        // change.
        SPhysFileDesc desc = potFile();
        c.spoil(desc);
        writeFile("bad", desc);
        EXPECT_DEATH(get("bad"), c.message);
    }
    // An index past the properties is only refused once the properties are known.
    SPhysFileDesc high = potFile();
    // Two records make 1 the highest valid index. The properties come after the definitions in the
    // file, so reading alone lets 2 through; the next test shows get refusing it. A negative index
    // is wrong whatever the count, and stops at once.
    high.definitions[1].propertiesIndex = 2;
    const std::string bytes = buildPhysFile(high);
    CInStreamMemory in(bytes.data(), static_cast<int>(bytes.size()));
    CPhysicsFile file;
    DynamicString error;
    // Calling loadBinary directly leaves out the caching step, which is where the range checks on
    // indices are made.
    EXPECT_TRUE(file.loadBinary(in, error)) << static_cast<const char*>(error);
}

TEST_F(PhysicsFileTest, BadCountsIndicesAndShortFilesAreRefusedWithTheirReason)
{
    struct SCase {
        std::function<void(SPhysFileDesc&)> spoil;
        const char* message;
    };
    // Counts are refused while reading, either as negative or as more than the bytes left could
    // hold. Indices are checked afterwards against the counts read, with the limit in brackets: "2
    // is out of range (2)" means that 0 and 1 are allowed.
    const SCase cases[] = {
        {[](SPhysFileDesc& f) { f.modelCount = -1; }, "Invalid model count -1"},
        {[](SPhysFileDesc& f) { f.gibSets[0].gibCount = 1000000; }, "Invalid gib count 1000000: only"},
        {[](SPhysFileDesc& f) { f.definitions[1].componentCount = 100000; },
         "Invalid component count 100000 in object def 'pot': only"},
        {[](SPhysFileDesc& f) { f.definitions[0].renderPartCount = -3; },
         "Invalid render part count -3 in object def 'Lid'"},
        {[](SPhysFileDesc& f) { f.definitions[1].components[0].neighbours.assign(28, 0); },
         "Invalid neighbour count 28 in object def 'pot': at most 27"},
        {[](SPhysFileDesc& f) { f.propertiesCount = 3; }, "Invalid properties count 3: only"},
        {[](SPhysFileDesc& f) { f.truncate = 3; }, "Unexpected end of file reading a properties record"},
        {[](SPhysFileDesc& f) { f.definitions[1].propertiesIndex = 2; },
         "Object def 'pot': propertiesIndex 2 is out of range (2)"},
        {[](SPhysFileDesc& f) { f.definitions[1].components[1].propertiesIndex = -1; },
         "Object def 'pot': component propertiesIndex -1 is out of range (2)"},
        {[](SPhysFileDesc& f) { f.definitions[0].gibSetIndex = 1; }, "Object def 'Lid': gibSetIndex 1 is out of range (1)"},
        {[](SPhysFileDesc& f) { f.definitions[1].components[0].gibSetIndex = 4; },
         "Object def 'pot': component gibSetIndex 4 is out of range (1)"},
        {[](SPhysFileDesc& f) { f.definitions[1].components[1].neighbours = {2}; },
         "Object def 'pot': component neighbour 2 is out of range (2)"},
        {[](SPhysFileDesc& f) { f.definitions[1].logicalParts[0].componentIndex = 7; },
         "Object def 'pot': logical part componentIndex 7 is out of range (2)"},
        {[](SPhysFileDesc& f) { f.definitions[1].renderParts[0].logicalPartIndex = 3; },
         "Object def 'pot': render part logicalPartIndex 3 is out of range (3)"},
        {[](SPhysFileDesc& f) { f.definitions[1].renderParts[0].modelIndex = 1; },
         "Object def 'pot': render part modelIndex 1 is out of range (1)"},
        {[](SPhysFileDesc& f) { f.definitions[1].renderParts[0].modelPartIndex = 2; },
         "Object def 'pot': render part modelPartIndex 2 is out of range (2)"},
        {[](SPhysFileDesc& f) { f.definitions[1].collisionParts[0].logicalPartIndex = -1; },
         "Object def 'pot': collision part logicalPartIndex -1 is out of range (3)"},
        {[](SPhysFileDesc& f) { f.gibSets[0].gibs[0].modelIndex = 1; }, "Gib model index 1 is out of range (1)"},
        {[](SPhysFileDesc& f) { f.gibSets[0].gibs[1].partIndex = 2; }, "Gib part index 2 is out of range (2)"},
        {[](SPhysFileDesc& f) { f.definitions[1].collisionParts[1].modelIndex = -1; },
         "Invalid model index '-1' for model 'pot'."},
        {[](SPhysFileDesc& f) { f.definitions[1].collisionParts[1].modelIndex = 1; },
         "Invalid model index '1' for model 'pot'."},
        // The model's handles run from its first collision part for its collision part count.
        {[](SPhysFileDesc& f) { f.definitions[1].collisionParts[1].collisionPartHandle = 2; },
         "Invalid collision part handle 2 for part"},
        {[](SPhysFileDesc& f) { f.definitions[1].collisionParts[1].collisionPartHandle = 0; },
         "Invalid collision part handle 0 for part"},
    };
    for (const SCase& c : cases) {
        SCOPED_TRACE(c.message);
        SPhysFileDesc desc = potFile();
        c.spoil(desc);
        writeFile("bad", desc);
        std::string why;
        EXPECT_EQ(get("bad", &why), nullptr);
        // Searching back from position 0 can match only at the start, so this is a prefix test.
        // Messages ending in "only" leave out the number of bytes left, which depends on the size
        // of the records.
        EXPECT_EQ(why.rfind(c.message, 0), 0u) << why;
        // The cases share the name "bad", so a refused file left in the cache would be returned
        // for the next case instead of the newly written one.
        EXPECT_EQ(physicsFileCacheCount, 0);
    }
    // A convex part without a model is refused; any other shape needs none.
    SPhysFileDesc boxOnly = potFile();
    // The hull is the last collision part, so this leaves just the side box, whose model index was
    // never set.
    boxOnly.definitions[1].collisionParts.pop_back();
    writeFile("boxonly", boxOnly);
    EXPECT_NE(get("boxonly"), nullptr);
}

// Adds the effect system, which the other tests do without because their properties name no
// effects.
class PhysicsPropertiesCacheTest : public PhysicsFileTest {
protected:
    void SetUp() override
    {
        PhysicsFileTest::SetUp();
        // If this fails, googletest skips the test body but still runs TearDown.
        ASSERT_TRUE(CVortexa::InitSDM());
        gVortexa->init();
    }
    void TearDown() override
    {
        // The files go while the effect system their properties were bound against still exists.
        // The base TearDown resets the manager again, so a reset has to work on an empty cache.
        resetPhysicsManager();
        CVortexa::ClearSDM();
        PhysicsFileTest::TearDown();
    }
};

// A missing break effect is only noted in the dependencies and the file still loads, while a
// missing third effect refuses the whole file.
TEST_F(PhysicsPropertiesCacheTest, AMissingEffectAddsALineUnlessItIsTheGamesOwn)
{
    SPhysFileDesc desc = potFile();
    desc.properties[1].breakEffectName = "nosuch";
    writeFile("pot", desc);
    ASSERT_NE(get("pot"), nullptr);
    ASSERT_EQ(dependencies.getCount(), 1);
    EXPECT_EQ(std::string(dependencies.get(0)).rfind("Can't cache 'nosuch'.  ", 0), 0u) << dependencies.get(0);

    desc.properties[1].thirdEffectName = "nosuch";
    writeFile("third", desc);
    EXPECT_EQ(get("third"), nullptr);
    // The first file is still cached and the refused one took no place.
    EXPECT_EQ(physicsFileCacheCount, 1);
}

}  // namespace
