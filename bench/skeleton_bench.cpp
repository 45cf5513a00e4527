// One pose of a 60-bone skeleton from an animation of rotation and translation channels (100 keys
// each), with and without a bone set, and the bone matrices of that pose; and a frame of 30 model
// instances of that skeleton, each tweening between two animations.
#include "anim/animation_file_cache.h"
#include "anim/deformable_model.h"
#include "anim/deformable_model_instance.h"
#include "anim/pose.h"
#include "anim/skeletal_animation.h"
#include "anim/skeleton.h"
#include "foundation/memory/scratch_memory.h"
#include "foundation/streams/memory_stream.h"
#include "foundation/strings/engine_string.h"
#include "tools/lib/anim/bfm_writer.h"
#include "tools/lib/anim/skeleton_writer.h"

#include <benchmark/benchmark.h>

#include <cmath>
#include <memory>
#include <string>
#include <vector>

namespace {

// Shared by the skeleton, the animation, the model and the pose buffers, which must all agree on
// it.
constexpr int kBones = 60;
constexpr int kKeys = 100;
constexpr int kFrames = 300;

// A root with five chains of (at most) twelve bones hanging off it, parents first.
SSkeletonDesc benchSkeleton()
{
    SSkeletonDesc desc;
    for (int i = 0; i < kBones; ++i) {
        // Bones 1, 13, 25, 37 and 49 hang off the root and every other bone off the one before it.
        // The last chain, 49 to 59, has only eleven bones.
        const int parent = i == 0 ? -1 : ((i - 1) % 12 == 0 ? 0 : i - 1);
        desc.bones.push_back({"bone" + std::to_string(i), parent});
    }
    SAnimationRecordDesc record;
    record.name = "move";
    record.fileName = "move.anm";
    record.flags = 0x4;
    // Copied before endAction is set, so each record needs its own assignment below.
    SAnimationRecordDesc other = record;
    other.name = "move2";
    other.endAction = -3;
    record.endAction = -3;
    // The placeholder takes index 0, so "move" is animation 1 and "move2" is animation 2, the
    // numbers used in the rest of the benchmarks. Both play the same file.
    desc.animations = {placeholderRecord(), record, other};
    return desc;
}

// Gives each bone two channels under its name, one for rotation and one for translation, with
// their keys on the same frames.
SAnimationFileDesc benchAnimation()
{
    SAnimationFileDesc file;
    file.frameCount = kFrames;
    for (int b = 0; b < kBones; ++b) {
        SKeyListDesc rotation;
        rotation.kind = 8;
        SKeyListDesc translation;
        translation.kind = 0;
        for (int k = 0; k < kKeys; ++k) {
            // Spreads the keys from the first frame to the last in integer steps: key 0 falls on
            // 0, key 1 on 3, key 50 on 151 and key 99 on 299. With more keys than frames, several
            // would land on one frame.
            const int frame = k * (kFrames - 1) / (kKeys - 1);
            SAnimKeyDesc r;
            r.frame = frame;
            // The multipliers scatter the values so that neighbouring keys and bones differ, and
            // the modulus keeps them in range, here -10000 to 9999. Key 1 of bone 0 gives 997 -
            // 10000 = -9003.
            r.values[0] = static_cast<float>((k * 997 + b * 131) % 20000 - 10000);
            r.values[1] = static_cast<float>((k * 571 + b * 37) % 8000 - 4000);
            r.values[2] = static_cast<float>((k * 313 + b * 7) % 6000 - 3000);
            rotation.keys.push_back(r);
            SAnimKeyDesc t;
            t.frame = frame;
            t.values[0] = 0.01f * static_cast<float>(k);
            t.values[1] = 1.0f;
            t.values[2] = 0.5f * static_cast<float>(b % 3);
            translation.keys.push_back(t);
        }
        // Must be spelled as in benchSkeleton, as the name is what ties a channel to its bone.
        const std::string bone = "bone" + std::to_string(b);
        file.channels.push_back({bone, rotation});
        file.channels.push_back({bone, translation});
    }
    return file;
}

// Order matters here: scratch memory and the file cache are set up first, then the animation goes
// into the cache, and the skeleton that names it is loaded last.
struct SBenchPose {
    SBenchPose()
    {
        initScratchMemory();
        CSkeletalAnimationFileCache::init();
        const std::string anim = buildAnimationFile(benchAnimation());
        CInStreamMemory animIn(anim.data(), static_cast<int>(anim.size()));
        // The name is the fileName in benchSkeleton's records.
        CSkeletalAnimationFileCache::packageHandler__ani(0, "move.anm", animIn);
        const std::string skb = buildSkeletonFile(benchSkeleton());
        CInStreamMemory skbIn(skb.data(), static_cast<int>(skb.size()));
        DynamicString error;
        // Both animations must have found their file, or the benchmarks are skipped.
        ok = skeleton.loadStreamBinary(skbIn, "bench", error) && skeleton.getAnimation(1).getFile() != nullptr &&
             skeleton.getAnimation(2).getFile() != nullptr;
        // Sized up front, because the skeleton writes through the bare pointers from data().
        pose.resize(kBones);
        matrices.resize(kBones);
        // Two of the five chains.
        upperBody.reset(&skeleton, 1);
        // Bones 13 to 24 are the second chain in benchSkeleton's numbering, so this range has to
        // follow any change of the chain length.
        upperBody.addRange(13, 24);
    }

