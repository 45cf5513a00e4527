// Writes the records of effect files for tests and the sample disc: key-frame curves, waveforms,
// colour tracks, dynamic floats and the body of every variable kind. Every field is the caller's,
// versions and counts included, so any of them can be made wrong.
#pragma once

#include "sdk/types.h"
#include "tools/lib/material/material_writer.h"

#include <string>
#include <utility>
#include <vector>

struct SKeyFrameCurveDesc {
    s32 version = 1;
    s32 mode = 1;
    // Time and value.
    std::vector<std::pair<float, float>> keys;
    // -1 writes the number of keys; any other count is written as given.
    s32 count = -1;
};

struct SColorKeyDesc {
    float time = 0.0f;
    float a = 1.0f;
    float r = 1.0f;
    float g = 1.0f;
    float b = 1.0f;
};

struct SColorTrackDesc {
    s32 version = 1;
    s32 mode = 1;
    std::vector<SColorKeyDesc> keys;
    s32 count = -1;
};

struct SDynamicFloatDesc {
    s32 version = 1;
    s32 mode = 0;
    // 0 constant, 1 key-frame curve, 2 waveform; any other kind writes nothing after it.
    s32 kind = 0;
    float constant = 0.0f;
    SKeyFrameCurveDesc curve;
    SWaveformDesc waveform;
};

// One variable of an effect: its type and the fields of its body. Each kind writes the fields it has
// from these slots, in the order of its record:
//   name          the code inputs (8, 18, 30, 31)
//   values[]      the plain floats: 2 value; 3 min, max; 4 base, variance; 5 mean, deviation;
//                 8 default, min, max; 11 variance; 16 max angle; 17 radius; 18 max length;
//                 32 hue, saturation and lightness variances
//   vectors[]     the vectors and angle triples: 13 value; 14 a, b; 15 min, max; 16 direction;
//                 17 centre; 18 default; 20 direction; 23 angles; 25 base, variance; 30 default
//   ints[]        truth values and variable indices: 15 and 17 surface; 19 orientation, length;
//                 24 random pitch, heading, bank
//   colors[]      28 colour; 31 default; 32 base; 33 a, b
//   pairs         6 value and weight, 7 x and density, counted by pairCount (-1: their number,
//                 any other count as given)
//   curves[]      9 curve; 10 low, high; 11 base; 20 length; 21 x, y, z; 26 pitch, heading, bank
//   track         29
struct SEffectVariableDesc {
    s32 type = 2;
    std::string name;
    float values[3] = {0.0f, 0.0f, 0.0f};
    float vectors[2][3] = {{0.0f, 0.0f, 0.0f}, {0.0f, 0.0f, 0.0f}};
    s32 ints[3] = {0, 0, 0};
    u32 colors[2] = {0, 0};
    std::vector<std::pair<float, float>> pairs;
    s32 pairCount = -1;
    SDynamicFloatDesc curves[3];
    SColorTrackDesc track;
};

std::string buildKeyFrameCurve(const SKeyFrameCurveDesc& curve);
std::string buildWaveform(const SWaveformDesc& waveform);
std::string buildColorTrack(const SColorTrackDesc& track);
std::string buildDynamicFloat(const SDynamicFloatDesc& value);
// The body of the variable's record; a type without a kind writes nothing.
std::string buildEffectVariableBody(const SEffectVariableDesc& variable);
// A variable list as effects hold it: the count, every type, then every body.
std::string buildEffectVariableList(const std::vector<SEffectVariableDesc>& variables);

// The common record every module starts with, and the effect's own last record. fields cuts the record
// after that many int32 words (the shape type and linked index count as one each; -1 writes all).
struct SEffectModuleRecordDesc {
    s32 frame = -3;
    s32 shapeType = -1;
    s32 linked = -1;
    s32 enabled = 1;
    s32 renderOrder = 1;
    std::vector<s32> children;
    s32 childCount = -1;
    s32 fields = -1;
    // The shape's record, written right after the shape type (see buildEffectShape).
    std::string shape;
};

