/*
 * Turns effect descriptions into the bytes of an effect file. Each build function returns one
 * piece as a string, with its fields in fixed order and no names or lengths, so a reader must know
 * the type to find where a record ends. buildEffectFile joins the variables, frames, modules and
 * root into a whole file, and can note the byte range of each record on the way. The module body
 * functions return bytes for a module's own fields, which follow its common record. Several
 * descriptions carry a count that can be set apart from the entries really written.
 */
#include "tools/lib/effect/effect_writer.h"

#include "tools/lib/assets/asset_writer.h"

#include <initializer_list>

namespace {

void putInt(std::string& out, s32 value)
{
    put32(out, static_cast<u32>(value));
}

// Takes an array of exactly three floats, so passing one of another size does not compile.
void putVector(std::string& out, const float (&v)[3])
{
    putFloat(out, v[0]);
    putFloat(out, v[1]);
    putFloat(out, v[2]);
}

// -1 stands for the number of entries; any other count is written as given.
s32 countOr(s32 count, size_t actual)
{
    // A count of 5 with three entries writes 5 followed by the three. This lets a caller build a
    // file whose count disagrees with its contents.
    return count != -1 ? count : static_cast<s32>(actual);
}

}  // namespace

// Three header words come first, then a time and a value for each key: two keys make seven words.
std::string buildKeyFrameCurve(const SKeyFrameCurveDesc& curve)
{
    std::string out;
    putInt(out, curve.version);
    putInt(out, curve.mode);
    putInt(out, countOr(curve.count, curve.keys.size()));
    for (const auto& key : curve.keys) {
        putFloat(out, key.first);
        putFloat(out, key.second);
    }
    return out;
}

std::string buildWaveform(const SWaveformDesc& waveform)
{
    std::string out;
    putInt(out, waveform.version);
    putInt(out, waveform.type);
    putFloat(out, waveform.bias);
    putFloat(out, waveform.amplitude);
    putFloat(out, waveform.frequency);
    putFloat(out, waveform.phaseShift);
    return out;
}

// Alpha stands before the colour channels. A key takes five floats, so a track of two keys is
// three header words and ten floats.
std::string buildColorTrack(const SColorTrackDesc& track)
{
    std::string out;
    putInt(out, track.version);
    putInt(out, track.mode);
    putInt(out, countOr(track.count, track.keys.size()));
    for (const SColorKeyDesc& key : track.keys) {
        putFloat(out, key.time);
        putFloat(out, key.a);
        putFloat(out, key.r);
        putFloat(out, key.g);
        putFloat(out, key.b);
    }
    return out;
}

// The kind word tells what follows: one float, a key-frame curve or a waveform. A constant is thus
// four words in all, while a curve brings a version and mode of its own after the three words
// here.
std::string buildDynamicFloat(const SDynamicFloatDesc& value)
{
    std::string out;
    putInt(out, value.version);
    putInt(out, value.mode);
    putInt(out, value.kind);
    switch (value.kind) {
    case 0:
        putFloat(out, value.constant);
        break;
    case 1:
        out += buildKeyFrameCurve(value.curve);
        break;
    case 2:
        out += buildWaveform(value.waveform);
        break;
    // Any other kind ends after its three header words.
    default:
        break;
    }
    return out;
}

