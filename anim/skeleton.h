// A skeleton of the skeleton cache: its bones by name. Only the bone lookup exists so far.
#pragma once

#include "sdk/types.h"

class CSkeleton {
public:
    CSkeleton() : boneCount(0), boneNames(nullptr) {}

    // The bone's index, or -1. Names match without regard to case.
    int findBoneByName(const char* name) const;
    int getBoneCount() const { return boneCount; }

    // Borrowed from the skeleton's file data.
    void setBoneNames(int count, const char* const* names);

private:
    s32 boneCount;
    const char* const* boneNames;
};