// A shape's record: the common part, then the kind's fields from these slots in record order:
//   3 sphere     flags[0] ellipsoid, sizes radius x, y, z, flags[1] hemisphere
//   4 box        sizes edge lengths x, y, z, flags[0] fixed normal
//   5 cylinder   flags[0] elliptical, sizes radius x, radius y, height
//   6 disk       flags[0] the unused flag, sizes radius x, radius y, flags[1] two-sided, flags[2] tilted
//   7 cone       sizes bottom radius, top radius, height
// Kinds 1 and 2 (and any other) write only the common part.
struct SEffectShapeDesc {
    s32 kind = 3;
    s32 surface = 0;
    float thickness = 0.0f;
    s32 flags[3] = {0, 0, 0};
    float sizes[3] = {1.0f, 1.0f, 1.0f};
};

std::string buildEffectShape(const SEffectShapeDesc& shape);
// The particle system's own fields: record size, offset count (-1: the number given), offsets.
std::string buildParticleSystemBody(s32 recordSize, const std::vector<s32>& offsets, s32 offsetCount = -1);

// Variable references of the built-in constants, as records name them.
enum : s32 {
    kEffectZeroFloat = -2,
    kEffectOneFloat = -3,
    kEffectZeroVector = -4,
    kEffectZeroOrient = -5,
    kEffectWhiteColor = -6,
    kEffectBlackColor = -7,
    kEffectNegOneFloat = -8,
};

// An emitter's fields (type 2): truth values and variable references, in record order.
struct SEmitterDesc {
    s32 emitAlongNormal = 1;
    s32 normalSpeed = kEffectOneFloat;
    s32 rate = kEffectOneFloat;
    s32 burstMode = 0;
    s32 burstCount = kEffectOneFloat;
    s32 burstInterval = kEffectOneFloat;
};
std::string buildEmitterBody(const SEmitterDesc& emitter);

// A skeletal emitter's bones (type 25), after its 80 unused bytes; count -1 writes their number.
struct SSkeletalEmitterBoneDesc {
    s32 emit = 1;
    float size = 1.0f;
    float density = 10.0f;
};
std::string buildSkeletalEmitterBody(const std::vector<SSkeletalEmitterBoneDesc>& bones, s32 count = -1);

// An ordered mesh emitter (type 31): the emitter's fields, the model name, five ints, a truth value
// and two float variables.
struct SOrderedMeshEmitterDesc {
    SEmitterDesc emitter;
    std::string model;
    s32 ints[5] = {0, 0, 0, 0, 0};
    s32 flag = 0;
    s32 extra[2] = {kEffectOneFloat, kEffectOneFloat};
};
std::string buildOrderedMeshEmitterBody(const SOrderedMeshEmitterDesc& emitter);

// The initial-value modules and the lifetime module, each a variable reference or two and ints.
std::string buildInitialVelocityBody(s32 velocity);
std::string buildInitialSizeBody(s32 uniform, s32 aspect, s32 width, s32 height);
std::string buildInitialOrientationBody(s32 orientation, s32 mode);
std::string buildInitialRotationRateBody(s32 rate);
std::string buildInitialColorBody(s32 color);
std::string buildLifetimeBody(s32 lifetime);

// A quad renderer's fields (type 16), in record order.
struct SQuadRendererDesc {
    s32 alignmentMode = 0;
    s32 alignmentAxis = 0;
    s32 blendMode = 0;
    s32 sortMode = 0;
    s32 depthWrite = 0;
    s32 depthTest = 1;
    std::string texture = "white";
    s32 useMaterial = 0;
    std::string material = "fx_default";
    s32 roundedNormals = 0;
    float flipUChance = 0.0f;
    float flipVChance = 0.0f;
    s32 pivotOffset = kEffectZeroVector;
    s32 allScenes = 0;
};
std::string buildQuadRendererBody(const SQuadRendererDesc& renderer);

