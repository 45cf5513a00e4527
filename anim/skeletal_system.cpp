/*
 * Opens, closes and reports on the three shared caches together, with one flag telling whether
 * they are in use.
 */
#include "anim/skeletal_system.h"

#include "anim/animation_file_cache.h"
#include "anim/deformable_model_cache.h"
#include "anim/skeleton_cache.h"

namespace {

bool sSkeletalSystemInitted = false;

}  // namespace

void initSkeletalSystem()
{
    // Set before the caches open, so code they run while opening already sees the system as
    // started.
    sSkeletalSystemInitted = true;
    CDeformableModelCache::init();
    CSkeletonCache::init();
    CSkeletalAnimationFileCache::init();
}

void killSkeletalSystem()
{
    // Cleared first, so the system already counts as closed while the caches empty.
    sSkeletalSystemInitted = false;
    // Models hold their skeletons and skeletons their animation files, so they go in that order.
    CDeformableModelCache::kill();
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
    CDeformableModelCache::memoryUsageReport(out, detailed);
}
