// Rigid models and their instances: the ".smb" reader and its checks, key frames, boxes, the cache with
// its package chunks and report, drawing at once and through the display list, and the render
// context's mesh drawing.
#include "collision/bounding_volume_tree.h"
#include "foundation/archives/package.h"
#include "foundation/math/math_utils.h"
#include "foundation/memory/scratch_memory.h"
#include "foundation/streams/memory_stream.h"
#include "foundation/strings/str_list.h"
#include "render/base_view.h"
#include "render/display_list.h"
#include "render/material.h"
#include "render/model.h"
#include "render/model_cache.h"
#include "render/model_instance.h"
#include "render/render_context.h"
#include "render/render_packet.h"
#include "tests/render/render_fixture.h"
#include "tools/lib/archives/package_writer.h"
#include "tools/lib/material/material_writer.h"
#include "tools/lib/model/model_source.h"
#include "tools/lib/model/smb_writer.h"

#include <cmath>
#include <cstring>
#include <functional>

namespace {

// The stream gets the string's own pointer and length, so zero bytes inside a file image count as
// data. Callers keep the string alive until the last read, either as a named local or as a
// temporary that lasts for the whole call.
CInStreamMemory memoryStream(const std::string& bytes)
{
    return CInStreamMemory(bytes.data(), static_cast<int>(bytes.size()));
}

// One key is a rotation followed by a translation, with the quaternion written w first. The
// default argument is the identity turn, so key(3, 0, 0) is a pure move of 3 along x.
SKeyFrameDesc key(float tx, float ty, float tz, const CQuat& q = CQuat(1, 0, 0, 0))
{
    return {{q.w, q.x, q.y, q.z}, {tx, ty, tz}};
}

// One mesh part (a square), one collision part, one tag; frames of the caller's.
SModelDesc threePartModel(int frames)
{
    // Parts are numbered mesh parts first, then collision parts, then tags, so the square is part
    // 0, "hull" is part 1 and "Handle" is part 2. Many tests below rely on these numbers.
    SModelDesc model = squareModel(0xF800);
    SCollisionMeshDesc collision;
    collision.name = "hull";
    collision.vertices = {{0, 0, 0}, {4, 0, 0}, {0, 4, 2}};
    collision.indices = {0, 1, 2};
    // There is one byte per triangle, so this list has to grow and shrink with the indices: three
    // indices make one triangle and one byte.
    collision.triangleBytes = {7};
    collision.storedValue = 42;
    model.collisionParts.push_back(collision);
    model.tags = {"Handle"};
    model.frameCount = frames;
    // Key frames are stored frame by frame with one key per part in part order, so part p at frame
    // f is entry 3 * f + p. The square slides f along x, the hull stays put and the tag climbs 10
    // * f along y: at frame 2 the square is at x = 2 and the tag at y = 20. Tests read the frame
    // back from these positions.
    for (int f = 0; f < frames; ++f) {
        model.keyFrames.push_back(key(static_cast<float>(f), 0, 0));
        model.keyFrames.push_back(key(0, 0, 0));
        model.keyFrames.push_back(key(0, static_cast<float>(10 * f), 0));
    }
    return model;
}

}  // namespace

// Fixture with a material cache and a model cache running over a folder of files the test writes
// itself. Tests either read a model straight from memory with readModel, which bypasses the cache,
// or write a file and fetch it by name with load or an instance. A reference taken with load has
// to be given back before the test ends, because killing the cache with a model still held stops
// the program.
class ModelTest : public RenderTest {
protected:
    void SetUp() override
    {
        RenderTest::SetUp();
        initScratchMemory();
        // The stock material files have to be in the folder before cacheStockMaterials looks for
        // them, so they are written ahead of the cache's start.
        for (int i = 0; i < CMaterialCache::kStockMaterialCount; ++i) {
            folder.write(stockMaterialFilePath(i), buildMaterialFile(stockMaterial(i)));
        }
        CMaterialCache::init();
        CMaterialCache::cacheStockMaterials();
        // Models take their materials from the material cache, so the model cache starts after it
        // and is killed before it in TearDown.
        CModelCache::init();
    }

    void TearDown() override
    {
        // Shutdown runs in the reverse order of SetUp: models go first, while the material cache
        // they draw on is still there, and the base fixture goes last.
        CModelCache::kill();
        CMaterialCache::kill();
        killScratchMemory();
        RenderTest::TearDown();
    }

    void writeModel(const std::string& name, const SModelDesc& model)
    {
        // The file lands under models/ with the extension added, which is where the cache looks
        // when it is given the bare name: load("square") opens models\square.smb.
        folder.write("models/" + name + ".smb", buildModelFile(model));
    }

    // Reads a model's header and data from memory; false with the reason.
    static bool readModel(CModel& model, const std::string& bytes, std::string& why)
    {
        // Header and data come from one stream and in this order: loadRenderData carries on where
        // loadHeader stopped. When the header is refused the data is not touched and the reason is
        // copied out; on success the caller's string is left as it was.
        CInStreamMemory in = memoryStream(bytes);
        DynamicString error;
        if (!model.loadHeader(in, error)) {
            why = static_cast<const char*>(error);
            return false;
        }
        model.loadRenderData(in);
        return true;
    }

    static CModel* load(const char* name, std::string* why = nullptr)
    {
        DynamicString error;
        CStrList dependencies;
        // A successful load counts one reference that the caller must return with removeReference.
        // A failed one gives null, and the reason goes to the caller if it passed a string for it.
        CModel* const model = CModelCache::load(name, error, dependencies);
        if (why != nullptr) {
            *why = static_cast<const char*>(error);
        }
        return model;
    }

    // Names the instance's model and caches it.
    static testing::AssertionResult cacheInstance(CModelInstance& instance, const char* name)
    {
        // The result carries the cache's own error text, so a failed ASSERT_TRUE prints why the
        // model did not load. An instance holds its own reference, and tests that use one do not
        // call removeReference for it.
        instance.setModelName(name);
        DynamicString error;
        CStrList dependencies;
        if (instance.cache(error, dependencies)) {
            return testing::AssertionSuccess();
        }
        return testing::AssertionFailure() << static_cast<const char*>(error);
    }

    // The camera at the origin looking down +z, lighting off.
    static void setCamera()
    {
        CMini3D::setValidStates();
        CMini3D::setOrigin(CVector(0.0f, 0.0f, 0.0f));
        CMini3D::setLightEnable(0);
    }

    // Pushes an instance frame at (x, y, z) in front of the camera.
    static void placeAt(const CVector& position)
    {
        // The frame stays on the instance stack until the test calls CMini3D::instanceRestore.
        // Drawing calls made in between treat model coordinates as relative to this position.
        CXForm transform;
        transform.setupLocalToParent(position, CEulerAngles(0.0f, 0.0f, 0.0f));
        CMini3D::instance(transform);
    }

    // Projects through whatever frame is current, so tests pop their instance frame first and pass
    // a world position. The y that comes back is a row of the 456-line frame buffer, as litPixels
    // takes it; for colourAt the tests scale it by 480 / 456, which turns row 228 into 240.
    static void projected(const CVector& point, int* x, int* y)
    {
        STVertex out;
        CMini3D::rotatePoint(point, &out);
        *x = static_cast<int>(out.sx);
        *y = efbY(out.sy);
    }
};

// ---- The file and its checks

