// A character definition: the looks of one kind of character as a list of variants, read from a ".cib"
// file in "data" (callers name the ".cit" text it was compiled from) or from a package entry, with an
// optional table that turns a caller's animation names into animation indices of the variant model's
// skeleton.
#pragma once

#include "anim/character_info_variant.h"
#include "foundation/containers/array.h"
#include "foundation/math/vector.h"
#include "sdk/types.h"

class CDeformableModelInstance;
class CInStream;
class CStrList;
class String;

extern const char* const kCharacterInfoDirectory;

constexpr s32 kCharacterInfoVersionBinary = 14;

// The items a character of a definition starts with, by the hash of each item's name. No definition file
// carries any, so every list stays empty.
class CQMInventory {
public:
    Array<u32> items;
};

class CCharacterInfo {
public:
    static constexpr int kNameSize = 80;

    CCharacterInfo();
    virtual ~CCharacterInfo();

    // Hooks for a project's own fields; the loader calls none of them.
    virtual bool vProjectSpecificLoadFromXml(void* /*element*/) { return false; }
    virtual void vProjectSpecificLoadBinary(CInStream& /*in*/, String& /*error*/) {}
    virtual void vProjectSpecificSaveStreamBinary(void* /*out*/, String& /*error*/) {}

    // Opens the name with the extension ".cib" in "data"; false with the reason.
    bool load(const char* name, String& error);
    // The two versions; false with the reason when either is wrong.
    static bool loadBinaryHeaderVersion(CInStream& in, String& error);
    // The whole file; the old variants and animation table go first. False with the reason.
    bool loadBinary(CInStream& in, String& error);
    void freeMemory();

    // Builds the animation-index table from variant 0's skeleton: -1 for a name it lacks. False with
    // the reason without variants or a model with a skeleton (the table stays empty).
    bool setupAnimations(const char* const* names, int count, String& error, CStrList& dependencies);
    int getAnimationIndexCount() const { return animationIndexCount; }
    s16 getAnimationIndex(int index) const { return animationIndices[index]; }

    // "random" (any case) picks one at random; else the first of that name (any case), or null.
    CCharacterInfoVariant* getVariant(const char* name) const;
    // Negative picks one at random; null past the end.
    CCharacterInfoVariant* getVariant(int index) const;
    int getVariantCount() const { return variantCount; }
    // The variant a placed character asks for by name: any one at random for no name or "Random", else the
    // named one; null with the error naming the variant and the file when there is none.
    CCharacterInfoVariant* findVariantForActor(const char* variantName, const char* fileName, String& error) const;
    static bool setupVariantModelInstance(const CCharacterInfoVariant* variant, CDeformableModelInstance* instance,
                                          String& error);

    const char* getName() const { return name; }
    // The capsule a character of this definition stands in, before its model scale: the file does
    // not carry it, so every definition keeps the project defaults.
    float getCapsuleHeight() const { return projectFloats[0]; }
    float getCapsuleRadius() const { return projectFloats[1]; }

    // Project values the file does not carry; they keep these defaults. A character takes the shadow,
    // editor-only, glow and alpha-sort values for those of its switches that are on.
    s32 projectInt = 0;
    float projectFloats[2] = {4.0f, 1.2f};
    CVector projectVectors[2] = {CVector(0, 0, 0), CVector(0, 0, 0)};
    CEulerAngles projectAngles = CEulerAngles(0, 0, 0);
    float projectFloat = -1.0f;
    bool shadowEnabled = false;
    float shadowMinSize = 0.0f;
    float shadowMaxSize = 0.0f;
    float shadowIntensity = 32.0f;
    s32 shadowType = 2;
    bool editorOnlyRender = false;
    bool glowIsDynamic = false;
    s32 glowStrength = 255;
    bool useAlphaBias = false;
    float alphaSortBias = 0.0f;
    float alphaSortRadius = 0.0f;
    CQMInventory projectItems;
    FastString projectStrings[2];

private:
    CCharacterInfo(const CCharacterInfo&) = delete;
    CCharacterInfo& operator=(const CCharacterInfo&) = delete;

    CCharacterInfoVariant* randomVariant() const;

    char name[kNameSize];
    s32 variantCount;
    CCharacterInfoVariant* variants;
    s32 animationIndexCount;
    s16* animationIndices;
};