// Writes the fields that belong to the variable's type, in file order, and ignores the rest of the
// description. The type itself is not written here; putVariableList puts all types ahead of the
// bodies.
std::string buildEffectVariableBody(const SEffectVariableDesc& v)
{
    std::string out;
    // Writes the first count entries of values; the cases below ask for three at most.
    const auto floats = [&out, &v](int count) {
        for (int i = 0; i < count; ++i) {
            putFloat(out, v.values[i]);
        }
    };
    // The number of pairs goes in front, since types 6 and 7 can hold any number of them.
    const auto pairs = [&out, &v] {
        putInt(out, countOr(v.pairCount, v.pairs.size()));
        for (const auto& pair : v.pairs) {
            putFloat(out, pair.first);
            putFloat(out, pair.second);
        }
    };
    const auto curves = [&out, &v](int count) {
        for (int i = 0; i < count; ++i) {
            out += buildDynamicFloat(v.curves[i]);
        }
    };
    switch (v.type) {
    case 2:
        floats(1);
        break;
    // Here the curve comes before the float, although values is the first field for several other
    // types.
    case 11:
        curves(1);
        floats(1);
        break;
    case 3:
    case 4:
    case 5:
        floats(2);
        break;
    case 6:
    case 7:
        pairs();
        break;
    case 8:
        putPaddedName(out, v.name);
        floats(3);
        break;
    case 9:
        curves(1);
        break;
    case 10:
        curves(2);
        break;
    case 13:
    case 23:
        putVector(out, v.vectors[0]);
        break;
    case 14:
    case 25:
        putVector(out, v.vectors[0]);
        putVector(out, v.vectors[1]);
        break;
    case 15:
        putVector(out, v.vectors[0]);
        putVector(out, v.vectors[1]);
        putInt(out, v.ints[0]);
        break;
    case 16:
        putVector(out, v.vectors[0]);
        floats(1);
        break;
    // Same layout as type 16 with one int added at the end.
    case 17:
        putVector(out, v.vectors[0]);
        floats(1);
        putInt(out, v.ints[0]);
        break;
    case 18:
        putPaddedName(out, v.name);
        putVector(out, v.vectors[0]);
        floats(1);
        break;
    case 19:
        putInt(out, v.ints[0]);
        putInt(out, v.ints[1]);
        break;
    case 20:
        putVector(out, v.vectors[0]);
        curves(1);
        break;
    case 21:
    case 26:
        curves(3);
        break;
    case 24:
        putInt(out, v.ints[0]);
        putInt(out, v.ints[1]);
        putInt(out, v.ints[2]);
        break;
    case 28:
        put32(out, v.colors[0]);
        break;
    case 29:
        out += buildColorTrack(v.track);
        break;
    case 30:
        putPaddedName(out, v.name);
        putVector(out, v.vectors[0]);
        break;
    case 31:
        putPaddedName(out, v.name);
        put32(out, v.colors[0]);
        break;
    // The colour goes first and the three floats after it, the reverse of a layout that ends in a
    // colour such as type 31.
    case 32:
        put32(out, v.colors[0]);
        floats(3);
        break;
    case 33:
        put32(out, v.colors[0]);
        put32(out, v.colors[1]);
        break;
    // An unknown type gets an empty body, though its type word still goes into the list.
    default:
        break;
    }
    return out;
}

namespace {

// Appends the record as a span of its kind and index: from begin to what out now holds.
void noteSpan(std::vector<SEffectRecordSpan>* spans, SEffectRecordSpan::EKind kind, size_t index, size_t begin,
              const std::string& out)
{
    // The range is given as offsets into out, so it is a position in the file only when out is the
    // whole file, as in buildEffectFile.
    if (spans != nullptr) {
        spans->push_back(SEffectRecordSpan{kind, static_cast<int>(index), begin, out.size()});
    }
}

// Appends count records of the kind, put(i) writing the one of index i, each noted as a span.
template <typename Put>
void putRecords(std::string& out, std::vector<SEffectRecordSpan>* spans, SEffectRecordSpan::EKind kind, size_t count,
                Put put)
{
    for (size_t i = 0; i < count; ++i) {
        // The start is taken before put runs. A record that writes nothing still gets a span, with
        // its start equal to its end.
        const size_t begin = out.size();
        put(i);
        noteSpan(spans, kind, i, begin, out);
    }
}

// Writes the count, then every type, then every body. The types have to be known before the bodies
// can be read, because a body does not say how long it is.
void putVariableList(std::string& out, const std::vector<SEffectVariableDesc>& variables,
                     std::vector<SEffectRecordSpan>* spans)
{
    putInt(out, static_cast<s32>(variables.size()));
    putRecords(out, spans, SEffectRecordSpan::eVariableType, variables.size(),
               [&](size_t i) { putInt(out, variables[i].type); });
    putRecords(out, spans, SEffectRecordSpan::eVariable, variables.size(),
               [&](size_t i) { out += buildEffectVariableBody(variables[i]); });
}

}  // namespace

