/*
 * Reads one variant record from a binary stream, keeps it, and applies it to a model instance.
 * Loading checks the version and four counts, sizes the arrays to those counts, then fills them
 * strictly in stream order; a cut or refused record stops the reading at once and leaves what was
 * read so far for the destructor to free. Each material and decal entry holds a cache reference
 * that is given back when the arrays go. Applying sets part visibility from the flags, then swaps
 * materials, and runs the rules last, because rules read and change the visibility already set.
 */
#include "anim/character_info_variant.h"

#include "anim/deformable_model.h"
#include "anim/deformable_model_instance.h"
#include "foundation/core/fatal.h"
#include "foundation/math/byte_order.h"
#include "foundation/math/math_utils.h"
#include "foundation/streams/bytes_left.h"
#include "foundation/streams/stream.h"
#include "render/material.h"

#include <cstring>
#include <new>
#include <strings.h>

namespace {

// The fewest bytes each record can take, to check counts against what the data still holds.
constexpr s64 kMinPartBytes = 5 * 4 + 1;
// Two strings, the material's name and the name it replaces, at one byte or more each.
constexpr s64 kMinMaterialBytes = 2;
// Kind, part count and controlling part, for a rule that lists no parts.
constexpr s64 kMinRuleBytes = 4 + 4 + 2;
// The sound names and the final word.
constexpr s64 kMinTailBytes = CCharacterInfoVariant::kSoundCount + 1 + 4;
constexpr int kMaterialErrorSize = 1024;

const char* const kShortVariant = "The character variant ends early.";

bool readWord(CInStream& in, s32& value, String& error)
{
    if (!readBinary(in, &value)) {
        error = kShortVariant;
        return false;
    }
    return true;
}

bool readString(CInStream& in, FastString& value, String& error)
{
    if (!value.readBinary(in, 0)) {
        error = kShortVariant;
        return false;
    }
    return true;
}

}  // namespace

// ---- Rules

void CCharacterInfoRule::apply(CDeformableModelInstance& instance) const
{
    // An empty rule has nothing to change, and kind 1 would otherwise draw an index from the range
    // 0 to -1.
    if (partCount <= 0) {
        return;
    }
    auto setPart = [&](int part, bool shown) { instance.setPartStatus(part, shown); };
    auto hideAll = [&]() {
        for (int i = 0; i < partCount; ++i) {
            setPart(parts[i], false);
        }
    };
    switch (kind) {
        case 1:
            hideAll();
            // The listed parts were all hidden first, so just the drawn one shows.
            setPart(parts[iRand(0, partCount - 1)], true);
            break;
        case 2: {
            hideAll();
            // The range runs one past the last index, and that extra value means that none is
            // shown. With three parts the draw is 0 to 3, and 3 leaves all three hidden.
            const int chosen = iRand(0, partCount);
            if (chosen < partCount) {
                setPart(parts[chosen], true);
            }
            break;
        }
        case 3: {
            // The listed parts copy the controlling part as it stands now, after the flags and any
            // earlier rules, so the order of the rules matters.
            const bool shown = instance.getPartStatus(controllingPart);
            for (int i = 0; i < partCount; ++i) {
                setPart(parts[i], shown);
            }
            break;
        }
        case 4:
            // This kind can only hide. When the controlling part is hidden, the listed parts keep
            // the state they had.
            if (instance.getPartStatus(controllingPart)) {
                hideAll();
            }
            break;
        default:
            break;
    }
}

// ---- The variant

CCharacterInfoVariant::CCharacterInfoVariant()
    : partCount(0), parts(nullptr), clothValue(0), flag(true), unsignedValue(1), materialCount(0),
      materials(nullptr), decalCount(0), decals(nullptr), ruleCount(0), rules(nullptr), finalValue(0)
{
    memset(soundNames, 0, sizeof soundNames);
    memset(extraSoundName, 0, sizeof extraSoundName);
}

CCharacterInfoVariant::~CCharacterInfoVariant()
{
    freeMemory();
}

// Gives back the material references while the arrays still exist, then deletes them; the rules'
// own part lists go with the rules' destructors. Zeroed counts and null pointers let a second call
// find nothing to release. Strings and sound names are left as they were.
void CCharacterInfoVariant::freeMemory()
{
    for (int i = 0; i < materialCount; ++i) {
        CMaterialCache::removeReference(materials[i].material);
    }
    for (int i = 0; i < decalCount; ++i) {
        CMaterialCache::removeReference(decals[i].material);
    }
    delete[] parts;
    delete[] materials;
    delete[] decals;
    delete[] rules;
    parts = nullptr;
    materials = nullptr;
    decals = nullptr;
    rules = nullptr;
    partCount = 0;
    materialCount = 0;
    decalCount = 0;
    ruleCount = 0;
}