TEST_F(ModelTest, HeaderPartsKeyFramesAndCollisionMeshAreRead)
{
    SModelDesc desc = threePartModel(4);
    desc.frameRate = 12.0f;
    desc.dependencies = {"art\\white.tex"};
    desc.partTree = {0xFFFF, 0, 0};
    // The header is built separately as well, so its true length can be compared with what the
    // reader counted. Its size is a whole number of 16-byte steps because the header is padded at
    // the end.
    const std::string header = buildModelHeader(desc);
    CModel model;
    std::string why;
    ASSERT_TRUE(readModel(model, buildModelFile(desc), why)) << why;
    EXPECT_EQ(model.getHeaderSize(), static_cast<int>(header.size()));
    EXPECT_EQ(model.getHeaderSize() % 16, 0);
    EXPECT_EQ(model.getTotalPartCount(), 3);
    EXPECT_EQ(model.getFrameCount(), 4);
    EXPECT_EQ(model.getFrameRate(), 12.0f);
    EXPECT_STREQ(model.getPartName(0), "square");
    EXPECT_STREQ(model.getPartName(1), "hull");
    EXPECT_STREQ(model.getTagName(0), "Handle");
    EXPECT_TRUE(model.getPart(0).mesh->isStreamingDataLoaded());
    ASSERT_EQ(model.getMaterialCount(), 1);
    EXPECT_EQ(model.getMaterial(0)->flags, CMaterialGen2::kFlagUnlit);

    // An index of -1 asks for the model's collision part without knowing its number. Here that is
    // part 1, so both calls have to give the same pointer, while a mesh part's number gives null.
    const CCollisionMesh* hull = model.getCollisionPart(-1);
    ASSERT_NE(hull, nullptr);
    EXPECT_EQ(hull, model.getCollisionPart(1));
    EXPECT_EQ(model.getCollisionPart(0), nullptr) << "part 0 is a mesh part";
    EXPECT_EQ(hull->storedValue, 42);
    EXPECT_EQ(hull->triangleBytes[0], 7);
    EXPECT_EQ(hull->indexList[2], 2);
    // The box is worked out from the vertices: the highest z among the three is the 2 of the last
    // one, (0, 4, 2).
    EXPECT_EQ(hull->box.max.z, 2.0f);
    ASSERT_NE(hull->tree, nullptr);
    EXPECT_FALSE(hull->tree->isEmpty());

    // Frames: below 0 is 0, past the end the last, 2.5 blends keys 2 and 3 half and half.
    struct SCase {
        float frame;
        float meshX;
        float tagY;
    } const cases[] = {{-1.0f, 0.0f, 0.0f}, {0.0f, 0.0f, 0.0f}, {2.5f, 2.5f, 25.0f},
                       {3.0f, 3.0f, 30.0f}, {7.0f, 3.0f, 30.0f}, {NAN, 0.0f, 0.0f}};
    // The expected values follow from threePartModel's keys, where the square's x is f and the
    // tag's y is 10 * f. With four frames the last is 3, so frame 7 gives x = 3 and y = 30. NaN
    // has to come out as frame 0 and must not reach the index arithmetic.
    for (const SCase& c : cases) {
        EXPECT_NEAR(model.getPartToWorldMatrix(0, c.frame).getTranslation().x, c.meshX, 1e-5f) << c.frame;
        CXForm tag;
        // The tag is stored as "Handle" and asked for as "handle": tag names are matched without
        // regard to case.
        ASSERT_TRUE(model.getTagToBodyMatrix("handle", &tag, c.frame));
        EXPECT_NEAR(tag.getTranslation().y, c.tagY, 1e-5f) << c.frame;
    }
    CXForm unused;
    EXPECT_FALSE(model.getTagToBodyMatrix("square", &unused, 0.0f)) << "a mesh part is not a tag";
    // Three parts make 2 the last valid index, so 3 is the first one refused, and it is refused by
    // stopping the program.
    EXPECT_DEATH(model.getPartToWorldMatrix(3, 0.0f), "Invalid part index 3");
}

TEST_F(ModelTest, RotationKeysAreSlerpedAndOneFrameModelsAreAnimatedOnlyWithATag)
{
    SModelDesc turning = squareModel(0xF800);
    turning.frameCount = 2;
    turning.keyFrames = {key(0, 0, 0), key(0, 0, 0, quatRotAxis(kHalfPi, CVector(0, 1, 0)))};
    CModel model;
    std::string why;
    ASSERT_TRUE(readModel(model, buildModelFile(turning), why)) << why;
    const CXForm half = model.getPartToWorldMatrix(0, 0.5f);
    // Halfway between no turn and a quarter turn is an eighth. Averaging the two matrices entry by
    // entry would give 0.5 where the cosine of 45 degrees is 0.707, so the comparison shows that
    // the rotation itself is interpolated.
    const CXForm expected = quat2xform(quatRotAxis(kHalfPi / 2.0f, CVector(0, 1, 0)));
    for (int r = 0; r < 3; ++r) {
        for (int c = 0; c < 3; ++c) {
            EXPECT_NEAR(half.m[r][c], expected.m[r][c], 1e-5f);
        }
    }

    SModelDesc still = squareModel(0xF800);
    // The key at (5, 5, 5) is given but does not reach the file: one frame and no tag means no key
    // frames are stored. The part then sits at the identity transform.
    still.keyFrames = {key(5, 5, 5)};
    CModel plain;
    ASSERT_TRUE(readModel(plain, buildModelFile(still), why)) << why;
    EXPECT_FALSE(plain.isAnimated());
    EXPECT_EQ(plain.getPartToWorldMatrix(0, 0.0f), xformIdentity) << "no key frames in the file";

    SModelDesc tagged = squareModel(0xF800);
    tagged.tags = {"tip"};
    // One tag is enough to make a single-frame model animated, because the tag's place can only
    // come from a key. The file then holds a key for both parts, the square's first, so "tip" is
    // part 1 with y = 3.
    tagged.keyFrames = {key(0, 0, 0), key(0, 3, 0)};
    CModel withTag;
    ASSERT_TRUE(readModel(withTag, buildModelFile(tagged), why)) << why;
    EXPECT_TRUE(withTag.isAnimated());
    CXForm tip;
    ASSERT_TRUE(withTag.getTagToBodyMatrix("TIP", &tip, 0.0f));
    EXPECT_EQ(tip.getTranslation().y, 3.0f);
}

