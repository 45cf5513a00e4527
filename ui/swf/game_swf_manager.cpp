#include "ui/swf/game_swf_manager.h"

#include "foundation/core/fatal.h"
#include "foundation/files/file_stream.h"
#include "foundation/files/path_utils.h"
#include "foundation/math/byte_order.h"
#include "foundation/strings/engine_string.h"
#include "foundation/strings/string_utils.h"
#include "kits/swf/gameswf.h"
#include "render/mini3d.h"
#include "render/texture_cache.h"
#include "sdk/os/os.h"
#include "ui/swf/gameswf_freetype.h"
#include "ui/swf/render_handler_mini3d.h"

#include <cstdio>
#include <cstring>
#include <set>
#include <string>
#include <vector>

CGameSWFManager gSWFManager;

namespace {

const char kMovieFolder[] = "art\\swf";
const char kMovieWorkdir[] = "art/swf/";
const char kCompanionSuffix[] = ".data";
const int kTextureModeSide = 256;
// Room kept after a movie name for the render handler's "\<count>" texture names: up to 9,999
// textures per movie.
const int kTextureCountSuffixLength = 5;

// Kit file callbacks over an engine stream; the kit file owns the stream.
CInStream* streamOf(const void* appdata)
{
    return static_cast<CInStream*>(const_cast<void*>(appdata));
}

int fileRead(void* dst, int bytes, void* appdata)
{
    CInStream* stream = streamOf(appdata);
    if (stream->ok() == 0) {
        return 0;
    }
    const int got = stream->read(dst, bytes);
    return got > 0 ? got : 0;
}

int seekResult(CInStream* stream, int offset, int whence)
{
    if (stream->ok() == 0 || stream->seek(offset, whence) != 1) {
        return 4;
    }
    return 0;
}

int fileSeek(int position, void* appdata)
{
    return seekResult(streamOf(appdata), position, 0);
}

int fileSeekToEnd(void* appdata)
{
    return seekResult(streamOf(appdata), 0, 2);
}

int fileTell(const void* appdata)
{
    return streamOf(appdata)->tell();
}

bool fileEof(void* appdata)
{
    return streamOf(appdata)->eof() != 0;
}

// The stream goes in every case; a bad one still answers 5.
int fileClose(void* appdata)
{
    CInStream* stream = streamOf(appdata);
    const int result = stream->ok() != 0 ? 0 : 5;
    delete stream;
    return result;
}

gameswf::tu_file* kitFileOver(CInStreamFile* stream)
{
    return new gameswf::tu_file(stream, fileRead, nullptr, fileSeek, fileSeekToEnd, fileTell, fileEof, fileClose);
}

// A new, unopened file stream; running out of memory here ends the program.
CInStreamFile* newFileStream()
{
    CInStreamFile* stream = new CInStreamFile;
    if (stream == nullptr) {
        GTFO("Out of memory!");
    }
    return stream;
}

void forwardCursor(int cursorKind, gameswf::root* movie)
{
    if (gSWFManager.mMouseCallback != nullptr) {
        gSWFManager.mMouseCallback(cursorKind, movie);
    }
}

void forwardFSCommand(gameswf::character* movie, const char* command, const char* args)
{
    if (gSWFManager.mFSCallback != nullptr) {
        gSWFManager.mFSCallback(movie, command, args);
    }
}

void forwardExternalInterface(const gameswf::fn_call& call)
{
    if (gSWFManager.mExternalInterfaceCallback != nullptr) {
        gSWFManager.mExternalInterfaceCallback(call);
    }
}

// The kit's last message is kept: a movie that fails to load says why in it.
char sKitMessage[512];
// What a movie does that the player does not play (an action it cannot play, a call of a function the
// movie lacks, a runaway loop) is said on standard error, once a run for each movie and cause, however
// often the movie does it. Lines that come while a movie loads wait for the load's end: a refusal's
// reason goes into the load's error instead, which its caller says.
std::set<std::string> sSaidKitLines;
bool sLoading = false;
std::vector<std::string> sLinesOfLoad;

void sayKitLine(const std::string& line)
{
    if (sSaidKitLines.insert(line).second) {
        OSReportError("%s", line.c_str());
    }
}

void keepLastLog(bool /*error*/, const char* message)
{
    snprintf(sKitMessage, sizeof sKitMessage, "%s", message != nullptr ? message : "");
    if (sLoading) {
        sLinesOfLoad.push_back(sKitMessage);
    } else {
        sayKitLine(sKitMessage);
    }
}

// Holds the kit's lines while one movie loads; says them if the load succeeds.
class CKitLinesOfLoad {
public:
    CKitLinesOfLoad()
    {
        sKitMessage[0] = '\0';
        sLinesOfLoad.clear();
        sLoading = true;
    }
    ~CKitLinesOfLoad()
    {
        sLoading = false;
        if (mLoaded) {
            for (const std::string& line : sLinesOfLoad) {
                sayKitLine(line);
            }
        }
        sLinesOfLoad.clear();
    }
    void loaded() { mLoaded = true; }

private:
    bool mLoaded = false;
};

// Why the kit refused the movie at path, from its last message: the reason after the movie's name, or
// the whole message when it is not about that movie.
void describeKitRefusal(const char* path, String& reason)
{
    char readPrefix[kMaxPathLength + 32];
    snprintf(readPrefix, sizeof readPrefix, "can't read movie '%s': ", path);
    char openMessage[kMaxPathLength + 32];
    snprintf(openMessage, sizeof openMessage, "can't open movie '%s'", path);
    if (strncmp(sKitMessage, readPrefix, strlen(readPrefix)) == 0) {
        reason = sKitMessage + strlen(readPrefix);
    } else if (strcmp(sKitMessage, openMessage) == 0) {
        reason = "the file is not on the disc";
    } else if (sKitMessage[0] != '\0') {
        reason = sKitMessage;
    } else {
        reason = "the movie player refused it";
    }
}

// The movie's base name (no folder, no extension), its file "art\swf\<base>.trf" and that file's
// companion; false when the path does not fit.
bool companionOf(const char* name, char* base, char* path, char* dataPath)
{
    splitFilename(name, nullptr, nullptr, base, nullptr);
    if (!mergeFilename(path, nullptr, kMovieFolder, base, "trf")) {
        return false;
    }
    snprintf(dataPath, kMaxPathLength + sizeof kCompanionSuffix, "%s%s", path, kCompanionSuffix);
    return true;
}

// The movie texture's bitmap of the companion, or null for a bitmap that is not ours.
bitmap_info_mini3d* engineBitmap(gameswf::bitmap_info* bitmap)
{
    return dynamic_cast<bitmap_info_mini3d*>(bitmap);
}

}  // namespace

