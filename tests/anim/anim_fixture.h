// A disc folder of its own, the scratch stack and open skeletal caches for the animation tests, with
// helpers that write and read skeletons and animation files built by the tools' writers.
#pragma once

#include "anim/animation_file_cache.h"
#include "anim/skeletal_sim_file_cache.h"
#include "anim/skeletal_animation.h"
#include "anim/skeletal_animation_file.h"
#include "anim/skeletal_system.h"
#include "anim/skeleton.h"
#include "anim/skeleton_cache.h"
#include "foundation/files/file_info.h"
#include "foundation/memory/scratch_memory.h"
#include "foundation/streams/memory_stream.h"
#include "foundation/strings/engine_string.h"
#include "foundation/strings/str_list.h"
#include "tests/support/disc_folder.h"
#include "tools/lib/anim/skeleton_writer.h"

#include <gtest/gtest.h>

#include <string>

// Surrounds each animation test with its own disc folder and freshly started systems, and turns
// descriptions into loaded objects. Content goes one of two ways: built bytes are read straight
// from memory by readAnimation and readSkeleton, or written into the folder and then fetched by
// name through the caches. SetUp starts scratch memory before the skeletal system and TearDown
// ends them in reverse, so a derived fixture calls the base SetUp first and the base TearDown
// last. keyList and key make the lists that the descriptions hold.
class AnimTest : public testing::Test {
protected:
    void SetUp() override
    {
        resetGetFileInfoHooks();
        addGetFileInfoHook(getLocalFileInfo);
        initScratchMemory();
        initSkeletalSystem();
    }

    void TearDown() override
    {
        killSkeletalSystem();
        killScratchMemory();
    }

    // The name brings its own extension, as in "walk.anm", while writeSkeleton appends .skb
    // itself.
    void writeAnimation(const std::string& name, const SAnimationFileDesc& file)
    {
        folder.write("animations/" + name, buildAnimationFile(file));
    }

    void writeSkeleton(const std::string& name, const SSkeletonDesc& skeleton)
    {
        folder.write("skeletal/" + name + ".skb", buildSkeletonFile(skeleton));
    }

    // Reads an animation file from memory; the reason in why when it is refused.
    static bool readAnimation(CSkeletalAnimationFile& file, const std::string& bytes, std::string* why = nullptr)
    {
        CInStreamMemory in(bytes.data(), static_cast<int>(bytes.size()));
        DynamicString error;
        const bool read = file.loadStreamBinary(in, error);
        // Filled after a success too, so a failed ASSERT_TRUE can print whatever the loader left
        // there.
        if (why != nullptr) {
            *why = static_cast<const char*>(error);
        }
        return read;
    }

    static bool readSkeleton(CSkeleton& skeleton, const std::string& bytes, std::string* why = nullptr,
                             const char* name = "test")
    {
        CInStreamMemory in(bytes.data(), static_cast<int>(bytes.size()));
        DynamicString error;
        const bool read = skeleton.loadStreamBinary(in, name, error);
        if (why != nullptr) {
            *why = static_cast<const char*>(error);
        }
        return read;
    }

    static CSkeleton* loadSkeleton(const char* name, std::string* why = nullptr)
    {
        DynamicString error;
        CStrList dependencies;
        CSkeleton* const skeleton = CSkeletonCache::load(name, error, dependencies);
        if (why != nullptr) {
            *why = static_cast<const char*>(error);
        }
        return skeleton;
    }

    static CSkeletalAnimationFile* loadAnimation(const char* name, std::string* why = nullptr)
    {
        DynamicString error;
        CStrList dependencies;
        CSkeletalAnimationFile* const file = CSkeletalAnimationFileCache::load(name, error, dependencies);
        if (why != nullptr) {
            *why = static_cast<const char*>(error);
        }
        return file;
    }

    // Built from the length, so zero bytes inside the stream do not cut the text short.
    static std::string text(const COutStreamMemory& out)
    {
        return std::string(reinterpret_cast<const char*>(out.getData()), static_cast<size_t>(out.getLength()));
    }

    // As a fixture member it outlives TearDown, so the folder is still there while the systems
    // shut down.
    TempDiscFolder folder;
};

inline SKeyListDesc keyList(s32 kind, std::vector<SAnimKeyDesc> keys)
{
    SKeyListDesc list;
    list.kind = kind;
    list.keys = std::move(keys);
    return list;
}

// The kind of the list gives the values their meaning: 5000 is 0.5 for kind 9, and 8192 is 45
// degrees for kind 5.
inline SAnimKeyDesc key(s32 frame, float a, float b = 0, float c = 0, float d = 0)
{
    SAnimKeyDesc k;
    k.frame = frame;
    k.values[0] = a;
    k.values[1] = b;
    k.values[2] = c;
    k.values[3] = d;
    return k;
}

// Compares signs as well: q and -q are the same turn but fail here, so tests that accept either
// compare absolute components.
inline void expectQuatNear(const CQuat& q, float w, float x, float y, float z, float tolerance = 1e-4f)
{
    EXPECT_NEAR(q.w, w, tolerance);
    EXPECT_NEAR(q.x, x, tolerance);
    EXPECT_NEAR(q.y, y, tolerance);
    EXPECT_NEAR(q.z, z, tolerance);
}
