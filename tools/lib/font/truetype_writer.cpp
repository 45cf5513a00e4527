/*
 * Builds a TrueType face in memory from lists of points. Each glyph's outline is appended to glyf
 * while loca records where it ends and hmtx its advance and left edge, so the three stay in step
 * by glyph index. The largest values met on the way fill head, hhea and maxp, and the character
 * map is made from the same list. The table directory comes last, when every size is known. All
 * checks that can fail run before the face is cleared, so a failed build leaves the caller's
 * string as it was.
 */
#include "tools/lib/font/truetype_writer.h"

#include <algorithm>
#include <climits>
#include <map>

namespace {

// Points and advances are measured in these units; the ascender of 800 and descender of -200
// written below span exactly one em.
constexpr int kUnitsPerEm = 1000;

// High byte first, as TrueType stores numbers. Negative values come out in two's complement, -200
// as FF 38, and bits above the sixteenth are dropped silently, so ranges have to be checked before
// the call.
void appendBig16(std::string& bytes, int value)
{
    bytes += static_cast<char>((value >> 8) & 0xFF);
    bytes += static_cast<char>(value & 0xFF);
}

void appendBig32(std::string& bytes, unsigned value)
{
    appendBig16(bytes, static_cast<int>(value >> 16));
    appendBig16(bytes, static_cast<int>(value & 0xFFFF));
}

// Sums the table as big-endian 32-bit words, wrapping on overflow. A short last word counts as if
// padded with zeros, which matches the padding written after the table: the bytes 00 00 00 01 02
// give 0x02000001.
unsigned tableChecksum(const std::string& table)
{
    unsigned sum = 0;
    for (size_t i = 0; i < table.size(); i += 4) {
        unsigned word = 0;
        for (size_t j = 0; j < 4; ++j) {
            word = word << 8 | (i + j < table.size() ? static_cast<unsigned char>(table[i + j]) : 0u);
        }
        sum += word;
    }
    return sum;
}

bool fitsShort(int value)
{
    return value >= SHRT_MIN && value <= SHRT_MAX;
}

// One simple glyph: every point on the curve, each coordinate a 16-bit step from the one before.
bool appendGlyph(const STrueTypeGlyph& glyph, std::string& glyf, std::string& error)
{
    // Nothing is written for a blank glyph, so its two loca offsets are equal, which is how the
    // format marks a glyph without an outline.
    if (glyph.contours.empty()) {
        return true;
    }
    int xMin = INT_MAX;
    int yMin = INT_MAX;
    int xMax = INT_MIN;
    int yMax = INT_MIN;
    std::vector<STrueTypePoint> points;
    std::vector<int> ends;
    for (const std::vector<STrueTypePoint>& contour : glyph.contours) {
        if (contour.empty()) {
            error = "a glyph contour without points";
            return false;
        }
        for (const STrueTypePoint& point : contour) {
            if (!fitsShort(point.x) || !fitsShort(point.y)) {
                error = "a glyph point beyond 16 bits";
                return false;
            }
            xMin = std::min(xMin, point.x);
            yMin = std::min(yMin, point.y);
            xMax = std::max(xMax, point.x);
            yMax = std::max(yMax, point.y);
            points.push_back(point);
        }
        // The format stores the index of each contour's last point, counted through the whole
        // glyph: contours of 4 and 3 points give 3 and 6.
        ends.push_back(static_cast<int>(points.size()) - 1);
    }
    appendBig16(glyf, static_cast<int>(ends.size()));
    appendBig16(glyf, xMin);
    appendBig16(glyf, yMin);
    appendBig16(glyf, xMax);
    appendBig16(glyf, yMax);
    for (const int end : ends) {
        appendBig16(glyf, end);
    }
    appendBig16(glyf, 0);  // no instructions
    // One flag byte per point: bit 0 says on the curve, and the clear short and repeat bits say
    // that each coordinate takes two bytes.
    glyf.append(points.size(), '\x01');
    // All x steps come first, then all y steps, each run starting from 0.
    for (const bool vertical : {false, true}) {
        int last = 0;
        for (const STrueTypePoint& point : points) {
            const int value = vertical ? point.y : point.x;
            // Two points can fit where their step does not: from -20000 to 20000 is 40000.
            if (!fitsShort(value - last)) {
                error = "a step between glyph points beyond 16 bits";
                return false;
            }
            appendBig16(glyf, value - last);
            last = value;
        }
    }
    // Keeps every glyph's start, and so every loca offset, on a 4-byte boundary.
    while (glyf.size() % 4 != 0) {
        glyf += '\0';
    }
    return true;
}

// Format 4: one segment per character, each mapped by its delta, then the closing segment.
std::string characterMap(const std::vector<STrueTypeGlyph>& glyphs)
{
    std::map<int, int> glyphOfCode;
    for (size_t i = 0; i < glyphs.size(); ++i) {
        // Codes come out in ascending order, which the format's binary search needs. emplace keeps
        // the first glyph of a repeated code; i + 1 leaves index 0 to the empty glyph.
        glyphOfCode.emplace(glyphs[i].code, static_cast<int>(i + 1));
    }
    std::vector<std::pair<int, int>> segments(glyphOfCode.begin(), glyphOfCode.end());
    segments.emplace_back(0xFFFF, 0);
    const int segmentCount = static_cast<int>(segments.size());
    int power = 1;
    int log = 0;
    // Finds the largest power of two within the count, for the search fields: 5 segments give
    // power 4 and log 2, written as 8, 2 and 2.
    while (power * 2 <= segmentCount) {
        power *= 2;
        ++log;
    }
    std::string subtable;
    appendBig16(subtable, 4);
    // The length in bytes: 16 of fixed fields, the padding word included, and four 16-bit values
    // for each segment.
    appendBig16(subtable, 16 + 8 * segmentCount);
    appendBig16(subtable, 0);
    appendBig16(subtable, segmentCount * 2);
    appendBig16(subtable, power * 2);
    appendBig16(subtable, log);
    appendBig16(subtable, (segmentCount - power) * 2);
    for (const auto& segment : segments) {
        appendBig16(subtable, segment.first);
    }
    appendBig16(subtable, 0);
    // The start codes equal the end codes above, as each segment covers a single character.
    for (const auto& segment : segments) {
        appendBig16(subtable, segment.first);
    }
    for (const auto& segment : segments) {
        // A reader adds the delta to the code modulo 65536. Code 65 for glyph 1 stores 0xFFC0, and
        // the sum 0x10001 wraps to 1; the closing 0xFFFF plus 1 wraps to glyph 0.
        appendBig16(subtable, segment.first == 0xFFFF ? 1 : (segment.second - segment.first) & 0xFFFF);
    }
    // A zero range offset tells the reader to use the delta alone.
    for (size_t i = 0; i < segments.size(); ++i) {
        appendBig16(subtable, 0);
    }
    std::string cmap;
    appendBig16(cmap, 0);
    appendBig16(cmap, 1);
    appendBig16(cmap, 3);  // Windows
    appendBig16(cmap, 1);  // Unicode BMP
    // The subtable starts after the 4-byte header and this one 8-byte record.
    appendBig32(cmap, 12);
    return cmap + subtable;
}

}  // namespace

