// Reads the readable description of an interface movie (see swf_source.h).
#include "tools/lib/swf/swf_source.h"

#include "cooking/interaction/interact_manager.h"
#include "game/actionscript_bindings.h"
#include "kits/swf/gameswf_host.h"
#include "tools/lib/archives/pod_writer.h"
#include "tools/lib/swf/action_listing.h"
#include "tools/lib/source/command_line.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <algorithm>
#include <map>
#include <set>
#include <sstream>
#include <string>

namespace {

typedef std::map<std::string, std::string> Fields;

// The player's companion keeps a character's id in 16 signed bits: a larger id reads back negative (or,
// 65535, as the end marker) and the movie fails to load or draws nothing.
constexpr int kMostId = 32767;

// The line without its comment: a '#' outside double quotes starts one; inside them it is text.
std::string withoutComment(const std::string& line)
{
    bool quoted = false;
    for (size_t at = 0; at < line.size(); ++at) {
        if (line[at] == '"') {
            quoted = !quoted;
        } else if (line[at] == '#' && !quoted) {
            return line.substr(0, at);
        }
    }
    return line;
}

// "word key=value key="quoted value" ..." into the word and its fields.
bool splitLine(const std::string& line, std::string& word, Fields& fields)
{
    size_t at = 0;
    const auto skipSpace = [&]() {
        while (at < line.size() && (line[at] == ' ' || line[at] == '\t')) {
            ++at;
        }
    };
    skipSpace();
    while (at < line.size() && line[at] != ' ' && line[at] != '\t') {
        word += line[at++];
    }
    for (skipSpace(); at < line.size(); skipSpace()) {
        const size_t equals = line.find('=', at);
        if (equals == std::string::npos) {
            return false;
        }
        const std::string key = line.substr(at, equals - at);
        at = equals + 1;
        std::string value;
        if (at < line.size() && line[at] == '"') {
            const size_t close = line.find('"', at + 1);
            if (close == std::string::npos) {
                return false;
            }
            value = line.substr(at + 1, close - at - 1);
            at = close + 1;
        } else {
            while (at < line.size() && line[at] != ' ' && line[at] != '\t') {
                value += line[at++];
            }
        }
        fields[key] = value;
    }
    return true;
}

// The first field of the line whose value does not parse, said once the line is read.
std::string sBadField;
// The folder of the description, where its texture files are read ("": as given).
std::string sFolder;
// The line being read.
int sLine = 0;

// The kinds of character a description defines, each under an id of its own.
enum ECharacterKind { kFontKind, kBitmapKind, kShapeKind, kTextKind, kButtonKind, kSpriteKind };

struct SCharacter {
    ECharacterKind kind;
    int line;
    int frames;  // a sprite's
};
std::map<u16, SCharacter> sCharacters;

// What a sprite or a button places (sprites on any frame), with the line that places it: a sprite that
// places itself, directly or through others, would be placed inside itself without end.
struct SPlacement {
    u16 holder;
    u16 placed;
    int line;
};
std::vector<SPlacement> sPlacements;

// The font each text field names, with the field's line.
std::vector<std::pair<int, u16>> sTextFonts;

// A field naming a character, checked once the whole description is read: what it names may come later.
struct SReference {
    int line;
    std::string field;
    u16 id;
    // The kinds it may name, and how the message says them.
    std::vector<ECharacterKind> kinds;
    const char* what;
};
std::vector<SReference> sReferences;

// The line of each depth a frame places something at, by the frame (the sprite's id, 0 for the main
// timeline, and the frame's number): the player keeps one object a depth, so a second place on it
// replaces the first in silence.
std::map<std::pair<int, int>, std::map<int, int>> sPlacedDepths;

void noteBadField(const char* key, const std::string& value, const std::string& what)
{
    if (sBadField.empty()) {
        sBadField = std::string(key) + "=" + value + " is not " + what;
    }
}

// The largest place, size or offset in pixels: its twips stay well inside 32 bits.
constexpr double kMostPixels = 1e7;

float number(const Fields& f, const char* key, float fallback)
{
    const auto found = f.find(key);
    if (found == f.end()) {
        return fallback;
    }
    double value = 0.0;
    if (!parseRealNumber(found->second, -kMostPixels, kMostPixels, value)) {
        noteBadField(key, found->second, "a number");
        return fallback;
    }
    return static_cast<float>(value);
}

// A number above 0 and below the limit; the fallback when the field is missing.
float positive(const Fields& f, const char* key, float fallback, double below, const char* what)
{
    const auto found = f.find(key);
    if (found == f.end()) {
        return fallback;
    }
    double value = 0.0;
    if (!parseRealNumber(found->second, 0, below, value) || value <= 0 || value >= below) {
        noteBadField(key, found->second, what);
        return fallback;
    }
    return static_cast<float>(value);
}

// A whole number from low to high, never cut or wrapped into the field it fills.
int whole(const Fields& f, const char* key, int fallback, int low, int high)
{
    const auto found = f.find(key);
    if (found == f.end()) {
        return fallback;
    }
    long long value = 0;
    if (!parseWholeNumber(found->second, low, high, value)) {
        noteBadField(key, found->second,
                     "a whole number from " + std::to_string(low) + " to " + std::to_string(high));
        return fallback;
    }
    return static_cast<int>(value);
}

// A character's id: 1 to 32767, one character to an id.
bool define(const Fields& f, const std::string& word, ECharacterKind kind, u16& id, std::string& error)
{
    id = static_cast<u16>(whole(f, "id", 0, 1, kMostId));
    if (!sBadField.empty()) {
        return true;
    }
    if (id == 0) {
        error = "a " + word + " needs id=N (1 to " + std::to_string(kMostId) + ")";
        return false;
    }
    const auto taken = sCharacters.find(id);
    if (taken != sCharacters.end()) {
        error = "id=" + std::to_string(id) + " is defined twice (first on line " + std::to_string(taken->second.line) +
                "): a later definition would hide the first";
        return false;
    }
    sCharacters[id] = SCharacter{kind, sLine, 1};
    return true;
}

// Notes a field that names a character, to be checked at the end; 0 when the field is missing.
u16 reference(const Fields& f, const char* key, const std::vector<ECharacterKind>& kinds, const char* what)
{
    const u16 id = static_cast<u16>(whole(f, key, 0, 1, kMostId));
    if (id != 0) {
        sReferences.push_back(SReference{sLine, key, id, kinds, what});
    }
    return id;
}

const std::vector<ECharacterKind> kPlaceable = {kShapeKind, kTextKind, kButtonKind, kSpriteKind};

// Every field that names a character names one of the kinds it takes; false with the first that does not.
bool checkReferences(std::string& error)
{
    for (const SReference& reference : sReferences) {
        const auto found = sCharacters.find(reference.id);
        bool named = false;
        for (const ECharacterKind kind : reference.kinds) {
            named = named || (found != sCharacters.end() && found->second.kind == kind);
        }
        if (!named) {
            error = "line " + std::to_string(reference.line) + ": " + reference.field + "=" +
                    std::to_string(reference.id) + " names no " + reference.what + " of the movie";
            return false;
        }
    }
    return true;
}

std::string characterName(u16 id)
{
    const auto found = sCharacters.find(id);
    const bool button = found != sCharacters.end() && found->second.kind == kButtonKind;
    return (button ? "button " : "sprite ") + std::to_string(id);
}

// The placements from `from` that lead back to `to`, in order; empty when none does.
std::vector<const SPlacement*> pathBack(u16 from, u16 to, std::vector<u16>& visited)
{
    visited.push_back(from);
    for (const SPlacement& p : sPlacements) {
        if (p.holder != from) {
            continue;
        }
        if (p.placed == to) {
            return {&p};
        }
        if (std::find(visited.begin(), visited.end(), p.placed) != visited.end()) {
            continue;
        }
        std::vector<const SPlacement*> rest = pathBack(p.placed, to, visited);
        if (!rest.empty()) {
            rest.insert(rest.begin(), &p);
            return rest;
        }
    }
    return {};
}

// No sprite or button places itself, directly or through others: the player would place it inside
// itself without end, and the game would stop when it shows.
bool checkNesting(std::string& error)
{
    for (const SPlacement& p : sPlacements) {
        if (p.placed == p.holder) {
            error = "line " + std::to_string(p.line) + ": " + characterName(p.holder) +
                    " places itself: the player would place it inside itself without end";
            return false;
        }
        std::vector<u16> visited;
        const std::vector<const SPlacement*> back = pathBack(p.placed, p.holder, visited);
        if (back.empty()) {
            continue;
        }
        error = "line " + std::to_string(p.line) + ": " + characterName(p.holder) + " places " + characterName(p.placed);
        for (const SPlacement* step : back) {
            error += ", which places " + characterName(step->placed) + " (line " + std::to_string(step->line) + ")";
        }
        error += ": the player would place them inside each other without end";
        return false;
    }
    return true;
}

// The player keeps every frame of every sprite with its whole display list, and refuses a movie whose
// sprites' frames together hold more than it takes.
bool checkFrameEntries(const STrfMovie& movie, std::string& error)
{
    size_t entries = 0;
    for (const STrfSprite& sprite : movie.sprites) {
        const size_t frames = std::max<size_t>(sprite.frameCount, sprite.laterFrames.size() + 1);
        std::set<u16> depths;
        for (size_t frame = 0; frame < frames; ++frame) {
            const std::vector<STrfPlace>& places =
                frame == 0 ? sprite.places : frame - 1 < sprite.laterFrames.size() ? sprite.laterFrames[frame - 1]
                                                                                    : std::vector<STrfPlace>();
            for (const STrfPlace& place : places) {
                if (!place.move) {
                    depths.insert(place.depth);
                }
            }
            entries += depths.size() + 1;
        }
        if (entries > kits::swf::kMaxSpriteFrameEntries) {
            error = "line " + std::to_string(sCharacters[sprite.id].line) + ": with sprite " +
                    std::to_string(sprite.id) + " the sprites' frames hold " + std::to_string(entries) +
                    " placed objects (each frame counts its objects and itself), more than the " +
                    std::to_string(kits::swf::kMaxSpriteFrameEntries) +
                    " the player takes: give the sprites fewer frames or fewer objects";
            return false;
        }
    }
    return true;
}

// The keys each item takes; a key mistyped would be dropped unseen.
const std::map<std::string, std::vector<std::string>> kItemKeys = {
    {"movie", {"width", "height", "rate", "frames", "version", "background", "compressed"}},
    {"font", {"id", "name", "bold", "italic"}},
    {"bitmap", {"id", "kind", "size", "colour", "texture"}},
    {"shape", {"id", "rect", "fill", "bitmap", "line"}},
    {"text", {"id", "rect", "font", "height", "colour", "var", "text", "align"}},
    {"button", {"id", "shape", "over", "down"}},
    {"action", {"button", "on", "call"}},
    {"frame-action", {"call"}},
    {"place", {"depth", "id", "x", "y", "name", "frame", "sprite"}},
    {"sprite", {"id", "frames"}},
    {"tween", {"sprite", "depth", "from", "to", "x", "y", "xscale", "yscale"}},
    {"export", {"id", "name"}},
};

bool knownKeys(const std::string& word, const Fields& f, std::string& error)
{
    const auto item = kItemKeys.find(word);
    if (item == kItemKeys.end()) {
        error = "unknown item '" + word + "'";
        return false;
    }
    for (const auto& field : f) {
        bool known = false;
        for (const std::string& key : item->second) {
            known = known || key == field.first;
        }
        if (!known) {
            std::string keys;
            for (const std::string& key : item->second) {
                keys += (keys.empty() ? "" : " ") + key;
            }
            error = "a " + word + " takes no key '" + field.first + "' (its keys: " + keys + ")";
            return false;
        }
    }
    return true;
}

u32 colour(const Fields& f, const char* key, u32 fallback)
{
    const auto found = f.find(key);
    if (found == f.end()) {
        return fallback;
    }
    long long value = 0;
    const std::string& text = found->second;
    if (text.empty() || text.size() > 8 || text[0] == '-' || !parseWholeNumber("0x" + text, 0, 0xFFFFFFFFll, value)) {
        noteBadField(key, text, "a colour (hexadecimal AARRGGBB or RRGGBB)");
        return fallback;
    }
    return text.size() <= 6 ? static_cast<u32>(value) | 0xFF000000u : static_cast<u32>(value);
}

s32 twips(float pixels)
{
    return static_cast<s32>(lroundf(pixels * 20));
}

// "a,b,c,d" in pixels into twips; its corners in order, the first top left.
bool rectangle(const Fields& f, s32& x0, s32& y0, s32& x1, s32& y1)
{
    const auto found = f.find("rect");
    float v[4];
    if (found == f.end() || !parseFloats(found->second, 4, 4, v)) {
        return false;
    }
    for (const float value : v) {
        if (std::fabs(value) > kMostPixels) {
            return false;
        }
    }
    if (v[2] < v[0] || v[3] < v[1]) {
        return false;
    }
    x0 = twips(v[0]), y0 = twips(v[1]), x1 = twips(v[2]), y1 = twips(v[3]);
    return true;
}

std::string text(const Fields& f, const char* key)
{
    const auto found = f.find(key);
    return found != f.end() ? found->second : std::string();
}

// "A,B,..." into the call's arguments: numbers where they read as numbers, text otherwise.
std::vector<STrfArgument> callArguments(const std::string& list)
{
    std::vector<STrfArgument> arguments;
    std::istringstream items(list);
    std::string item;
    while (std::getline(items, item, ',')) {
        STrfArgument argument;
        argument.text = item;
        argument.isNumber = parseRealNumber(item, -1e9, 1e9, argument.number);
        arguments.push_back(argument);
    }
    return arguments;
}

// A call the game takes: a command it knows, with the arguments that command takes, and a button name
// a press event can carry; false with what to change.
bool checkCall(const std::vector<STrfArgument>& arguments, std::string& error)
{
    const std::string& command = arguments[0].text;
    const int extra = static_cast<int>(arguments.size()) - 1;
    for (int i = 0; i < ActionScript::kMovieCommandCount; ++i) {
        const ActionScript::SMovieCommand& known = ActionScript::kMovieCommands[i];
        if (arguments[0].isNumber || command != known.name) {
            continue;
        }
        if (known.extra >= 0 && known.extra != extra) {
            error = "the game's command '" + command + "' takes " + std::to_string(known.extra) +
                    " argument(s) after its name, not " + std::to_string(extra) + ": the game would ignore the call";
            return false;
        }
        if (command == "ButtonPress" && arguments[2].text.size() > static_cast<size_t>(ActionScript::kMaxButtonNameLength)) {
            error = "the button name of 'ButtonPress' has " + std::to_string(arguments[2].text.size()) +
                    " characters, more than the " + std::to_string(ActionScript::kMaxButtonNameLength) +
                    " its event carries: shorten it";
            return false;
        }
        // A text the command hands to scripts in its events, beside their other fields and the movie's tag: one
        // that no tag leaves room for is always dropped.
        const int room = cInteractManager::MovieTextRoom(command.c_str(), 0, "");
        if (room >= 0 && arguments[2].text.size() > static_cast<size_t>(room)) {
            const bool tip = command == "RecipeTip";
            error = std::string("the ") + (tip ? "tip" : "button name") + " of '" + command + "' has " +
                    std::to_string(arguments[2].text.size()) + " characters, more than the " + std::to_string(room) +
                    " its events carry" +
                    (tip ? "" : " with no movie tag (each character of the movie's tag leaves one less)") +
                    ": shorten it";
            return false;
        }
        return true;
    }
    error = "the game takes no command '" + command + "' (swftool --list lists those it takes): the call would do nothing";
    return false;
}

// The sprite described under id, or null.
STrfSprite* findSprite(STrfMovie& movie, u16 id)
{
    for (STrfSprite& sprite : movie.sprites) {
        if (sprite.id == id) {
            return &sprite;
        }
    }
    return nullptr;
}

// The records of a sprite's frame (1 = first) or of the main timeline's first two.
std::vector<STrfPlace>* frameRecords(STrfMovie& movie, const Fields& f, int frame, std::string& error)
{
    if (f.count("sprite") == 0) {
        if (frame > 2) {
            error = "the main timeline shows frames 1 and 2 only";
            return nullptr;
        }
        return frame >= 2 ? &movie.laterPlaces : &movie.places;
    }
    STrfSprite* sprite = findSprite(movie, static_cast<u16>(whole(f, "sprite", 0, 1, kMostId)));
    if (sprite == nullptr || frame < 1 || frame > 1000) {
        error = "a sprite's record needs the sprite described before it and a frame of 1 to 1000";
        return nullptr;
    }
    const SCharacter& described = sCharacters[sprite->id];
    if (frame > described.frames) {
        error = "frame " + std::to_string(frame) + " is past the " + std::to_string(described.frames) +
                " frame(s) of sprite " + std::to_string(sprite->id) + " (line " + std::to_string(described.line) +
                "): the sprite never shows it (give the sprite frames=" + std::to_string(frame) +
                " or more, or place it on an earlier frame)";
        return nullptr;
    }
    if (frame == 1) {
        return &sprite->places;
    }
    if (sprite->laterFrames.size() < static_cast<size_t>(frame - 1)) {
        sprite->laterFrames.resize(static_cast<size_t>(frame - 1));
    }
    return &sprite->laterFrames[static_cast<size_t>(frame - 2)];
}

// "A,B" into two numbers; false when the field is there but does not read so.
bool range(const Fields& f, const char* key, float& from, float& to)
{
    const auto found = f.find(key);
    float v[2];
    if (found == f.end()) {
        return true;
    }
    if (!parseFloats(found->second, 2, 2, v) || std::fabs(v[0]) > kMostPixels || std::fabs(v[1]) > kMostPixels) {
        return false;
    }
    from = v[0], to = v[1];
    return true;
}

// Moves the object at a depth of a sprite from one frame to another in even steps, as a motion
// tween is written: one move record a frame.
bool addTween(const Fields& f, STrfMovie& movie, std::string& error)
{
    const int from = whole(f, "from", 0, 2, 1000);
    const int to = whole(f, "to", 0, 2, 1000);
    float x0 = 0, x1 = 0, y0 = 0, y1 = 0, sx0 = 100, sx1 = 100, sy0 = 100, sy1 = 100;
    if (from < 2 || to <= from || !range(f, "x", x0, x1) || !range(f, "y", y0, y1) ||
        !range(f, "xscale", sx0, sx1) || !range(f, "yscale", sy0, sy1)) {
        error = "a tween needs from=F to=G (2 <= F < G) and fields of two values A,B";
        return false;
    }
    for (int frame = from; frame <= to; ++frame) {
        std::vector<STrfPlace>* records = frameRecords(movie, f, frame, error);
        if (records == nullptr) {
            return false;
        }
        const float t = static_cast<float>(frame - from) / static_cast<float>(to - from);
        STrfPlace p;
        p.move = true;
        p.depth = static_cast<u16>(whole(f, "depth", 1, 1, 65535));
        p.matrix.tx = twips(x0 + (x1 - x0) * t);
        p.matrix.ty = twips(y0 + (y1 - y0) * t);
        p.matrix.scaleX = (sx0 + (sx1 - sx0) * t) / 100;
        p.matrix.scaleY = (sy0 + (sy1 - sy0) * t) / 100;
        records->push_back(p);
    }
    return true;
}

bool addItem(const std::string& word, const Fields& f, STrfMovie& movie, std::vector<std::string>& textures,
             std::string& error)
{
    if (!knownKeys(word, f, error)) {
        return false;
    }
    u16 id = 0;
    if (word == "movie") {
        movie.width = positive(f, "width", 640, kMostPixels, "a width of more than 0 pixels");
        movie.height = positive(f, "height", 480, kMostPixels, "a height of more than 0 pixels");
        // The header keeps the rate in 8.8 fixed point.
        movie.frameRate = positive(f, "rate", 30, 256, "a rate of more than 0 and less than 256 frames a second");
        movie.frameCount = static_cast<u16>(whole(f, "frames", 1, 1, 65535));
        movie.version = static_cast<u8>(whole(f, "version", 8, 1, 255));
        movie.background = colour(f, "background", 0xFFFFFFFF);
        movie.compressed = whole(f, "compressed", 0, 0, 1) != 0;
    } else if (word == "font") {
        if (!define(f, word, kFontKind, id, error)) {
            return false;
        }
        movie.fonts.push_back(
            STrfFont{id, text(f, "name"), whole(f, "bold", 0, 0, 1) != 0, whole(f, "italic", 0, 0, 1) != 0});
    } else if (word == "bitmap") {
        static const std::map<std::string, STrfBitmap::EKind> kKinds = {
            {"lossless", STrfBitmap::kLossless}, {"lossless2", STrfBitmap::kLossless2},
            {"mapped", STrfBitmap::kColourMapped}, {"jpeg", STrfBitmap::kJpeg}, {"jpeg3", STrfBitmap::kJpegWithAlpha}};
        STrfBitmap b;
        const auto kind = kKinds.find(text(f, "kind"));
        const std::vector<std::string> size = splitAt(text(f, "size"), 'x');
        long long width = 0;
        long long height = 0;
        if (kind == kKinds.end() || size.size() != 2 || !parseWholeNumber(size[0], 1, 2048, width) ||
            !parseWholeNumber(size[1], 1, 2048, height)) {
            error = "a bitmap needs a kind and a size WxH of 1 to 2048";
            return false;
        }
        if (!define(f, word, kBitmapKind, b.id, error)) {
            return false;
        }
        b.kind = kind->second;
        b.width = static_cast<int>(width);
        b.height = static_cast<int>(height);
        b.pixels.assign(static_cast<size_t>(b.width) * b.height, colour(f, "colour", 0xFFFFFFFF));
        movie.bitmaps.push_back(b);
        std::string texture;
        const std::string file = text(f, "texture");
        const std::string path = sFolder.empty() || file.empty() || file[0] == '/' ? file : sFolder + "/" + file;
        if (!file.empty() && !readHostFile(path, texture, kMostWholeFileBytes)) {
            error = hostFailure("can't read", text(f, "texture"));
            return false;
        }
        textures.push_back(texture);
    } else if (word == "shape") {
        STrfShape shape;
        if (!rectangle(f, shape.xMin, shape.yMin, shape.xMax, shape.yMax)) {
            error = "a shape needs rect=X0,Y0,X1,Y1 (X0 <= X1, Y0 <= Y1)";
            return false;
        }
        if (!define(f, word, kShapeKind, shape.id, error)) {
            return false;
        }
        STrfStyles styles;
        if (f.count("fill") != 0 || f.count("bitmap") != 0) {
            STrfFill fill;
            fill.colour = colour(f, "fill", 0xFFFFFFFF);
            if (f.count("bitmap") != 0) {
                fill.kind = STrfFill::kBitmap;
                fill.bitmapId = reference(f, "bitmap", {kBitmapKind}, "bitmap");
                fill.matrix.scaleX = fill.matrix.scaleY = 20;
                fill.matrix.tx = shape.xMin, fill.matrix.ty = shape.yMin;
            }
            styles.fills.push_back(fill);
        }
        const std::string line = text(f, "line");
        if (!line.empty()) {
            const std::vector<std::string> pieces = splitAt(line, ',');
            double width = 0;
            // A line's width is kept in 16 bits of twips.
            if (pieces.size() != 2 || !parseRealNumber(pieces[1], 0, 65535 / 20, width)) {
                noteBadField("line", line, "a colour and a width (RRGGBB,WIDTH)");
            } else {
                const Fields lineColour = {{"line", pieces[0]}};
                styles.lines.push_back(STrfLine{static_cast<u16>(twips(static_cast<float>(width))),
                                                colour(lineColour, "line", 0xFF000000u)});
            }
        }
        shape.layers.push_back(styles);
        movie.shapes.push_back(shape);
    } else if (word == "text") {
        STrfEditText t;
        if (!rectangle(f, t.xMin, t.yMin, t.xMax, t.yMax)) {
            error = "a text needs rect=X0,Y0,X1,Y1 (X0 <= X1, Y0 <= Y1)";
            return false;
        }
        if (!define(f, word, kTextKind, t.id, error)) {
            return false;
        }
        t.fontId = reference(f, "font", {kFontKind}, "font");
        sTextFonts.emplace_back(sLine, t.fontId);
        // The height is kept in 16 bits of twips.
        t.height = static_cast<u16>(twips(positive(f, "height", 12, 65535 / 20, "a height of more than 0 pixels")));
        t.colour = colour(f, "colour", 0xFF000000);
        t.variable = text(f, "var");
        t.hasText = f.count("text") != 0;
        t.text = text(f, "text");
        const std::string align = text(f, "align");
        t.align = align == "left" ? 0 : align == "right" ? 1 : align == "center" ? 2 : -1;
        movie.texts.push_back(t);
    } else if (word == "button") {
        STrfButton button;
        if (!define(f, word, kButtonKind, button.id, error)) {
            return false;
        }
        const u16 shape = reference(f, "shape", kPlaceable, "shape, text, button or sprite");
        const u16 over = f.count("over") != 0 ? reference(f, "over", kPlaceable, "shape, text, button or sprite") : shape;
        const u16 down = f.count("down") != 0 ? reference(f, "down", kPlaceable, "shape, text, button or sprite") : over;
        for (const u16 part : {shape, over, down}) {
            sPlacements.push_back(SPlacement{button.id, part, sLine});
        }
        if (shape == 0 && sBadField.empty()) {
            error = "a button needs shape=ID";
            return false;
        }
        // The hit area is always the first shape's.
        const u8 upStates = static_cast<u8>(0x09 | (over == shape ? 0x02 : 0) | (down == shape ? 0x04 : 0));
        button.records.push_back(STrfButtonRecord{upStates, shape, 1, STrfMatrix()});
        if (over != shape) {
            const u8 overStates = static_cast<u8>(0x02 | (down == over ? 0x04 : 0));
            button.records.push_back(STrfButtonRecord{overStates, over, 2, STrfMatrix()});
        }
        if (down != shape && down != over) {
            button.records.push_back(STrfButtonRecord{0x04, down, 3, STrfMatrix()});
        }
        movie.buttons.push_back(button);
    } else if (word == "frame-action") {
        if (text(f, "call").empty()) {
            error = "a frame action needs call=\"ARG,...\"";
            return false;
        }
        const std::vector<STrfArgument> arguments = callArguments(text(f, "call"));
        if (!checkCall(arguments, error)) {
            return false;
        }
        movie.frameActions.push_back(trfExternalCallActions(arguments));
    } else if (word == "action") {
        static const std::map<std::string, u16> kTransitions = {
            {"press", 0x0004}, {"release", 0x0008}, {"over", 0x0001}, {"out", 0x0002}};
        const u16 buttonId = static_cast<u16>(whole(f, "button", 0, 1, kMostId));
        STrfButton* button = nullptr;
        for (STrfButton& b : movie.buttons) {
            button = b.id == buttonId ? &b : button;
        }
        const auto transition = kTransitions.find(text(f, "on"));
        if (button == nullptr || transition == kTransitions.end() || text(f, "call").empty()) {
            error = "an action needs a button described before it, on=press|release|over|out and call=\"ARG,...\"";
            return false;
        }
        const std::vector<STrfArgument> arguments = callArguments(text(f, "call"));
        if (!checkCall(arguments, error)) {
            return false;
        }
        const std::string code = trfExternalCallActions(arguments);
        button->actions.push_back(STrfButtonAction{transition->second, code});
    } else if (word == "place") {
        STrfPlace p;
        p.depth = static_cast<u16>(whole(f, "depth", 1, 1, 65535));
        p.character = reference(f, "id", kPlaceable, "shape, text, button or sprite");
        if (p.character == 0 && sBadField.empty()) {
            error = "a place needs id=ID of what it places";
            return false;
        }
        p.matrix.tx = twips(number(f, "x", 0));
        p.matrix.ty = twips(number(f, "y", 0));
        p.name = text(f, "name");
        const int frame = whole(f, "frame", 1, 1, 1000);
        std::vector<STrfPlace>* records = frameRecords(movie, f, frame, error);
        if (records == nullptr) {
            return false;
        }
        const int sprite = f.count("sprite") != 0 ? whole(f, "sprite", 0, 1, kMostId) : 0;
        if (sprite != 0) {
            sPlacements.push_back(SPlacement{static_cast<u16>(sprite), p.character, sLine});
        }
        const auto placed = sPlacedDepths[{sprite, frame}].emplace(p.depth, sLine);
        if (!placed.second && sBadField.empty()) {
            error = "depth=" + std::to_string(p.depth) + " on frame " + std::to_string(frame) +
                    (sprite != 0 ? " of sprite " + std::to_string(sprite) : std::string()) +
                    " is taken by the place on line " + std::to_string(placed.first->second) +
                    ": the later place would replace it in silence (give each its own depth)";
            return false;
        }
        records->push_back(p);
    } else if (word == "sprite") {
        if (!define(f, word, kSpriteKind, id, error)) {
            return false;
        }
        STrfSprite sprite;
        sprite.id = id;
        sprite.frameCount = static_cast<u16>(whole(f, "frames", 1, 1, 65535));
        sCharacters[id].frames = sprite.frameCount;
        movie.sprites.push_back(sprite);
    } else if (word == "tween") {
        return addTween(f, movie, error);
    } else {
        // An export: knownKeys has refused every word that is no item.
        if (text(f, "name").empty()) {
            error = "an export needs id=N and name=LINKAGE";
            return false;
        }
        movie.exports.push_back(STrfExport{reference(f, "id", kPlaceable, "shape, text, button or sprite"),
                                           text(f, "name")});
    }
    return true;
}

// An "actions [sprite=ID]" block: the action listing up to the "end" that closes it, assembled into a
// first-frame block of the main timeline or of the sprite. number moves to the block's last line.
bool readActions(std::istringstream& lines, const std::string& head, int& number, STrfMovie& movie, std::string& error)
{
    const int first = number;
    std::string word;
    Fields fields;
    STrfSprite* sprite = nullptr;
    sBadField.clear();
    if (splitLine(withoutComment(head), word, fields) && fields.count("sprite") != 0) {
        sprite = findSprite(movie, static_cast<u16>(whole(fields, "sprite", 0, 1, kMostId)));
    }
    if (word != "actions" || (fields.count("sprite") != 0 && sprite == nullptr) || !sBadField.empty()) {
        error = "line " + std::to_string(first) + ": actions take [sprite=ID] of a sprite described before them";
        return false;
    }
    std::string listing;
    std::string line;
    int open = 1;
    while (open > 0 && std::getline(lines, line)) {
        ++number;
        std::istringstream words(line);
        std::string first_word;
        words >> first_word;
        open += first_word == "function" ? 1 : first_word == "end" ? -1 : 0;
        listing += (open > 0 ? line : std::string()) + "\n";
    }
    if (open > 0) {
        error = "line " + std::to_string(first) + ": the actions are not closed with 'end'";
        return false;
    }
    std::string code;
    std::string why;
    if (!assembleActions(listing, code, why)) {
        error = "in the actions from line " + std::to_string(first + 1) + ": " + why;
        return false;
    }
    (sprite != nullptr ? sprite->actions : movie.frameActions).push_back(code);
    return true;
}

}  // namespace

