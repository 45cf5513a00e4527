#include "anim/softbody.h"

#include "anim/skeletal_sim_file_cache.h"
#include "foundation/core/fatal.h"
#include "foundation/streams/memory_stream.h"
#include "foundation/strings/engine_string.h"

#include <cmath>
#include <new>

int currentSoftBodyVersion = 0;

void CSoftBodyBone::reset()
{
    tipOffset = CVector(0, 0, 0);
    tipLength = 0.0f;
    boneName[0] = '\0';
    boneIndex = -1;
    parentBoneIndex = -1;
    float* const limits[] = {limitA, limitB, limitC};
    for (float* limit : limits) {
        limit[0] = 9999.9f;
        limit[1] = -9999.9f;
    }
    parentSim = nullptr;
    body = nullptr;
    geom = nullptr;
    joint = nullptr;
    motor = nullptr;
    partJoint = nullptr;
    centre = CVector(0, 0, 0);
    size = CVector(0.5f, 0.5f, 0.0f);
    massLbs = 16.0f;
    jointKind = 0;
    hingeAxis = 1;
    shapeKind = 0;
    separationTimer = 0.0f;
    savedCollideBits = 0;
    kinematic = 0;
    stiff = 0;
    keptFloats[0] = 0.5f;
    keptFloats[1] = 0.1f;
}

void CSoftBodyBone::load(CInStream& in)
{
    const int v = currentSoftBodyVersion;
    int i = 0;
    float f = 0.0f;
    CVector& t = tipOffset;
    if (v < 2) {
        in.scanf("%f,%f,%f,%f,%d,%f,%f,%f,%d,%f,%f,%f,%f,%f,%f,%f,%d,%f,%f,%f\n", &f, &f, &f, &f, &i, &t.x, &t.y, &t.z,
                 &i, &f, &limitA[0], &limitA[1], &limitB[0], &limitB[1], &f, &f, &i, &size.x, &size.y, &size.z);
        centre = CVector(0, 0, 0.5f * sqrtf(t.x * t.x + t.y * t.y + t.z * t.z));
        return;
    }
    if (v < 7) {
        // One row; each later version appends its fields to the one before. Values past the end of a
        // shorter format are simply not read.
        static const char* const kRows[] = {
            "%f,%f,%f,%d,%f,%f,%f,%f,%f,%f,%f,%f,%f,%f\n",
            "%f,%f,%f,%d,%f,%f,%f,%f,%f,%f,%f,%f,%f,%f,%f\n",
            "%f,%f,%f,%d,%f,%f,%f,%f,%f,%f,%f,%f,%f,%f,%f,%d,%d,%f\n",
            "%f,%f,%f,%d,%f,%f,%f,%f,%f,%f,%f,%f,%f,%f,%f,%d,%d,%f,%d\n",
            "%f,%f,%f,%d,%f,%f,%f,%f,%f,%f,%f,%f,%f,%f,%f,%d,%d,%f,%d,%f\n",
        };
        in.scanf(kRows[v - 2], &t.x, &t.y, &t.z, &i, &limitA[0], &limitA[1], &limitB[0], &limitB[1], &centre.x,
                 &centre.y, &centre.z, &size.x, &size.y, &size.z, &massLbs, &jointKind, &hingeAxis, &f, &shapeKind,
                 &f);
        return;
    }
    // From version 7 every value line follows a label line.
    in.skipLine(1);
    in.scanf("%f,%f,%f\n", &t.x, &t.y, &t.z);
    in.skipLine(1);
    in.scanf("%f,%f\n", &limitA[0], &limitA[1]);
    in.skipLine(1);
    in.scanf("%f,%f\n", &limitB[0], &limitB[1]);
    in.skipLine(1);
    in.scanf("%f,%f\n", &limitC[0], &limitC[1]);
    in.skipLine(1);
    in.scanf("%f,%f,%f\n", &centre.x, &centre.y, &centre.z);
    in.skipLine(1);
    in.scanf("%f,%f,%f\n", &size.x, &size.y, &size.z);
    in.skipLine(1);
    in.scanf("%f\n", &massLbs);
    in.skipLine(1);
    if (v == 7) {
        in.scanf("%d,%d,%f\n", &jointKind, &hingeAxis, &f);
    } else {
        in.scanf("%d,%d\n", &jointKind, &hingeAxis);
    }
    in.skipLine(1);
    in.scanf("%d\n", &shapeKind);
    if (v == 7) {
        in.skipLine(1);
        in.scanf("%f\n", &f);
    }
    if (v == 8) {
        massLbs = 16.0f;
    }
    if (v >= 10) {
        in.skipLine(1);
        in.scanf("%d\n", &kinematic);
    }
    if (v >= 11) {
        in.skipLine(1);
        in.scanf("%d\n", &stiff);
    }
    if (v >= 13) {
        in.skipLine(1);
        in.scanf("%f,%f\n", &keptFloats[0], &keptFloats[1]);
    }
}