bool buildTrueTypeFace(const std::vector<STrueTypeGlyph>& glyphs, std::string& face, std::string& error)
{
    if (glyphs.size() + 1 > 0xFFFF) {
        error = "too many glyphs";
        return false;
    }
    const int glyphCount = static_cast<int>(glyphs.size()) + 1;
    std::string glyf;
    std::string loca;
    std::string hmtx;
    // Glyph 0 starts and ends at 0; each glyph after it ends where the next starts.
    appendBig32(loca, 0);
    appendBig32(loca, 0);
    appendBig16(hmtx, kUnitsPerEm / 2);
    appendBig16(hmtx, 0);
    int widest = kUnitsPerEm / 2;
    size_t mostPoints = 0;
    size_t mostContours = 0;
    for (const STrueTypeGlyph& glyph : glyphs) {
        if (!appendGlyph(glyph, glyf, error)) {
            return false;
        }
        // Must follow appendGlyph, whose padding is part of the offset. With the two zeros above,
        // loca ends with one entry more than there are glyphs.
        appendBig32(loca, static_cast<unsigned>(glyf.size()));
        if (glyph.advance < 0 || glyph.advance > 0xFFFF) {
            error = "a glyph advance beyond 16 bits";
            return false;
        }
        appendBig16(hmtx, glyph.advance);
        int left = 0;
        size_t points = 0;
        for (const std::vector<STrueTypePoint>& contour : glyph.contours) {
            for (const STrueTypePoint& point : contour) {
                // The first point sets the left edge, so a glyph wholly right of 0 does not keep
                // the initial 0.
                left = points == 0 ? point.x : std::min(left, point.x);
                ++points;
            }
        }
        appendBig16(hmtx, left);
        widest = std::max(widest, glyph.advance);
        mostPoints = std::max(mostPoints, points);
        mostContours = std::max(mostContours, glyph.contours.size());
    }

    std::string head;
    appendBig32(head, 0x00010000);  // version
    appendBig32(head, 0x00010000);  // font revision
    appendBig32(head, 0);           // checksum adjustment, left out
    appendBig32(head, 0x5F0F3CF5);  // magic number
    appendBig16(head, 0x000B);      // baseline at 0, left side bearing at x = 0, integer scaling
    appendBig16(head, kUnitsPerEm);
    head.append(16, '\0');  // created and modified
    appendBig16(head, 0);
    appendBig16(head, -200);
    appendBig16(head, widest);
    appendBig16(head, 800);
    appendBig16(head, 0);  // mac style
    appendBig16(head, 8);  // smallest readable size in pixels
    appendBig16(head, 2);  // left to right
    appendBig16(head, 1);  // long offsets in loca
    appendBig16(head, 0);

    std::string hhea;
    appendBig32(hhea, 0x00010000);
    appendBig16(hhea, 800);   // ascender
    appendBig16(hhea, -200);  // descender
    appendBig16(hhea, 0);     // line gap
    appendBig16(hhea, widest);
    appendBig16(hhea, 0);
    appendBig16(hhea, 0);
    appendBig16(hhea, widest);
    appendBig16(hhea, 1);  // upright caret
    appendBig16(hhea, 0);
    appendBig16(hhea, 0);
    hhea.append(8, '\0');
    appendBig16(hhea, 0);
    // As many metrics as glyphs, so hmtx holds an advance and a left edge for each one.
    appendBig16(hhea, glyphCount);

    std::string maxp;
    appendBig32(maxp, 0x00010000);
    appendBig16(maxp, glyphCount);
    appendBig16(maxp, static_cast<int>(mostPoints));
    appendBig16(maxp, static_cast<int>(mostContours));
    appendBig16(maxp, 0);
    appendBig16(maxp, 0);
    appendBig16(maxp, 2);  // zones
    maxp.append(18, '\0');

    // Tables in tag order, each on a 4-byte boundary.
    const std::vector<std::pair<const char*, std::string>> tables = {
        {"cmap", characterMap(glyphs)}, {"glyf", glyf}, {"head", head}, {"hhea", hhea},
        {"hmtx", hmtx},                 {"loca", loca}, {"maxp", maxp}};
    const int tableCount = static_cast<int>(tables.size());
    int power = 1;
    int log = 0;
    while (power * 2 <= tableCount) {
        power *= 2;
        ++log;
    }
    face.clear();
    appendBig32(face, 0x00010000);
    appendBig16(face, tableCount);
    // Search fields again, in 16-byte directory entries: 7 tables give 64, 2 and 48.
    appendBig16(face, power * 16);
    appendBig16(face, log);
    appendBig16(face, (tableCount - power) * 16);
    // Tables start after the 12-byte header and the directory, at byte 124 for 7 tables.
    size_t offset = 12 + 16 * tables.size();
    for (const auto& table : tables) {
        face += table.first;
        appendBig32(face, tableChecksum(table.second));
        appendBig32(face, static_cast<unsigned>(offset));
        // The directory holds the size without padding, while the offset moves on by the padded
        // size: head's 54 bytes take up 56.
        appendBig32(face, static_cast<unsigned>(table.second.size()));
        offset += (table.second.size() + 3) & ~size_t{3};
    }
    for (const auto& table : tables) {
        face += table.second;
        // Pads by the same rule as the offsets above; the outer remainder turns 4 into 0 for a
        // table already aligned.
        face.append((4 - table.second.size() % 4) % 4, '\0');
    }
    return true;
}
