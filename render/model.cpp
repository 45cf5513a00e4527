#include "render/model.h"

#include "foundation/files/file_stream.h"
#include "foundation/files/path_utils.h"
#include "foundation/strings/engine_string.h"
#include "foundation/strings/string_utils.h"

#include <cstring>

const char* const kSimpleModelDirectory = "models";

CModel::CModel() : cacheIndex(-1), referenceCount(0), tagCount(0), tagNames(nullptr), tagFrames(nullptr)
{
    name[0] = '\0';
}

bool CModel::load(const char* modelName, String& error, CStrList& /*dependencies*/)
{
    const int length = static_cast<int>(strlen(modelName));
    if (length > kMaxNameLength) {
        error.printf("Name %s is %d characters long. Max is %d", modelName, length, kMaxNameLength);
        return false;
    }
    memcpy(name, modelName, static_cast<size_t>(length) + 1);
    char path[kMaxPathLength];
    memcpy(path, modelName, static_cast<size_t>(length) + 1);
    changeExtension(path, ".smb");
    CInStreamFile file;
    if (file.open(kSimpleModelDirectory, path, kFileModeBinary) == 0) {
        error.printf("Can't open file %s\\%s", kSimpleModelDirectory, path);
        return false;
    }
    file.close();
    return true;
}

void CModel::cache() {}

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