    CSkeleton skeleton;
    CBoneSet upperBody;
    std::vector<SPoseBone> pose;
    std::vector<CXForm> matrices;
    bool ok = false;
};

// Built on first use and shared by all the benchmarks here. It is held by a pointer that is never
// deleted, so its destructor does not run at exit.
SBenchPose& benchPose()
{
    static SBenchPose* sPose = new SBenchPose;
    return *sPose;
}

// The common loop of the three pose benchmarks; the flags choose the bone set and whether the
// matrices are part of the timed work.
void samplePose(benchmark::State& state, bool withSet, bool withMatrices)
{
    SBenchPose& bench = benchPose();
    if (!bench.ok) {
        state.SkipWithError("the skeleton did not load");
        return;
    }
    float frame = 0.0f;
    for (auto _ : state) {
        SGetPoseInfo info = {1, frame, false, withSet ? &bench.upperBody : nullptr, bench.pose.data(), 0, nullptr};
        bench.skeleton.getPoseFrame(info);
        if (withMatrices) {
            // Reads the pose just sampled, so it has to follow getPoseFrame.
            bench.skeleton.computeMatricesForPose(bench.matrices.data(), bench.pose.data());
        }
        benchmark::DoNotOptimize(bench.pose.data());
        benchmark::DoNotOptimize(bench.matrices.data());
        // A step that is not a whole number puts most samples between frames, so keys have to be
        // interpolated.
        frame += 0.37f;
        // Keeps the frame below 299, the last key's frame, and carries the remainder over: 299.33
        // goes on from 0.33.
        if (frame >= kFrames - 1) {
            frame -= kFrames - 1;
        }
    }
}

void BM_SkeletonPose(benchmark::State& state)
{
    samplePose(state, false, false);
}

void BM_SkeletonPoseBoneSet(benchmark::State& state)
{
    samplePose(state, true, false);
}

void BM_SkeletonPoseAndMatrices(benchmark::State& state)
{
    samplePose(state, false, true);
}

constexpr int kInstances = 30;

// Each frame: advance, pose and all matrices of every instance. Every 20 frames each instance turns to
// the other animation with a 0.5 s tween, so every frame blends two animations.
void BM_ModelInstanceFrame(benchmark::State& state)
{
    SBenchPose& bench = benchPose();
    if (!bench.ok) {
        state.SkipWithError("the skeleton did not load");
        return;
    }
    SBfmDesc desc;
    // The model has bones but no levels of detail, so there is no mesh work in the measurement.
    desc.lodCount = 0;
    desc.bones.resize(kBones);
    desc.skeletonName = "bench.skl";
    const std::string bfm = buildBfmFile(desc);
    CInStreamMemory in(bfm.data(), static_cast<int>(bfm.size()));
    CDeformableModel model;
    DynamicString error;
    if (!model.loadHeader(in, "bench", error) || !model.setSkeletonPtr(&bench.skeleton, error)) {
        state.SkipWithError("the model did not load");
        return;
    }
    std::vector<std::unique_ptr<CDeformableModelInstance>> instances;
    for (int i = 0; i < kInstances; ++i) {
        instances.push_back(std::make_unique<CDeformableModelInstance>());
        instances.back()->setModelPtr(&model);
        // Even instances start on animation 1 and tween to 2, odd ones the other way round. The
        // start frames differ, so the instances are not all in the same pose.
        instances.back()->setAnimation(1 + i % 2, static_cast<float>(i * 7), 0.0f);
        instances.back()->setAnimation(2 - i % 2, static_cast<float>(i * 3), 0.5f);
    }
    int frame = 0;
    for (auto _ : state) {
        for (int i = 0; i < kInstances; ++i) {
            CDeformableModelInstance& instance = *instances[i];
            // Adding i staggers the turns, so one or two of the 30 instances turn in any frame: 0
            // and 20 in frame 0, only 19 in frame 1.
            if ((frame + i) % 20 == 0) {
                // A 0.5 s tween lasts 30 steps of 1/60 s, longer than the 20 frames between turns,
                // so the next one starts before it ends.
                instance.setAnimation(instance.getChannel(0).animation == 1 ? 2 : 1, 0.0f, 0.5f);
            }
            // The pose depends on the advanced time and the matrices on the pose, so the three
            // calls keep this order.
            instance.advance(1.0f / 60.0f);
            instance.poseToAnimation();
            instance.cacheAllMatrices();
            benchmark::DoNotOptimize(instance.getMatrices());
        }
        ++frame;
    }
    // The instances point to the local model, so they go while it still exists.
    instances.clear();
}

}  // namespace

// One iteration poses 30 instances of 60 bones, 1,800 bones in all, whereas the three below time a
// single pose each.
BENCHMARK(BM_ModelInstanceFrame)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SkeletonPose)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_SkeletonPoseBoneSet)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_SkeletonPoseAndMatrices)->Unit(benchmark::kMicrosecond);
