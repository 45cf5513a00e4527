#include "entity/vol_fog.h"

#include "foundation/math/math_utils.h"
#include "render/mini3d.h"

#include <cmath>

int CVolFog::fileVersion = 6;
CEntityClassType CVolFog::registryEntry("CVolFog", &CVolFog::CreateFunc, &CVolFog::fileVersion, 6,
                                        &CActor::registryEntry, sizeof(CVolFog));
float CVolFog::sinTable[CVolFog::kTableSize];
float CVolFog::cosTable[CVolFog::kTableSize];

bool gRenderVolFog = true;
const float kFadeVelocityRatio = 0.1f;

namespace {

// The fade band along one axis of extent `extent` centred on 0, for drift v.
void centredRange(float v, float extent, float& lo, float& hi)
{
    if (v > 0.0f) {
        float r = v * kFadeVelocityRatio;
        r = r > 0.1f ? 0.1f : r;
        hi = extent * 0.5f * (1.0f - r);
    } else {
        hi = extent * 0.5f + 0.1f;
    }
    lo = -hi;
}

// The factor one axis gives a puff at x: 1 inside [lo, hi], falling to 0 at the face beyond.
float edgeFactor(float x, float lo, float hi, float faceLo, float faceHi)
{
    if (x < lo) {
        return 1.0f - (x - lo) / (faceLo - lo);
    }
    if (x > hi) {
        return 1.0f - (x - hi) / (faceHi - hi);
    }
    return 1.0f;
}

}  // namespace

CVolFog::CVolFog()
    : type(eVolFogBillboard), size(20, 10, 20), pieceCount(50), pieceSize(10.0f), pieceVelocity(0, 0, 0),
      maxOpacity(0.05f), rollingFog(0), fillTime(0.0f), emptyTime(0.0f), rgb(0xFFFFFF), useSubtractiveColor(false),
      ambient(0.0f), timer(0.0f), state(1), fadeBox(CVector(-9, 1, -9), CVector(9, 9, 9))
{
    fogTex.setName("volfog.tga");
    flags |= kActorFlagDrawn;
}

CVolFog::~CVolFog() = default;

CEntity* CVolFog::CreateFunc()
{
    return new CVolFog;
}

bool CVolFog::setup(String& error, CStrList& warnings)
{
    if (!CActor::setup(error, warnings) || !CMini3D::cacheTexture(&fogTex, error, warnings)) {
        return false;
    }
    setupPuffs();
    return true;
}

void CVolFog::setupPuffs()
{
    const int count = pieceCount > 0 ? pieceCount : 0;
    positions.resize(static_cast<size_t>(count));
    seeds.resize(static_cast<size_t>(count));
    for (int i = 0; i < count; ++i) {
        const float x = -size.x * 0.5f + size.x * randomUnit();
        const float y = size.y * randomUnit();
        const float z = -size.z * 0.5f + size.z * randomUnit();
        positions[static_cast<size_t>(i)] = CVector(x, y, z);
        seeds[static_cast<size_t>(i)] = iRand(0, 65535);
    }
    for (int i = 0; i < kTableSize; ++i) {
        const float angle = static_cast<float>(i) * 6.28318531f / kTableSize;
        sinTable[i] = sinf(angle);
        cosTable[i] = cosf(angle);
    }
    setBoundingBox(CBoundingBox3D(CVector(-size.x * 0.5f, -0.1f, -size.z * 0.5f),
                                  CVector(size.x * 0.5f, size.y + 0.1f, size.z * 0.5f)));
    if (fillTime > 0.0f) {
        state = 0;
        timer = fillTime;
    }
    centredRange(pieceVelocity.x, size.x, fadeBox.min.x, fadeBox.max.x);
    centredRange(pieceVelocity.z, size.z, fadeBox.min.z, fadeBox.max.z);
    if (pieceVelocity.y > 0.0f) {
        float r = pieceVelocity.y * kFadeVelocityRatio;
        r = r > 0.1f ? 0.1f : r;
        fadeBox.min.y = size.y * r;
        fadeBox.max.y = size.y * (1.0f - r);
    } else {
        fadeBox.min.y = 0.1f * size.y;
        fadeBox.max.y = 0.9f * size.y;
    }
    flags |= kActorFlagWantsProcessing;
}

void CVolFog::process(float dt)
{
    // Unseen fog neither fills nor drifts.
    if (!wasVisible(1)) {
        return;
    }
    if (state == 0) {
        timer -= dt;
        if (timer <= 0.0f) {
            state = 1;
            timer = 0.0f;
        }
    }
    for (CVector& p : positions) {
        p = p + pieceVelocity * dt;
        if (p.x > size.x * 0.5f) {
            p.x -= size.x;
        } else if (p.x < -size.x * 0.5f) {
            p.x += size.x;
        }
        if (p.y > size.y) {
            p.y -= size.y;
        } else if (p.y < 0.0f) {
            p.y += size.y;
        }
        if (p.z > size.z * 0.5f) {
            p.z -= size.z;
        } else if (p.z < -size.z * 0.5f) {
            p.z += size.z;
        }
    }
}

float CVolFog::fade() const
{
    return state == 0 && fillTime > 0.0f ? 1.0f - timer / fillTime : 1.0f;
}

u32 CVolFog::puffColor(const CVector& p) const
{
    const float f = fade();
    float o = maxOpacity * f;
    o *= edgeFactor(p.x, fadeBox.min.x, fadeBox.max.x, -size.x * 0.5f, size.x * 0.5f);
    if (p.y < fadeBox.min.y) {
        o *= p.y / fadeBox.min.y;
    } else if (p.y > fadeBox.max.y) {
        o *= 1.0f - (p.y - fadeBox.max.y) / (size.y - fadeBox.max.y);
    }
    o *= edgeFactor(p.z, fadeBox.min.z, fadeBox.max.z, -size.z * 0.5f, size.z * 0.5f);
    const u32 alpha = static_cast<u32>(255.0f * o) << 24;
    if (f <= 0.0f) {
        return alpha;
    }
    u32 color = 0;
    for (int shift = 0; shift < 24; shift += 8) {
        color |= static_cast<u32>(static_cast<float>((rgb >> shift) & 0xFF) * f) << shift;
    }
    return alpha | color;
}
