// The glue between the engine and the SWF player kit: 32 movie slots, movies loaded from the disc with
// the cached textures of their ".data" companions, every file the kit opens read through the engine's
// streams, the render handler, and the hooks through which the kit's cursor, fscommand and
// ExternalInterface calls reach the game.
#pragma once

class CInStream;
class String;

namespace gameswf {
class character;
class movie_definition;
class player;
class render_handler;
class root;
class tu_file;
struct fn_call;
}  // namespace gameswf

class CGameSWFManager {
public:
    static const int kMovieSlotCount = 32;
    static const int kMaxMovieNameLength = 256;

    typedef void (*TMouseCallback)(int cursorKind, gameswf::root* movie);
    typedef void (*TFSCallback)(gameswf::character* movie, const char* command, const char* args);
    typedef void (*TExternalInterfaceCallback)(const gameswf::fn_call& call);

    CGameSWFManager();

    // Registers the kit's hooks and makes the render handler (once) and the glyph provider.
    void init();
    // Frees every slot.
    void reset();
    // Frees every slot and destroys the render handler.
    void kill();
    // The movie's root, or null with the reason in error and its slot free again. A texture-mode
    // movie plays in 256 x 256.
    gameswf::root* loadMovie(const char* name, bool textureMode, String& error);
    // Frees every slot whose movie nobody else holds.
    void removeUnused();
    // After the texture cache was emptied: frees the movies nobody else holds and caches the
    // companion textures of the others again (a movie the bridge keeps over a level change).
    void textureCacheEmptied();
    void removeMovieRef(int slot);
    // Empties the glyph provider's face cache.
    void clearGlyphs();
    gameswf::player* createPlayer();

    // Each slot holds one reference to its player and its root; a slot is free while its root is null.
    gameswf::player* mPlayers[kMovieSlotCount];
    gameswf::root* mRoots[kMovieSlotCount];
    bool mTextureMode[kMovieSlotCount];
    char mNames[kMovieSlotCount][kMaxMovieNameLength];
    // Where each slot's companion holds its bitmap textures, after the kit's cached data.
    int mBitmapsAt[kMovieSlotCount];
    TMouseCallback mMouseCallback;
    gameswf::render_handler* mRenderHandler;
    TFSCallback mFSCallback;
    TExternalInterfaceCallback mExternalInterfaceCallback;

private:
    CGameSWFManager(const CGameSWFManager&) = delete;
    CGameSWFManager& operator=(const CGameSWFManager&) = delete;

    // Reads the companion's cached meshes and bitmap textures for the slot's movie; false with the
    // reason in error.
    bool readCompanion(int slot, const char* base, const char* dataPath, String& error);
    // Caches the bitmap textures that stream holds and names the movie's bitmaps after them.
    bool cacheBitmaps(gameswf::movie_definition* definition, const char* base, const char* dataPath,
                      CInStream& stream, String& error);
    void recacheBitmaps(int slot);
};

extern CGameSWFManager gSWFManager;

// The kit's file opener: the named file through an engine file stream, or null when it cannot be opened.
gameswf::tu_file* gameswfFileOpen(const char* name);
