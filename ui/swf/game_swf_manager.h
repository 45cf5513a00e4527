// The glue between the engine and the SWF player kit: 32 movie slots, movies loaded from the disc with
// the cached textures of their ".data" companions, every file the kit opens read through the engine's
// streams, the render handler, and the hooks through which the kit's cursor, fscommand and
// ExternalInterface calls reach the game.
#pragma once

class String;

namespace gameswf {
class character;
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
    void removeMovieRef(int slot);
    // Empties the glyph provider's face cache.
    void clearGlyphs();
    gameswf::player* createPlayer();

    // Each slot holds one reference to its player and its root; a slot is free while its root is null.
    gameswf::player* mPlayers[kMovieSlotCount];
    gameswf::root* mRoots[kMovieSlotCount];
    bool mTextureMode[kMovieSlotCount];
    char mNames[kMovieSlotCount][kMaxMovieNameLength];
    TMouseCallback mMouseCallback;
    gameswf::render_handler* mRenderHandler;
    TFSCallback mFSCallback;
    TExternalInterfaceCallback mExternalInterfaceCallback;

private:
    CGameSWFManager(const CGameSWFManager&) = delete;
    CGameSWFManager& operator=(const CGameSWFManager&) = delete;

    // Reads the companion's cached meshes and bitmap textures; false with the reason in error.
    bool readCompanion(gameswf::root* root, const char* base, const char* dataPath, String& error);
};

extern CGameSWFManager gSWFManager;

// The kit's file opener: the named file through an engine file stream, or null when it cannot be opened.
gameswf::tu_file* gameswfFileOpen(const char* name);
