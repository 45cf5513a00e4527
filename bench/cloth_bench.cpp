// One step of a skirt of cloth: 40 tips in eight chains of five bones hanging round the hips, a ring of
// links at every level (40 links), and six collide bones in the legs and the body; every tip collides,
// with midpoints. Once in the spring form, once in the position-step form.
#include "anim/bonesim.h"
#include "anim/deformable_model.h"
#include "anim/deformable_model_instance.h"
#include "anim/skeleton.h"
#include "foundation/memory/scratch_memory.h"
#include "foundation/streams/memory_stream.h"
#include "foundation/strings/engine_string.h"
#include "tools/lib/anim/bfm_writer.h"
#include "tools/lib/anim/skeletal_sim_writer.h"

#include <benchmark/benchmark.h>

#include <cmath>
#include <string>
#include <vector>

namespace {

constexpr int kChains = 8;
constexpr int kLevels = 5;

std::string chainBone(int chain, int level)
{
    return "skirt" + std::to_string(chain) + "_" + std::to_string(level);
}

std::vector<SRigBoneDesc> skirtRig()
{
    std::vector<SRigBoneDesc> rig = {{"root", -1, {0, 0, 0}},   {"spine", 0, {0, 3, 0}},  {"chest", 1, {0, 1, 0}},
                                     {"neck", 2, {0, 1, 0}},    {"legL", 0, {0.4f, 3, 0}}, {"kneeL", 4, {0, -1.5f, 0}},
                                     {"footL", 5, {0, -1.5f, 0}}, {"legR", 0, {-0.4f, 3, 0}},
                                     {"kneeR", 7, {0, -1.5f, 0}}, {"footR", 8, {0, -1.5f, 0}}};
    for (int c = 0; c < kChains; ++c) {
        const float angle = 6.2831853f * static_cast<float>(c) / kChains;
        for (int l = 0; l < kLevels; ++l) {
            SRigBoneDesc bone;
            bone.name = chainBone(c, l);
            if (l == 0) {
                bone.parent = 0;
                bone.offset[0] = 0.8f * cosf(angle);
                bone.offset[1] = 3;
                bone.offset[2] = 0.8f * sinf(angle);
            } else {
                bone.parent = static_cast<s32>(rig.size()) - 1;
                bone.offset[1] = -0.5f;
            }
            rig.push_back(bone);
        }
    }
    return rig;
}

SJugDesc skirtCloth(int verlet)
{
    SJugDesc desc;
    for (int c = 0; c < kChains; ++c) {
        for (int l = 0; l < kLevels; ++l) {
            SJugBoneDesc bone;
            bone.name = chainBone(c, l);
            bone.stiffness = 4;
            bone.tip[1] = -0.5f;
            bone.collide = 1;
            bone.collideMidpoints = 1;
            bone.verlet = verlet;
            desc.bones.push_back(bone);
            SJugLinkDesc link;
            link.nameA = chainBone(c, l);
            link.nameB = chainBone((c + 1) % kChains, l);
            desc.links.push_back(link);
        }
    }
    for (const char* name : {"legL", "kneeL", "legR", "kneeR", "spine", "chest"}) {
        SJugCollideDesc shape;
        shape.name = name;
        shape.radiusX = 0.3f;
        shape.radiusY = 0.25f;
        desc.collides.push_back(shape);
    }
    return desc;
}

void BM_ClothStep(benchmark::State& state)
{
    // Loading the skeleton works on the scratch stack; another benchmark may have made it already.
    if (gScratchMemory == nullptr) {
        initScratchMemory();
    }
    const std::vector<SRigBoneDesc> rig = skirtRig();
    CSkeleton skeleton;
    const std::string skb = buildSkeletonFile(rigSkeleton(rig));
    CInStreamMemory skbIn(skb.data(), static_cast<int>(skb.size()));
    DynamicString error;
    const std::string bfm = buildBfmFile(rigModel(rig, "skirt.skl"));
    CInStreamMemory bfmIn(bfm.data(), static_cast<int>(bfm.size()));
    CDeformableModel model;
    if (!skeleton.loadStreamBinary(skbIn, "skirt", error) || !model.loadHeader(bfmIn, "skirt", error) ||
        !model.setSkeletonPtr(&skeleton, error)) {
        state.SkipWithError("the rig did not load");
        return;
    }
    CDeformableModelInstance instance;
    instance.setModelPtr(&model);
    const std::string jug = buildJugText(skirtCloth(static_cast<int>(state.range(0))));
    CInStreamMemory jugIn(jug.data(), static_cast<int>(jug.size()));
    CClothSim cloth;
    if (!cloth.load(jugIn, error, "skirt.jug") || !cloth.setup(&instance, error)) {
        state.SkipWithError("the cloth did not load");
        return;
    }
    // The owner walks in a slow circle, so the cloth never sleeps and the skirt swings into the legs.
    int frame = 0;
    for (auto _ : state) {
        const float t = static_cast<float>(frame) * 0.05f;
        CVector move(0.1f * cosf(t), 0, 0.1f * sinf(t));
        cloth.process(1.0f / 30.0f, &instance, &move, nullptr, nullptr, 1);
        benchmark::DoNotOptimize(instance.getPoseBuffer());
        ++frame;
    }
    instance.setModelPtr(nullptr);
}

}  // namespace

BENCHMARK(BM_ClothStep)->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond);
