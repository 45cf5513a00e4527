/*
 * Turns effect source text into an SEffectFileDesc. parseEffectSource cuts the text into lines and
 * words and hands each record line to CEffectSourceReader, which picks a handler by the first word
 * and fills the description in place. The data, particles and shape lines append bytes to the body
 * of the module read last, so their order in the source is their order in the file. A handler that
 * fails returns false with the reason in a shared error string, and parseEffectSource puts the
 * line number in front. Line numbers are kept alongside, index for index with the variables,
 * frames and modules.
 */
#include "tools/lib/effect/effect_source.h"

#include "tools/lib/assets/asset_writer.h"
#include "tools/lib/source/source_words.h"

#include <cerrno>
#include <cstdlib>
#include <sstream>

namespace {

// "80FF0000" and "0x80FF0000" both give 0x80FF0000: the prefix is taken off if present and then
// put back, so that the number is read as hexadecimal either way. value is left alone on failure.
bool parseColour(const std::string& text, u32& value)
{
    const std::string digits = text.compare(0, 2, "0x") == 0 ? text.substr(2) : text;
    long long parsed = 0;
    // The length is checked before the number is read, so a ninth digit is refused even when it is
    // a leading zero.
    if (digits.size() > 8 || !parseWholeNumber("0x" + digits, 0, 0xFFFFFFFFll, parsed)) {
        return false;
    }
    value = static_cast<u32>(parsed);
    return true;
}

// Reads a comma-separated list of least to most whole numbers. With a wrong number of pieces out
// is left as it was; with a bad piece it already has its full size but only the numbers before
// that piece are read.
bool parseInts(const std::string& text, size_t least, size_t most, std::vector<s32>& out)
{
    const std::vector<std::string> pieces = splitAt(text, ',');
    if (pieces.size() < least || pieces.size() > most) {
        return false;
    }
    out.resize(pieces.size());
    for (size_t i = 0; i < pieces.size(); ++i) {
        if (!parseInt(pieces[i], out[i])) {
            return false;
        }
    }
    return true;
}

// "C" is a constant; "T:V/T:V/..." a key-frame curve of those keys.
bool parseCurve(const std::string& text, SDynamicFloatDesc& curve)
{
    // The colon alone decides between the two forms: "1.5" is a constant of kind 0, while
    // "0:1/2:0.5" is a curve of kind 1 with the keys (0, 1) and (2, 0.5).
    if (text.find(':') == std::string::npos) {
        curve.kind = 0;
        return parseFloat(text, curve.constant);
    }
    curve.kind = 1;
    for (const std::string& key : splitAt(text, '/')) {
        const std::vector<std::string> parts = splitAt(key, ':');
        float time = 0.0f;
        float value = 0.0f;
        if (parts.size() != 2 || !parseFloat(parts[0], time) || !parseFloat(parts[1], value)) {
            return false;
        }
        // Keys are added in the order written; they are not sorted by time.
        curve.curve.keys.emplace_back(time, value);
    }
    return true;
}

// Holds what has to be remembered between lines: the line number, and whether a frame or a root
// has been met. It keeps references to the description, the error string and the line table, so
// all three must outlive it.
class CEffectSourceReader {
public:
    CEffectSourceReader(SEffectFileDesc& effect, std::string& error, SEffectSourceLines& lines)
        : m_effect(effect), m_error(error), m_lines(lines)
    {
    }

