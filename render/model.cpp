#include "render/model.h"

#include "foundation/strings/string_utils.h"

bool CModel::getTagToBodyMatrix(const char* tag, CXForm* out, float /*time*/) const
{
    if (tag == nullptr) {
        return false;
    }
    for (int i = 0; i < tagCount; ++i) {
        if (__kvo_stricmp(tagNames[i], tag) == 0) {
            *out = tagFrames[i];
            return true;
        }
    }
    return false;
}

void CModel::setTags(int count, const char (*names)[kTagNameSize], const CXForm* frames)
{
    tagCount = count > 0 ? count : 0;
    tagNames = names;
    tagFrames = frames;
}
