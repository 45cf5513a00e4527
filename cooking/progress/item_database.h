// The item database: the definitions of the game's items, read once per run from "ItemDatabase.xdb",
// and the caching of the assets of the items a level asks for (a model, a skinned model or an effect,
// further effects and sound events).
#pragma once

#include "foundation/containers/array.h"
#include "foundation/math/vector.h"
#include "foundation/strings/engine_string.h"
#include "foundation/strings/hashed_string.h"
#include "platform/sound/sound_handles.h"
#include "sdk/types.h"
#include "ui/elements/sprite.h"

#include <map>

class CDeformableModel;
class CInStream;
class CModel;
struct textureStruct;

extern const char* const kItemDirectory;

typedef cHashedString<42> tItemID;

struct sWeaponModeDefinition {
    struct sSound {
        DynamicString name;
        HSound handle;
    };

    sWeaponModeDefinition();

    float values[2];
    s32 trajectoryType;
    float moreValues[3];
    s32 damageType;
    s32 attackType;
    float attackValues[2];
    s32 count;
    float countValue;
    sSound sounds[3];
    float soundValue;
    DynamicString effectNames[2];
    DynamicString storedName;
};

struct sItemDefinition {
    enum eAssetKind {
        eAssetKind_None = 0,
        eAssetKind_Effect = 1,
        eAssetKind_Model = 2,
        eAssetKind_SkinnedModel = 3,
    };

    struct sAmmoProperties {
        float value = 0.0f;
        s32 damageType = 100;
        float values[3] = {};
        DynamicString effectNames[3];
        s32 decalType = -1;
        float decalValue = 0.0f;
        s32 gaugeType = 0;
    };

    struct sEffectsProperties {
        DynamicString effectName;
        DynamicString secondName;
    };

    struct sPreRequisiteInfo {
        tItemID id;
        DynamicString text;
    };

    sItemDefinition();
    ~sItemDefinition();

    // Caches the item's assets: its main asset by the extension of its file name (".smf" a model,
    // ".dfm" a skinned model, ".vxa" an effect, in any case), then its effects and sounds.
    void CacheItemDefinition();
    // Lets go of the model references and the sound bindings; the asset kind stays.
    void UnCache();

    sAmmoProperties ammo;
    sEffectsProperties effects;
    bool alwaysCache;
    bool markedForCaching;
    // The number of items stored before this one.
    s32 index;
    float storedValue;
    // A texture under "ui\".
    DynamicString iconName;
    DynamicString assetFileName;
    eAssetKind assetKind;
    CModel* model;
    CDeformableModel* skinnedModel;
    bool flag;
    Array<sPreRequisiteInfo> prerequisites;
    u32 storedWord;
    DynamicString storedText;
    float storedValue2;
    // Always both entries; a mode the file lacks keeps its presets.
    StaticArray<sWeaponModeDefinition, 2> weaponModes;
    float storedValue3;
    bool storedFlags[2];
    Array<CVector> vectorsA;
    Array<CVector> vectorsB;
    CVector storedVector;
    CEulerAngles storedAngles;
    float storedValues[4];
    s32 storedInt;
    DynamicString soundName;
    HSound sound;

private:
    sItemDefinition(const sItemDefinition&) = delete;
    sItemDefinition& operator=(const sItemDefinition&) = delete;
};

class cItemDatabase {
public:
    static constexpr s32 kVersion = 26;
    // Item names given by scripts are used up to this many characters.
    static constexpr int kMaxItemNameLength = 511;

    static const tItemID gk_InvalidItemDefinitionID;
    static const tItemID gk_EmptyItemDefinitionID;
    static const tItemID gk_NullItemDefinitionID;

    // Names every item's icon texture, frame n for the item with index n.
    struct sItemTextureArrayFunctor : public cSprite::iTextureArrayFunctor {
        explicit sItemTextureArrayFunctor(const cItemDatabase* owner) : database(owner) {}
        void Fill(Array<textureStruct*>& textures) const override;

        const cItemDatabase* database;
    };

    cItemDatabase();
    ~cItemDatabase();

    // Reads the file unless items are already here; whether the database holds an item. A file that
    // cannot be opened or holds an item of another version is a fatal stop.
    bool loadDatabase();
    // Reads one item at the stream's position; of two items with one id the first stays.
    bool LoadItemFromStream(CInStream& stream, const char* fileName, const char* name);

    // Marks the item for the next CacheItemDatabase. An unknown id is ignored while the empty item
    // exists and is a fatal stop when it does not.
    void MarkForCaching(const tItemID& id);
    // The id a script's item name stands for: its first kMaxItemNameLength characters, any case.
    static tItemID ItemIDFromName(const char* name);
    // Caches every marked or always-cached item; the marks stay.
    void CacheItemDatabase();
    // Releases every item's model references and sounds and clears every mark.
    void UnCacheItemDatabase();

    const sItemDefinition* GetItemDefinition(const tItemID& id) const;
    int GetItemCount() const { return static_cast<int>(m_Items.size()); }
    const sItemTextureArrayFunctor& GetTextureArrayFunctor() const { return m_TextureArrayFunctor; }

private:
    cItemDatabase(const cItemDatabase&) = delete;
    cItemDatabase& operator=(const cItemDatabase&) = delete;

    sItemTextureArrayFunctor m_TextureArrayFunctor;
    std::map<tItemID, sItemDefinition*> m_Items;
};