gameswf::tu_file* gameswfFileOpen(const char* name)
{
    CInStreamFile* stream = newFileStream();
    if (stream->open(name, kFileModeBinary) == 0) {
        delete stream;
        return nullptr;
    }
    return kitFileOver(stream);
}

CGameSWFManager::CGameSWFManager()
    : mMouseCallback(nullptr), mRenderHandler(nullptr), mFSCallback(nullptr), mExternalInterfaceCallback(nullptr)
{
    for (int i = 0; i < kMovieSlotCount; ++i) {
        mPlayers[i] = nullptr;
        mRoots[i] = nullptr;
        mTextureMode[i] = false;
        mNames[i][0] = '\0';
        mBitmapsAt[i] = 0;
    }
}

void CGameSWFManager::init()
{
    sSaidKitLines.clear();
    gameswf::register_log_callback(keepLastLog);
    gameswf::register_file_opener_callback(gameswfFileOpen);
    gameswf::register_fscommand_callback(forwardFSCommand);
    gameswf::register_externalInterface_callback(forwardExternalInterface);
    if (mRenderHandler == nullptr) {
        mRenderHandler = gameswf::create_render_handler_mini3d(forwardCursor);
    }
    gameswf::set_render_handler(mRenderHandler);
    gameswf::create_glyph_provider();
}