    // Reads one record, already split into words; words must not be empty, since the first is used
    // unchecked. The word count is part of each match, so "duration 1 2" passes every branch and
    // ends at the last fail.
    bool line(const std::vector<std::string>& words, int number)
    {
        m_number = number;
        const std::string& record = words[0];
        const size_t count = words.size();
        if (record == "version" && count == 2) {
            // A later version or duration line replaces the earlier one, both its value and its
            // line number.
            m_lines.version = number;
            return whole(words[1], m_effect.version);
        }
        if (record == "duration" && count == 2) {
            m_lines.duration = number;
            return real(words[1], m_effect.duration);
        }
        if (record == "sort" && count == 2) {
            return real(words[1], m_effect.sortValue);
        }
        if (record == "depend" && count == 2) {
            m_effect.dependencies.push_back(words[1]);
            return true;
        }
        if (record == "variable" && count >= 2) {
            return variable(words);
        }
        if (record == "frame" && count >= 2) {
            return frame(words);
        }
        if (record == "module" && count >= 2) {
            SEffectModuleDesc module;
            if (!whole(words[1], module.type) || !moduleRecord(words, 2, module.record)) {
                return false;
            }
            // The module and its line number are added together, and only once the whole record
            // has read well, so that entry i of one list belongs to entry i of the other.
            m_effect.modules.push_back(module);
            m_lines.modules.push_back(number);
            return true;
        }
        if ((record == "data" || record == "particles" || record == "shape") && count >= 2) {
            // The three handlers below append to modules.back(), which is undefined on an empty
            // list, so this check has to come before them.
            if (m_effect.modules.empty()) {
                return fail("\"" + record + "\" before any module");
            }
            return record == "data" ? data(words) : record == "particles" ? particles(words) : shapeBody(words);
        }
        // A root has no TYPE word, so its keys start at word 1 rather than 2. A bare "root" is
        // accepted and keeps the record's default values.
        if (record == "root") {
            if (m_rootSeen) {
                return fail("a second root");
            }
            m_rootSeen = true;
            m_lines.root = number;
            return moduleRecord(words, 1, m_effect.root);
        }
        return fail("unknown record or wrong word count: " + record);
    }

private:
    // Returns false every time, so that a caller can store the reason and leave in one statement,
    // or chain it after a failed parse with ||.
    bool fail(const std::string& reason)
    {
        m_error = reason;
        return false;
    }

    bool whole(const std::string& word, s32& value)
    {
        return parseInt(word, value) || fail("not a whole number: " + word);
    }

    bool real(const std::string& word, float& value)
    {
        return parseFloat(word, value) || fail("not a number: " + word);
    }

    // Splits KEY=VALUE; false for a word without '='.
    bool keyValue(const std::string& word, std::string& key, std::string& value)
    {
        // The split is at the first '=', so a value may contain more of them. "name=" gets through
        // with an empty value, which is left to the key's own reader to judge; "=5" is refused for
        // want of a key.
        const size_t equals = word.find('=');
        if (equals == std::string::npos || equals == 0) {
            return fail("expected KEY=VALUE, not " + word);
        }
        key = word.substr(0, equals);
        value = word.substr(equals + 1);
        return true;
    }

    // Fills a variable from its keys without checking them against its type. A key the type does
    // not use is still read here, but buildEffectVariableBody writes only the fields of the type.
    bool variable(const std::vector<std::string>& words)
    {
        SEffectVariableDesc v;
        if (!whole(words[1], v.type)) {
            return false;
        }
        // These count the slots used so far by the keys that may repeat. Each use takes the next
        // slot, so the order of the words decides which slot a value lands in.
        size_t vectors = 0;
        size_t colours = 0;
        size_t curves = 0;
        for (size_t i = 2; i < words.size(); ++i) {
            std::string key;
            std::string value;
            if (!keyValue(words[i], key, value)) {
                return false;
            }
            bool read = false;
            if (key == "name") {
                v.name = value;
                read = !value.empty();
            } else if (key == "values") {
                read = parseFloats(value, 1, 3, v.values);
            } else if (key == "vector" && vectors < 2) {
                // The first vector goes to slot 0 and the second to slot 1. A third fails the test
                // on vectors and drops to the last branch, which is why that message says "unknown
                // or repeated".
                read = parseFloats(value, 3, 3, v.vectors[vectors++]);
            } else if (key == "ints") {
                std::vector<s32> ints;
                read = parseInts(value, 1, 3, ints);
                // The copy runs before read is tested. That works because parseInts never leaves
                // more than three entries here, even when it fails; with fewer than three, the
                // remaining ints keep their defaults.
                std::copy(ints.begin(), ints.end(), v.ints);
            } else if (key == "colour" && colours < 2) {
                read = parseColour(value, v.colors[colours++]);
            } else if (key == "pair") {
                float pair[2] = {0.0f, 0.0f};
                read = parseFloats(value, 2, 2, pair);
                v.pairs.emplace_back(pair[0], pair[1]);
            } else if (key == "curve" && curves < 3) {
                read = parseCurve(value, v.curves[curves++]);
            } else if (key == "key") {
                // The five numbers are in the order time, alpha, red, green, blue, and each use of
                // the key adds one entry to the colour track.
                float fields[5] = {0.0f, 0.0f, 0.0f, 0.0f, 0.0f};
                read = parseFloats(value, 5, 5, fields);
                v.track.keys.push_back(SColorKeyDesc{fields[0], fields[1], fields[2], fields[3], fields[4]});
            } else {
                return fail("unknown or repeated variable key: " + key);
            }
            if (!read) {
                return fail("bad value for " + key + ": " + value);
            }
        }
        m_effect.variables.push_back(v);
        m_lines.variables.push_back(m_number);
        return true;
    }

