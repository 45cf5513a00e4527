// A loaded model of the model cache. Only its name, its place in the cache, the check that its file is
// on the disc and its named tags exist so far: frames in the model's body coordinates that actors
// attach to and effects start from.
#pragma once

#include "foundation/math/xform.h"
#include "sdk/types.h"

class CStrList;
class String;
template <typename T, int N>
class CCacheSlots;

extern const char* const kSimpleModelDirectory;

class CModel {
public:
    static constexpr int kTagNameSize = 32;
    // Model names are stored in fields of this size.
    static constexpr int kMaxNameLength = 47;

    CModel();

    // Names the model and opens its ".smb" file in the model folder; false with the reason when the
    // name is too long or the file cannot be opened.
    bool load(const char* name, String& error, CStrList& dependencies);
    // Makes the palette's textures resident.
    void cache();

    const char* getName() const { return name; }
    int getReferenceCount() const { return referenceCount; }

    // The tag's frame at the time (seconds into the model's animation); false when the model has no
    // tag of that name. Names match without regard to case.
    bool getTagToBodyMatrix(const char* tag, CXForm* out, float time) const;
    int getTagCount() const { return tagCount; }
    const char* getTagName(int index) const { return tagNames[index]; }

    // Borrowed from the model's file data.
    void setTags(int count, const char (*names)[kTagNameSize], const CXForm* frames);

private:
    friend class CModelCache;
    friend class CCacheSlots<CModel, 256>;

    char name[kMaxNameLength + 1];
    int cacheIndex;
    int referenceCount;
    s32 tagCount;
    const char (*tagNames)[kTagNameSize];
    const CXForm* tagFrames;
};
