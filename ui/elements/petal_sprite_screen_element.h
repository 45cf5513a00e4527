// A glow of coloured rays (petals) around a point: two planes of rays turning in opposite directions,
// each ray fading on and on from one random colour to the next. One ray texture is drawn many times
// with its own rotation, size and tint.
#pragma once

#include "foundation/containers/array.h"
#include "ui/elements/screen_element.h"
#include "ui/elements/sprite.h"

class cPetalSpriteScreenElement : public iScreenElement {
public:
    // The shared look of the rays; every element and plane reads the same values.
    static const int sk_Plane1StartH;
    static const int sk_Plane1StartS;
    static const int sk_Plane1StartB;
    static const int sk_Plane1StartA;
    static const int sk_Plane1EndH;
    static const int sk_Plane1EndS;
    static const int sk_Plane1EndB;
    static const int sk_Plane1EndA;
    static const float sk_Plane1MinLerpTime;
    static const float sk_Plane1MaxLerpTimeDelta;
    static const float sk_Plane1RotationSpeed;
    static const float sk_Plane2RotationSpeed;
    static const float sk_Plane1PetalWidthToHeightRatio;
    static const int sk_Plane1NumPetals;
    // How far behind the centre a ray's base stands, as a share of its length.
    static const float sk_CenterPointPct;

    struct sPlaneInfo {
        // One ray's fade between two colours (red, green, blue, alpha; 0-255).
        struct sColorLerp {
            s32 fromR, fromG, fromB, fromA;
            s32 toR, toG, toB, toA;
            float start;
            float end;
            float current;
            float range;
            float elapsed;
            float duration;
            bool done;
        };

        sPlaneInfo(float radius, const float* rotationSpeed);

        // Every ray fades in from transparent black once more, picking its colour at the next update.
        void Reset();
        void Update(float dt);
        void Render(cSprite& sprite) const;
        // The next colour of a ray, from the one it reached.
        void SetNewColorLerp(sColorLerp& lerp) const;

        float angle;
        float radius;
        const float* widthToHeightRatio;
        const int* numPetals;
        const float* rotationSpeed;
        const int* lowHue;
        const int* lowSaturation;
        const int* lowBrightness;
        const int* lowAlpha;
        const int* highHue;
        const int* highSaturation;
        const int* highBrightness;
        const int* highAlpha;
        const float* minFadeTime;
        const float* maxExtraFadeTime;
        s32 petalCount;
        Array<sColorLerp> fades;
    };

    cPetalSpriteScreenElement(const cElementID& id, float x, float y, const char* texture, float radius);

    sPlaneInfo& GetPlane(int index) { return m_planes[index]; }
    // Both planes.
    void SetRadius(float radius);
    void ResetPlanes();

    void vUpdateElement(float dt) override;
    void vRenderElement() override;
    void vCacheTextures() override { m_ray.CacheTextures(); }
    void vSetActive(bool /*active*/) override {}
    void vSetPosition(float x, float y) override;

private:
    cSprite m_ray;
    sPlaneInfo m_planes[2];
};