TEST_F(ModelTest, BadFilesAreErrorsNeverCrashes)
{
    struct SCase {
        const char* what;
        // Applied to a fresh, valid three-part model with two frames before the file is built, so
        // a row has one fault and the message can be matched to it.
        std::function<void(SModelDesc&)> damage;
        // A piece of the expected message, looked for anywhere in the reported text.
        const char* message;
    } const cases[] = {
        {"model version", [](SModelDesc& m) { m.versions[0] = 18; },
         "CModel - Incorrect .SMB file version 18 - current version is 19"},
        {"material version", [](SModelDesc& m) { m.versions[1] = 24; },
         "CModel - Incorrect material file version 24 - current version is 25"},
        {"mesh version", [](SModelDesc& m) { m.versions[2] = 1; },
         "CModel - Incorrect mesh file version 1 - current version is 2"},
        {"packet version", [](SModelDesc& m) { m.versions[3] = 8; },
         "CModel - Incorrect render packet file version 8 - current version is 9"},
        {"collision version", [](SModelDesc& m) { m.versions[4] = 5; },
         "CModel - Incorrect collision mesh file version 5 - current version is 6"},
        {"negative parts", [](SModelDesc& m) { m.meshPartCount = -1; }, "-1 mesh parts"},
        {"negative tags", [](SModelDesc& m) { m.tagCount = -3; }, "-3 tags"},
        {"no frames", [](SModelDesc& m) { m.frameCount = 0; }, "has 0 frames"},
        {"negative frames", [](SModelDesc& m) { m.frameCount = -1; }, "has -1 frames"},
        {"too many parts", [](SModelDesc& m) { m.tagCount = 70000; }, "at most 65535 fit"},
        // A node of this animated model takes a mesh, a material and a transform per part, 80 bytes.
        {"more parts than a frame draws", [](SModelDesc& m) { m.meshPartCount = 6554; },
         "The model has 6554 mesh parts; at most 6553 fit one frame's display list."},
        {"more still parts than a frame draws",
         [](SModelDesc& m) {
             // With one frame and no tags a node needs no transforms, so a part takes less room
             // and more of them fit. The two limits agree: 6553 parts of 80 bytes and 32765 parts
             // of 16 bytes both come to 524,240 bytes. The keys are cleared as well, because a
             // still model stores none.
             m.frameCount = 1;
             m.tags.clear();
             m.keyFrames.clear();
             m.meshPartCount = 32766;
         },
         "The model has 32766 mesh parts; at most 32765 fit one frame's display list."},
        {"material index", [](SModelDesc& m) { m.meshParts[0].materialIndex = 1; },
         "Mesh part 0 uses material 1 of a palette of 1"},
        {"negative material", [](SModelDesc& m) { m.meshParts[0].materialIndex = -1; }, "uses material -1"},
        {"collision index", [](SModelDesc& m) { m.collisionParts[0].indices[1] = 3; },
         "Collision triangle 0 uses vertex 3 of 3"},
        {"collision count", [](SModelDesc& m) { m.collisionParts[0].vertexCount = -2; },
         "Collision mesh has -2 vertices"},
        // Five versions and the empty dependency list take 40 bytes; the counts follow.
        {"short dependency list", [](SModelDesc& m) {
             // truncate counts the bytes dropped from the end, so size minus 30 leaves the first
             // 30: 20 for the five versions and 10 of the dependency list. In the next row 48
             // bytes are left, 8 past the empty list and so among the counts. The key frame row
             // drops everything after the header and its last 20 bytes too, more than the 15 that
             // padding can take up.
             m.dependencies = {"x.tex"};
             m.truncate = buildModelFile(m).size() - 30;  // inside the record
         },
         "cut short in the dependency list"},
        {"short counts", [](SModelDesc& m) { m.truncate = buildModelFile(m).size() - 48; }, "cut short in the counts"},
        {"short key frames", [](SModelDesc& m) { m.truncate = buildModelFile(m).size() - buildModelHeader(m).size() + 20; },
         "cut short in the key frames"},
        {"frames past the file", [](SModelDesc& m) { m.frameCount = 100000; }, "100000 frames of 3 parts do not fit"},
    };
    for (const SCase& c : cases) {
        SModelDesc desc = threePartModel(2);
        c.damage(desc);
        CModel model;
        std::string why;
        // All of these faults have to be caught by loadHeader, which reports them and returns
        // false. Loading the data of such a file is not attempted.
        EXPECT_FALSE(readModel(model, buildModelFile(desc), why)) << c.what;
        EXPECT_NE(why.find(c.message), std::string::npos) << c.what << ": " << why;
    }
    // In a package the same faults stop the program naming the chunk.
    SModelDesc corrupt = threePartModel(2);
    corrupt.frameCount = -1;
    const std::string bytes = buildModelFile(corrupt);
    // The body of a death test runs in a child process, so the stop leaves this process and its
    // caches as they were. The dots in the expected text stand for the backslashes of the name,
    // since the message is matched as a regular expression.
    EXPECT_DEATH(
        {
            CInStreamMemory in = memoryStream(bytes);
            CModelCache::packageHandler__smf(0, "models\\bad.smb", in);
        },
        "Model 'models.bad.smb' in package is corrupt.  The model has -1 frames");
    SModelDesc wrongMesh = threePartModel(2);
    // This is the version written with the mesh itself, not the entry in the list at the head of
    // the file. The list is still right, so the header's version check passes and the mesh's own
    // loader stops the program instead of returning an error.
    wrongMesh.meshParts[0].meshVersion = 3;
    EXPECT_DEATH(
        {
            CModel model;
            std::string why;
            readModel(model, buildModelFile(wrongMesh), why);
        },
        "CMesh::loadHeader - Bad version 3 must be 2");
}

TEST_F(ModelTest, CollisionMeshesWithOneZeroCountAndSecondLoads)
{
    SModelDesc desc = threePartModel(1);
    // The three vertices are still in the file but no triangles follow. The reader has to step
    // over the vertex bytes and drop the mesh whole, with no box tree, or the tag name after it
    // would be read from the wrong place.
    desc.collisionParts[0].indices.clear();
    desc.collisionParts[0].triangleBytes.clear();
    CModel model;
    std::string why;
    ASSERT_TRUE(readModel(model, buildModelFile(desc), why)) << why;
    const CCollisionMesh* hull = model.getCollisionPart(-1);
    EXPECT_EQ(hull->vertexCount, 0) << "three vertices read past, none kept";
    EXPECT_EQ(hull->vertexList, nullptr);
    EXPECT_EQ(hull->tree, nullptr);
    EXPECT_STREQ(model.getTagName(0), "Handle") << "the bytes after the block are read in step";

    // A second read of the header keeps the palette and needs the collision counts of the first.
    SModelDesc full = threePartModel(1);
    CModel twice;
    ASSERT_TRUE(readModel(twice, buildModelFile(full), why)) << why;
    // The palette pointer and the number of cached materials are noted before the second read. If
    // that read replaced the palette, the pointer would change; if it kept its own references, the
    // count would grow.
    CMaterial* const palette = twice.getMaterial(0);
    const int materials = CMaterialCache::getUsedCount();
    ASSERT_TRUE(readModel(twice, buildModelFile(full), why)) << why;
    EXPECT_EQ(twice.getMaterial(0), palette);
    EXPECT_EQ(CMaterialCache::getUsedCount(), materials) << "the second read's materials are let go at once";
    // Four vertices now stand against the three of the first load. The second read may not change
    // the size of an existing collision mesh, so this comes back as an error.
    full.collisionParts[0].vertices.push_back({1, 1, 1});
    EXPECT_FALSE(readModel(twice, buildModelFile(full), why));
    EXPECT_NE(why.find("do not match"), std::string::npos) << why;
    SModelDesc more = threePartModel(1);
    more.tags.push_back("extra");
    // The extra tag gets its own key so the file stays consistent in itself. The one thing wrong
    // is the total of 4 parts against the 3 already loaded, and that stops the program where the
    // vertex count above only gave an error.
    more.keyFrames.push_back(key(0, 0, 0));
    EXPECT_DEATH(readModel(twice, buildModelFile(more), why),
                 "CModel::loadHeader - Streaming, but part counts do not match");
}

// ---- The cache

TEST_F(ModelTest, CacheSharesByNameAndFailedLoadsLeaveNothing)
{
    writeModel("square", squareModel(0xF800));
    // The file is written as "square" and asked for as "Square" and then "square". Both spellings
    // have to lead to one model with two references, not to two copies.
    CModel* first = load("Square");
    ASSERT_NE(first, nullptr);
    CModel* second = load("square");
    EXPECT_EQ(second, first);
    EXPECT_EQ(first->getReferenceCount(), 2);
    CModelCache::removeReference(first);
    EXPECT_EQ(CModelCache::getUsedCount(), 1);
    // Giving back the last reference takes the model out of the cache at once, so the pointer is
    // not used after this.
    CModelCache::removeReference(first);
    EXPECT_EQ(CModelCache::getUsedCount(), 0);

    std::string why;
    EXPECT_EQ(load("missing", &why), nullptr);
    EXPECT_EQ(why, "Can't open file models\\missing.smb");
    // One character over the limit of 47, refused on its length before any file is looked for.
    const std::string longName(48, 'n');
    EXPECT_EQ(load(longName.c_str(), &why), nullptr);
    EXPECT_EQ(why, "Name " + longName + " is 48 characters long. Max is 47");
    SModelDesc bad = squareModel(0xF800);
    bad.versions[0] = 20;
    writeModel("bad", bad);
    EXPECT_EQ(load("bad", &why), nullptr);
    // None of the three failed loads may leave a slot in use: neither the missing file, nor the
    // long name, nor the file whose version is refused after it has been opened.
    EXPECT_EQ(CModelCache::getUsedCount(), 0);
}

