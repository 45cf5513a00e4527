// Bitmap fonts made from text in tests: a version-3 font of plain glyphs, loaded without the disc.
#pragma once

#include "foundation/streams/memory_stream.h"
#include "foundation/strings/engine_string.h"
#include "foundation/strings/str_list.h"
#include "render/bit_font.h"

#include <cstdio>
#include <string>

// Loads a font from text; the stream form keeps errors recoverable.
inline bool loadFromText(CBitFont& font, const std::string& text, const char* name, std::string* error = nullptr)
{
    CInStreamMemory in(text.data(), static_cast<int>(text.size()));
    DynamicString message;
    CStrList dependencies;
    const bool loaded = font.loadFnt(in, name, message, dependencies);
    if (error != nullptr) {
        *error = static_cast<const char*>(message);
    }
    return loaded;
}

// A version-3 font of single-byte glyphs, 8 x 10 pixels each, on one page, in the order given.
inline std::string version3(const std::string& characters, int count)
{
    std::string text = "font\n3\nspacing, heights\n1,12,2,2,1,10,8\nglyphs\n" + std::to_string(count) + "\n";
    int x = 0;
    for (char c : characters) {
        char line[80];
        snprintf(line, sizeof line, "%x,0,0,0, 0, %d,0, 8,10, 0\n", static_cast<unsigned char>(c), x);
        text += line;
        x += 8;
    }
    return text;
}