bool readSwfSource(const std::string& source, const std::string& folder, STrfMovie& movie,
                   std::vector<std::string>& textures, std::string& error, std::vector<SSwfFontUse>* fonts)
{
    sFolder = folder;
    sCharacters.clear();
    sReferences.clear();
    sPlacedDepths.clear();
    sPlacements.clear();
    sTextFonts.clear();
    std::istringstream lines(source);
    std::string line;
    for (int number = 1; std::getline(lines, line); ++number) {
        sLine = number;
        if (line.compare(0, 7, "actions") == 0 && (line.size() == 7 || line[7] == ' ' || line[7] == '\t')) {
            if (!readActions(lines, line, number, movie, error)) {
                return false;
            }
            continue;
        }
        line = withoutComment(line);
        std::string word;
        Fields fields;
        std::string why;
        if (!splitLine(line, word, fields)) {
            error = "line " + std::to_string(number) + ": a field is not key=value";
            return false;
        }
        sBadField.clear();
        if (!word.empty() && !addItem(word, fields, movie, textures, why)) {
            error = "line " + std::to_string(number) + ": " + why;
            return false;
        }
        if (!sBadField.empty()) {
            error = "line " + std::to_string(number) + ": " + sBadField;
            return false;
        }
    }
    if (!checkReferences(error) || !checkNesting(error) || !checkFrameEntries(movie, error)) {
        return false;
    }
    for (const auto& use : sTextFonts) {
        for (const STrfFont& font : movie.fonts) {
            if (fonts != nullptr && font.id == use.second) {
                fonts->push_back(SSwfFontUse{use.first, font.name});
            }
        }
    }
    return true;
}