void CGameSWFManager::reset()
{
    for (int i = 0; i < kMovieSlotCount; ++i) {
        if (mRoots[i] != nullptr) {
            removeMovieRef(i);
        }
    }
}

void CGameSWFManager::kill()
{
    reset();
    gameswf::set_render_handler(nullptr);
    delete mRenderHandler;
    mRenderHandler = nullptr;
}

void CGameSWFManager::textureCacheEmptied()
{
    removeUnused();
    for (int i = 0; i < kMovieSlotCount; ++i) {
        if (mRoots[i] != nullptr) {
            recacheBitmaps(i);
        }
    }
}

void CGameSWFManager::recacheBitmaps(int slot)
{
    char base[kMaxPathLength];
    char path[kMaxPathLength];
    char dataPath[kMaxPathLength + sizeof kCompanionSuffix];
    if (!companionOf(mNames[slot], base, path, dataPath)) {
        return;
    }
    CInStreamFile* stream = newFileStream();
    if (stream->open(dataPath, kFileModeBinary) == 0 || stream->seek(mBitmapsAt[slot], 0) != 1) {
        delete stream;
        GTFO("Couldn't open cached data file '%s' again for the movie %s, which outlived the texture cache",
             dataPath, mNames[slot]);
    }
    String error;
    if (!cacheBitmaps(mRoots[slot]->get_movie_definition(), base, dataPath, *stream, error)) {
        delete stream;
        GTFO("%s", static_cast<const char*>(error));
    }
    delete stream;
}

void CGameSWFManager::removeUnused()
{
    for (int i = 0; i < kMovieSlotCount; ++i) {
        if (mRoots[i] != nullptr && mRoots[i]->get_ref_count() == 1) {
            removeMovieRef(i);
        }
    }
}

void CGameSWFManager::removeMovieRef(int slot)
{
    if (slot < 0 || slot >= kMovieSlotCount) {
        return;
    }
    gameswf::root* root = mRoots[slot];
    gameswf::player* player = mPlayers[slot];
    mRoots[slot] = nullptr;
    mPlayers[slot] = nullptr;
    mNames[slot][0] = '\0';
    if (root != nullptr) {
        root->drop_ref();
    }
    if (player != nullptr) {
        player->drop_ref();
    }
}

void CGameSWFManager::clearGlyphs()
{
    gameswf::clear_glyph_provider();
}

gameswf::player* CGameSWFManager::createPlayer()
{
    return new gameswf::player;
}

gameswf::root* CGameSWFManager::loadMovie(const char* name, bool textureMode, String& error)
{
    const size_t length = strlen(name);
    if (length >= static_cast<size_t>(kMaxMovieNameLength) ||
        length + kTextureCountSuffixLength >= static_cast<size_t>(kMaxTextureNameLength)) {
        error.printf("Could not load %s", name);
        return nullptr;
    }
    gSwfTextureCount = 0;
    strcpy(gCurrentSWF, name);

    int slot = 0;
    while (slot < kMovieSlotCount && mRoots[slot] != nullptr) {
        ++slot;
    }
    if (slot == kMovieSlotCount) {
        GTFO("CGameSWFManager out of movie slots when loading %s", name);
    }

    gameswf::player* player = createPlayer();
    player->add_ref();
    if (mPlayers[slot] != nullptr) {
        mPlayers[slot]->drop_ref();
    }
    mPlayers[slot] = player;
    player->set_workdir(kMovieWorkdir);

    char base[kMaxPathLength];
    char path[kMaxPathLength];
    char dataPath[kMaxPathLength + sizeof kCompanionSuffix];
    if (!companionOf(name, base, path, dataPath)) {
        error.printf("Could not load %s", name);
        removeMovieRef(slot);
        return nullptr;
    }
    CKitLinesOfLoad kitLines;
    gameswf::smart_ptr<gameswf::root> loaded = player->load_file(path);
    gameswf::root* root = loaded.get_ptr();
    if (root != nullptr) {
        root->add_ref();
    }
    mRoots[slot] = root;
    mTextureMode[slot] = textureMode;
    // A failed load gives its slot back at once: a caller that tries again every frame (a movie
    // texture whose companion is missing is cached again by every material that names it) would
    // otherwise take all 32.
    if (root == nullptr) {
        String reason;
        describeKitRefusal(path, reason);
        error.printf("Could not load %s: %s", path, static_cast<const char*>(reason));
        removeMovieRef(slot);
        return nullptr;
    }

    if (!readCompanion(slot, base, dataPath, error)) {
        removeMovieRef(slot);
        return nullptr;
    }
    strcpy(mNames[slot], name);

    if (textureMode) {
        root->set_display_viewport(0, 0, kTextureModeSide, kTextureModeSide);
    } else {
        root->set_display_viewport(0, 0, root->get_movie_width(), root->get_movie_height());
    }
    kitLines.loaded();
    return root;
}

