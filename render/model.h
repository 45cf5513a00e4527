// A loaded model of the model cache. Only its named tags exist so far: frames in the model's body
// coordinates that actors attach to and effects start from.
#pragma once

#include "foundation/math/xform.h"
#include "sdk/types.h"

class CModel {
public:
    static constexpr int kTagNameSize = 32;

    CModel() : tagCount(0), tagNames(nullptr), tagFrames(nullptr) {}

    // The tag's frame at the time (seconds into the model's animation); false when the model has no
    // tag of that name. Names match without regard to case.
    bool getTagToBodyMatrix(const char* tag, CXForm* out, float time) const;
    int getTagCount() const { return tagCount; }
    const char* getTagName(int index) const { return tagNames[index]; }

    // Borrowed from the model's file data.
    void setTags(int count, const char (*names)[kTagNameSize], const CXForm* frames);

private:
    s32 tagCount;
    const char (*tagNames)[kTagNameSize];
    const CXForm* tagFrames;
};
