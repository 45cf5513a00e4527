// The SWF player glue: loads movies for screens and movie textures and keeps their cached textures.
#pragma once

class String;

namespace gameswf {
class root;
}

class CGameSWFManager {
public:
    void init();
    void kill();
    // Drops every movie.
    void reset();
    // Frees the cached glyph textures.
    void clearGlyphs();
    // The movie's root, or null with the reason in error. textureMode sizes it for a movie texture.
    gameswf::root* loadMovie(const char* name, bool textureMode, String& error);
};

extern CGameSWFManager gSWFManager;