bool CGameSWFManager::readCompanion(int slot, const char* base, const char* dataPath, String& error)
{
    CInStreamFile* stream = newFileStream();
    if (stream->open(dataPath, kFileModeBinary) == 0) {
        delete stream;
        error.printf("Couldn't open cached data file '%s'\n", dataPath);
        return false;
    }
    gameswf::tu_file* file = kitFileOver(stream);
    gameswf::movie_definition* definition = mRoots[slot]->get_movie_definition();
    // Without its cached meshes the movie would draw no shapes at all, and its bitmaps would be read
    // from wherever the kit stopped.
    sKitMessage[0] = '\0';
    if (!definition->input_cached_data(file)) {
        error.printf("Could not load %s: %s", dataPath,
                     sKitMessage[0] != '\0' ? sKitMessage : "its cached data is damaged");
        delete file;
        return false;
    }
    mBitmapsAt[slot] = stream->tell();
    const bool ok = cacheBitmaps(definition, base, dataPath, *stream, error);
    delete file;
    return ok;
}

bool CGameSWFManager::cacheBitmaps(gameswf::movie_definition* definition, const char* base, const char* dataPath,
                                   CInStream& stream, String& error)
{
    for (int j = 0; j < definition->get_bitmap_info_count(); ++j) {
        s32 height = 0;
        s32 width = 0;
        char textureName[kMaxTextureNameLength + 16];
        const int nameLength = snprintf(textureName, sizeof textureName, "%s.swf\\%i", base, j);
        // Read from the companion itself: the padding after a texture's dependency list counts from
        // the start of the companion file.
        if (!readBinary(stream, &height) || !readBinary(stream, &width) || height <= 0 || width <= 0 ||
            nameLength >= kMaxTextureNameLength || !cacheOptimizedTexture(textureName, false, stream)) {
            error.printf("Could not load %s: the size or texture of bitmap %d is cut short or damaged", dataPath, j);
            return false;
        }
        bitmap_info_mini3d* bitmap = engineBitmap(definition->get_bitmap_info(j));
        if (bitmap == nullptr) {
            continue;
        }
        // The texture the kit made from the movie's own pixels gives way to the cached one; a movie
        // kept over a reset of the texture cache already names the cached one.
        STextureEntry* own = bitmap->texture.name[0] != '\0' && __kvo_stricmp(bitmap->texture.name, textureName) != 0
                                 ? findTextureSlot(&bitmap->texture)
                                 : nullptr;
        if (own != nullptr) {
            own->clear();
        }
        bitmap->index = j;
        bitmap->height = height;
        bitmap->width = width;
        bitmap->ownsTexture = false;
        bitmap->texture.setName(textureName);
        CMini3D::cacheTextureUngracefully(&bitmap->texture);
    }
    return true;
}
