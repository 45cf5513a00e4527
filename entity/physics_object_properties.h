// How a breakable object sounds, breaks and reacts: the properties records of a physics definition
// file. The physics layer's part (CPhysicsObjectPropertiesBase) holds the names, impact rules, gravity
// scale and flags; the game's class (CPhysicsObjectProperties) adds its own fields and effect. A file
// keeps its records by value and reads and caches each through the virtual operations.
#pragma once

#include "foundation/strings/engine_string.h"
#include "platform/sound/sound_handles.h"
#include "sdk/types.h"

class CInStream;
class CStrList;

class CPhysicsObjectPropertiesBase {
public:
    // The smallest base record: two floats, six empty padded names, five words.
    static constexpr int kMinRecordBytes = 8 + 6 * 4 + 20;

    // Names empty and handles unbound; the game class applies the defaults.
    CPhysicsObjectPropertiesBase();
    virtual ~CPhysicsObjectPropertiesBase();

    virtual void setDefaults();
    // The base part of the record; false on a short read.
    virtual bool loadBinary(CInStream& in);
    // Caches the effects and binds the sounds that are named; each that fails adds a line to the list.
    // Always true.
    virtual bool cache(String& error, CStrList& dependencies);

    float reservedValue;
    float gibChance;
    DynamicString damageSoundName;
    DynamicString breakEffectName;
    DynamicString contactLoopSoundName;
    DynamicString rollSoundName;
    DynamicString impactSoundName;
    DynamicString extraEffectName;
    HSound damageSound;
    HSound contactLoopSound;
    HSound rollSound;
    HSound impactSound;
    // No loader, default or cache step fills these.
    DynamicString spareNames[3];
    HSound spareSounds[3];
    float impactDamageThreshold;
    float impactDamageScale;
    float gravityScale;
    float angularDamping;
    u32 flags;

private:
    CPhysicsObjectPropertiesBase(const CPhysicsObjectPropertiesBase&) = delete;
    CPhysicsObjectPropertiesBase& operator=(const CPhysicsObjectPropertiesBase&) = delete;
};

class CPhysicsObjectProperties : public CPhysicsObjectPropertiesBase {
public:
    // The game class's own fields after the base record: an f32, a u32, two padded names and two f32.
    static constexpr int kMinRecordBytes = CPhysicsObjectPropertiesBase::kMinRecordBytes + 6 * 4;

    CPhysicsObjectProperties();

    void setDefaults() override;
    bool loadBinary(CInStream& in) override;
    // The base, then the third effect: false when that one cannot be cached.
    bool cache(String& error, CStrList& dependencies) override;

    // An undamaged object ignores hits that are not stronger.
    float absorbedDamageThreshold;
    u32 secondFlags;
    DynamicString thirdEffectName;
    float thirdValue;
    DynamicString fourthName;
    // What the object does to a character it hits; -1 none.
    float touchDamage;
};