TEST_F(ModelTest, TheTwoHundredAndFiftySeventhModelFreesTheUnusedOnce)
{
    const std::string empty = buildModelFile(SModelDesc());
    std::vector<CModel*> held;
    // Fills 255 of the 256 slots with held models. The package model added next takes the last
    // slot without a reference, which makes it the one entry that can be thrown out.
    for (int i = 0; i < CModelCache::kMaxModels - 1; ++i) {
        const std::string name = "n" + std::to_string(i);
        writeModel(name, SModelDesc());
        held.push_back(load(name.c_str()));
        ASSERT_NE(held.back(), nullptr) << i;
    }
    // A package's model is listed without references until someone takes one.
    CInStreamMemory chunk = memoryStream(empty);
    CModelCache::packageHandler__smf(0, "unheld", chunk);
    EXPECT_EQ(CModelCache::getUsedCount(), CModelCache::kMaxModels);
    writeModel("last", SModelDesc());
    // The cache is full here, so room has to be made: the unreferenced "unheld" goes and the new
    // model takes its slot. After that all 256 are held, and the next load has nothing to free and
    // must fail without disturbing the others.
    CModel* const last = load("last");
    ASSERT_NE(last, nullptr);
    EXPECT_EQ(CModelCache::find("unheld"), nullptr);
    writeModel("more", SModelDesc());
    std::string why;
    EXPECT_EQ(load("more", &why), nullptr);
    EXPECT_EQ(why, "Model cache full. The cache can store a maximum of 256 files.");
    EXPECT_EQ(CModelCache::getUsedCount(), CModelCache::kMaxModels);
    CModelCache::removeReference(last);
    for (CModel* model : held) {
        CModelCache::removeReference(model);
    }
    EXPECT_EQ(CModelCache::getUsedCount(), 0);
}

TEST_F(ModelTest, PackageChunksHeaderFirstCompressedAndPaddedFromTheModelsStart)
{
    SModelDesc desc = threePartModel(2);
    // A chunk that starts eight bytes into its stream: the padding counts from the model's first byte.
    const std::string header = "12345678" + buildModelHeader(desc);
    CInStreamMemory headerIn = memoryStream(header);
    char skip[8];
    // Moves past the eight bytes in front, so the model starts at offset 8. Padding counted from
    // the start of the stream would then end in the wrong place, which the check of the stream's
    // position after the load would show.
    headerIn.read(skip, 8);
    CModelCache::packageHandler__ssmf(0, "props\\Pot.smb", headerIn);
    CModel* pot = CModelCache::find("props\\pot.smb");
    ASSERT_NE(pot, nullptr);
    // A header chunk lists the model with its part names and counts but without mesh data. No one
    // holds it yet, so its reference count is 0.
    EXPECT_TRUE(pot->isHeaderOnly());
    EXPECT_EQ(headerIn.tell(), static_cast<int>(header.size()));
    EXPECT_FALSE(pot->getPart(0).mesh->isStreamingDataLoaded());
    EXPECT_EQ(pot->getReferenceCount(), 0);

    const std::string whole = buildModelFile(desc);
    CInStreamMemory wholeIn = memoryStream(whole);
    // The whole model arrives under the same name and fills in the entry already listed. The
    // pointer has to stay the same, because others may have picked it up while it was header only,
    // and no second slot may be used.
    CModelCache::packageHandler__smf(0, "props\\Pot.smb", wholeIn);
    EXPECT_EQ(CModelCache::find("props\\pot.smb"), pot);
    EXPECT_FALSE(pot->isHeaderOnly());
    EXPECT_TRUE(pot->getPart(0).mesh->isStreamingDataLoaded());
    EXPECT_EQ(CModelCache::getUsedCount(), 1);
    // A whole model that is listed already ignores the chunk.
    CInStreamMemory againIn = memoryStream(whole);
    CModelCache::packageHandler__smf(0, "props\\pot.smb", againIn);
    // Position 0 means the handler did not read a single byte of the chunk it ignored.
    EXPECT_EQ(againIn.tell(), 0);

    std::string payload;
    std::string error;
    ASSERT_TRUE(buildSmzPayload(desc, payload, error)) << error;
    CInStreamMemory zIn = memoryStream(payload);
    CModelCache::packageHandler__smz(0, "props\\lid.smb", zIn);
    CModel* lid = CModelCache::find("props\\lid.smb");
    ASSERT_NE(lid, nullptr);
    EXPECT_EQ(lid->getFrameCount(), 2);
    EXPECT_TRUE(lid->getPart(0).mesh->isStreamingDataLoaded());

    // Package models are held by no one here, so one sweep clears both of them. They have to be
    // gone before the fixture kills the cache's material side.
    CModelCache::removeUnused();
    EXPECT_EQ(CModelCache::getUsedCount(), 0);
}

// A model keeps 47 characters of name and the cache finds it by the whole name; a package entry's name
// runs to 83, and a longer one is refused by every chunk kind rather than listed under a cut name.
TEST_F(ModelTest, PackageChunkNamesLongerThanAModelKeepsAreRefused)
{
    const SModelDesc desc = threePartModel(2);
    const std::string whole = buildModelFile(desc);
    const std::string header = buildModelHeader(desc);
    std::string compressed;
    std::string error;
    ASSERT_TRUE(buildSmzPayload(desc, compressed, error)) << error;
    using THandler = void (*)(int, const char*, CInStream&);
    const struct {
        const char* tag;
        THandler handler;
        // A reference to one of the strings built above, which live to the end of the test. The
        // three kinds differ in what they carry: a whole file, a header alone and a compressed
        // payload.
        const std::string& bytes;
    } kinds[] = {{"_smf", CModelCache::packageHandler__smf, whole},
                 {"ssmf", CModelCache::packageHandler__ssmf, header},
                 {"_smz", CModelCache::packageHandler__smz, compressed}};
    for (const auto& kind : kinds) {
        // Registering the handler under its tag lets loadPackage further down reach it through a
        // real package, where the direct call covers the longest name that is still accepted.
        addPackageLoadHandler(kind.tag, kind.handler);
        const std::string longest(CModel::kMaxNameLength, 'l');
        CInStreamMemory in = memoryStream(kind.bytes);
        kind.handler(0, longest.c_str(), in);
        EXPECT_NE(CModelCache::find(longest.c_str()), nullptr) << kind.tag;
        CModelCache::removeUnused();
        // The stop names the package that holds the entry.
        for (const size_t length : {48u, 83u}) {
            // 48 is the first length a model cannot keep and 83 the longest a package entry can
            // have, so both ends of the refused range are tried.
            const std::string name(length, kind.tag[1]);
            std::string package;
            ASSERT_TRUE(buildPackage({{kind.tag, name, kind.bytes}}, SPackageOptions(), package, error)) << error;
            folder.write("package/long_names.pkg", package);
            // The load runs in the death test's child process, so a refusal leaves this process's
            // cache empty for the next kind and for the count at the end.
            EXPECT_DEATH(loadPackage("long_names.pkg"),
                         "Model '" + name + "' in package package.long_names.pkg is corrupt.  Name " + name + " is " +
                             std::to_string(length) + " characters long. Max is 47")
                << kind.tag;
        }
    }
    EXPECT_EQ(CModelCache::getUsedCount(), 0);
}

TEST_F(ModelTest, MemoryUsageReportLines)
{
    writeModel("beta", threePartModel(2));
    writeModel("Alpha", squareModel(0xF800));
    // Loaded in the reverse of the order expected in the report, so the report has to sort by
    // name: Alpha comes before beta.
    CModel* beta = load("beta");
    CModel* alpha = load("Alpha");
    ASSERT_NE(beta, nullptr);
    ASSERT_NE(alpha, nullptr);
    COutStreamMemory detailed;
    CModelCache::memoryUsageReport(detailed, true);
    char line[256];
    std::string expected;
    // The expected text is built with the report's own column widths: a name padded to 45, then
    // numbers right-aligned in 10, 8 and 8. The parts column counts all kinds of part, so beta
    // shows 3 and not its single mesh part.
    snprintf(line, sizeof line, "%-45s%10s%8s%8s\n", "model", "bytes", "parts", "frames");
    expected += line;
    snprintf(line, sizeof line, "%-45s%10s%8s%8s\n", "-----------", "-----", "-----", "------");
    expected += line;
    const int alphaBytes = alpha->getMemoryUsage(0, false);
    const int betaBytes = beta->getMemoryUsage(0, false);
    snprintf(line, sizeof line, "%-45s%10d%8d%8d\n", "Alpha", alphaBytes, 1, 1);
    expected += line;
    snprintf(line, sizeof line, "%-45s%10d%8d%8d\n", "beta", betaBytes, 3, 2);
    expected += line;
    expected += "--------------\n";
    snprintf(line, sizeof line, "%-45s%10d\n", "TOTAL for 2 models", alphaBytes + betaBytes);
    expected += line;
    // The string is made from pointer and length, because the stream's bytes need not end in a
    // zero.
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(detailed.getData()), static_cast<size_t>(detailed.getLength())),
              expected);
    EXPECT_GT(betaBytes, alphaBytes);
    // With the second argument true the streamed mesh data is left out, so for a model with one
    // mesh part the difference is exactly that mesh's dataSize.
    EXPECT_EQ(alpha->getMemoryUsage(0, true), alphaBytes - alpha->getPart(0).mesh->dataSize);

    COutStreamMemory summary;
    CModelCache::memoryUsageReport(summary, false);
    snprintf(line, sizeof line, "2 simple models: %.1fK\n", (alphaBytes + betaBytes) / 1024.0);
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(summary.getData()), static_cast<size_t>(summary.getLength())),
              line);
    CModelCache::removeReference(alpha);
    CModelCache::removeReference(beta);
}

