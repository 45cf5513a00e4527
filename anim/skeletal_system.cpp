#include "anim/skeletal_system.h"

namespace {

bool sSkeletalSystemInitted = false;

}  // namespace

void initSkeletalSystem()
{
    sSkeletalSystemInitted = true;
}

void killSkeletalSystem()
{
    sSkeletalSystemInitted = false;
}

bool isSkeletalSystemInitted()
{
    return sSkeletalSystemInitted;
}