// An empty list still gets one element, but the counts keep the true totals, so loops do not reach
// it. The counts are set after the arrays exist, since freeMemory walks the material arrays by
// them.
void CCharacterInfoVariant::allocMemory(int partTotal, int materialTotal, int decalTotal, int ruleTotal)
{
    freeMemory();
    parts = new (std::nothrow) SPartInfo[partTotal > 0 ? partTotal : 1];
    materials = new (std::nothrow) SMaterial[materialTotal > 0 ? materialTotal : 1];
    decals = new (std::nothrow) SMaterial[decalTotal > 0 ? decalTotal : 1];
    rules = new (std::nothrow) CCharacterInfoRule[ruleTotal > 0 ? ruleTotal : 1];
    if (parts == nullptr || materials == nullptr || decals == nullptr || rules == nullptr) {
        GTFO("CCharacterInfo::allocMemory - Out of memory");
    }
    partCount = partTotal;
    materialCount = materialTotal;
    decalCount = decalTotal;
    ruleCount = ruleTotal;
}

bool CCharacterInfoVariant::loadBinary(CInStream& in, String& error)
{
    s32 version = 0;
    if (!readWord(in, version, error)) {
        return false;
    }
    if (version != kCharacterInfoVariantVersionBinary) {
        GTFO("CCharacterInfoVariant::loadBinary - Bad version %d should be %d", version,
             kCharacterInfoVariantVersionBinary);
    }
    s32 counts[4] = {0, 0, 0, 0};
    for (s32& count : counts) {
        if (!readWord(in, count, error)) {
            return false;
        }
    }
    // A negative answer switches the size check off, leaving only the test for negative counts.
    const int left = bytesLeft(in);
    // A lower bound in 64 bits, so huge counts cannot wrap. Ten parts, two materials, one decal
    // and three rules need 210 + 6 + 30 + 36 = 282 bytes. The single strings and words in the
    // middle of the record are not counted, so later reads can still run short.
    const s64 needed = counts[0] * kMinPartBytes + (static_cast<s64>(counts[1]) + counts[2]) * kMinMaterialBytes +
                       counts[3] * kMinRuleBytes + kMinTailBytes;
    if (counts[0] < 0 || counts[1] < 0 || counts[2] < 0 || counts[3] < 0 || (left >= 0 && needed > left)) {
        error.printf("Bad character variant counts: %d parts, %d materials, %d decals, %d rules", counts[0],
                     counts[1], counts[2], counts[3]);
        return false;
    }
    allocMemory(counts[0], counts[1], counts[2], counts[3]);
    s32 word = 0;
    // The chain follows the record's layout and stops at the first failure; reordering it would
    // misread all that comes after.
    if (!readParts(in, error) || !readString(in, modelName, error) || !readString(in, variantName, error) ||
        !readWord(in, clothValue, error) || !readString(in, strings[0], error) ||
        !readString(in, strings[1], error) || !readString(in, strings[2], error)) {
        return false;
    }
    if (!readWord(in, word, error)) {
        return false;
    }
    unsignedValue = static_cast<u32>(word);
    if (!readString(in, text, error) || !readWord(in, word, error)) {
        return false;
    }
    // Values other than 1 read as false.
    flag = word == 1;
    if (!readMaterials(in, materials, materialCount, "material", error) ||
        !readMaterials(in, decals, decalCount, "decal", error) || !readRules(in, error)) {
        return false;
    }
    for (char* slot : soundNames) {
        if (!readSoundName(in, slot, error)) {
            return false;
        }
    }
    return readSoundName(in, extraSoundName, error) && readWord(in, finalValue, error);
}

bool CCharacterInfoVariant::readParts(CInStream& in, String& error)
{
    for (int i = 0; i < partCount; ++i) {
        SPartInfo& part = parts[i];
        if (!readWord(in, part.flags, error)) {
            return false;
        }
        for (s32& value : part.values) {
            if (!readWord(in, value, error)) {
                return false;
            }
        }
        if (!readString(in, part.name, error)) {
            return false;
        }
    }
    return true;
}