TEST_F(ModelTest, KillWithAModelStillHeldStops)
{
    writeModel("kept", SModelDesc());
    ASSERT_NE(load("kept"), nullptr);
    EXPECT_DEATH(CModelCache::kill(), "1 model left in the smf cache.  See debug output for more info.");
    // The stop happened in the child process, so the model is still cached and held here. find
    // adds no reference, so this returns the one taken by load; without it the kill in TearDown
    // would stop the program too.
    CModelCache::removeReference(CModelCache::find("kept"));
}

// ---- Boxes and drawing

TEST_F(ModelTest, BoxesFollowPartsTransformsAndStatus)
{
    CModel model;
    std::string why;
    ASSERT_TRUE(readModel(model, buildModelFile(threePartModel(1)), why)) << why;
    CBoundingBox3D box;
    // Null for the transforms and null for the part switches means every part counts where it
    // stands. The square covers x from -1 to 1 and the hull from 0 to 4, so together they reach
    // from -1 to 4, and z = 2 comes from the hull.
    model.calcBoundingBox(&box, nullptr, nullptr);
    EXPECT_EQ(box.min.x, -1.0f);
    EXPECT_EQ(box.max.x, 4.0f) << "the collision part counts";
    EXPECT_EQ(box.max.z, 2.0f);
    // One switch per part, in part order. With the hull off, the square alone remains, and moving
    // it by 10 turns -1 to 1 into 9 to 11. The tag is left on and adds nothing.
    const bool meshOnly[3] = {true, false, true};
    CXForm moves[3];
    for (CXForm& x : moves) {
        x = xformIdentity;
    }
    moves[0].setTranslation(CVector(10, 0, 0));
    model.calcBoundingBox(&box, moves, meshOnly);
    EXPECT_EQ(box.min.x, 9.0f);
    EXPECT_EQ(box.max.x, 11.0f);
    // Only the tag is on, and a tag has no box of its own, so nothing is gathered.
    const bool none[3] = {false, false, true};
    model.calcBoundingBox(&box, nullptr, none);
    EXPECT_EQ(box.min, CVector(-1, -1, -1)) << "an empty box becomes the unit box";
    EXPECT_EQ(box.max, CVector(1, 1, 1));
}

TEST_F(ModelTest, AModelDrawnAtATransformLandsItsPixelsThere)
{
    writeModel("square", squareModel(0xF800));
    CModelInstance instance;
    instance.setModelName("square");
    DynamicString error;
    CStrList dependencies;
    ASSERT_TRUE(instance.cache(error, dependencies)) << static_cast<const char*>(error);
    setCamera();
    const CVector position(-5.0f, 2.0f, 30.0f);
    placeAt(position);
    instance.render();
    CMini3D::instanceRestore();
    int x = 0;
    int y = 0;
    projected(position, &x, &y);
    EXPECT_TRUE(colourAt(static_cast<float>(x), static_cast<float>(y) * 480.0f / 456.0f, 0xFF0000, 16));
    // The count over the whole buffer equals the count within 30 pixels of the projected position,
    // so nothing was drawn anywhere else.
    EXPECT_EQ(litPixels(0, 0, 639, 455), litPixels(x - 30, y - 30, x + 30, y + 30));
    // The window is 7 by 7, 49 pixels, so more than 40 lit means the middle is filled and not just
    // touched by an edge.
    EXPECT_GT(litPixels(x - 3, y - 3, x + 3, y + 3), 40);
}

// The sample disc's props are written from box sources: what the source says is what the reader loads
// and draws, each face in its own shade whichever way it is seen.
TEST_F(ModelTest, ABoxSourceLoadsAsItsPartsAndDrawsItsShadedFaces)
{
    SModelDesc desc;
    std::string error;
    // A box line is a part name, a colour and two opposite corners in either order: block gives
    // its high corner first and still loads with min (-1, -1, -0.5). A collision line has no
    // colour. Its part is numbered after the boxes, which makes "solid" part 2.
    ASSERT_TRUE(parseModelSource("# a red block with a green cap\n"
                                 "box block 0xF800 1 1 0.5 -1 -1 -0.5\n"
                                 "\n"
                                 "box cap 0x07E0 -0.5 1 -0.25 0.5 1.5 0.25\n"
                                 "collision solid -1 -1 -0.5 1 1.5 0.5\n",
                                 desc, error))
        << error;
    writeModel("blocks", desc);
    CModel* const model = load("blocks");
    ASSERT_NE(model, nullptr);
    ASSERT_EQ(model->getTotalPartCount(), 3);
    EXPECT_STREQ(model->getPartName(0), "block");
    EXPECT_STREQ(model->getPartName(1), "cap");
    EXPECT_STREQ(model->getPartName(2), "solid");
    const CBoundingBox3D& box = model->getPart(0).mesh->box;
    EXPECT_EQ(box.min, CVector(-1, -1, -0.5f));
    EXPECT_EQ(box.max, CVector(1, 1, 0.5f));
    // The unseen box is a closed solid of its own: eight corners, two triangles a face.
    ASSERT_EQ(model->getCollisionPartCount(), 1);
    const CBoundingBox3D& solid = model->getPartBoundingBox(2);
    EXPECT_EQ(solid.min, CVector(-1, -1, -0.5f));
    EXPECT_EQ(solid.max, CVector(1, 1.5f, 0.5f));
    EXPECT_EQ(model->getCollisionPartByIndex(0)->triangleCount, 12);

    CModelInstance instance;
    instance.setModelName("blocks");
    DynamicString why;
    CStrList dependencies;
    ASSERT_TRUE(instance.cache(why, dependencies)) << static_cast<const char*>(why);
    setCamera();
    const CVector position(0.0f, -0.5f, 10.0f);
    placeAt(position);
    instance.render();
    CMini3D::instanceRestore();
    int x = 0;
    int y = 0;
    projected(position, &x, &y);
    // The face towards the camera (-z) is drawn at 0.85 of the colour: 26 of 31 steps of red.
    EXPECT_TRUE(colourAt(static_cast<float>(x), static_cast<float>(y) * 480.0f / 456.0f, 0xD60000, 12));
    // The cap runs from y = 1 to 1.5 and its near face is at z = -0.25, so this is the middle of
    // that face. Green has 63 steps: 0.85 of them is 53.55, and 53 or 54 widens to 0xD7 or 0xDB,
    // both within the tolerance of 12 around 0xD6.
    projected(position + CVector(0, 1.25f, -0.25f), &x, &y);
    EXPECT_TRUE(colourAt(static_cast<float>(x), static_cast<float>(y) * 480.0f / 456.0f, 0x00D600, 12));
    // Returns the reference taken by load. The instance has its own, so the model is not gone yet
    // at this point.
    CModelCache::removeReference(model);
}

