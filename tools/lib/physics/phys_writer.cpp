/*
 * Turns a physics description into bytes by appending fields to one string in a fixed order, so
 * the order of the calls is the file layout. buildPhysFile drives the work and hands each nested
 * record to a put helper that appends to the same string. Counts go through countOr, which lets a
 * stated count differ from the number of records that follow it. buildPhyzPayload wraps the
 * finished bytes for a package entry, and samplePhysFile fills in a small valid description whose
 * masses come from physMassFromBox.
 */
#include "tools/lib/physics/phys_writer.h"

#include "physics/mass.h"
#include "tools/lib/archives/package_writer.h"
#include "tools/lib/assets/asset_writer.h"

namespace {

// INT_MIN is the kAuto of the descriptions and selects the real size. Any other value, zero and
// negatives included, is written as it stands, while the callers still write every element: a
// count of 5 over two neighbours gives the word 5 and then two words.
s32 countOr(s32 count, size_t actual)
{
    return count == INT_MIN ? static_cast<s32>(actual) : count;
}

void putInt(std::string& out, s32 value)
{
    put32(out, static_cast<u32>(value));
}

// Writes 1 + 3 + 3 + 1 + 12 words, which makes the 80 bytes of the record. The pad words come from
// the description, so a caller can fill them too.
void putMass(std::string& out, const SPhysMassDesc& mass)
{
    putFloat(out, mass.mass);
    for (u32 word : mass.pad) {
        put32(out, word);
    }
    for (float value : mass.centre) {
        putFloat(out, value);
    }
    put32(out, mass.centrePad);
    for (float value : mass.inertia) {
        putFloat(out, value);
    }
}

void putComponent(std::string& out, const SPhysComponentDesc& component)
{
    putInt(out, component.kind);
    out.append(component.chunkName);
    // A single zero ends the name and nothing aligns what follows: a name of four letters takes
    // five bytes, and the next fields then start off a four-byte boundary.
    out.push_back('\0');
    putInt(out, component.anchor);
    putFloat(out, component.hitPoints);
    putInt(out, component.propertiesIndex);
    putInt(out, component.thresholdIndex);
    putInt(out, component.damageLevels);
    putInt(out, component.gibSetIndex);
    putInt(out, countOr(component.neighbourCount, component.neighbours.size()));
    for (s32 neighbour : component.neighbours) {
        putInt(out, neighbour);
    }
}

void putDefinition(std::string& out, const SPhysDefinitionDesc& definition)
{
    putPaddedName(out, definition.name);
    putInt(out, definition.propertiesIndex);
    putInt(out, countOr(definition.componentCount, definition.components.size()));
    for (const SPhysComponentDesc& component : definition.components) {
        putComponent(out, component);
    }
    putInt(out, countOr(definition.logicalPartCount, definition.logicalParts.size()));
    for (const SPhysLogicalPartDesc& part : definition.logicalParts) {
        putInt(out, part.kind);
        putInt(out, part.componentIndex);
        putInt(out, part.damageLevel);
        putMass(out, part.mass);
    }
    putInt(out, countOr(definition.renderPartCount, definition.renderParts.size()));
    for (const SPhysRenderPartDesc& part : definition.renderParts) {
        putInt(out, part.logicalPartIndex);
        putInt(out, part.modelIndex);
        putInt(out, part.modelPartIndex);
    }
    putInt(out, countOr(definition.collisionPartCount, definition.collisionParts.size()));
    for (const SPhysCollisionPartDesc& part : definition.collisionParts) {
        putInt(out, part.logicalPartIndex);
        putInt(out, part.modelIndex);
        putInt(out, part.collisionPartHandle);
        putInt(out, part.shape);
        for (float value : part.offset) {
            putFloat(out, value);
        }
        for (float value : part.size) {
            putFloat(out, value);
        }
        for (float value : part.rotation) {
            putFloat(out, value);
        }
        putInt(out, part.groundType);
        putInt(out, part.material);
    }
    putFloat(out, definition.hitPointThreshold);
    // Taken as given and not summed from the logical parts, so the caller keeps the two in
    // agreement.
    putMass(out, definition.mass);
    putInt(out, definition.gibSetIndex);
}

void putProperties(std::string& out, const SPhysPropertiesDesc& properties)
{
    putFloat(out, properties.reservedValue);
    putFloat(out, properties.gibChance);
    // The order of this list is the order of the names in the file. Pointers are used so that the
    // strings are not copied into the list.
    for (const std::string* name : {&properties.damageSoundName, &properties.breakEffectName,
                                    &properties.contactLoopSoundName, &properties.rollSoundName,
                                    &properties.impactSoundName, &properties.extraEffectName}) {
        putPaddedName(out, *name);
    }
    putFloat(out, properties.impactDamageThreshold);
    putFloat(out, properties.impactDamageScale);
    putFloat(out, properties.gravityScale);
    put32(out, properties.flags);
    putFloat(out, properties.angularDamping);
    putFloat(out, properties.absorbedDamageThreshold);
    put32(out, properties.secondFlags);
    putPaddedName(out, properties.thirdEffectName);
    putFloat(out, properties.thirdValue);
    putPaddedName(out, properties.fourthName);
    putFloat(out, properties.touchDamage);
}

}  // namespace

