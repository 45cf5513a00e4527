#include "anim/bonesim.h"

#include "anim/pose.h"
#include "anim/skeletal_sim_file_cache.h"
#include "foundation/core/fatal.h"
#include "foundation/streams/bytes_left.h"
#include "foundation/streams/memory_stream.h"
#include "foundation/strings/engine_string.h"

#include <cstring>
#include <new>

int currentVersion = 0;

namespace {

// A name between double quotes: the bone's buffer keeps size - 1 characters,
// the rest of the name is skipped up to the closing quote so a long name cannot
// run past the buffer.
bool readQuotedName(CInStream& in, char* buffer, int size)
{
    buffer[0] = '\0';
    int c = in.getChar();
    if (c != '"') {
        if (c >= 0) {
            in.ungetChar(c);
        }
        return false;
    }
    int length = 0;
    while ((c = in.getChar()) >= 0 && c != '"') {
        if (length < size - 1) {
            buffer[length++] = static_cast<char>(c);
        }
    }
    buffer[length] = '\0';
    return c == '"';
}

// A count line after its label; a count the row did not give is 0.
int readCount(CInStream& in)
{
    in.skipLine(1);
    int count = 0;
    in.scanf("%d\n", &count);
    return count;
}

// Every entry takes at least a line of the text, so a count beyond the bytes left cannot be real and
// would only size a huge array.
bool countFits(CInStream& in, int count)
{
    const int left = bytesLeft(in);
    return count >= 0 && (left < 0 || count <= left);
}

bool refuseCount(String& err, const char* name, const char* what, int count)
{
    if (count < 0) {
        err.printf("%s: %s count %d is negative", name, what, count);
    } else {
        err.printf("%s: %s count %d is more than the text holds", name, what, count);
    }
    return false;
}

}  // namespace

void SBoneSim::reset()
{
    vel = CVector(0, 0, 0);
    stiffness = 0.0f;
    damping = 0.98f;
    gravity = 32.0f;
    inertia = 0.01f;
    collide = 0;
    tipRadius = 0.0625f;
    groundFriction = 0.5f;
    limitAngles = 0;
    collideMidpoints = 0;
    midpointRadius = 0.0625f;
    verlet = 0;
    pitchMin = -9999.9f;
    pitchMax = 9999.9f;
    headingMin = -9999.9f;
    headingMax = 9999.9f;
    linkCount = 0;
    parentSim = nullptr;
    rootOrient.identity();
}

void SBoneSim::load(CInStream& in)
{
    int unused = 0;
    float unusedFloat = 0.0f;
    CVector& t = tipOffset;
    const int v = currentVersion;
    if (v < 3) {
        in.scanf("%d,%f,%f\n", &boneIndex, &stiffness, &damping);
        gravity = 32.0f;
    } else if (v == 3) {
        in.scanf("%d,%f,%f,%f\n", &boneIndex, &stiffness, &damping, &gravity);
    } else if (v == 4) {
        in.scanf("%d,%f,%f,%f,%f,%f,%f\n", &boneIndex, &stiffness, &damping, &gravity, &t.x, &t.y, &t.z);
    } else if (v == 5) {
        in.scanf("%d,%f,%f,%f,%f,%f,%f,%f\n", &boneIndex, &stiffness, &damping, &gravity, &inertia, &t.x, &t.y, &t.z);
    } else if (v == 6) {
        in.scanf("%d,%f,%f,%f,%f,%d,%f,%f,%f\n", &boneIndex, &stiffness, &damping, &gravity, &inertia, &collide, &t.x,
                 &t.y, &t.z);
    } else if (v == 7) {
        in.scanf("%d,%f,%f,%f,%f,%d,%f,%f,%f,%d\n", &boneIndex, &stiffness, &damping, &gravity, &inertia, &collide,
                 &t.x, &t.y, &t.z, &unused);
    } else if (v <= 9) {
        in.scanf("%f,%f,%f,%f,%d,%f,%f,%f,%d\n", &stiffness, &damping, &gravity, &inertia, &collide, &t.x, &t.y, &t.z,
                 &unused);
    } else if (v == 10) {
        in.scanf("%f,%f,%f,%f,%d,%f,%f,%f,%d,%f\n", &stiffness, &damping, &gravity, &inertia, &collide, &t.x, &t.y,
                 &t.z, &unused, &tipRadius);
    } else if (v == 11) {
        in.scanf("%f,%f,%f,%f,%d,%f,%f,%f,%d,%f,%f,%f,%f,%f,%f,%f\n", &stiffness, &damping, &gravity, &inertia,
                 &collide, &t.x, &t.y, &t.z, &unused, &tipRadius, &pitchMin, &pitchMax, &headingMin, &headingMax,
                 &groundFriction, &unusedFloat);
    } else if (v <= 13) {
        in.scanf("%f,%f,%f,%f,%d,%f,%f,%f,%d,%f,%f,%f,%f,%f,%f,%f,%d\n", &stiffness, &damping, &gravity, &inertia,
                 &collide, &t.x, &t.y, &t.z, &unused, &tipRadius, &pitchMin, &pitchMax, &headingMin, &headingMax,
                 &groundFriction, &unusedFloat, &limitAngles);
    } else if (v <= 16) {
        in.scanf("%f,%f,%f,%f,%d,%f,%f,%f,%d,%f,%f,%f,%f,%f,%f,%f,%d,%d,%f\n", &stiffness, &damping, &gravity, &inertia,
                 &collide, &t.x, &t.y, &t.z, &unused, &tipRadius, &pitchMin, &pitchMax, &headingMin, &headingMax,
                 &groundFriction, &unusedFloat, &limitAngles, &collideMidpoints, &midpointRadius);
    } else {
        in.scanf("%f,%f,%f,%f,%d,%f,%f,%f,%d,%f,%f,%f,%f,%f,%f,%f,%d,%d,%f,%d\n", &stiffness, &damping, &gravity,
                 &inertia, &collide, &t.x, &t.y, &t.z, &unused, &tipRadius, &pitchMin, &pitchMax, &headingMin,
                 &headingMax, &groundFriction, &unusedFloat, &limitAngles, &collideMidpoints, &midpointRadius, &verlet);
    }
}