TEST_F(ModelTest, BadBoxSourcesNameTheLine)
{
    // Expected for three different mistakes: an unknown first word, a box line one number short,
    // and a collision line that gives a colour it does not take.
    static const char* const kNotABox =
        "line 1: not a box line (box PART RGB565 X1 Y1 Z1 X2 Y2 Z2) or collision line (collision PART X1 Y1 Z1 X2 "
        "Y2 Z2)";
    const struct {
        // Later lines are reached only when the earlier ones parse, so the rows with two lines
        // also check that the line number moves on. Part names are shared between boxes and
        // collision parts, and a source with nothing but collision lines still counts as having no
        // boxes.
        const char* text;
        const char* error;
    } cases[] = {
        {"", "a model without boxes"},
        {"# only a comment\n", "a model without boxes"},
        {"cube a 0xF800 0 0 0 1 1 1\n", kNotABox},
        {"box a 0xF800 0 0 0 1 1\n", kNotABox},
        {"box a 0x12B7F 0 0 0 1 1 1\n",
         "line 1: the colour 0x12B7F is no RGB565 colour: give a whole number from 0 to 0xFFFF (5 bits red, 6 green, 5 "
         "blue)"},
        {"box a 0xF800 0 0 nan 1 1 1\n", "line 1: the coordinate nan does not parse: give a finite number of feet"},
        {"box a 0xF800 0 0 0 1 1 1\nbox a 0x001F 0 0 0 1 1 1\n", "line 2: a second part named a"},
        {"box a 0xF800 0 0 0 1 0 1\n", "line 1: a box with no volume"},
        {"box a 0xF800 0 0 0 1 1 256\n", "line 1: a box reaching past 255 feet"},
        {"collision a 0xF800 0 0 0 1 1 1\n", kNotABox},
        {"collision a 0 0 0 1 1 1\n", "a model without boxes"},
        {"box a 0xF800 0 0 0 1 1 1\ncollision a 0 0 0 1 1 1\n", "line 2: a second part named a"},
        {"box a 0xF800 0 0 0 1 1 1\ncollision b 0 0 0 1 0 1\n", "line 2: a box with no volume"},
    };
    for (const auto& c : cases) {
        SModelDesc desc;
        std::string error;
        EXPECT_FALSE(parseModelSource(c.text, desc, error)) << c.text;
        // Compared whole, not searched for a piece, so a change of wording in the parser has to be
        // made here as well.
        EXPECT_EQ(error, c.error) << c.text;
    }
}

TEST_F(ModelTest, AnAnimatedModelDrawsItsPartsAtTheFrame)
{
    SModelDesc desc = squareModel(0x07E0);
    desc.frameCount = 3;
    // The one part stands at x = -8, 0 and 8 over the three frames, far enough apart that the
    // wrong frame would light the wrong window. Frame 2 is the last, at x = 8.
    desc.keyFrames = {key(-8, 0, 0), key(0, 0, 0), key(8, 0, 0)};
    writeModel("slide", desc);
    CModel* model = load("slide");
    ASSERT_NE(model, nullptr);
    setCamera();
    placeAt(CVector(0, 0, 40));
    model->render(nullptr, 2.0f);
    CMini3D::instanceRestore();
    int x = 0;
    int y = 0;
    projected(CVector(8, 0, 40), &x, &y);
    EXPECT_GT(litPixels(x - 2, y - 2, x + 2, y + 2), 0);
    int cx = 0;
    int cy = 0;
    projected(CVector(0, 0, 40), &cx, &cy);
    EXPECT_EQ(litPixels(cx - 2, cy - 2, cx + 2, cy + 2), 0) << "frame 2 moved the part away from the middle";
    CModelCache::removeReference(model);
}

TEST_F(ModelTest, ManyPartsAreDrawnInBatchesAndOptionsFilterByBlend)
{
    const int parts = 2100;
    SModelDesc desc = squareModel(0xF800, 0.01f);
    SMaterialDesc blended;
    blended.diffuse[0] = "white";
    blended.blendMode = CMaterialGen2::kBlendAlpha;
    desc.materials.push_back(buildInlineMaterialRecord(blended));
    // Copied before the list is cleared, since the copies below are made from it.
    const SMeshPartDesc part = desc.meshParts[0];
    desc.meshParts.clear();
    for (int i = 0; i < parts; ++i) {
        desc.meshParts.push_back(part);
        // Every third part, starting with part 0, uses the blended material: 700 of the 2100. The
        // other 1400 are opaque.
        desc.meshParts.back().materialIndex = i % 3 == 0 ? 1 : 0;
    }
    writeModel("crowd", desc);
    CModel* model = load("crowd");
    ASSERT_NE(model, nullptr);
    setCamera();
    placeAt(CVector(0, 0, 30));
    CMini3D::stats.reset();
    // The cast picks the overload that takes an array of transforms, where a number would pick the
    // one that takes a frame. A square is two triangles, so 2100 parts have to give 4200 polygons.
    model->render(nullptr, static_cast<const CXForm*>(nullptr));
    EXPECT_EQ(CMini3D::stats.polygons, static_cast<u32>(2 * parts));

    std::vector<CXForm> transforms(parts, xformIdentity);
    SRenderContext context;
    context.reset();
    SModelRenderOptions opaqueOnly;
    opaqueOnly.drawTransparent = false;
    CMini3D::stats.reset();
    model->render(nullptr, transforms.data(), context, opaqueOnly);
    // With transparent parts off, the 700 blended ones are skipped and 1400 squares remain, 2800
    // polygons.
    EXPECT_EQ(CMini3D::stats.polygons, static_cast<u32>(2 * (parts - parts / 3)));
    CMini3D::instanceRestore();
    CModelCache::removeReference(model);
}

// More parts than the scratch stack holds four-byte entries of: every one reaches the node, and the
// node draws them all.
TEST_F(ModelTest, AModelOfSixteenThousandPartsIsAddedToTheDisplayListWhole)
{
    // Below the 32765 parts that a still model may have, so the file is accepted and the node has
    // to hold all of them.
    const int parts = 16400;
    SModelDesc desc = squareModel(0xF800, 0.01f);
    const SMeshPartDesc part = desc.meshParts[0];
    desc.meshParts.assign(parts, part);
    writeModel("throng", desc);
    CModel* model = load("throng");
    ASSERT_NE(model, nullptr);
    CDisplayList list;
    list.reset();
    // With no slabs in the clip volume there is nothing to cull against, so the model is kept
    // wherever its box lies.
    list.masterClipVolume.numSlabs = 0;
    const SModelRenderOptions options;
    CDisplayListNode* const node = model->addToDisplayList(list, nullptr, options);
    ASSERT_NE(node, nullptr);
    EXPECT_EQ(static_cast<const SModelDisplayListData*>(node->userData)->partCount, parts);
    setCamera();
    placeAt(CVector(0, 0, 30));
    SDisplayListCallbackInfo info = {};
    info.reset();
    info.node = node;
    info.displayList = &list;
    CMini3D::stats.reset();
    // Called directly in place of a sorted display list pass, so the test has to do what the pass
    // would: set the camera, push the instance frame and fill in the node and its list.
    node->callback(&info);
    CMini3D::instanceRestore();
    EXPECT_EQ(CMini3D::stats.polygons, static_cast<u32>(2 * parts));
    CModelCache::removeReference(model);
}

