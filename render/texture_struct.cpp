#include "render/texture_struct.h"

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