// The over-life modules: acceleration (9), drag (10), attraction (11), size multiplier (12), colour
// (13), animated texture (14) and fluid advection (23); variable references and ints in record order.
std::string buildAccelerationBody(s32 acceleration);
std::string buildDragBody(s32 coefficient, s32 mode);
std::string buildAttractionBody(s32 strength, s32 falloff);
std::string buildSizeMultiplierBody(s32 width, s32 height, s32 depth);
std::string buildColorModuleBody(const SColorTrackDesc& track, s32 multiply);
std::string buildAnimatedTextureBody(s32 mode, float rate, s32 frameCount, s32 crossFade, s32 initialFrame);
std::string buildFluidAdvectionBody(s32 speed, s32 heightScale, s32 margin);
// The sound module (22): the event name, padded.
std::string buildSoundEffectBody(const std::string& soundName);

// The meta-effect module (18): the child's name, the start share, and follow (-1 leaves it out).
std::string buildMetaEffectBody(const std::string& childEffect, s32 startShare, s32 follow = 1);

// The two collision modules' shared fields, in record order.
struct SSurfaceResponseDesc {
    s32 killOnHit = 0;
    s32 separateFactors = 0;
    s32 bounce = kEffectOneFloat;
    s32 normalFactor = kEffectOneFloat;
    s32 tangentFactor = kEffectOneFloat;
    std::string hitEffect;
};
// The collision module (24): the module's name, then the response.
std::string buildCollisionBody(const std::string& moduleName, const SSurfaceResponseDesc& response);
// The plane module (19): ground plane and offset, then the response.
std::string buildCollisionPlaneBody(s32 groundPlane, float groundOffset, const SSurfaceResponseDesc& response);

// The strip renderer's fields (type 17), in record order.
struct SStripRendererDesc {
    s32 widthMode = 0;
    s32 blendMode = 0;
    std::string texture = "white";
    s32 useMaterial = 0;
    std::string material = "fx_default";
    float textureRepeat = 1.0f;
    s32 textureOffset = kEffectZeroFloat;
    s32 allScenes = 0;
};
std::string buildStripRendererBody(const SStripRendererDesc& renderer);
// The model renderer (20) and the skinned-model renderer (21, with its animation name).
std::string buildModelRendererBody(const std::string& model, s32 offset, s32 allScenes);
std::string buildDeformableModelRendererBody(const std::string& model, const std::string& animation, s32 offset,
                                             s32 allScenes);

struct SEffectModuleDesc {
    s32 type = 1;
    SEffectModuleRecordDesc record;
    // The class's own fields, written after the common record.
    std::string body;
};

// A frame: its type and the int32 fields of its body as written (child: position frame, orientation
// frame, position variable, orientation variable; orient: parent frame, orientation variable, flag).
struct SEffectFrameDesc {
    s32 type = 3;
    std::vector<s32> fields;
};

struct SEffectFileDesc {
    s32 version = 8;
    std::vector<std::string> dependencies;
    float duration = 0.0f;
    float sortValue = 0.0f;
    std::vector<SEffectVariableDesc> variables;
    // One effect frame unless the caller says otherwise.
    std::vector<SEffectFrameDesc> frames = {SEffectFrameDesc{}};
    s32 frameCount = -1;
    std::vector<SEffectModuleDesc> modules;
    s32 moduleCount = -1;
    SEffectModuleRecordDesc root;
};

std::string buildEffectModuleRecord(const SEffectModuleRecordDesc& record);

// Where one record of an effect stream lies: a variable's, frame's or module's type word or body, or
// the effect's own record (index 0), from byte begin up to end.
struct SEffectRecordSpan {
    enum EKind { eVariableType, eVariable, eFrameType, eFrame, eModuleType, eModule, eEffect };
    EKind kind;
    int index;
    size_t begin;
    size_t end;
};

// A whole effect stream, as in a ".vxb" file or a "_vxa" chunk; spans, if given, gets where each record
// lies, in stream order.
std::string buildEffectFile(const SEffectFileDesc& effect, std::vector<SEffectRecordSpan>* spans = nullptr);
