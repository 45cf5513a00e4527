// Reads the readable description of an interface movie (see swf_source.h).
#include "tools/lib/swf/swf_source.h"

#include "tools/lib/archives/pod_writer.h"
#include "tools/lib/swf/action_listing.h"
#include "tools/lib/source/command_line.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <sstream>
#include <string>

namespace {


typedef std::map<std::string, std::string> Fields;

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

void noteBadField(const char* key, const std::string& value, const char* what)
{
    if (sBadField.empty()) {
        sBadField = std::string(key) + "=" + value + " is not " + what;
    }
}

float number(const Fields& f, const char* key, float fallback)
{
    const auto found = f.find(key);
    if (found == f.end()) {
        return fallback;
    }
    double value = 0.0;
    if (!parseRealNumber(found->second, -1e7, 1e7, value)) {
        noteBadField(key, found->second, "a number");
        return fallback;
    }
    return static_cast<float>(value);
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

// "a,b,c,d" in pixels into twips.
bool rectangle(const Fields& f, s32& x0, s32& y0, s32& x1, s32& y1)
{
    const auto found = f.find("rect");
    float v[4];
    if (found == f.end() || !parseFloats(found->second, 4, 4, v)) {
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
    STrfSprite* sprite = findSprite(movie, static_cast<u16>(number(f, "sprite", 0)));
    if (sprite == nullptr || frame < 1 || frame > 1000) {
        error = "a sprite's record needs the sprite described before it and a frame of 1 to 1000";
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
    if (!parseFloats(found->second, 2, 2, v)) {
        return false;
    }
    from = v[0], to = v[1];
    return true;
}

// Moves the object at a depth of a sprite from one frame to another in even steps, as a motion
// tween is written: one move record a frame.
bool addTween(const Fields& f, STrfMovie& movie, std::string& error)
{
    const int from = static_cast<int>(number(f, "from", 0));
    const int to = static_cast<int>(number(f, "to", 0));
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
        p.depth = static_cast<u16>(number(f, "depth", 1));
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
    const u16 id = static_cast<u16>(number(f, "id", 0));
    if (word == "movie") {
        movie.width = number(f, "width", 640);
        movie.height = number(f, "height", 480);
        movie.frameRate = number(f, "rate", 30);
        movie.frameCount = static_cast<u16>(number(f, "frames", 1));
        movie.version = static_cast<u8>(number(f, "version", 8));
        movie.background = colour(f, "background", 0xFFFFFFFF);
        movie.compressed = number(f, "compressed", 0) != 0;
    } else if (word == "font") {
        movie.fonts.push_back(STrfFont{id, text(f, "name"), number(f, "bold", 0) != 0, number(f, "italic", 0) != 0});
    } else if (word == "bitmap") {
        static const std::map<std::string, STrfBitmap::EKind> kKinds = {
            {"lossless", STrfBitmap::kLossless}, {"lossless2", STrfBitmap::kLossless2},
            {"mapped", STrfBitmap::kColourMapped}, {"jpeg", STrfBitmap::kJpeg}, {"jpeg3", STrfBitmap::kJpegWithAlpha}};
        STrfBitmap b;
        b.id = id;
        const auto kind = kKinds.find(text(f, "kind"));
        const std::vector<std::string> size = splitAt(text(f, "size"), 'x');
        long long width = 0;
        long long height = 0;
        if (kind == kKinds.end() || size.size() != 2 || !parseWholeNumber(size[0], 1, 2048, width) ||
            !parseWholeNumber(size[1], 1, 2048, height)) {
            error = "a bitmap needs a kind and a size WxH of 1 to 2048";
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
        shape.id = id;
        if (!rectangle(f, shape.xMin, shape.yMin, shape.xMax, shape.yMax)) {
            error = "a shape needs rect=X0,Y0,X1,Y1";
            return false;
        }
        STrfStyles styles;
        if (f.count("fill") != 0 || f.count("bitmap") != 0) {
            STrfFill fill;
            fill.colour = colour(f, "fill", 0xFFFFFFFF);
            if (f.count("bitmap") != 0) {
                fill.kind = STrfFill::kBitmap;
                fill.bitmapId = static_cast<u16>(number(f, "bitmap", 0));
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
        t.id = id;
        if (!rectangle(f, t.xMin, t.yMin, t.xMax, t.yMax)) {
            error = "a text needs rect=X0,Y0,X1,Y1";
            return false;
        }
        t.fontId = static_cast<u16>(number(f, "font", 0));
        t.height = static_cast<u16>(twips(number(f, "height", 12)));
        t.colour = colour(f, "colour", 0xFF000000);
        t.variable = text(f, "var");
        t.hasText = f.count("text") != 0;
        t.text = text(f, "text");
        const std::string align = text(f, "align");
        t.align = align == "left" ? 0 : align == "right" ? 1 : align == "center" ? 2 : -1;
        movie.texts.push_back(t);
    } else if (word == "button") {
        STrfButton button;
        button.id = id;
        const u16 shape = static_cast<u16>(number(f, "shape", 0));
        const u16 over = static_cast<u16>(number(f, "over", shape));
        const u16 down = static_cast<u16>(number(f, "down", over));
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
        movie.frameActions.push_back(trfExternalCallActions(callArguments(text(f, "call"))));
    } else if (word == "action") {
        static const std::map<std::string, u16> kTransitions = {
            {"press", 0x0004}, {"release", 0x0008}, {"over", 0x0001}, {"out", 0x0002}};
        const u16 buttonId = static_cast<u16>(number(f, "button", 0));
        STrfButton* button = nullptr;
        for (STrfButton& b : movie.buttons) {
            button = b.id == buttonId ? &b : button;
        }
        const auto transition = kTransitions.find(text(f, "on"));
        if (button == nullptr || transition == kTransitions.end() || text(f, "call").empty()) {
            error = "an action needs a button described before it, on=press|release|over|out and call=\"ARG,...\"";
            return false;
        }
        const std::string code = trfExternalCallActions(callArguments(text(f, "call")));
        button->actions.push_back(STrfButtonAction{transition->second, code});
    } else if (word == "place") {
        STrfPlace p;
        p.depth = static_cast<u16>(number(f, "depth", 1));
        p.character = id;
        p.matrix.tx = twips(number(f, "x", 0));
        p.matrix.ty = twips(number(f, "y", 0));
        p.name = text(f, "name");
        std::vector<STrfPlace>* records = frameRecords(movie, f, static_cast<int>(number(f, "frame", 1)), error);
        if (records == nullptr) {
            return false;
        }
        records->push_back(p);
    } else if (word == "sprite") {
        if (findSprite(movie, id) != nullptr) {
            error = "sprite " + std::to_string(id) + " is described twice";
            return false;
        }
        STrfSprite sprite;
        sprite.id = id;
        sprite.frameCount = static_cast<u16>(number(f, "frames", 1));
        movie.sprites.push_back(sprite);
    } else if (word == "tween") {
        return addTween(f, movie, error);
    } else if (word == "export") {
        if (text(f, "name").empty()) {
            error = "an export needs id=N and name=LINKAGE";
            return false;
        }
        movie.exports.push_back(STrfExport{id, text(f, "name")});
    } else {
        error = "unknown item '" + word + "'";
        return false;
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
    if (splitLine(head.substr(0, head.find('#')), word, fields) && fields.count("sprite") != 0) {
        sprite = findSprite(movie, static_cast<u16>(::number(fields, "sprite", 0)));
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
                   std::vector<std::string>& textures, std::string& error)
{
    sFolder = folder;
    std::istringstream lines(source);
    std::string line;
    for (int number = 1; std::getline(lines, line); ++number) {
        if (line.compare(0, 7, "actions") == 0 && (line.size() == 7 || line[7] == ' ' || line[7] == '\t')) {
            if (!readActions(lines, line, number, movie, error)) {
                return false;
            }
            continue;
        }
        const size_t hash = line.find('#');
        if (hash != std::string::npos) {
            line.resize(hash);
        }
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
    return true;
}