CSoftBodySim::CSoftBodySim() : boneCount(0), bones(), pairCount(0), pairs(), collideWithHero(false)
{
    reset();
}

CSoftBodySim::~CSoftBodySim()
{
    reset();
}

void CSoftBodySim::reset()
{
    for (CSoftBodyBone*& bone : bones) {
        delete bone;
        bone = nullptr;
    }
    boneCount = 0;
    for (SSoftBodyJointPair*& pair : pairs) {
        delete pair;
        pair = nullptr;
    }
    pairCount = 0;
    active = 0;
    attachMode = 0;
    attachAnchor = CVector(0, 0, 0);
    spineBone = -1;
    tweening = 0;
    tweenAnim = 0;
    tweenAnimTime = 0.0f;
    tweenElapsed = 0.0f;
    tweenDuration = 0.0f;
    wakeTimer = 0.0f;
    posed = 0;
    selfCollide = true;
    collideBits = 0x10D7;
}

namespace {

int readCount(CInStream& in)
{
    in.skipLine(1);
    int count = 0;
    in.scanf("%d\n", &count);
    return count;
}

}  // namespace

bool CSoftBodySim::load(CInStream& in, String& err, const char* name)
{
    reset();
    in.skipLine(1);
    currentSoftBodyVersion = 0;
    in.scanf("%d\n", &currentSoftBodyVersion);
    // The bone and pair arrays have fixed sizes: a larger count would write past
    // them.
    const int count = readCount(in);
    if (count < 0 || count > kMaxBones) {
        err.printf("CSoftBodySim::load - %s has %d bones (0 to %d allowed)", name, count, kMaxBones);
        return false;
    }
    in.skipLine(1);
    for (int i = 0; i < count; ++i) {
        CSoftBodyBone* const bone = new (std::nothrow) CSoftBodyBone;
        if (bone == nullptr) {
            GTFO("CSoftBodySim::load - Out of memory");
        }
        bones[boneCount++] = bone;
        in.getLine(bone->boneName, CSoftBodyBone::kNameSize);
        bone->load(in);
    }
    if (currentSoftBodyVersion < 12) {
        return true;
    }
    const int pairTotal = readCount(in);
    if (pairTotal < 0 || pairTotal > kMaxPairs) {
        err.printf("CSoftBodySim::load - %s has %d joint pairs (0 to %d allowed)", name, pairTotal, kMaxPairs);
        return false;
    }
    in.skipLine(1);
    for (int i = 0; i < pairTotal; ++i) {
        SSoftBodyJointPair* const pair = new (std::nothrow) SSoftBodyJointPair;
        if (pair == nullptr) {
            GTFO("CSoftBodySim::load - Out of memory");
        }
        pairs[pairCount++] = pair;
        in.skipLine(1);
        in.getLine(pair->boneNameA, CSoftBodyBone::kNameSize);
        in.skipLine(1);
        in.getLine(pair->boneNameB, CSoftBodyBone::kNameSize);
    }
    return true;
}

bool CSoftBodySim::load(const char* name, String& err)
{
    CInStreamMemory stream;
    if (!CSkeletalSimFileCache::cache(name, stream, err)) {
        return false;
    }
    const bool loaded = load(stream, err, name);
    stream.close();
    return loaded;
}
