// swftool: writes an interface movie (".trf") and its ".data" companion from a readable description.
//   swftool DESCRIPTION OUT.trf        writes OUT.trf and OUT.trf.data
// One item a line; '#' starts a comment; values with spaces go in double quotes. Positions and sizes
// are pixels, colours hex AARRGGBB (or RRGGBB, opaque).
//   movie width=640 height=480 rate=30 frames=1 version=8 background=RRGGBB compressed=0|1
//   font id=N name=TEXT [bold=1] [italic=1]
//   bitmap id=N kind=lossless|lossless2|mapped|jpeg|jpeg3 size=WxH colour=C [texture=FILE]
//   shape id=N rect=X0,Y0,X1,Y1 [fill=C] [bitmap=ID] [line=C,WIDTH]
//   text id=N rect=X0,Y0,X1,Y1 font=ID height=H [colour=C] [var=NAME] [text=TEXT] [align=left|right|center]
//   button id=N shape=ID
//   place depth=N id=ID [x=X] [y=Y] [name=NAME] [frame=1|2]
// Every shape gets a companion mesh of its rectangle; bitmaps carry the texture file given (the
// renderer's texture stream format) or nothing.
#include "tools/lib/archives/pod_writer.h"
#include "tools/lib/source/command_line.h"
#include "tools/lib/swf/trf_writer.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <map>
#include <sstream>
#include <string>

namespace {

typedef std::map<std::string, std::string> Fields;

bool readFile(const std::string& path, std::string& bytes)
{
    std::ifstream file(path, std::ios::binary);
    if (!file) {
        return false;
    }
    bytes.assign(std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>());
    return true;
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
        if (!text(f, "texture").empty() && !readFile(text(f, "texture"), texture)) {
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
        button.records.push_back(STrfButtonRecord{0x0F, static_cast<u16>(number(f, "shape", 0)), 1, STrfMatrix()});
        movie.buttons.push_back(button);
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

int fail(const std::string& message)
{
    fprintf(stderr, "swftool: %s\n", message.c_str());
    return 1;
}

}  // namespace

const char kUsage[] =
    "usage: swftool DESCRIPTION OUT.trf\n"
    "Writes an interface movie OUT.trf and its companion of cached meshes OUT.trf.data from a readable\n"
    "description: one item a line, '#' starts a comment, values with spaces go in double quotes.\n"
    "Positions and sizes are pixels, colours hexadecimal AARRGGBB (or RRGGBB, opaque).\n"
    "  movie width=640 height=480 rate=30 frames=1 version=8 background=RRGGBB compressed=0|1\n"
    "  font id=N name=TEXT [bold=1] [italic=1]\n"
    "  bitmap id=N kind=lossless|lossless2|mapped|jpeg|jpeg3 size=WxH colour=C [texture=FILE]\n"
    "  shape id=N rect=X0,Y0,X1,Y1 [fill=C] [bitmap=ID] [line=C,WIDTH]\n"
    "  text id=N rect=X0,Y0,X1,Y1 font=ID height=H [colour=C] [var=NAME] [text=TEXT] [align=left|right|center]\n"
    "  button id=N shape=ID\n"
    "  place depth=N id=ID [x=X] [y=Y] [name=NAME] [frame=1|2]\n"
    "Every shape gets a companion mesh of its rectangle; bitmaps carry the texture file given or nothing.\n";

int main(int argc, char** argv)
{
    if (askedForHelp(argc, argv)) {
        fputs(kUsage, stdout);
        return 0;
    }
    if (argc != 3) {
        return commandLineMistake("swftool", "expected 2 arguments, not " + std::to_string(argc - 1), kUsage);
    }
    std::string source;
    if (!readFile(argv[1], source)) {
        return fail(std::string("can't read ") + argv[1]);
    }
    const std::string where = std::string(argv[1]) + ", line ";
    STrfMovie movie;
    std::vector<std::string> textures;
    std::istringstream lines(source);
    std::string line;
    for (int number = 1; std::getline(lines, line); ++number) {
        const size_t hash = line.find('#');
        if (hash != std::string::npos) {
            line.resize(hash);
        }
        std::string word;
        Fields fields;
        std::string error;
        if (!splitLine(line, word, fields)) {
            return fail(where + std::to_string(number) + ": a field is not key=value");
        }
        sBadField.clear();
        if (!word.empty() && !addItem(word, fields, movie, textures, error)) {
            return fail(where + std::to_string(number) + ": " + error);
        }
        if (!sBadField.empty()) {
            return fail(where + std::to_string(number) + ": " + sBadField);
        }
    }
    std::string bytes;
    std::string error;
    if (!buildTrf(movie, bytes, error)) {
        return fail(error);
    }
    const std::string out = argv[2];
    if (!writeHostFile(out, bytes) || !writeHostFile(out + ".data", buildCompanion(companionFor(movie, textures)))) {
        return fail("can't write " + out);
    }
    return 0;
}