TEST_F(ModelTest, RenderPassesChooseMaterialsAndBatches)
{
    writeModel("square", squareModel(0xF800));
    CModel* model = load("square");
    ASSERT_NE(model, nullptr);
    CMesh* mesh = model->getPart(0).mesh;
    CMaterial* material = model->getMaterial(0);
    // 300 entries that all point at one mesh and one material. The number is past the 256 that go
    // to the back end at once, so drawing them takes a second list.
    std::vector<CMesh*> meshes(300, mesh);
    std::vector<CMaterial*> materials(300, material);
    setCamera();
    placeAt(CVector(0, 0, 30));
    SRenderContext context;
    context.reset();
    EXPECT_EQ(context.renderOptions.lightingModel, 2);
    EXPECT_EQ(context.setBlendModes[0], 0x42);
    EXPECT_EQ(context.setBlendModes[4], 0x32);
    struct SCase {
        ERenderPass pass;
        // Passes 14, 0 and 12 draw this opaque material, while 4 and 2 leave it out.
        u32 drawCalls;
    } const cases[] = {{14, 300}, {0, 300}, {4, 0}, {2, 0}, {12, 300}};
    for (const SCase& c : cases) {
        context.renderPass = c.pass;
        CMini3D::stats.reset();
        // Set again before each case, because a pass may switch lighting for its own drawing and
        // the check after it is that the old value comes back.
        CMini3D::useLighting = 1;
        context.renderMesh(meshes.data(), materials.data(), 300, nullptr);
        EXPECT_EQ(CMini3D::stats.drawCalls, c.drawCalls) << "pass " << c.pass;
        EXPECT_EQ(CMini3D::useLighting, 1) << "pass " << c.pass << " restores the lighting switch";
    }
    // Without transforms the meshes go to the back end in lists of at most 256: every one is drawn.
    context.renderPass = 14;
    // A list that is exactly full, one mesh more, and a second list partly filled with 44. A
    // mistake at the boundary would lose or repeat meshes in one of these.
    for (const int count : {256, 257, 300}) {
        CMini3D::stats.reset();
        context.renderMesh(meshes.data(), materials.data(), count, nullptr);
        EXPECT_EQ(CMini3D::stats.drawCalls, static_cast<u32>(count)) << count;
    }
    // A mesh behind the camera is left out of the batch.
    CMini3D::instanceRestore();
    context.renderPass = 0;
    CMini3D::stats.reset();
    context.renderMesh(meshes.data(), materials.data(), 300, nullptr);
    EXPECT_EQ(CMini3D::stats.drawCalls, 0u);
    CModelCache::removeReference(model);
}

TEST_F(ModelTest, DisplayListNodesDrawTheKeptParts)
{
    writeModel("square", threePartModel(2));
    CModelInstance instance;
    instance.setModelName("square");
    DynamicString error;
    CStrList dependencies;
    ASSERT_TRUE(instance.cache(error, dependencies)) << static_cast<const char*>(error);
    CDisplayList list;
    list.reset();
    list.masterClipVolume.numSlabs = 0;
    SModelRenderOptions options;
    CDisplayListNode* node = instance.addToDisplayList(list, options);
    ASSERT_NE(node, nullptr);
    const SModelDisplayListData* data = static_cast<const SModelDisplayListData*>(node->userData);
    // Of the three parts only the square can be drawn, so the node keeps one entry. The model has
    // two frames and is therefore animated, which is why the node carries transforms.
    EXPECT_EQ(data->partCount, 1);
    ASSERT_NE(data->partToWorld, nullptr);
    EXPECT_EQ(node->flags & CDisplayListNode::kFlagOpaque, CDisplayListNode::kFlagOpaque);

    // This switch is global and shared with other tests, so it is turned back on right after the
    // check.
    g_DrawStatics = false;
    EXPECT_EQ(instance.addToDisplayList(list, options), nullptr);
    g_DrawStatics = true;
    instance.setPartStatus(0, false);
    EXPECT_EQ(instance.addToDisplayList(list, options), nullptr) << "every mesh part switched off";
    instance.setPartStatus(0, true);
    // The model's only material is opaque, so refusing opaque parts leaves nothing to draw. An
    // empty selection gives null and not a node with no parts.
    options.drawOpaque = false;
    EXPECT_EQ(instance.setupDisplayListData(list, options), nullptr);

    setCamera();
    SDisplayListCallbackInfo info = {};
    info.reset();
    info.node = node;
    info.displayList = &list;
    placeAt(CVector(0, 0, 30));
    CMini3D::stats.reset();
    node->alpha = 0.5f;
    node->flags |= CDisplayListNode::kFlagAlpha;
    // Noted before the callback, which may change the constant alpha to fade the node but has to
    // put it back. The node's alpha of 0.5 shows up as 128 in g_zppAlpha.
    const float opacity = CMini3D::constantColorA;
    node->callback(&info);
    CMini3D::instanceRestore();
    EXPECT_EQ(CMini3D::stats.polygons, 2u);
    EXPECT_EQ(CMini3D::constantColorA, opacity);
    EXPECT_EQ(g_zppAlpha, 128);
}

// A square two feet across whose middle lies 8 feet along the model's x axis: no turn of a quarter
// maps it onto itself.
SModelDesc offsetSquareModel()
{
    SModelDesc model = squareModel(0xF800);
    SMeshPartDesc& part = model.meshParts[0];
    part.packet.packet = buildTrianglePacket({{7, -1, 0}, {7, 1, 0}, {9, 1, 0}, {7, -1, 0}, {9, 1, 0}, {9, -1, 0}}, 0xF800);
    // Both the part's box and the model's are moved along with the vertices. Culling and sorting
    // go by the boxes, so leaving them around the origin would test the wrong place.
    const float box[6] = {7, -1, 0, 9, 1, 0};
    for (int i = 0; i < 6; ++i) {
        part.box[i] = box[i];
        model.box[i] = box[i];
    }
    return model;
}

// A model added under a turned instance frame is drawn turned the frame's way, through the view that
// culls, sorts and places its node.
TEST_F(ModelTest, AModelAddedUnderATurnedFrameIsDrawnTurnedThatWay)
{
    writeModel("offset", offsetSquareModel());
    CModelInstance instance;
    ASSERT_TRUE(cacheInstance(instance, "offset"));
    const CLevelOfOneRoom level;
    CBaseView view;
    view.setWindow(0, 0, 640, 480);
    CDisplayList list;
    view.createDisplayList(list);
    // A quarter turn about the view's axis and 30 feet ahead.
    CXForm frame;
    frame.setupLocalToParent(CVector(0, 0, 30), CEulerAngles(0, 0, kPi / 2));
    // The list keeps its own stack of frames: the node takes the frame that is current when it is
    // added, so the depth can be lowered again straight after.
    list.instance(frame);
    const SModelRenderOptions options;
    CDisplayListNode* const node = instance.addToDisplayList(list, options);
    list.instanceDepth--;
    ASSERT_NE(node, nullptr);
    sdk::gx::fillEfb({0, 0, 0, 255}, 0xFFFFFF);
    view.renderDisplayList(list);

    CXForm mirrored = frame;
    for (int i = 0; i < 3; ++i) {
        for (int j = 0; j < 3; ++j) {
            // Swapping rows and columns of a rotation gives its inverse, so this frame stands in
            // the same place but is turned the other way. The square's middle, 8 along x, lands 8
            // above or below the axis depending on which of the two is used.
            mirrored.m[i][j] = frame.m[j][i];
        }
    }
    // The view has set up its own camera while drawing, so the plain one at the origin is put back
    // before points are projected.
    CMini3D::setOrigin(CVector(0, 0, 0));
    int x = 0;
    int y = 0;
    projected(CVector(8, 0, 0) * frame, &x, &y);
    EXPECT_GT(litPixels(x - 3, y - 3, x + 3, y + 3), 20) << "at " << x << ", " << y;
    projected(CVector(8, 0, 0) * mirrored, &x, &y);
    EXPECT_EQ(litPixels(x - 3, y - 3, x + 3, y + 3), 0) << "not turned the other way, at " << x << ", " << y;
}

// ---- Instances

