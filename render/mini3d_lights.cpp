// The lights of the immediate-mode interface as the back end reads them.
#include "foundation/core/fatal.h"
#include "render/api_dll.h"
#include "render/mini3d.h"

// Keeps the light directions, the omni light's position and a combined world-to-light matrix in
// static members that the getters read back. Setting a value replaces the stored one at once. The
// omni light is split: its position stays here, while radius and colour go directly to the back
// end.
CVector CMini3D::iLightDir[CMini3D::kNumLights];
CVector CMini3D::wOmniPos(0.0f, 0.0f, 0.0f);
float CMini3D::worldToLightWithProjection4x4[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};

void CMini3D::setLightVector(const CVector& direction, int index)
{
    if (index < 0 || index >= kNumLights) {
        return;
    }
    iLightDir[index] = direction;
    iLightDir[index].normalize();
}

CVector CMini3D::getLightVector(int index)
{
    if (index < 0 || index >= kNumLights) {
        return CVector(0.0f, 0.0f, 0.0f);
    }
    return iLightDir[index];
}

bool CMini3D::isLightActive(int index)
{
    if (index < 0 || index >= kNumLights) {
        GTFO("CMini3D::isLightActive - Bad index");
    }
    const CVector& d = iLightDir[index];
    // No separate on/off flag is consulted: one nonzero component of the stored direction makes
    // the light active.
    return d.x != 0.0f || d.y != 0.0f || d.z != 0.0f;
}

void CMini3D::setOmniLight(const CVector& position, float radius, float red, float green, float blue)
{
    wOmniPos = position;
    if (pAPIDLLsetOmniLight != nullptr) {
        pAPIDLLsetOmniLight(radius, red, green, blue);
    }
}

CVector CMini3D::getOmniPosObjectSpace()
{
    return wOmniPos;
}

void CMini3D::setWorldToLightMatrix(const float* worldToLight, const float* projection, float nearZ, float farZ)
{
    const float depth = 1.0f / (farZ - nearZ);
    // Row-vector layout: w becomes z, so after the divide x lands at 0.5 * x/z + 0.5 and y
    // likewise but flipped. With near 1 and far 5, depth is 0.25, and z before the divide runs
    // from 0 to 1. A caller's projection replaces all of this.
    const float standard[16] = {0.5f, 0.0f, 0.0f, 0.0f, 0.0f, -0.5f, 0.0f, 0.0f,
                                0.5f, 0.5f, depth, 1.0f, 0.0f, 0.0f, -nearZ * depth, 0.0f};
    const float* p = projection != nullptr ? projection : standard;
    for (int r = 0; r < 4; ++r) {
        for (int c = 0; c < 4; ++c) {
            float sum = 0.0f;
            for (int k = 0; k < 4; ++k) {
                sum += worldToLight[r * 4 + k] * p[k * 4 + c];
            }
            worldToLightWithProjection4x4[r * 4 + c] = sum;
        }
    }
}

const float* CMini3D::getObjectToLightMatrixWithProjection()
{
    return worldToLightWithProjection4x4;
}
