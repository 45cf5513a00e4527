// Reads the readable description of an interface movie (see swf_source.h).
#include "tools/lib/swf/swf_source.h"

#include "tools/lib/archives/pod_writer.h"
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
    if (found == f.end() || sscanf(found->second.c_str(), "%f,%f,%f,%f", &v[0], &v[1], &v[2], &v[3]) != 4) {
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
        if (kind == kKinds.end() || sscanf(text(f, "size").c_str(), "%dx%d", &b.width, &b.height) != 2 ||
            b.width < 1 || b.height < 1 || b.width > 2048 || b.height > 2048) {
            error = "a bitmap needs a kind and a size WxH of 1 to 2048";
            return false;
        }
        b.kind = kind->second;
        b.pixels.assign(static_cast<size_t>(b.width) * b.height, colour(f, "colour", 0xFFFFFFFF));
        movie.bitmaps.push_back(b);
        std::string texture;
        const std::string file = text(f, "texture");
        const std::string path = sFolder.empty() || file.empty() || file[0] == '/' ? file : sFolder + "/" + file;
        if (!file.empty() && !readHostFile(path, texture)) {
            error = "can't read " + text(f, "texture");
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
        unsigned line = 0;
        float width = 1;
        if (sscanf(text(f, "line").c_str(), "%x,%f", &line, &width) == 2) {
            styles.lines.push_back(STrfLine{static_cast<u16>(twips(width)), text(f, "line").find(',') <= 6 ? line | 0xFF000000u : line});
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
        (number(f, "frame", 1) >= 2 ? movie.laterPlaces : movie.places).push_back(p);
    } else {
        error = "unknown item '" + word + "'";
        return false;
    }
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
