/*
 * Fills a properties record in three steps: setDefaults gives the fields their start values,
 * loadBinary overwrites them in file order, and cache then readies the named effects and binds the
 * named sounds. cache must follow loadBinary, since it works from the loaded names. A failure
 * among the base's names only adds a line to the dependency list, while the game class also
 * reports a failed third effect through its result.
 */
#include "entity/physics_object_properties.h"

#include "effects/particle_fx.h"
#include "foundation/math/byte_order.h"
#include "foundation/strings/str_list.h"

namespace {

// Names are padded to a multiple of 4 bytes in the record.
constexpr int kNamePadding = -4;

void cacheEffectName(const DynamicString& name, CStrList& dependencies)
{
    // An empty name means the record has no such effect, which is not a failure.
    if (name.isEmpty()) {
        return;
    }
    DynamicString reason;
    if (!CParticleFx::cacheEffect(name, reason, dependencies)) {
        dependencies.addf("Can't cache '%s'.  %s", static_cast<const char*>(name), static_cast<const char*>(reason));
    }
}

void cacheSoundName(const DynamicString& name, HSound& sound, CStrList& dependencies)
{
    if (name.isEmpty()) {
        return;
    }
    DynamicString reason;
    if (!sound.cache(name, reason, dependencies, true)) {
        dependencies.addf("Can't cache '%s'.  %s", static_cast<const char*>(name), static_cast<const char*>(reason));
    }
}

}  // namespace

CPhysicsObjectPropertiesBase::CPhysicsObjectPropertiesBase()
    : reservedValue(0.0f), gibChance(0.0f), impactDamageThreshold(0.0f), impactDamageScale(0.0f), gravityScale(0.0f),
      angularDamping(0.0f), flags(0)
{
}

CPhysicsObjectPropertiesBase::~CPhysicsObjectPropertiesBase()
{
    // Releases the four sound handles. The qualified call names the base version, the one that can
    // still run once the derived part is gone.
    CPhysicsObjectPropertiesBase::setDefaults();
}

void CPhysicsObjectPropertiesBase::setDefaults()
{
    reservedValue = 0.0f;
    gibChance = 0.0f;
    // empty() clears the string here; the test is isEmpty().
    damageSoundName.empty();
    breakEffectName.empty();
    contactLoopSoundName.empty();
    rollSoundName.empty();
    impactSoundName.empty();
    extraEffectName.empty();
    // Id 0 is the unbound handle.
    damageSound.release();
    contactLoopSound.release();
    rollSound.release();
    impactSound.release();
    // So large that ordinary impact values stay below it until a record is loaded.
    impactDamageThreshold = 1e30f;
    impactDamageScale = 0.0f;
    gravityScale = 1.0f;
    angularDamping = 0.0f;
    // Sets bits 1 and 3 (2 + 8).
    flags = 10;
}

// The && chain stops at the first short read: fields before it hold file values and those after it
// keep what they had. The order is the record's layout, so it cannot be changed here alone.
bool CPhysicsObjectPropertiesBase::loadBinary(CInStream& in)
{
    // flags is stored before angularDamping.
    return readBinary(in, &reservedValue) && readBinary(in, &gibChance) &&
           damageSoundName.readBinary(in, kNamePadding) && breakEffectName.readBinary(in, kNamePadding) &&
           contactLoopSoundName.readBinary(in, kNamePadding) && rollSoundName.readBinary(in, kNamePadding) &&
           impactSoundName.readBinary(in, kNamePadding) && extraEffectName.readBinary(in, kNamePadding) &&
           readBinary(in, &impactDamageThreshold) && readBinary(in, &impactDamageScale) &&
           readBinary(in, &gravityScale) && readBinary(in, &flags) && readBinary(in, &angularDamping);
}

bool CPhysicsObjectPropertiesBase::cache(String& /*error*/, CStrList& dependencies)
{
    cacheEffectName(extraEffectName, dependencies);
    cacheEffectName(breakEffectName, dependencies);
    cacheSoundName(damageSoundName, damageSound, dependencies);
    cacheSoundName(contactLoopSoundName, contactLoopSound, dependencies);
    cacheSoundName(rollSoundName, rollSound, dependencies);
    cacheSoundName(impactSoundName, impactSound, dependencies);
    return true;
}

CPhysicsObjectProperties::CPhysicsObjectProperties()
    : absorbedDamageThreshold(0.0f), secondFlags(0), thirdValue(0.0f), touchDamage(0.0f)
{
    // The base constructor cannot reach this override, so the defaults are applied here, once the
    // members exist.
    CPhysicsObjectProperties::setDefaults();
}

void CPhysicsObjectProperties::setDefaults()
{
    CPhysicsObjectPropertiesBase::setDefaults();
    absorbedDamageThreshold = 0.0f;
    secondFlags = 0;
    thirdEffectName.empty();
    thirdValue = 0.0f;
    fourthName.empty();
    touchDamage = -1.0f;
}

bool CPhysicsObjectProperties::loadBinary(CInStream& in)
{
    return CPhysicsObjectPropertiesBase::loadBinary(in) && readBinary(in, &absorbedDamageThreshold) &&
           readBinary(in, &secondFlags) && thirdEffectName.readBinary(in, kNamePadding) &&
           readBinary(in, &thirdValue) && fourthName.readBinary(in, kNamePadding) && readBinary(in, &touchDamage);
}

bool CPhysicsObjectProperties::cache(String& error, CStrList& dependencies)
{
    // Its result is always true and is dropped; the third effect alone decides the return value.
    CPhysicsObjectPropertiesBase::cache(error, dependencies);
    if (thirdEffectName.isEmpty()) {
        return true;
    }
    return CParticleFx::cacheEffect(thirdEffectName, error, dependencies);
}
