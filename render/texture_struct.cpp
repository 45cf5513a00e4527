#include "render/texture_struct.h"

#include "foundation/core/fatal.h"
#include "foundation/strings/engine_string.h"
#include "foundation/strings/string_utils.h"
#include "foundation/text/rw_base.h"
#include "foundation/text/text_converter_registry.h"

#include <cstring>

void textureStruct::setName(const char* newName)
{
    slot = 0;
    if (newName == nullptr) {
        name[0] = '\0';
        return;
    }
    strncpy(name, newName, kMaxNameLength);
    name[kMaxNameLength] = '\0';
}

void textureStruct::registerTextConverter()
{
    CTextConverterRegistry::addTyped<textureStruct, CRWBase::writeText_textureStruct,
                                     CRWBase::readText_textureStruct>("textureStruct");
}

bool CRWBase::writeText_textureStruct(COutStream& out, const textureStruct* value, String& error)
{
    return writeText_cstring(out, value->name, error);
}

bool CRWBase::readText_textureStruct(CInStream& in, textureStruct* value, String& error)
{
    char line[kLineBufferSize];
    if (!readValueLine(in, line, error)) {
        return false;
    }
    if (strlen(line) > static_cast<size_t>(textureStruct::kMaxNameLength)) {
        error = "Filename is too long to be stored as a texture name";
        return false;
    }
    value->setName(line);
    return true;
}

namespace {

// The shared handles of allocTextureStruct, each with its count of holders.
const int kTextureStructPoolSize = 128;
textureStruct sTextureStructPool[kTextureStructPoolSize];
int sTextureStructHolders[kTextureStructPoolSize];

}  // namespace

textureStruct* allocTextureStruct(const char* name)
{
    if (name == nullptr || name[0] == '\0') {
        return nullptr;
    }
    int free = -1;
    for (int i = 0; i < kTextureStructPoolSize; ++i) {
        if (sTextureStructHolders[i] > 0 && __kvo_stricmp(sTextureStructPool[i].name, name) == 0) {
            ++sTextureStructHolders[i];
            return &sTextureStructPool[i];
        }
        if (sTextureStructHolders[i] == 0 && free < 0) {
            free = i;
        }
    }
    if (free < 0) {
        GTFO("allocTextureStruct - out of slots allocating %s", name);
    }
    sTextureStructPool[free] = textureStruct();
    sTextureStructPool[free].setName(name);
    sTextureStructHolders[free] = 1;
    return &sTextureStructPool[free];
}