// Serves both lists, which share one layout; the description only goes into the fatal message.
bool CCharacterInfoVariant::readMaterials(CInStream& in, SMaterial* entries, int count, const char* what,
                                          String& error)
{
    for (int i = 0; i < count; ++i) {
        FastString name;
        if (!readString(in, name, error) || !readString(in, entries[i].replacedName, error)) {
            return false;
        }
        // An entry without a name keeps a null material, and setupModelInstance passes over it.
        if (name.isEmpty()) {
            continue;
        }
        CMaterialCache::removeReference(entries[i].material);
        char reason[kMaterialErrorSize];
        entries[i].material = CMaterialCache::loadByName(name, CDeformableModel::kMaterialGeometryType, reason);
        if (entries[i].material == nullptr) {
            GTFO("Can't load %s %s.  %s", what, static_cast<const char*>(name), reason);
        }
    }
    return true;
}

bool CCharacterInfoVariant::readRules(CInStream& in, String& error)
{
    for (int i = 0; i < ruleCount; ++i) {
        CCharacterInfoRule& rule = rules[i];
        if (!readWord(in, rule.kind, error) || !readWord(in, rule.partCount, error)) {
            return false;
        }
        const int left = bytesLeft(in);
        // Each part index takes two bytes and the controlling part two more, so five parts need 12
        // bytes.
        if (rule.partCount < 0 || (left >= 0 && static_cast<s64>(rule.partCount) * 2 + 2 > left)) {
            error.printf("Bad character rule part count %d", rule.partCount);
            // No array was allocated for this rule, so it must not claim any parts.
            rule.partCount = 0;
            return false;
        }
        rule.parts = new (std::nothrow) s16[rule.partCount > 0 ? rule.partCount : 1];
        if (rule.parts == nullptr) {
            GTFO("CCharacterInfo::allocMemory - Out of memory");
        }
        for (int j = 0; j < rule.partCount; ++j) {
            if (!readBinary(in, &rule.parts[j])) {
                error = kShortVariant;
                return false;
            }
        }
        if (!readBinary(in, &rule.controllingPart)) {
            error = kShortVariant;
            return false;
        }
    }
    return true;
}

bool CCharacterInfoVariant::readSoundName(CInStream& in, char* slot, String& error)
{
    FastString name;
    if (!readString(in, name, error)) {
        return false;
    }
    const size_t length = strlen(name);
    if (length >= kSoundNameSize) {
        error.printf("Sound name %s is %d characters long. Max is %d", static_cast<const char*>(name),
                     static_cast<int>(length), kSoundNameSize - 1);
        return false;
    }
    // Takes the terminator along; the longest accepted name, 63 characters, fills the 64-byte slot
    // exactly.
    memcpy(slot, static_cast<const char*>(name), length + 1);
    return true;
}

bool CCharacterInfoVariant::setupModelInstance(CDeformableModelInstance* instance, String& error) const
{
    if (instance == nullptr || partCount == 0) {
        error = "No model or parts";
        return false;
    }
    // Parts are matched by index and materials by name, which only make sense on the model the
    // variant was written for.
    if (strcasecmp(instance->getModelName(), modelName) != 0) {
        error.printf("Model name mismatch %s - %s", instance->getModelName(), static_cast<const char*>(modelName));
        return false;
    }
    // A variant with fewer part records than its model sets only the parts it lists.
    const int shownParts = instance->getPartCount() < partCount ? instance->getPartCount() : partCount;
    for (int j = 0; j < shownParts; ++j) {
        // Only bit 1 counts: flags of 2 or 3 show the part, 1 or 4 hide it.
        instance->setPartStatus(j, (parts[j].flags & 2) != 0);
    }
    // Swaps left by a variant applied earlier would otherwise stay wherever this one has none.
    instance->resetMaterialPalette();
    for (int i = 0; i < materialCount; ++i) {
        if (materials[i].material != nullptr && !materials[i].replacedName.isEmpty()) {
            instance->swapMaterial(materials[i].replacedName, materials[i].material->getDisplayName());
        }
    }
    // Kinds 3 and 4 look at a controlling part's visibility, so the flags must already be set.
    for (int i = 0; i < ruleCount; ++i) {
        rules[i].apply(*instance);
    }
    return true;
}

// The first match wins. The index is also the model's part index, as setupModelInstance pairs the
// two by position.
int CCharacterInfoVariant::getKeyPart(const char* name, String& error) const
{
    if (partCount == 0) {
        error.printf("Variant %s has no parts!", static_cast<const char*>(variantName));
        return -1;
    }
    for (int i = 0; i < partCount; ++i) {
        if (strcasecmp(parts[i].name, name) == 0) {
            return i;
        }
    }
    error.printf("Can't find key part %s in variant %s", name, static_cast<const char*>(variantName));
    return -1;
}