TEST_F(ModelTest, InstancesMoveAlongTheAnimationAndSwitchParts)
{
    writeModel("five", threePartModel(5));
    writeModel("one", threePartModel(1));
    CModelInstance five;
    five.setModelName("five");
    DynamicString error;
    CStrList dependencies;
    ASSERT_TRUE(five.cache(error, dependencies));
    ASSERT_TRUE(five.cache(error, dependencies));
    EXPECT_EQ(five.getModelPtr()->getReferenceCount(), 1) << "caching twice holds one reference";

    five.setToPercent(0.5f);
    // Five frames are numbered 0 to 4, so a fraction is multiplied by 4: 0.5 gives frame 2, and
    // 1.5 is held at the end, frame 4.
    EXPECT_EQ(five.getCurrentFrame(), 2.0f);
    EXPECT_EQ(five.getCurrentPercent(), 0.5f);
    five.setToPercent(1.5f);
    EXPECT_EQ(five.getCurrentFrame(), 4.0f);
    CXForm tag;
    ASSERT_TRUE(five.getTagToBodyMatrix("HANDLE", &tag));
    EXPECT_EQ(tag.getTranslation().y, 40.0f);
    // Tags can be asked for by name or by part number, before or after the matrices are cached,
    // and the answer stays the same: 10 * 4 = 40 at frame 4.
    five.cacheAllMatrices();
    ASSERT_TRUE(five.getTagToBodyMatrix(2, &tag));
    EXPECT_EQ(tag.getTranslation().y, 40.0f);
    EXPECT_FALSE(five.getTagToBodyMatrix("square", &tag)) << "mesh parts are not tags";
    // A negative index is answered with false, while one past the last part stops the program.
    EXPECT_FALSE(five.getTagToBodyMatrix(-1, &tag));
    EXPECT_DEATH(five.getTagToBodyMatrix(3, &tag), "CModel::getPartToWorldMatrix - invalid partIndex 3");

    EXPECT_EQ(five.getBoundingBox().max.x, 5.0f) << "the mesh part at frame 4 reaches x = 5";
    five.setPartStatus(0, false);
    EXPECT_EQ(five.getBoundingBox().max.x, 4.0f) << "the hull alone";
    EXPECT_EQ(five.enablePartsByNamePattern("*", false), 3) << "matches count even when already off";
    // The pattern ignores case, so "h*" takes in both "hull" and "Handle" and leaves the square
    // off.
    EXPECT_EQ(five.enablePartsByNamePattern("h*", true), 2);
    EXPECT_TRUE(five.getPartStatus(1));
    EXPECT_FALSE(five.getPartStatus(0));
    EXPECT_EQ(five.findPartByName("SQUARE"), 0);
    EXPECT_EQ(five.findPartByName("hull"), -1) << "mesh parts only";
    EXPECT_DEATH(five.setPartStatus(3, true), "Invalid part index 3.\nModel five only has 1 parts.");

    CModelInstance one;
    one.setModelName("one");
    ASSERT_TRUE(one.cache(error, dependencies));
    one.setToPercent(0.5f);
    // A single frame has no length to move along: any fraction gives frame 0, and the percentage
    // is reported as 0 instead of dividing by zero.
    EXPECT_EQ(one.getCurrentFrame(), 0.0f);
    EXPECT_EQ(one.getCurrentPercent(), 0.0f);

    // Pointed at a model again, an instance keeps its place in the animation.
    five.setToPercent(0.5f);
    five.setModelPtr(five.getModelPtr());
    EXPECT_EQ(five.getCurrentFrame(), 2.0f);

    // A name is kept to 63 characters, more than a model's name holds.
    one.setModelName(std::string(64, 'x').c_str());
    // Naming another model lets go of the one held before, so the instance has no model until it
    // is cached again. The calls that need a model then stop the program with the instance's name.
    EXPECT_EQ(one.getModelPtr(), nullptr);
    EXPECT_FALSE(one.cache(error, dependencies));
    EXPECT_EQ(std::string(error), "Name " + std::string(63, 'x') + " is 63 characters long. Max is 47");
    EXPECT_DEATH(one.getTagToBodyMatrix("Handle", &tag), "Tried to do something with model x+, but modelPtr not set.");
    one.setModelName("");
    EXPECT_FALSE(one.cache(error, dependencies));
    EXPECT_STREQ(error, "No model name specified");
    EXPECT_DEATH(one.getBoundingBox(), "Tried to do something with model , but modelPtr not set.");
}

// The box is asked for before anything draws the instance (culling, an actor's bounds): it is the box
// of the instance's present frame.
TEST_F(ModelTest, AnAnimatedInstancesBoxIsThatOfItsFrameBeforeAnythingDraws)
{
    writeModel("five", threePartModel(5));
    CModelInstance five;
    ASSERT_TRUE(cacheInstance(five, "five"));
    // The hull reaches x = 4 and stands still, so it would hide where the square is at the lower
    // frames. Without it the right edge is 1 plus the frame number.
    five.setPartStatus(1, false);
    EXPECT_EQ(five.getBoundingBox().max.x, 1.0f) << "the square at frame 0";
    five.setToPercent(1.0f);
    EXPECT_EQ(five.getBoundingBox().max.x, 5.0f) << "moved 4 feet by frame 4";
    five.setToPercent(0.5f);
    EXPECT_EQ(five.getBoundingBox().max.x, 3.0f);
}

TEST_F(ModelTest, SkinnedPacketsByPass)
{
    SRenderPacketDesc desc = squareModel(0xF800).meshParts[0].packet;
    const std::string bytes = buildRenderPacketHeader(desc) + buildRenderPacketData(desc);
    CBonePacket packets[3];
    // The three packets are read from the same bytes, but through a fresh stream for each, header
    // before data.
    for (CBonePacket& packet : packets) {
        CInStreamMemory in = memoryStream(bytes);
        packet.loadHeader(in);
        packet.loadData(in);
    }
    CBonePacket* list[3] = {&packets[0], &packets[1], &packets[2]};
    CMaterial* opaque = CMaterialCache::getStockMaterial(1);
    SMaterialDesc blendedDesc;
    blendedDesc.blendMode = CMaterialGen2::kBlendAlpha;
    const std::string record = buildInlineMaterialRecord(blendedDesc);
    CInStreamMemory materialIn = memoryStream(record);
    CMaterial* blended = CMaterialCache::loadBinary(materialIn, CModel::kMaterialGeometryType);
    // Two blended packets and then an opaque one, so the number drawn tells which kind a pass
    // took: 2 in pass 4 means the blended pair, 3 means all of them.
    CMaterial* materials[3] = {blended, blended, opaque};
    setCamera();
    placeAt(CVector(0, 0, 30));
    SRenderContext context;
    context.reset();
    struct SCase {
        ERenderPass pass;
        u32 drawn;
    } const cases[] = {{0, 3}, {8, 1}, {11, 3}, {13, 0}, {4, 2}, {1, 1}};
    for (const SCase& c : cases) {
        context.renderPass = c.pass;
        CMini3D::stats.reset();
        // Raised so that the draw has to load the current matrix. A pass that draws must leave it
        // at 0, or the packets would be drawn with the matrix of whatever came before.
        CMini3D::newMatrixFlag = 1;
        context.renderBoneMesh(list, materials, 3);
        EXPECT_EQ(CMini3D::stats.drawCalls, c.drawn) << "pass " << c.pass;
        if (c.drawn > 0) {
            EXPECT_EQ(CMini3D::newMatrixFlag, 0) << "pass " << c.pass << " draws at the instance placed";
        }
    }
    // Looks at what the last case left behind, so pass 1 has to stay at the end of the table.
    EXPECT_EQ(gLastMaterial, CMaterialCache::getStockMaterial(0)) << "pass 1 draws in white, not the packets' own";
    // A run of one material, however long, is drawn whole.
    std::vector<CBonePacket*> many(300, &packets[2]);
    std::vector<CMaterial*> manyMaterials(300, opaque);
    for (const ERenderPass pass : {0, 11}) {
        context.renderPass = pass;
        CMini3D::stats.reset();
        context.renderBoneMesh(many.data(), manyMaterials.data(), 300);
        EXPECT_EQ(CMini3D::stats.drawCalls, 300u) << "pass " << pass;
    }
    // Global like g_DrawStatics, so it is set back to true below once the check is done.
    gRenderBoneMeshes = false;
    context.renderPass = 0;
    CMini3D::stats.reset();
    context.renderBoneMesh(list, materials, 3);
    EXPECT_EQ(CMini3D::stats.drawCalls, 0u);
    gRenderBoneMeshes = true;
    // Pass 2 draws nothing for rigid meshes, but for skinned packets it is not a known pass and
    // stops the program.
    context.renderPass = 2;
    EXPECT_DEATH(context.renderBoneMesh(list, materials, 3), "FIXME! unhandled render mode = 2");
    CMini3D::instanceRestore();
    // loadBinary handed out a reference to the blended material, and it is returned here. The
    // stock materials were fetched without one.
    CMaterialCache::removeReference(blended);
}