    bool frame(const std::vector<std::string>& words)
    {
        // The first frame line replaces the one frame an effect has by default.
        if (!m_framesSeen) {
            // Both lists are cleared together, or the line numbers would be one entry ahead of the
            // frames from here on.
            m_effect.frames.clear();
            m_lines.frames.clear();
            m_framesSeen = true;
        }
        SEffectFrameDesc frame;
        if (!whole(words[1], frame.type)) {
            return false;
        }
        for (size_t i = 2; i < words.size(); ++i) {
            s32 field = 0;
            if (!whole(words[i], field)) {
                return false;
            }
            frame.fields.push_back(field);
        }
        m_effect.frames.push_back(frame);
        m_lines.frames.push_back(m_number);
        return true;
    }

    // A shape's own key; false for any other key.
    static bool shapeField(const std::string& key, const std::string& value, SEffectShapeDesc& shape, bool& read)
    {
        // The return value says whether the key belongs to a shape, and read says whether its
        // value could be parsed. Callers need both to tell an unknown key from a bad value.
        std::vector<s32> ints;
        if (key == "surface") {
            read = parseInt(value, shape.surface);
        } else if (key == "thickness") {
            read = parseFloat(value, shape.thickness);
        } else if (key == "flags") {
            read = parseInts(value, 1, 3, ints);
            std::copy(ints.begin(), ints.end(), shape.flags);
        } else if (key == "sizes") {
            read = parseFloats(value, 1, 3, shape.sizes);
        } else {
            return false;
        }
        return true;
    }

    // The kind picks the layout in buildEffectShape but is not itself written to the body. The
    // bytes go after whatever earlier lines gave the module.
    bool shapeBody(const std::vector<std::string>& words)
    {
        SEffectShapeDesc shape;
        if (!whole(words[1], shape.kind)) {
            return false;
        }
        for (size_t i = 2; i < words.size(); ++i) {
            std::string key;
            std::string value;
            bool read = true;
            if (!keyValue(words[i], key, value)) {
                return false;
            }
            if (!shapeField(key, value, shape, read)) {
                return fail("unknown shape key: " + key);
            }
            if (!read) {
                return fail("bad value for " + key + ": " + value);
            }
        }
        m_effect.modules.back().body += buildEffectShape(shape);
        return true;
    }

