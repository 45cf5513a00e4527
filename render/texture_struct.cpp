/*
 * Hands out shared texture handles from a fixed pool and converts a handle to and from text. Each
 * pool entry sits in one of two doubly linked lists, allocated or free, joined by indices with -1
 * as the end. Allocating searches the allocated list for the name before it moves a free entry
 * over; freeing moves the entry back when its last reference goes. The pool is set up on the first
 * allocation or release, so callers need no start-up call.
 */
#include "render/texture_struct.h"

#include "foundation/core/fatal.h"
#include "foundation/strings/engine_string.h"
#include "foundation/strings/string_utils.h"
#include "foundation/text/rw_base.h"
#include "foundation/text/text_converter_registry.h"

#include <cstddef>
#include <cstring>

STextureStructPoolEntry gTextureStructPool[kTextureStructPoolSize];
s32 firstAllocatedTextureStruct = -1;
s32 firstFreeTextureStruct = -1;

namespace {

bool sPoolReady = false;

// The head passed in must belong to the list holding the entry, because removing the first entry
// rewrites it. The entry's own links stay stale until linkAtHead sets them.
void unlink(s32 index, s32& head)
{
    STextureStructPoolEntry& entry = gTextureStructPool[index];
    if (entry.previous >= 0) {
        gTextureStructPool[entry.previous].next = entry.next;
    } else {
        head = entry.next;
    }
    if (entry.next >= 0) {
        gTextureStructPool[entry.next].previous = entry.previous;
    }
}

// Expects an entry that is in neither list; its old links are overwritten, not repaired.
void linkAtHead(s32 index, s32& head)
{
    STextureStructPoolEntry& entry = gTextureStructPool[index];
    entry.previous = -1;
    entry.next = head;
    if (head >= 0) {
        gTextureStructPool[head].previous = index;
    }
    head = index;
}

// The list heads start at -1, so without this the first allocation would find no free entry.
void ensurePool()
{
    if (!sPoolReady) {
        resetTextureStructPool();
    }
}

// The pool index of a handle, or -1 when it is not one of the pool's.
s32 poolIndexOf(const textureStruct* texture)
{
    const char* address = reinterpret_cast<const char*>(texture);
    const char* first = reinterpret_cast<const char*>(&gTextureStructPool[0]);
    const char* end = reinterpret_cast<const char*>(&gTextureStructPool[kTextureStructPoolSize]);
    if (address < first || address >= end) {
        return -1;
    }
    const ptrdiff_t offset = address - first;
    // The handle is the first member of its entry, so a genuine handle lies at a whole multiple of
    // the entry size. With 84-byte entries, offset 168 is index 2, while 72 points inside entry 0
    // and is refused.
    if (offset % static_cast<ptrdiff_t>(sizeof(STextureStructPoolEntry)) != 0) {
        return -1;
    }
    return static_cast<s32>(offset / static_cast<ptrdiff_t>(sizeof(STextureStructPoolEntry)));
}

}  // namespace

void textureStruct::setName(const char* newName)
{
    // Cleared even when the name stays the same, since the hint may belong to the former name.
    slot = 0;
    if (newName == nullptr) {
        name[0] = '\0';
        return;
    }
    // Callers may hand back the struct's own name; copying a string onto itself is undefined.
    if (newName != name) {
        strncpy(name, newName, kMaxNameLength);
    }
    // strncpy writes no terminator when the source has 63 characters or more.
    name[kMaxNameLength] = '\0';
}

void resetTextureStructPool()
{
    firstAllocatedTextureStruct = -1;
    firstFreeTextureStruct = -1;
    // Counting down while linking at the head leaves index 0 first in the free list. Handles given
    // out earlier are wiped too, so no holder should keep one across a reset.
    for (s32 i = kTextureStructPoolSize - 1; i >= 0; --i) {
        gTextureStructPool[i].handle = textureStruct();
        gTextureStructPool[i].referenceCount = 0;
        linkAtHead(i, firstFreeTextureStruct);
    }
    sPoolReady = true;
}

textureStruct* allocTextureStruct(const char* name)
{
    if (name == nullptr || name[0] == '\0') {
        return nullptr;
    }
    ensurePool();
    // Searching before looking for a free entry lets a full pool still share a name it holds. The
    // handle keeps the spelling of its first caller.
    for (s32 i = firstAllocatedTextureStruct; i >= 0; i = gTextureStructPool[i].next) {
        if (__kvo_stricmp(gTextureStructPool[i].handle.name, name) == 0) {
            ++gTextureStructPool[i].referenceCount;
            return &gTextureStructPool[i].handle;
        }
    }
    const s32 index = firstFreeTextureStruct;
    if (index < 0) {
        GTFO("allocTextureStruct - out of slots allocating %s", name);
    }
    // Checked before setName, which would cut the name silently and could leave two long names
    // looking alike.
    if (strlen(name) > static_cast<size_t>(textureStruct::kMaxNameLength)) {
        GTFO("Texture name '%s' is too long", name);
    }
    unlink(index, firstFreeTextureStruct);
    linkAtHead(index, firstAllocatedTextureStruct);
    STextureStructPoolEntry& entry = gTextureStructPool[index];
    entry.handle = textureStruct();
    entry.handle.setName(name);
    entry.referenceCount = 1;
    return &entry.handle;
}

void freeTextureStruct(textureStruct* texture)
{
    if (texture == nullptr) {
        return;
    }
    ensurePool();
    const s32 index = poolIndexOf(texture);
    if (index < 0) {
        GTFO("freeTextureStruct - texture %s wasn't allocated using allocTextureStruct", texture->name);
    }
    STextureStructPoolEntry& entry = gTextureStructPool[index];
    if (entry.referenceCount <= 0) {
        GTFO("freeTextureStruct - texture %s was already freed?", texture->name);
    }
    // With two holders the first release only lowers the count to 1; the second continues and
    // returns the entry.
    if (--entry.referenceCount > 0) {
        return;
    }
    unlink(index, firstAllocatedTextureStruct);
    linkAtHead(index, firstFreeTextureStruct);
    entry.handle = textureStruct();
}

void textureStruct::registerTextConverter()
{
    CTextConverterRegistry::addTyped<textureStruct, CRWBase::writeText_textureStruct,
                                     CRWBase::readText_textureStruct>("textureStruct");
}

bool CRWBase::writeText_textureStruct(COutStream& out, const textureStruct* value, String& error)
{
    // Only the name is written; the slot is a hint that reading resets to 0.
    return writeText_cstring(out, value->name, error);
}

bool CRWBase::readText_textureStruct(CInStream& in, textureStruct* value, String& error)
{
    char line[kLineBufferSize];
    if (!readValueLine(in, line, error)) {
        return false;
    }
    // A name of 63 characters passes and one of 64 fails, leaving the value untouched.
    if (strlen(line) > static_cast<size_t>(textureStruct::kMaxNameLength)) {
        error = "Filename is too long to be stored as a texture name";
        return false;
    }
    value->setName(line);
    return true;
}