SPhysMassDesc physMassFromBox(float total, float lx, float ly, float lz)
{
    Mass mass;
    MassSetBoxTotal(&mass, total, lx, ly, lz);
    SPhysMassDesc desc;
    // Only the mass, centre and inertia are carried over. The separate pad words keep the zeros of
    // the description, so the bytes written for them do not depend on the contents of Mass.
    desc.mass = mass.mass;
    for (int i = 0; i < 3; ++i) {
        desc.centre[i] = mass.centre[i];
    }
    for (int i = 0; i < 12; ++i) {
        desc.inertia[i] = mass.inertia[i];
    }
    return desc;
}

std::string buildPhysFile(const SPhysFileDesc& file)
{
    std::string out;
    for (s32 version : file.versions) {
        putInt(out, version);
    }
    putDependencies(out, file.dependencies);
    putInt(out, countOr(file.modelCount, file.models.size()));
    for (const std::string& model : file.models) {
        putPaddedName(out, model);
    }
    putInt(out, countOr(file.gibSetCount, file.gibSets.size()));
    for (const SPhysGibSetDesc& set : file.gibSets) {
        putInt(out, countOr(set.gibCount, set.gibs.size()));
        for (const SPhysGibDesc& gib : set.gibs) {
            putInt(out, gib.modelIndex);
            putInt(out, gib.partIndex);
        }
    }
    putInt(out, countOr(file.definitionCount, file.definitions.size()));
    for (const SPhysDefinitionDesc& definition : file.definitions) {
        putDefinition(out, definition);
    }
    putInt(out, countOr(file.propertiesCount, file.properties.size()));
    for (const SPhysPropertiesDesc& properties : file.properties) {
        putProperties(out, properties);
    }
    // Cuts from the end after everything is written: 100 bytes with truncate 30 leave 70. The
    // sizes are unsigned, so the comparison has to come first; a cut as long as the file or longer
    // gives an empty string instead of a wrapped length.
    out.resize(file.truncate < out.size() ? out.size() - file.truncate : 0);
    return out;
}

// The cut of truncate is made before wrapping, so the wrapper is built around the already
// shortened file.
bool buildPhyzPayload(const SPhysFileDesc& file, std::string& payload, std::string& error)
{
    return buildTezPayload(buildPhysFile(file), payload, error);
}

SPhysFileDesc samplePhysFile(const std::string& modelName)
{
    SPhysFileDesc file;
    file.models = {modelName};
    SPhysGibSetDesc shards;
    shards.gibs = {{0, 0}, {0, 1}};
    file.gibSets = {shards};

    SPhysDefinitionDesc lid;
    lid.name = "lid";
    // Selects the second, default properties record. The lid's component keeps index 0 and so
    // refers to the clay record.
    lid.propertiesIndex = 1;
    lid.components.resize(1);
    lid.logicalParts.resize(1);
    lid.logicalParts[0].mass = physMassFromBox(1.0f, 2, 0.2f, 2);
    lid.renderParts = {{0, 0, 0}};
    lid.gibSetIndex = 0;
    lid.mass = lid.logicalParts[0].mass;

    SPhysDefinitionDesc pot;
    pot.name = "pot";
    pot.components.resize(2);
    // Matches the name of the first definition, which ties this component to what it breaks off
    // into.
    pot.components[0].chunkName = "lid";
    // The two components name each other, so the link reads the same from both ends.
    pot.components[0].neighbours = {1};
    pot.components[0].gibSetIndex = 0;
    pot.components[1].kind = 3;
    pot.components[1].anchor = 1;
    pot.components[1].neighbours = {0};
    pot.logicalParts.resize(2);
    pot.logicalParts[0].mass = physMassFromBox(1.0f, 2, 0.2f, 2);
    // Logical part 0 keeps the default component 0, so parts and components pair up one to one.
    pot.logicalParts[1].componentIndex = 1;
    pot.logicalParts[1].mass = physMassFromBox(4.0f, 2, 2, 2);
    pot.renderParts = {{0, 0, 0}};
    SPhysCollisionPartDesc body;
    // The shape stays at its default, a box, with the same side lengths as the mass box of logical
    // part 1.
    body.logicalPartIndex = 1;
    body.size[0] = 2.0f;
    body.size[1] = 2.0f;
    body.size[2] = 2.0f;
    SPhysCollisionPartDesc hull;
    hull.shape = 6;
    hull.modelIndex = 0;
    hull.collisionPartHandle = 1;
    pot.collisionParts = {body, hull};
    pot.hitPointThreshold = 5.0f;
    // The total is the sum of the two parts, 1 + 4.
    pot.mass = physMassFromBox(5.0f, 2, 2, 2);
    // The list holds copies, so both definitions must be complete by this point. The lid has to
    // stay first, since the last definition becomes the object.
    file.definitions = {lid, pot};

    SPhysPropertiesDesc clay;
    clay.damageSoundName = "pot_crack";
    clay.breakEffectName = "pot_shatter";
    clay.impactDamageThreshold = 40.0f;
    clay.impactDamageScale = 0.5f;
    clay.gibChance = 0.25f;
    file.properties = {clay, SPhysPropertiesDesc()};
    return file;
}
