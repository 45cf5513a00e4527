// One look of a kind of character: the skinned model to use, which of its parts show, which of its
// materials are swapped, the random and dependent part rules, decals, cloth, the voice bone and the
// named sound slots. Read once from a character definition and applied to model instances.
#pragma once

#include "foundation/strings/engine_string.h"
#include "platform/sound/sound_handles.h"
#include "sdk/types.h"

class CDeformableModelInstance;
class CInStream;
class CMaterial;

constexpr s32 kCharacterInfoVariantVersionBinary = 22;

// One model part as a variant sets it.
struct SPartInfo {
    // Bit 1 (value 2): the part is shown when the variant is applied.
    s32 flags = 2;
    s32 values[4] = {-1, -1, 0, 0};
    FastString name;
};

// A material the variant holds, and the model material it stands in for.
struct SMaterial {
    CMaterial* material = nullptr;
    FastString replacedName;
};

// A random or dependent choice among parts.
class CCharacterInfoRule {
public:
    CCharacterInfoRule() = default;
    ~CCharacterInfoRule() { delete[] parts; }

    // Sets the instance's parts by the rule's kind; indices outside the model's parts are skipped.
    void apply(CDeformableModelInstance& instance) const;

    s32 kind = 0;
    s32 partCount = 0;
    s16* parts = nullptr;
    s16 controllingPart = -1;

private:
    CCharacterInfoRule(const CCharacterInfoRule&) = delete;
    CCharacterInfoRule& operator=(const CCharacterInfoRule&) = delete;
};

class CCharacterInfoVariant {
public:
    static constexpr int kSoundCount = 31;
    static constexpr int kSoundNameSize = 64;

    CCharacterInfoVariant();
    ~CCharacterInfoVariant();

    // Reads the variant record. A wrong version and a material or decal that cannot be loaded are fatal
    // stops; counts that the rest of the data cannot hold, a string cut short and an overlong sound
    // name are refused with the reason.
    bool loadBinary(CInStream& in, String& error);
    // Sizes the arrays, letting the old contents go; every part starts with its defaults.
    void allocMemory(int parts, int materials, int decals, int rules);
    void freeMemory();

    // Shows the variant's parts, swaps its materials and applies its rules. False with the reason, the
    // instance untouched, without an instance, without parts or for another model.
    bool setupModelInstance(CDeformableModelInstance* instance, String& error) const;
    // The part of that name (any case), or -1 with the reason.
    int getKeyPart(const char* name, String& error) const;
    const char* getVoiceBone() const { return strings[2]; }

    const char* getModelName() const { return modelName; }
    const char* getVariantName() const { return variantName; }
    int getPartCount() const { return partCount; }
    const SPartInfo& getPart(int index) const { return parts[index]; }
    int getMaterialCount() const { return materialCount; }
    const SMaterial& getMaterial(int index) const { return materials[index]; }
    int getDecalCount() const { return decalCount; }
    const SMaterial& getDecal(int index) const { return decals[index]; }
    int getRuleCount() const { return ruleCount; }
    const CCharacterInfoRule& getRule(int index) const { return rules[index]; }
    s32 getClothValue() const { return clothValue; }
    const char* getSoundName(int index) const { return soundNames[index]; }
    const char* getExtraSoundName() const { return extraSoundName; }

private:
    CCharacterInfoVariant(const CCharacterInfoVariant&) = delete;
    CCharacterInfoVariant& operator=(const CCharacterInfoVariant&) = delete;

    bool readParts(CInStream& in, String& error);
    bool readMaterials(CInStream& in, SMaterial* entries, int count, const char* what, String& error);
    bool readRules(CInStream& in, String& error);
    bool readSoundName(CInStream& in, char* slot, String& error);

    s32 partCount;
    SPartInfo* parts;
    FastString modelName;
    FastString variantName;
    s32 clothValue;
    // The third is the voice bone.
    FastString strings[3];
    FastString text;
    bool flag;
    u32 unsignedValue;
    s32 materialCount;
    SMaterial* materials;
    s32 decalCount;
    SMaterial* decals;
    s32 ruleCount;
    CCharacterInfoRule* rules;
    char soundNames[kSoundCount][kSoundNameSize];
    HSound sounds[kSoundCount];
    char extraSoundName[kSoundNameSize];
    HSound extraSound;
    s32 finalValue;
};