std::string buildEffectVariableList(const std::vector<SEffectVariableDesc>& variables)
{
    std::string out;
    putVariableList(out, variables, nullptr);
    return out;
}

// Builds the common record: frame, shape type, linked, enabled, render order, child count and then
// the children. With two children that is eight words, plus the shape's bytes.
std::string buildEffectModuleRecord(const SEffectModuleRecordDesc& record)
{
    std::vector<s32> words = {record.frame, record.shapeType, record.linked, record.enabled, record.renderOrder,
                              countOr(record.childCount, record.children.size())};
    words.insert(words.end(), record.children.begin(), record.children.end());
    // A fields value from 0 up to the number of words cuts the record short; a negative or larger
    // one leaves it whole. With fields 3, the record stops after linked.
    if (record.fields >= 0 && static_cast<size_t>(record.fields) < words.size()) {
        words.resize(static_cast<size_t>(record.fields));
    }
    std::string out;
    for (size_t i = 0; i < words.size(); ++i) {
        putInt(out, words[i]);
        // The shape's bytes belong right after the shape type, which is word 1. A record cut to
        // fewer than two words therefore loses its shape as well.
        if (i == 1) {
            out += record.shape;
        }
    }
    return out;
}

// Surface and thickness open every shape; the kind then decides which flags and sizes follow and
// in what order. The kind is not written, so it must be known from the record or module that holds
// the shape.
std::string buildEffectShape(const SEffectShapeDesc& shape)
{
    std::string out;
    putInt(out, shape.surface);
    putFloat(out, shape.thickness);
    switch (shape.kind) {
    // The sizes stand between the two flags, which makes seven words with surface and thickness.
    case 3:
        putInt(out, shape.flags[0]);
        putVector(out, shape.sizes);
        putInt(out, shape.flags[1]);
        break;
    case 4:
        putVector(out, shape.sizes);
        putInt(out, shape.flags[0]);
        break;
    case 5:
        putInt(out, shape.flags[0]);
        putVector(out, shape.sizes);
        break;
    // Only the first two sizes are written for this kind, with one flag before them and two after.
    case 6:
        putInt(out, shape.flags[0]);
        putFloat(out, shape.sizes[0]);
        putFloat(out, shape.sizes[1]);
        putInt(out, shape.flags[1]);
        putInt(out, shape.flags[2]);
        break;
    case 7:
        putVector(out, shape.sizes);
        break;
    default:
        break;
    }
    return out;
}

// For a record size of 16, the offsets 0 and 12, and an offsetCount of -1, the words are 16, 2, 0,
// 12.
std::string buildParticleSystemBody(s32 recordSize, const std::vector<s32>& offsets, s32 offsetCount)
{
    std::string out;
    putInt(out, recordSize);
    putInt(out, countOr(offsetCount, offsets.size()));
    for (const s32 offset : offsets) {
        putInt(out, offset);
    }
    return out;
}

// Six ints in this fixed order. buildOrderedMeshEmitterBody starts with the same six, so a change
// here moves its fields too.
std::string buildEmitterBody(const SEmitterDesc& emitter)
{
    std::string out;
    for (const s32 word : {emitter.emitAlongNormal, emitter.normalSpeed, emitter.rate, emitter.burstMode,
                           emitter.burstCount, emitter.burstInterval}) {
        putInt(out, word);
    }
    return out;
}

