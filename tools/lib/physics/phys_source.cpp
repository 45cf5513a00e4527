/*
 * Turns the readable source into the description of a physics file and remembers which line gave
 * each item. Every line loses its comment, is split into words and is handled according to its
 * first word; a definition or properties header opens a section, and the lines after it fill the
 * record appended last. Handlers read fixed word positions and answer false for a malformed line,
 * which ends the parse. Items and their line numbers are appended in step, because the closing
 * checks use one index for both. Those checks wait until the whole text is read, since a chunk
 * name is searched among all definitions.
 */
#include "tools/lib/physics/phys_source.h"

#include "tools/lib/source/source_words.h"

#include "entity/physics_file.h"

#include <sstream>

namespace {

typedef std::vector<std::string> Words;

// A missing word fails just as an unreadable number does, so callers need no length test of their
// own for the words they read here. A count of 0 succeeds. On failure the earlier elements of out
// are already written.
bool ints(const Words& words, size_t first, size_t count, s32* out)
{
    for (size_t i = 0; i < count; ++i) {
        if (first + i >= words.size() || !parseInt(words[first + i], out[i])) {
            return false;
        }
    }
    return true;
}

bool floats(const Words& words, size_t first, size_t count, float* out)
{
    for (size_t i = 0; i < count; ++i) {
        if (first + i >= words.size() || !parseFloat(words[first + i], out[i])) {
            return false;
        }
    }
    return true;
}

// "box TOTAL LX LY LZ" or "raw MASS CX CY CZ" and nine inertia elements, from words[first] to the end.
bool mass(const Words& words, size_t first, SPhysMassDesc& out)
{
    if (first >= words.size()) {
        return false;
    }
    float v[13];
    // The word "box" and four numbers must end the line: in "mass box 10 1 2 3" first is 1 and
    // there are six words. A box with another count falls through to the test below and is refused
    // there.
    if (words[first] == "box" && words.size() == first + 5 && floats(words, first + 1, 4, v)) {
        out = physMassFromBox(v[0], v[1], v[2], v[3]);
        return true;
    }
    // "raw" is followed by exactly thirteen numbers: the mass, three for the centre and nine for
    // the inertia.
    if (words[first] != "raw" || words.size() != first + 14 || !floats(words, first + 1, 13, v)) {
        return false;
    }
    // Starts from the defaults, because the loop below does not write every inertia element.
    out = SPhysMassDesc();
    out.mass = v[0];
    for (int i = 0; i < 3; ++i) {
        out.centre[i] = v[1 + i];
        for (int j = 0; j < 3; ++j) {
            // The nine numbers come row by row and go into rows of four: for i = 1 and j = 2, v[9]
            // lands in inertia[6]. The fourth element of a row, such as 3 or 7, keeps its default.
            out.inertia[4 * i + j] = v[4 + 3 * i + j];
        }
    }
    return true;
}

bool component(const Words& words, SPhysComponentDesc& out)
{
    s32 head[1];
    s32 tail[5];
    // Nine words are the fixed part: the item's name and eight values. Word 2 is the chunk's name
    // and not a number, so the values around it are read in separate calls.
    if (words.size() < 9 || !ints(words, 1, 1, head) || !ints(words, 3, 1, &out.anchor) ||
        !floats(words, 4, 1, &out.hitPoints) || !ints(words, 5, 4, tail)) {
        return false;
    }
    out.kind = head[0];
    // "-" becomes an empty name, which checkChunkNames passes over.
    out.chunkName = words[2] == "-" ? "" : words[2];
    out.propertiesIndex = tail[0];
    out.thresholdIndex = tail[1];
    out.damageLevels = tail[2];
    out.gibSetIndex = tail[3];
    // What follows the fixed part is neighbours: nine words give none, twelve give three. An empty
    // list is valid, as ints accepts a count of 0.
    out.neighbours.resize(words.size() - 9);
    return ints(words, 9, out.neighbours.size(), out.neighbours.data());
}

bool collision(const Words& words, SPhysCollisionPartDesc& out)
{
    s32 head[4];
    // Ground type and material come together or not at all, so a line of twelve words is refused.
    if ((words.size() != 11 && words.size() != 13) || !ints(words, 1, 4, head) || !floats(words, 5, 3, out.offset) ||
        !floats(words, 8, 3, out.size)) {
        return false;
    }
    out.logicalPartIndex = head[0];
    out.modelIndex = head[1];
    out.collisionPartHandle = head[2];
    out.shape = head[3];
    // With eleven words the two optional values keep the defaults of the description.
    return words.size() == 11 || (ints(words, 11, 1, &out.groundType) && ints(words, 12, 1, &out.material));
}

bool propertiesField(const Words& words, SPhysPropertiesDesc& out)
{
    if (words.size() != 2) {
        return false;
    }
    const std::string& field = words[0];
    const std::string& value = words[1];
    // Each entry pairs a field's name with the address of its member in the record being filled,
    // so a match writes straight into it. A new text field needs only a new entry here.
    struct SNamed {
        const char* field;
        std::string* name;
    };
    const SNamed names[] = {{"damageSound", &out.damageSoundName},   {"breakEffect", &out.breakEffectName},
                            {"contactLoopSound", &out.contactLoopSoundName}, {"rollSound", &out.rollSoundName},
                            {"impactSound", &out.impactSoundName},   {"extraEffect", &out.extraEffectName},
                            {"thirdEffect", &out.thirdEffectName},   {"fourthName", &out.fourthName}};
    // A text value is taken as it stands, with no check that such a sound or effect exists. A
    // field given twice keeps the later value.
    for (const SNamed& named : names) {
        if (field == named.field) {
            *named.name = value;
            return true;
        }
    }
    struct SReal {
        const char* field;
        float* value;
    };
    const SReal reals[] = {{"reservedValue", &out.reservedValue},
                           {"gibChance", &out.gibChance},
                           {"impactDamageThreshold", &out.impactDamageThreshold},
                           {"impactDamageScale", &out.impactDamageScale},
                           {"gravityScale", &out.gravityScale},
                           {"angularDamping", &out.angularDamping},
                           {"absorbedDamageThreshold", &out.absorbedDamageThreshold},
                           {"thirdValue", &out.thirdValue},
                           {"touchDamage", &out.touchDamage}};
    for (const SReal& real : reals) {
        if (field == real.field) {
            // Returns the parse result directly, so a known field with a bad number fails the
            // line.
            return parseFloat(value, *real.value);
        }
    }
    s32 word = 0;
    // The value is read as signed and then stored as unsigned, so -1 sets every bit.
    if ((field == "flags" || field == "secondFlags") && parseInt(value, word)) {
        (field == "flags" ? out.flags : out.secondFlags) = static_cast<u32>(word);
        return true;
    }
    return false;
}

// One line inside a definition; false when it is not one of its items.
bool definitionItem(const Words& words, SPhysDefinitionDesc& out)
{
    const std::string& item = words[0];
    if (item == "propertiesIndex" || item == "gibSetIndex") {
        return words.size() == 2 && ints(words, 1, 1, item == "gibSetIndex" ? &out.gibSetIndex : &out.propertiesIndex);
    }
    if (item == "hitPointThreshold") {
        return words.size() == 2 && floats(words, 1, 1, &out.hitPointThreshold);
    }
    if (item == "mass") {
        return mass(words, 1, out.mass);
    }
    if (item == "component") {
        // The record is appended before it is parsed. A failure leaves it half filled, which the
        // caller answers by ending the parse.
        out.components.emplace_back();
        return component(words, out.components.back());
    }
    if (item == "logical") {
        SPhysLogicalPartDesc part;
        // At least five words are needed, so that the mass has its first word at position 4. In
        // "logical 1 0 2 box 10 1 2 3" the mass takes the last five of the nine words.
        if (words.size() < 5 || !ints(words, 1, 1, &part.kind) || !ints(words, 2, 1, &part.componentIndex) ||
            !ints(words, 3, 1, &part.damageLevel) || !mass(words, 4, part.mass)) {
            return false;
        }
        out.logicalParts.push_back(part);
        return true;
    }
    if (item == "render") {
        SPhysRenderPartDesc part;
        s32 v[3];
        // Exactly three indices are taken. Whether they point at existing parts is not tested
        // here.
        if (words.size() != 4 || !ints(words, 1, 3, v)) {
            return false;
        }
        part.logicalPartIndex = v[0];
        part.modelIndex = v[1];
        part.modelPartIndex = v[2];
        out.renderParts.push_back(part);
        return true;
    }
    if (item == "collision") {
        out.collisionParts.emplace_back();
        return collision(words, out.collisionParts.back());
    }
    return false;
}

// The game reads the definitions in file order and finds a component's chunk only among those it has
// read (the component's own definition among them): a chunk defined later, or nowhere, stops the game
// when the object loads ("Can't find object def ...").
bool checkChunkNames(const SPhysFileDesc& file, const SPhysSourceLines& lines, std::string& error)
{
    for (size_t d = 0; d < file.definitions.size(); ++d) {
        const SPhysDefinitionDesc& definition = file.definitions[d];
        for (size_t c = 0; c < definition.components.size(); ++c) {
            const std::string& chunk = definition.components[c].chunkName;
            if (chunk.empty()) {
                continue;
            }
            // The search ignores case and stops at the first match, so of two definitions with the
            // same name the earlier one counts.
            size_t found = 0;
            while (found < file.definitions.size() && lowerCase(file.definitions[found].name) != lowerCase(chunk)) {
                ++found;
            }
            // Relies on the line lists holding one entry for each component, in the same order as
            // the description.
            const std::string at = "line " + std::to_string(lines.definitions[d].components[c]) + ": the chunk \"" +
                                   chunk + "\" of " + definition.name + "'s component ";
            if (found == file.definitions.size()) {
                error = at + "is no definition of this file, and the game would stop when the object loads: define "
                        "it, or correct the name";
                return false;
            }
            // With A first and B second, a component of B may name A, but one of A naming B gives
            // 1 > 0 and is refused. An equal index is a component naming its own definition, which
            // is allowed.
            if (found > d) {
                error = at + "is defined on line " + std::to_string(lines.definitions[found].line) + ", after " +
                        definition.name + ": the game reads the definitions in order and would not find it (it "
                        "would stop when the object loads): define the chunk first";
                return false;
            }
        }
    }
    return true;
}

// What the game's reader stops the program on rather than refusing the file: versions other than its
// own and a definition's properties index below 0.
bool checkFatalFields(const SPhysFileDesc& file, const SPhysSourceLines& lines, std::string& error)
{
    const s32 versions[3] = {CPhysicsFile::kFileVersion, CPhysicsFile::kBasePropertiesVersion,
                             CPhysicsFile::kPropertiesVersion};
    // All three must match, and a source without a versions line is held to the same test through
    // the description's defaults.
    if (file.versions[0] != versions[0] || file.versions[1] != versions[1] || file.versions[2] != versions[2]) {
        error = "line " + std::to_string(lines.versions) + ": the game reads a physics file of versions " +
                std::to_string(versions[0]) + " " + std::to_string(versions[1]) + " " + std::to_string(versions[2]) +
                " only, and stops on any other: leave the line out";
        return false;
    }
    for (size_t d = 0; d < file.definitions.size(); ++d) {
        const SPhysDefinitionDesc& definition = file.definitions[d];
        // Only values below 0 are caught here; an index past the last properties record gets
        // through this check.
        if (definition.propertiesIndex < 0) {
            // This falls back to the definition's own line, so there is a line to name even when
            // the source gave no index.
            const int line = lines.definitions[d].propertiesIndex;
            error = "line " + std::to_string(line) + ": " + definition.name + "'s propertiesIndex " +
                    std::to_string(definition.propertiesIndex) + " is below 0, and the game stops on it as the "
                    "object loads: give the index of one of the file's properties records, counted from 0";
            return false;
        }
    }
    return true;
}

}  // namespace

