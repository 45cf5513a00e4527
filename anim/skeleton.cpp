#include "anim/skeleton.h"

#include "foundation/strings/string_utils.h"

int CSkeleton::findBoneByName(const char* name) const
{
    if (name == nullptr) {
        return -1;
    }
    for (int i = 0; i < boneCount; ++i) {
        if (__kvo_stricmp(boneNames[i], name) == 0) {
            return i;
        }
    }
    return -1;
}

void CSkeleton::setBoneNames(int count, const char* const* names)
{
    boneCount = count > 0 ? count : 0;
    boneNames = names;
}