std::string buildSkeletalEmitterBody(const std::vector<SSkeletalEmitterBoneDesc>& bones, s32 count)
{
    // The body opens with 80 zero bytes, so the bone count starts at byte 80. Each bone then adds
    // an int and two floats.
    std::string out(80, '\0');
    putInt(out, countOr(count, bones.size()));
    for (const SSkeletalEmitterBoneDesc& bone : bones) {
        putInt(out, bone.emit);
        putFloat(out, bone.size);
        putFloat(out, bone.density);
    }
    return out;
}

std::string buildOrderedMeshEmitterBody(const SOrderedMeshEmitterDesc& emitter)
{
    std::string out = buildEmitterBody(emitter.emitter);
    putPaddedName(out, emitter.model);
    for (const s32 value : emitter.ints) {
        putInt(out, value);
    }
    putInt(out, emitter.flag);
    putInt(out, emitter.extra[0]);
    putInt(out, emitter.extra[1]);
    return out;
}

namespace {

// Writes the ints one after another in the order listed; the short module bodies below consist of
// nothing else.
std::string words(std::initializer_list<s32> values)
{
    std::string out;
    for (const s32 value : values) {
        putInt(out, value);
    }
    return out;
}

}  // namespace

std::string buildInitialVelocityBody(s32 velocity)
{
    return words({velocity});
}

std::string buildInitialSizeBody(s32 uniform, s32 aspect, s32 width, s32 height)
{
    return words({uniform, aspect, width, height});
}

std::string buildInitialOrientationBody(s32 orientation, s32 mode)
{
    return words({orientation, mode});
}

std::string buildInitialRotationRateBody(s32 rate)
{
    return words({rate});
}

std::string buildInitialColorBody(s32 color)
{
    return words({color});
}

std::string buildLifetimeBody(s32 lifetime)
{
    return words({lifetime});
}

std::string buildAccelerationBody(s32 acceleration)
{
    return words({acceleration});
}

std::string buildDragBody(s32 coefficient, s32 mode)
{
    return words({coefficient, mode});
}

std::string buildAttractionBody(s32 strength, s32 falloff)
{
    return words({strength, falloff});
}

std::string buildSizeMultiplierBody(s32 width, s32 height, s32 depth)
{
    return words({width, height, depth});
}

// The multiply word comes after the last key, so its position depends on the length of the track:
// with two keys it is the fourteenth word.
std::string buildColorModuleBody(const SColorTrackDesc& track, s32 multiply)
{
    std::string out = buildColorTrack(track);
    putInt(out, multiply);
    return out;
}

std::string buildAnimatedTextureBody(s32 mode, float rate, s32 frameCount, s32 crossFade, s32 initialFrame)
{
    // The rate is a float between ints, so the fields cannot all go through one words call.
    std::string out = words({mode});
    putFloat(out, rate);
    putInt(out, frameCount);
    putInt(out, crossFade);
    putInt(out, initialFrame);
    return out;
}

std::string buildFluidAdvectionBody(s32 speed, s32 heightScale, s32 margin)
{
    return words({speed, heightScale, margin});
}

std::string buildSoundEffectBody(const std::string& soundName)
{
    std::string out;
    putPaddedName(out, soundName);
    return out;
}

std::string buildMetaEffectBody(const std::string& childEffect, s32 startShare, s32 follow)
{
    std::string out;
    putPaddedName(out, childEffect);
    putInt(out, startShare);
    // With follow at -1 the word is left out altogether and the body ends after startShare. For
    // this reason a follow of -1 cannot be written.
    if (follow != -1) {
        putInt(out, follow);
    }
    return out;
}

namespace {

// The part both collision bodies end with: five ints and then the name of the hit effect.
void putResponse(std::string& out, const SSurfaceResponseDesc& r)
{
    out += words({r.killOnHit, r.separateFactors, r.bounce, r.normalFactor, r.tangentFactor});
    putPaddedName(out, r.hitEffect);
}

}  // namespace