bool parsePhysSource(const std::string& text, SPhysFileDesc& file, std::string& error, SPhysSourceLines* linesOut)
{
    // Anything the caller had in the description is dropped, even when the parse then fails.
    file = SPhysFileDesc();
    SPhysSourceLines lines;
    std::istringstream input(text);
    std::string line;
    int number = 0;
    enum { kTop, kDefinition, kProperties } section = kTop;
    while (std::getline(input, line)) {
        // Counted before blank and comment lines are skipped, so the numbers match those of the
        // text.
        ++number;
        const size_t hash = line.find('#');
        // Everything from the first '#' is cut, so a name cannot contain that character.
        const Words words = splitWords(hash == std::string::npos ? line : line.substr(0, hash));
        if (words.empty()) {
            continue;
        }
        const std::string& item = words[0];
        bool ok = true;
        // The items tested by name here are accepted in any section, and only definition and
        // properties change the section: a model line between a definition's lines does not end
        // it. An item with the wrong number of words falls through to the section's handler, which
        // refuses it.
        if (item == "versions") {
            ok = words.size() == 4 && ints(words, 1, 3, file.versions);
            lines.versions = number;
        } else if (item == "dependency" && words.size() == 2) {
            file.dependencies.push_back(words[1]);
        } else if (item == "model" && words.size() == 2) {
            file.models.push_back(words[1]);
            lines.models.push_back(number);
        } else if (item == "gibset") {
            SPhysGibSetDesc set;
            // Takes the words in pairs: "gibset 0 3 0 4" gives two pieces, at i = 1 and i = 3. The
            // bound keeps an unpaired last word from being read.
            for (size_t i = 1; ok && i + 1 < words.size(); i += 2) {
                SPhysGibDesc gib;
                ok = ints(words, i, 1, &gib.modelIndex) && ints(words, i + 1, 1, &gib.partIndex);
                set.gibs.push_back(gib);
            }
            // With the item's name, whole pairs make an odd count, so a lone last word is refused
            // here. "gibset" by itself is an empty set.
            ok = ok && words.size() % 2 == 1;
            file.gibSets.push_back(set);
            lines.gibSets.push_back(number);
        } else if (item == "definition" && words.size() == 2) {
            file.definitions.emplace_back();
            file.definitions.back().name = words[1];
            lines.definitions.emplace_back();
            lines.definitions.back().line = number;
            // Stands until a propertiesIndex line of this definition replaces it.
            lines.definitions.back().propertiesIndex = number;
            section = kDefinition;
        } else if (item == "properties" && words.size() == 1) {
            file.properties.emplace_back();
            section = kProperties;
        } else if (section == kDefinition) {
            // The section is entered only after a definition was appended, so back() has an
            // element in both lists.
            ok = definitionItem(words, file.definitions.back());
            SPhysSourceLines::SDefinition& at = lines.definitions.back();
            // Only items kept in lists need a line for each entry; mass, hitPointThreshold and
            // gibSetIndex leave none.
            std::vector<int>* const list = item == "component"   ? &at.components
                                           : item == "logical"   ? &at.logicalParts
                                           : item == "render"    ? &at.renderParts
                                           : item == "collision" ? &at.collisionParts
                                                                 : nullptr;
            if (list != nullptr) {
                list->push_back(number);
            } else if (item == "propertiesIndex") {
                at.propertiesIndex = number;
            }
        } else if (section == kProperties) {
            ok = propertiesField(words, file.properties.back());
        } else {
            // Before the first definition or properties header there is no record for such a line
            // to fill.
            ok = false;
        }
        if (!ok) {
            error = "line " + std::to_string(number) + ": not an item of a physics file: " + line;
            return false;
        }
    }
    // Handed over before the closing checks, so the caller has the line numbers even when one of
    // those fails. A malformed line returns earlier and leaves the caller's copy untouched.
    if (linesOut != nullptr) {
        *linesOut = lines;
    }
    // The version and properties index faults are reported ahead of a chunk name fault, whichever
    // comes first in the text.
    return checkFatalFields(file, lines, error) && checkChunkNames(file, lines, error);
}
