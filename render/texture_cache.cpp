#include "render/texture_cache.h"

#include "foundation/codecs/codec.h"
#include "foundation/codecs/in_stream_pipe.h"
#include "foundation/core/fatal.h"
#include "foundation/math/byte_order.h"
#include "foundation/streams/stream.h"
#include "foundation/strings/string_utils.h"
#include "platform/memory/platform_heap.h"

#include <climits>
#include <cstring>

namespace {

constexpr int kTextureSlots = 2048;
constexpr int kReadPiece = 4096;
// A packed texture: a 16-byte header whose last word is the unpacked size, then the zlib stream.
constexpr int kTezHeaderSize = 16;
constexpr int kTezPipeBufferSize = 32768;

// One named texture. The image is kept as read (the software copy) until the renderer decodes its
// format and uploads it.
struct STextureEntry {
    char name[kMaxTextureNameLength];
    int cacheControl;
    u8* image;
    int imageBytes;
};

// Slot 0 is never handed out; the high-water mark is the first slot never used.
STextureEntry sSlots[kTextureSlots];
int sHighWater = 1;

void releaseSlot(STextureEntry& slot)
{
    dlmalloc_free(slot.image);
    memset(&slot, 0, sizeof slot);
}

STextureEntry* findSlot(const char* name)
{
    for (int i = 1; i < sHighWater; ++i) {
        if (sSlots[i].name[0] != '\0' && __kvo_stricmp(sSlots[i].name, name) == 0) {
            return &sSlots[i];
        }
    }
    return nullptr;
}

STextureEntry* takeFreeSlot()
{
    if (sHighWater < kTextureSlots) {
        return &sSlots[sHighWater++];
    }
    for (int i = 1; i < kTextureSlots; ++i) {
        if (sSlots[i].name[0] == '\0') {
            releaseSlot(sSlots[i]);
            return &sSlots[i];
        }
    }
    GTFO("All texture cache slots used.  (Size is %d)!", kTextureSlots);
}

// Reads the stream to its end into one heap block.
bool readImage(CInStream& data, STextureEntry& slot)
{
    int capacity = 0;
    for (;;) {
        if (slot.imageBytes + kReadPiece > capacity) {
            capacity = capacity * 2 + kReadPiece;
            void* grown = dlmalloc_realloc(slot.image, static_cast<size_t>(capacity));
            if (grown == nullptr) {
                GTFO("STextureEntry::loadOptimized - Out of memory");
            }
            slot.image = static_cast<u8*>(grown);
        }
        const int got = data.read(slot.image + slot.imageBytes, kReadPiece);
        if (got == -1 || got == 0) {
            return true;
        }
        if (got < 0) {
            return false;
        }
        slot.imageBytes += got;
    }
}

}  // namespace

bool cacheOptimizedTexture(const char* name, bool streaming, CInStream& data)
{
    if (name == nullptr || name[0] == '\0' || strlen(name) >= kMaxTextureNameLength) {
        return false;
    }
    STextureEntry* slot = findSlot(name);
    if (slot != nullptr) {
        releaseSlot(*slot);
    } else {
        slot = takeFreeSlot();
    }
    strcpy(slot->name, name);
    slot->cacheControl = streaming ? kTextureCacheManaged : kTextureCacheStatic;
    if (!readImage(data, *slot)) {
        releaseSlot(*slot);
        return false;
    }
    return true;
}

bool isTextureInCache(const char* name)
{
    return name != nullptr && findSlot(name) != nullptr;
}

const u8* getCachedTextureImage(const char* name, int* size)
{
    const STextureEntry* slot = name != nullptr ? findSlot(name) : nullptr;
    if (slot == nullptr) {
        return nullptr;
    }
    if (size != nullptr) {
        *size = slot->imageBytes;
    }
    return slot->image;
}

int getCachedTextureControl(const char* name)
{
    const STextureEntry* slot = name != nullptr ? findSlot(name) : nullptr;
    return slot != nullptr ? slot->cacheControl : -1;
}

void freeAllTextures()
{
    for (int i = 1; i < sHighWater; ++i) {
        releaseSlot(sSlots[i]);
    }
    sHighWater = 1;
}

void packageHandler_1tex(int /*tag*/, const char* name, CInStream& payload)
{
    cacheOptimizedTexture(name, false, payload);
}

void packageHandler_1tez(int /*tag*/, const char* name, CInStream& payload)
{
    u8 header[kTezHeaderSize];
    if (payload.read(header, kTezHeaderSize) != kTezHeaderSize) {
        return;
    }
    const u32 logical = littleEndian32(header + 12);
    if (logical > static_cast<u32>(INT_MAX)) {
        return;
    }
    CCodecGtfoHint hint("1tez:%s", name);
    CCodec* codec = getCodec(kCodecZlib, false);
    CInStreamPipe pipe;
    pipe.open(codec, &payload, 0, kTezPipeBufferSize);
    pipe.setLogicalSize(static_cast<int>(logical));
    cacheOptimizedTexture(name, false, pipe);
    pipe.close();
    releaseCodec(codec);
}