std::string buildCollisionBody(const std::string& moduleName, const SSurfaceResponseDesc& response)
{
    std::string out;
    putPaddedName(out, moduleName);
    putResponse(out, response);
    return out;
}

std::string buildCollisionPlaneBody(s32 groundPlane, float groundOffset, const SSurfaceResponseDesc& response)
{
    std::string out = words({groundPlane});
    putFloat(out, groundOffset);
    putResponse(out, response);
    return out;
}

// Texture and material are both written whatever useMaterial holds, so the fields after them stay
// in the same order in either case. The quad renderer's body does the same.
std::string buildStripRendererBody(const SStripRendererDesc& r)
{
    std::string out = words({r.widthMode, r.blendMode});
    putPaddedName(out, r.texture);
    putInt(out, r.useMaterial);
    putPaddedName(out, r.material);
    putFloat(out, r.textureRepeat);
    putInt(out, r.textureOffset);
    putInt(out, r.allScenes);
    return out;
}

std::string buildModelRendererBody(const std::string& model, s32 offset, s32 allScenes)
{
    std::string out;
    putPaddedName(out, model);
    out += words({offset, allScenes});
    return out;
}

std::string buildDeformableModelRendererBody(const std::string& model, const std::string& animation, s32 offset,
                                             s32 allScenes)
{
    std::string out;
    putPaddedName(out, model);
    putPaddedName(out, animation);
    out += words({offset, allScenes});
    return out;
}

std::string buildQuadRendererBody(const SQuadRendererDesc& r)
{
    std::string out = words({r.alignmentMode, r.alignmentAxis, r.blendMode, r.sortMode, r.depthWrite, r.depthTest});
    putPaddedName(out, r.texture);
    putInt(out, r.useMaterial);
    putPaddedName(out, r.material);
    putInt(out, r.roundedNormals);
    putFloat(out, r.flipUChance);
    putFloat(out, r.flipVChance);
    putInt(out, r.pivotOffset);
    putInt(out, r.allScenes);
    return out;
}

// Sets the order of the whole file: version, dependencies, duration, sort value, variables,
// frames, modules, root. For variables, frames and modules all the types come before the first
// body. If spans is given, records are appended to it in byte order without clearing it first; the
// counts and the fields ahead of the variables belong to no span.
std::string buildEffectFile(const SEffectFileDesc& effect, std::vector<SEffectRecordSpan>* spans)
{
    std::string out;
    putInt(out, effect.version);
    putDependencies(out, effect.dependencies);
    putFloat(out, effect.duration);
    putFloat(out, effect.sortValue);
    putVariableList(out, effect.variables, spans);
    // Only the number written can be overridden. The loops below go by the real size, so a
    // frameCount of 3 with one frame still writes a single type and a single frame.
    putInt(out, countOr(effect.frameCount, effect.frames.size()));
    putRecords(out, spans, SEffectRecordSpan::eFrameType, effect.frames.size(),
               [&](size_t i) { putInt(out, effect.frames[i].type); });
    putRecords(out, spans, SEffectRecordSpan::eFrame, effect.frames.size(), [&](size_t i) {
        for (const s32 field : effect.frames[i].fields) {
            putInt(out, field);
        }
    });
    putInt(out, countOr(effect.moduleCount, effect.modules.size()));
    putRecords(out, spans, SEffectRecordSpan::eModuleType, effect.modules.size(),
               [&](size_t i) { putInt(out, effect.modules[i].type); });
    putRecords(out, spans, SEffectRecordSpan::eModule, effect.modules.size(), [&](size_t i) {
        out += buildEffectModuleRecord(effect.modules[i].record);
        // The module's own fields follow its common record directly, and one span covers both.
        out += effect.modules[i].body;
    });
    // The root has no count or type word in front; it is a common record alone, noted as index 0
    // of its kind.
    putRecords(out, spans, SEffectRecordSpan::eEffect, 1, [&](size_t) { out += buildEffectModuleRecord(effect.root); });
    return out;
}