CClothSim::CClothSim()
    : collideBoneCount(0), collideBones(nullptr), linkCount(0), links(nullptr), simCount(0), sims(nullptr),
      boneCount(0), prevPose(nullptr), groundHeight(-999.9f), linkScale(1.0f), pumpTimer(1.0f)
{
    reset();
}

CClothSim::~CClothSim()
{
    reset();
}

void CClothSim::reset()
{
    delete[] sims;
    sims = nullptr;
    simCount = 0;
    delete[] collideBones;
    collideBones = nullptr;
    collideBoneCount = 0;
    delete[] links;
    links = nullptr;
    linkCount = 0;
    delete[] prevPose;
    prevPose = nullptr;
    boneCount = 0;
    linkScale = 1.0f;
    pumpTimer = 1.0f;
}

bool CClothSim::load(CInStream& in, String& err, const char* name)
{
    reset();
    in.skipLine(1);
    currentVersion = 0;
    in.scanf("%d\n", &currentVersion);
    const int count = readCount(in);
    if (!countFits(in, count)) {
        return refuseCount(err, name, "bone", count);
    }
    in.skipLine(1);
    if (count > 0) {
        sims = new (std::nothrow) SBoneSim[count];
        if (sims == nullptr) {
            GTFO("Out of memory");
        }
        memset(static_cast<void*>(sims), 0, sizeof(SBoneSim) * static_cast<size_t>(count));
    }
    simCount = count;
    const bool named = currentVersion < 2 || currentVersion >= 8;
    for (int i = 0; i < simCount; ++i) {
        SBoneSim& sim = sims[i];
        sim.reset();
        if (named) {
            in.getLine(sim.boneName, SBoneSim::kNameSize);
        } else {
            in.skipLine(1);
        }
        sim.load(in);
    }
    if (currentVersion >= 6) {
        const int collides = readCount(in);
        if (!countFits(in, collides)) {
            return refuseCount(err, name, "collide bone", collides);
        }
        if (collides > 0) {
            collideBones = new (std::nothrow) SCollideBone[collides]();
            if (collideBones == nullptr) {
                GTFO("SBoneSimList::load - Out of memory");
            }
        }
        collideBoneCount = collides;
        for (int i = 0; i < collideBoneCount; ++i) {
            SCollideBone& shape = collideBones[i];
            readQuotedName(in, shape.name, sizeof shape.name);
            // The file gives the angles as pitch, bank, heading.
            in.scanf(",%f,%f, %f,%f,%f, %f,%f,%f, %f\n", &shape.radiusX, &shape.radiusY, &shape.offset.x,
                     &shape.offset.y, &shape.offset.z, &shape.angles.pitch, &shape.angles.bank, &shape.angles.heading,
                     &shape.lengthOverride);
        }
    }
    if (currentVersion >= 9) {
        const int count = readCount(in);
        if (!countFits(in, count)) {
            return refuseCount(err, name, "link", count);
        }
        if (count > 0) {
            links = new (std::nothrow) SBoneSimLink[count]();
            if (links == nullptr) {
                GTFO("SBoneSimList::load - Out of memory");
            }
        }
        linkCount = count;
        for (int i = 0; i < linkCount; ++i) {
            SBoneSimLink& link = links[i];
            if (currentVersion < 13) {
                in.scanf("%d,%d,%f\n", &link.simA, &link.simB, &link.restLength);
            } else if (readQuotedName(in, link.boneNameA, sizeof link.boneNameA) && in.getChar() == ',' &&
                       readQuotedName(in, link.boneNameB, sizeof link.boneNameB)) {
                in.scanf(",%f\n", &link.restLength);
            } else {
                in.skipLine(1);
            }
        }
    }
    if (currentVersion >= 15) {
        readCount(in);
    }
    if (currentVersion >= 16) {
        in.skipLine(1);
        in.scanf("%f\n", &linkScale);
    }
    return true;
}

bool CClothSim::load(const char* name, String& err)
{
    CInStreamMemory stream;
    if (!CSkeletalSimFileCache::cache(name, stream, err)) {
        return false;
    }
    const bool loaded = load(stream, err, name);
    stream.close();
    return loaded;
}
