#include "anim/skeletal_system.h"

#include "anim/animation_file_cache.h"
#include "anim/skeleton_cache.h"

namespace {

bool sSkeletalSystemInitted = false;

}  // namespace

void initSkeletalSystem()
{
    sSkeletalSystemInitted = true;
    CSkeletonCache::init();
    CSkeletalAnimationFileCache::init();
}

void killSkeletalSystem()
{
    sSkeletalSystemInitted = false;
    // Skeletons hold their animation files, so they go first.
    CSkeletonCache::kill();
    CSkeletalAnimationFileCache::kill();
}

bool isSkeletalSystemInitted()
{
    return sSkeletalSystemInitted;
}

void skeletalModelMemoryUsageReport(COutStream& out, bool detailed)
{
    CSkeletalAnimationFileCache::memoryUsageReport(out, detailed);
    CSkeletonCache::memoryUsageReport(out, detailed);
}
