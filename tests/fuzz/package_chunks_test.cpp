// Packages through the fuzz targets, chunk kind by chunk kind: a refused chunk must leave nothing of
// itself behind in the caches, however many inputs ran before it.
#include "tests/fuzz/fuzz_targets.h"

#include "anim/animation_file_cache.h"
#include "anim/deformable_model_cache.h"
#include "anim/skeletal_sim_file_cache.h"
#include "anim/skeleton_cache.h"
#include "foundation/memory/platform_heap.h"
#include "foundation/streams/memory_stream.h"
#include "kits/alloc/mspace.h"
#include "render/material.h"
#include "render/model_cache.h"
#include "render/texture_format.h"
#include "tools/lib/anim/bfm_writer.h"
#include "tools/lib/anim/cib_writer.h"
#include "tools/lib/anim/skeletal_sim_writer.h"
#include "tools/lib/anim/skeleton_writer.h"
#include "tools/lib/archives/package_writer.h"
#include "tools/lib/effect/effect_writer.h"
#include "tools/lib/material/material_writer.h"
#include "tools/lib/model/smb_writer.h"
#include "tools/lib/physics/phys_writer.h"
#include "tools/lib/texture/tex_writer.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

namespace {

void startOnce()
{
    const char* tmp = getenv("TMPDIR");
    startFuzzing(tmp != nullptr && tmp[0] != '\0' ? tmp : "/tmp");
}

size_t generalHeapBytes()
{
    return mspace_get_info(gDLMem1Base).usedBytes + mspace_get_info(gDLMem2Base).usedBytes;
}

std::string packed(const std::string& body)
{
    std::string payload;
    std::string error;
    EXPECT_TRUE(buildTezPayload(body, payload, error)) << error;
    return payload;
}

struct SChunkKind {
    const char* tag;
    // A chunk of the kind that loads, in front of the refused one; empty for none.
    std::string good;
};

// Every chunk kind the game registers, with a chunk that loads where the kind has a writer.
std::vector<SChunkKind> chunkKinds()
{
    std::string texture;
    std::string error;
    EXPECT_TRUE(buildTexFile(solidTexture(kTextureTypeGC32Bit, 8, 8, 0, 0xFF00FF00u), texture, error)) << error;
    const std::string material = buildMaterialFile(stockMaterial(1));
    const std::string model = buildModelFile(squareModel(0xF800));
    const std::string skeleton = buildSkeletonFile(twoBoneSkeleton());
    SAnimationFileDesc still;
    still.frameCount = 2;
    const std::string animation = buildAnimationFile(still);
    const std::string skinned = buildBfmFile(skinnedQuad(0xFF0000FF));
    const std::string definition = buildCibFile(characterDefinition("chef.cit", {"apron"}));
    SSbsDesc soft;
    soft.bones.resize(1);
    soft.bones[0].name = "arm";
    const std::string softText = buildSbsText(soft);
    std::string packedSoft;
    EXPECT_TRUE(buildSkeletalSimChunkCompressed(softText, packedSoft, error)) << error;
    const std::string physics = buildPhysFile(samplePhysFile("potmodel"));
    const std::string effect = buildEffectFile(SEffectFileDesc{});
    return {
        {"1tex", texture},
        {"1tez", packed(texture)},
        {"_mat", material},
        {"_mtz", packed(material)},
        {"ssmf", model},
        {"_smf", model},
        {"_smz", packed(model)},
        {"_sub", ""},
        {"_skl", skeleton},
        {"_skz", packed(skeleton)},
        {"sdfm", buildBfmHeader(skinnedQuad(0xFF0000FF))},
        {"_dfm", skinned},
        {"_dfz", packed(skinned)},
        {"_ani", animation},
        {"_anz", packed(animation)},
        {"_cib", definition},
        {"_cbz", packed(definition)},
        {"phy2", physics},
        {"phyz", packed(physics)},
        {"_sbs", buildSkeletalSimChunk(softText)},
        {"_jug", buildSkeletalSimChunk(softText)},
        {"_sbz", packedSoft},
        {"_jgz", packedSoft},
        {"_vxa", effect},
        {"_vxz", packed(effect)},
    };
}

// Per kind, a package of the good chunk (when there is one) and a chunk of the kind with no body, read
// as a level reads its packages and alone. Run in order, then again in the reverse order, every input
// ends as it did the first time, and leaves the heaps as they were before it: what loaded was the
// package's, and a stop frees what it cut short only after the caches have let go of it.
TEST(PackageChunks, EveryKindEndsTheSameWayAfterAnyOtherAndLeavesTheHeapsAsTheyWere)
{
    startOnce();
    std::vector<std::string> inputs;
    std::vector<std::string> names;
    for (const SChunkKind& kind : chunkKinds()) {
        std::vector<SPackageChunk> chunks;
        if (!kind.good.empty()) {
            chunks.push_back({kind.tag, "whole", kind.good});
        }
        chunks.push_back({kind.tag, "empty", ""});
        for (const bool toc : {false, true}) {
            SPackageOptions options;
            options.withToc = toc;
            std::string package;
            std::string error;
            ASSERT_TRUE(buildPackage(chunks, options, package, error)) << error;
            inputs.push_back(package);
            names.push_back(std::string(kind.tag) + (toc ? " behind a table of contents" : ""));
        }
    }
    for (const char* name : {"package_stream", "package_async"}) {
        const SFuzzTarget& target = *findFuzzTarget(name);
        startFuzzTarget(target);
        struct SEnd {
            bool stopped;
            size_t before;
            size_t after;
        };
        std::vector<SEnd> first(inputs.size());
        std::vector<SEnd> again(inputs.size());
        const auto run = [&](size_t i, SEnd& end) {
            const uint8_t* const data = reinterpret_cast<const uint8_t*>(inputs[i].data());
            end.before = generalHeapBytes();
            end.stopped = runFuzzInput(target, data, inputs[i].size());
            end.after = generalHeapBytes();
        };
        for (size_t i = 0; i < inputs.size(); ++i) {
            run(i, first[i]);
        }
        for (size_t i = inputs.size(); i-- > 0;) {
            run(i, again[i]);
        }
        for (size_t i = 0; i < inputs.size(); ++i) {
            EXPECT_EQ(again[i].stopped, first[i].stopped) << name << ": " << names[i];
            EXPECT_EQ(first[i].after, first[i].before) << name << ": " << names[i];
            EXPECT_EQ(again[i].after, again[i].before) << name << ": " << names[i] << ", again";
        }
    }
}

// The chunk the handler below is given, and the handler.
void (*sHandler)(int, const char*, CInStream&) = nullptr;
std::string sPayload;

void feedChunk(const uint8_t*, size_t)
{
    CInStreamMemory payload(sPayload.data(), static_cast<int>(sPayload.size()));
    sHandler(0, "refused", payload);
}

// A cache whose loader refuses a chunk gives the chunk's slot back before the stop, so that nothing
// the stop cut short stays listed: with the stop unwound and the input's blocks freed, as the fuzz
// targets do, a listed entry would name freed memory.
TEST(PackageChunks, AChunkItsLoaderRefusesTakesNoSlotInItsCache)
{
    startOnce();
    startFuzzTarget(*findFuzzTarget("package_stream"));
    // The versions (which the model's loader checks with a stop of its own) and the dependency list,
    // then the counts cut short.
    const std::string cutHeader = buildBfmHeader(skinnedQuad(0xFF0000FF)).substr(0, 16 + 20 + 4);
    const struct {
        const char* tag;
        void (*handler)(int, const char*, CInStream&);
        std::string payload;
        int (*usedCount)();
    } cases[] = {
        {"_skl", CSkeletonCache::packageHandler__skl, "", CSkeletonCache::getUsedCount},
        {"_ani", CSkeletalAnimationFileCache::packageHandler__ani, "", CSkeletalAnimationFileCache::getUsedCount},
        {"_dfm", CDeformableModelCache::packageHandler__dfm, cutHeader, CDeformableModelCache::getUsedCount},
        {"sdfm", CDeformableModelCache::packageHandler__sdfm, cutHeader, CDeformableModelCache::getUsedCount},
    };
    // No release: what the cache holds after the stop is the engine's doing alone.
    const SFuzzTarget chunkOnly = {"chunk", feedChunk, nullptr, nullptr};
    for (const auto& entry : cases) {
        sHandler = entry.handler;
        sPayload = entry.payload;
        const int before = entry.usedCount();
        EXPECT_TRUE(runFuzzInput(chunkOnly, nullptr, 0)) << entry.tag;
        EXPECT_EQ(entry.usedCount(), before) << entry.tag;
    }

    // The simulation text cache takes its entry before it reads the chunk; what the entry holds is the
    // host's and names no block of the input, and the cache's reset lets go of it.
    sHandler = CSkeletalSimFileCache::packageHandler__sbs;
    sPayload = "";
    const int before = CSkeletalSimFileCache::getUsedCount();
    EXPECT_TRUE(runFuzzInput(chunkOnly, nullptr, 0));
    EXPECT_EQ(CSkeletalSimFileCache::getUsedCount(), before + 1);
    CSkeletalSimFileCache::reset();
    EXPECT_EQ(CSkeletalSimFileCache::getUsedCount(), 0);
}

// A definition stopped part-way lets go of what it took before the stop: a physics definition whose
// cache step is refused after it loaded its model (its properties index names no record), and a
// character definition whose second variant names a material nobody has, after the first took the
// package's own. Held by a definition nobody lists, the model or material would stay in its cache past
// the caches' clean-up while the stop freed it with the input's blocks.
TEST(PackageChunks, ADefinitionStoppedPartWayLetsGoOfWhatItTook)
{
    startOnce();
    const SFuzzTarget& target = *findFuzzTarget("package_stream");
    startFuzzTarget(target);
    SPhysFileDesc crate = samplePhysFile("potmodel");
    crate.properties.clear();
    SCibDesc chef = characterDefinition("chef.cit", {"apron", "bib"});
    chef.variants[0].materials = {{"Pan", ""}};
    chef.variants[1].materials = {{"NoSuch", ""}};
    const struct {
        const char* what;
        std::vector<SPackageChunk> chunks;
        int (*usedCount)();
    } cases[] = {
        {"physics", {{"phy2", "crate", buildPhysFile(crate)}}, CModelCache::getUsedCount},
        {"character",
         {{"_mat", "materials\\Pan.mtb", buildMaterialFile(stockMaterial(1))}, {"_cib", "chef.cit", buildCibFile(chef)}},
         CMaterialCache::getUsedCount},
    };
    for (const auto& entry : cases) {
        std::string package;
        std::string error;
        ASSERT_TRUE(buildPackage(entry.chunks, SPackageOptions(), package, error)) << error;
        const int before = entry.usedCount();
        for (int run = 0; run < 2; ++run) {
            EXPECT_TRUE(runFuzzInput(target, reinterpret_cast<const uint8_t*>(package.data()), package.size()))
                << entry.what;
            EXPECT_EQ(entry.usedCount(), before) << entry.what << ", run " << run;
        }
    }
}

}  // namespace
