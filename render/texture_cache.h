// The renderer's texture cache: every texture of the game in a slot of one fixed table, found by name
// without regard to case, loaded from a ".tex" file in "art" (or taken from memory, a package or a SWF
// movie), handed to the back end and selected into texture stages when something draws.
#pragma once

#include "render/texture_format.h"
#include "sdk/types.h"

class CInStream;
class COutStream;
class CStrList;
class String;
struct textureStruct;

namespace gameswf {
class root;
}

// Cache controls of a slot.
enum ETextureCacheControl {
    kTextureCacheStatic = 0,
    kTextureCacheStreaming = 1,
    kTextureCacheManaged = 2,
};

constexpr int kMaxTextureNameLength = 64;
constexpr int kTextureFileVersion = 7;
constexpr s32 kMaxTextureDimension = 1024;

// One slot of the cache.
struct STextureEntry {
    SAPITexture texture;
    char name[kMaxTextureNameLength];
    // The texture frame in which it was last selected.
    u32 lastFrame;
    // The back end's texture; for render textures their index, for direct handles the back end's handle.
    s32 handle;
    s32 unused;
    // The resident low-resolution copy of a managed texture.
    s32 lowResHandle;
    // Null while a streaming texture's texels are absent.
    void* loadedData;
    s32 asyncRequest;
    s32 lookupCount;
    s32 cacheControl;
    s32 managedBlock;
    // The movie played into the texture (one reference held).
    gameswf::root* movie;
    s32 skippedFirstLevel;
    float lastAdvanceTime;

    // Loads the slot by name; false with the message in error.
    bool cache(String& error);
    // Reads a ".tex" image from the stream at its position into the slot, which takes the name; with
    // headerOnly, the format only. On failure the slot is left empty.
    bool loadOptimized(const char* textureName, CInStream& data, bool headerOnly);
    void allocateHardware();
    void upload();
    void selectHardware(int stage);
    // Frees the back end's textures the slot owns (not a render target's or a direct handle's).
    void freeHardware();
    void freeSoftwareCopy();
    // Frees the hardware texture, the software copy and the movie; the fields stay.
    void release();
    // Released and every field zero.
    void clear();
    bool loadSWF(const char* movieName, String& error);
    // Plays the root (a reference is taken) into the slot, which becomes a 256x256 movie texture.
    void playMovie(gameswf::root* root, const char* movieName);
    void selectSWF(int stage);
    // The seconds to advance the movie by now, by the material clock (0 after a pause of 10 seconds or
    // more, whose time is skipped); the clock is taken as the last advance.
    float takeMovieStep();
};

// Makes the cache entry named name from a ".tex" image read from the stream at its position; a texture
// of that name already cached is replaced in place. streaming asks for a managed slot. False when the
// name is unusable or the image cannot be read.
bool cacheOptimizedTexture(const char* name, bool streaming, CInStream& data);

// The package chunk handlers of textures ("1tex") and zlib-packed textures ("1tez"); the game adds
// them to the package loader's handler table at start-up.
void packageHandler_1tex(int tag, const char* name, CInStream& payload);
void packageHandler_1tez(int tag, const char* name, CInStream& payload);

// The movie manager that movie textures play through belongs to the UI, above the renderer; the UI's
// start-up registers it here. Unset, the texture cache has no movies to start or stop and a movie
// texture does not load.
struct STextureMovieHooks {
    void (*init)();
    // The cache was emptied: movies nobody holds go, the textures of the others come back.
    void (*reset)();
    void (*kill)();
    // Empties the glyph cache of the movies' text.
    void (*clearGlyphs)();
    // The root of the movie, loaded for drawing into a texture, or null with the reason in error.
    gameswf::root* (*loadTextureMovie)(const char* name, String& error);
};
extern STextureMovieHooks gTextureMovieHooks;

// The hook a platform could install to hear of a texture that fails to load. Start-up clears it and
// nothing installs one, so a failure is reported by the cache's own messages alone.
extern void (*gTextureFailHook)(const char* textureName);

// Creates the slot table (2,048 from the game) and starts the movie manager.
void initTexture(int slotCount);
void killTexture();
// Releases every slot and the back end's textures.
void freeAllTextures();
bool cacheTexture(textureStruct* texture, CStrList& errors, CStrList& warnings);
// The transparency of a cached texture (0 for an empty name).
s32 getTextureTransparency(textureStruct* texture);
// The memory-usage report: one line per texture unless summaryOnly, then totals and mip savings.
void textureMemoryUsageReport(COutStream& out, bool summaryOnly);
// Nothing to do on this console.
void doneCachingTextures(int starting);
void initTextureHeap();

// The slot of a handle (its hint when the names agree, else by name), or null.
STextureEntry* findTextureSlot(textureStruct* texture);
STextureEntry* findTextureSlot(const char* name);
// The slot index of an entry.
s32 textureSlotIndex(const STextureEntry* entry);
// A free slot: the next never used, else the first released one (fatal when there is none).
STextureEntry* takeFreeTextureSlot();

// A special name ("renderTexture" or "renderCubeMap" with an index below its count, "directHandle"
// with a handle 1 to 2,047): its type and handle.
bool parseSpecialTextureName(const char* name, s32* type, s32* handle);

extern STextureEntry* slotList;
extern s32 slotCountTotal;
extern s32 slotCountUsed;
extern textureStruct whiteTexture;
extern textureStruct blackTexture;
extern textureStruct whiteCubeTexture;
extern textureStruct blackCubeTexture;
extern textureStruct flatBumpTexture;
// The name of the movie texture being drawn.
extern char gCurrentSWF[kMaxTextureNameLength];