    // Reads the keys that modules and the root share, starting at word first. Shape keys are
    // gathered in a separate description and turned into bytes at the end.
    bool moduleRecord(const std::vector<std::string>& words, size_t first, SEffectModuleRecordDesc& record)
    {
        SEffectShapeDesc shape;
        for (size_t i = first; i < words.size(); ++i) {
            std::string key;
            std::string value;
            if (!keyValue(words[i], key, value)) {
                return false;
            }
            bool read = true;
            if (key == "frame") {
                read = parseInt(value, record.frame);
            } else if (key == "linked") {
                read = parseInt(value, record.linked);
            } else if (key == "enabled") {
                read = parseInt(value, record.enabled);
            } else if (key == "order") {
                read = parseInt(value, record.renderOrder);
            } else if (key == "children") {
                read = parseInts(value, 1, 1000, record.children);
            } else if (key == "shape") {
                read = parseInt(value, record.shapeType);
                // The kind is needed by buildEffectShape, which runs only after the loop. So
                // "sizes=1,2,3 shape=4" gives the same bytes as "shape=4 sizes=1,2,3".
                shape.kind = record.shapeType;
            } else if (!shapeField(key, value, shape, read)) {
                return fail("unknown module key: " + key);
            }
            if (!read) {
                return fail("bad value for " + key + ": " + value);
            }
        }
        // With a negative shape type no shape bytes are built, and any shape keys on the line have
        // no effect.
        if (record.shapeType >= 0) {
            record.shape = buildEffectShape(shape);
        }
        return true;
    }

    // Each word carries its type in its first two characters, because the body is raw bytes with
    // no types in it. "data i:3 f:0.5" adds the int 3 and then the float 0.5, in that order.
    bool data(const std::vector<std::string>& words)
    {
        std::string& body = m_effect.modules.back().body;
        for (size_t i = 1; i < words.size(); ++i) {
            const std::string& word = words[i];
            const std::string value = word.size() > 2 ? word.substr(2) : "";
            s32 number = 0;
            float real = 0.0f;
            u32 colour = 0;
            if (word.compare(0, 2, "i:") == 0 && parseInt(value, number)) {
                put32(body, static_cast<u32>(number));
            } else if (word.compare(0, 2, "f:") == 0 && parseFloat(value, real)) {
                putFloat(body, real);
            } else if (word.compare(0, 2, "c:") == 0 && parseColour(value, colour)) {
                put32(body, colour);
            } else if (word.compare(0, 2, "n:") == 0 && !value.empty()) {
                putPaddedName(body, value);
            } else {
                // A known prefix with a value that does not parse ends here too, since each branch
                // above tests both.
                return fail("not a data word (i:, f:, c: or n:): " + word);
            }
        }
        return true;
    }

    // The first number is the record size and the others are offsets, kept in the order written.
    bool particles(const std::vector<std::string>& words)
    {
        s32 recordSize = 0;
        std::vector<s32> offsets;
        if (!whole(words[1], recordSize)) {
            return false;
        }
        for (size_t i = 2; i < words.size(); ++i) {
            s32 offset = 0;
            if (!whole(words[i], offset)) {
                return false;
            }
            offsets.push_back(offset);
        }
        m_effect.modules.back().body += buildParticleSystemBody(recordSize, offsets);
        return true;
    }

    SEffectFileDesc& m_effect;
    std::string& m_error;
    SEffectSourceLines& m_lines;
    // The line being read.
    int m_number = 0;
    bool m_framesSeen = false;
    bool m_rootSeen = false;
};

}  // namespace

// effect is reset first, so nothing of its earlier contents survives. After a failure it holds the
// records read up to then, and sourceLines is not touched.
bool parseEffectSource(const std::string& text, SEffectFileDesc& effect, std::string& error,
                       SEffectSourceLines* sourceLines)
{
    effect = SEffectFileDesc{};
    SEffectSourceLines kept;
    // The effect's one default frame comes from no line.
    kept.frames.assign(effect.frames.size(), 0);
    CEffectSourceReader reader(effect, error, kept);
    std::istringstream lines(text);
    int number = 0;
    for (std::string line; std::getline(lines, line);) {
        // Blank and comment lines are counted as well, so the number in a message matches the line
        // in the source.
        ++number;
        const std::vector<std::string> words = splitWords(line);
        if (words.empty() || words[0][0] == '#') {
            continue;
        }
        if (!reader.line(words, number)) {
            error = "line " + std::to_string(number) + ": " + error;
            return false;
        }
    }
    if (sourceLines != nullptr) {
        *sourceLines = kept;
    }
    return true;
}
