// Writes SWF interface movies (".trf") with the tags the kit reads, plain or compressed, and their
// ".data" companions of cached shape meshes and bitmap textures, for tests and the sample disc.
// Colours are 0xAARRGGBB; coordinates are twips (20 to a pixel).
#pragma once

#include "sdk/types.h"

#include <string>
#include <vector>

struct STrfMatrix {
    float scaleX = 1, scaleY = 1;
    float skew0 = 0, skew1 = 0;  // y gets skew0 * x, x gets skew1 * y
    s32 tx = 0, ty = 0;
};

struct STrfCxform {
    float mult[4] = {1, 1, 1, 1};  // r, g, b, a
    s16 add[4] = {0, 0, 0, 0};
};

struct STrfFill {
    enum EKind { kSolid, kBitmap, kClippedBitmap, kLinearGradient };
    EKind kind = kSolid;
    u32 colour = 0xFFFFFFFF;
    u16 bitmapId = 0;
    STrfMatrix matrix;                // bitmap pixels (in twips) to shape twips
    std::vector<u32> gradientColours;
};

struct STrfLine {
    u16 width = 20;
    u32 colour = 0xFF000000;
};

struct STrfStyles {
    std::vector<STrfFill> fills;
    std::vector<STrfLine> lines;
};

// A rectangle outlined with the first fill and line of each style layer; layer 0 is the shape's
// own styles, later layers come in through style changes.
struct STrfShape {
    u16 id = 0;
    int version = 3;  // DefineShape 1 to 4
    s32 xMin = 0, xMax = 0, yMin = 0, yMax = 0;
    std::vector<STrfStyles> layers;
};

// A rectangle filled with one colour and no outline.
STrfShape trfFilledRectangle(u16 id, s32 x0, s32 y0, s32 x1, s32 y1, u32 colour);

struct STrfBitmap {
    enum EKind { kLossless, kLossless2, kColourMapped, kJpeg, kJpegWithAlpha };
    u16 id = 0;
    EKind kind = kLossless2;
    int width = 0, height = 0;
    std::vector<u32> pixels;  // width x height, rows top down
};

struct STrfButtonRecord {
    u8 states = 0x0F;  // up 1, over 2, down 4, hit 8
    u16 character = 0;
    u16 depth = 1;
    STrfMatrix matrix;
};

// A block of actions and the pointer transitions it answers (the file's condition bits: 0x0004 a
// press over the button, 0x0008 its release, 0x0001 coming over it, 0x0002 leaving it).
struct STrfButtonAction {
    u16 conditions = 0x0008;
    std::string code;  // action records; the end action is added
};

struct STrfButton {
    u16 id = 0;
    bool version2 = true;
    std::vector<STrfButtonRecord> records;
    // A first-kind button keeps only the first block's actions, played on release.
    std::vector<STrfButtonAction> actions;
};

// The actions of a call of the program's ExternalInterface with the arguments, the result dropped.
struct STrfArgument {
    bool isNumber = false;
    double number = 0;
    std::string text;
};
std::string trfExternalCallActions(const std::vector<STrfArgument>& arguments);

struct STrfFont {
    u16 id = 0;
    std::string name;
    bool bold = false, italic = false;
};

struct STrfEditText {
    u16 id = 0;
    s32 xMin = 0, xMax = 0, yMin = 0, yMax = 0;
    u16 fontId = 0;  // 0: no font
    u16 height = 240;
    bool hasColour = true;
    u32 colour = 0xFF000000;
    int align = -1;  // -1: no layout; 0 left, 1 right, 2 centre
    bool multiline = false;
    std::string variable;
    bool hasText = false;
    std::string text;
};

struct STrfPlace {
    int version = 2;  // PlaceObject 1, 2 or 3
    u16 depth = 1;
    u16 character = 0;
    STrfMatrix matrix;
    bool hasCxform = false;
    STrfCxform cxform;
    std::string name;
    u16 clipDepth = 0;
    bool move = false;  // moves what stands at the depth to the matrix (and colour transform) instead
};

struct STrfSprite {
    u16 id = 0;
    u16 frameCount = 1;  // raised to the frames described
    std::vector<STrfPlace> places;                  // the first frame
    std::vector<std::string> actions;               // the first frame's action blocks (the end action is added)
    std::vector<std::vector<STrfPlace>> laterFrames;  // frames 2, 3, ...: what each places or moves
};

// A symbol the movie exports for actions to attach by name.
struct STrfExport {
    u16 id = 0;
    std::string name;
};

struct STrfRawTag {
    u16 code = 0;
    std::string body;
};

struct STrfMovie {
    u8 version = 8;
    bool compressed = false;
    float width = 640, height = 480;  // pixels
    float frameRate = 30;
    u16 frameCount = 1;
    bool hasBackground = true;
    u32 background = 0xFFFFFFFF;
    std::vector<STrfRawTag> rawTags;  // written before the definitions
    std::vector<STrfFont> fonts;
    std::vector<STrfBitmap> bitmaps;
    std::vector<STrfShape> shapes;
    std::vector<STrfEditText> texts;
    std::vector<STrfButton> buttons;
    std::vector<STrfSprite> sprites;
    std::vector<STrfExport> exports;
    std::vector<STrfPlace> places;       // the first frame
    std::vector<std::string> frameActions;  // the first frame's action blocks (the end action is added)
    std::vector<STrfPlace> laterPlaces;  // the second frame (frameCount must be 2 or more)
};

// The movie file's bytes; false with the reason when the description cannot be written.
bool buildTrf(const STrfMovie& movie, std::string& bytes, std::string& error);
// One tag: its header (short or long form) and body.
std::string trfTag(u16 code, const std::string& body);

struct SCachedMesh {
    bool present = true;
    std::vector<s16> strip;  // x, y pairs
    std::vector<s16> list;
};

struct SCachedLineStrip {
    s32 style = 0;
    std::vector<s16> coords;
};

struct SCachedLayer {
    std::vector<SCachedMesh> meshes;  // mesh i fills with the layer's fill i
    std::vector<SCachedLineStrip> lines;
};

struct SCachedMeshSet {
    float tolerance = 1;
    std::vector<SCachedLayer> layers;
};

struct SCachedShape {
    s16 id = 0;
    std::vector<SCachedMeshSet> sets;
};

struct SCachedBitmap {
    s32 width = 0, height = 0;
    std::string texture;  // one texture in the renderer's stream format
};

struct SCompanion {
    bool header = true;  // "gsc" and version 6
    std::vector<SCachedShape> shapes;
    bool endMarker = true;
    std::vector<SCachedBitmap> bitmaps;  // one per bitmap of the movie, in order
};

std::string buildCompanion(const SCompanion& companion);
// The companion of a movie written by buildTrf: each shape's rectangle as a strip of its first fill
// and an outline of its first line in every layer; the bitmaps with the given textures (empty
// where none is given).
SCompanion companionFor(const STrfMovie& movie, const std::vector<std::string>& textures);
