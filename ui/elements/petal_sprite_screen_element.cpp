/*
 * Draws a glow from two planes of rays that turn opposite ways about one point, reusing one sprite
 * for every ray. Each update turns the planes and moves the fades on, and a finished fade starts
 * the next from the colour it reached. Rendering blends those colours and places the sprite ray by
 * ray, then returns it to the centre, which both planes read from it. A plane has no rays until
 * its first update, so drawing before that shows nothing.
 */
#include "ui/elements/petal_sprite_screen_element.h"

#include "foundation/math/math_utils.h"
#include "render/mini3d.h"

#include <cmath>

// hsbToRgb divides hue and saturation by 240 and brightness by 360, so 360 is full brightness;
// alpha skips that conversion and is used as a byte.
const int cPetalSpriteScreenElement::sk_Plane1StartH = 68;
const int cPetalSpriteScreenElement::sk_Plane1StartS = 94;
const int cPetalSpriteScreenElement::sk_Plane1StartB = 360;
const int cPetalSpriteScreenElement::sk_Plane1StartA = 255;
const int cPetalSpriteScreenElement::sk_Plane1EndH = 182;
const int cPetalSpriteScreenElement::sk_Plane1EndS = 72;
const int cPetalSpriteScreenElement::sk_Plane1EndB = 360;
const int cPetalSpriteScreenElement::sk_Plane1EndA = 174;
const float cPetalSpriteScreenElement::sk_Plane1MinLerpTime = 1.0f;
const float cPetalSpriteScreenElement::sk_Plane1MaxLerpTimeDelta = 1.0f;
const float cPetalSpriteScreenElement::sk_Plane1RotationSpeed = -1.0f;
const float cPetalSpriteScreenElement::sk_Plane2RotationSpeed = 1.0f;
const float cPetalSpriteScreenElement::sk_Plane1PetalWidthToHeightRatio = 0.65f;
const int cPetalSpriteScreenElement::sk_Plane1NumPetals = 9;
const float cPetalSpriteScreenElement::sk_CenterPointPct = 0.15f;

namespace {

// Hue and saturation on a 0-240 scale, brightness on 0-360.
void hsbToRgb(int hue, int saturation, int brightness, float& r, float& g, float& b)
{
    // Hue 68, saturation 94 and brightness 360 give sector 1.7, so i is 1 and f is 0.7. Then m is
    // 0.608 and n is 0.726, and the result is r 0.726, g 1.0, b 0.608, a light green.
    const float h = static_cast<float>(hue) / 240.0f;
    const float s = static_cast<float>(saturation) / 240.0f;
    const float v = static_cast<float>(brightness) / 360.0f;
    float sector = 6.0f * h;
    if (sector == 0.0f) {
        sector = 0.01f;
    }
    const int i = static_cast<int>(floorf(sector));
    float f = sector - static_cast<float>(i);
    // In even sectors n is the channel that rises across the sector, so f is flipped; in odd
    // sectors it falls.
    if (i % 2 == 0) {
        f = 1.0f - f;
    }
    const float m = v * (1.0f - s);
    const float n = v * (1.0f - s * f);
    switch (i) {
    case 0:
    // Hue 240 lands on sector 6, which is the same red that starts the circle.
    case 6:
        r = v, g = n, b = m;
        break;
    case 1:
        r = n, g = v, b = m;
        break;
    case 2:
        r = m, g = v, b = n;
        break;
    case 3:
        r = m, g = n, b = v;
        break;
    case 4:
        r = n, g = m, b = v;
        break;
    case 5:
        r = v, g = m, b = n;
        break;
    // A hue outside the circle comes out black.
    default:
        r = g = b = 0.0f;
        break;
    }
}

int lerpChannel(int from, int to, float t)
{
    return static_cast<int>(static_cast<float>(from) + static_cast<float>(to - from) * t);
}

}  // namespace

// The look is held as pointers to the shared constants, while the angle, radius and fades belong
// to the plane. The random start angle keeps the two planes from lining up, and petalCount 0 makes
// the first Update create the rays.
cPetalSpriteScreenElement::sPlaneInfo::sPlaneInfo(float aRadius, const float* speed)
    : angle(randomUnit() * kTwoPi),
      radius(aRadius),
      widthToHeightRatio(&sk_Plane1PetalWidthToHeightRatio),
      numPetals(&sk_Plane1NumPetals),
      rotationSpeed(speed),
      lowHue(&sk_Plane1StartH),
      lowSaturation(&sk_Plane1StartS),
      lowBrightness(&sk_Plane1StartB),
      lowAlpha(&sk_Plane1StartA),
      highHue(&sk_Plane1EndH),
      highSaturation(&sk_Plane1EndS),
      highBrightness(&sk_Plane1EndB),
      highAlpha(&sk_Plane1EndA),
      minFadeTime(&sk_Plane1MinLerpTime),
      maxExtraFadeTime(&sk_Plane1MaxLerpTimeDelta),
      petalCount(0)
{
}

void cPetalSpriteScreenElement::sPlaneInfo::Reset()
{
    for (int i = 0; i < fades.n(); ++i) {
        // Zeroed colours with a zero duration count as finished at the next Update, which then
        // takes black at alpha 0 as the new starting colour.
        fades[i] = sColorLerp{};
        fades[i].done = true;
    }
}

void cPetalSpriteScreenElement::sPlaneInfo::SetNewColorLerp(sColorLerp& lerp) const
{
    // With both times at 1.0, a random share of 0.5 gives a fade of 1.5. Separate draws keep the
    // rays from changing in step.
    lerp.duration = *minFadeTime + *maxExtraFadeTime * randomUnit();
    lerp.elapsed = 0.0f;
    lerp.start = 0.0f;
    lerp.end = 1.0f;
    lerp.range = 1.0f;
    // A zero duration is finished at once, and Update's elapsed test catches it before the
    // division by duration.
    lerp.done = lerp.duration == 0.0f;
    lerp.current = lerp.done ? 1.0f : 0.0f;
    const int hue = iRand(*lowHue, *highHue);
    const int saturation = iRand(*lowSaturation, *highSaturation);
    const int brightness = iRand(*lowBrightness, *highBrightness);
    const int alpha = iRand(*lowAlpha, *highAlpha);
    float r = 0.0f;
    float g = 0.0f;
    float b = 0.0f;
    hsbToRgb(hue, saturation, brightness, r, g, b);
    // The reached colour must move to the from side before the to side is overwritten, or the ray
    // would jump.
    lerp.fromR = lerp.toR;
    lerp.fromG = lerp.toG;
    lerp.fromB = lerp.toB;
    lerp.fromA = lerp.toA;
    lerp.toR = static_cast<int>(255.0f * r);
    lerp.toG = static_cast<int>(255.0f * g);
    lerp.toB = static_cast<int>(255.0f * b);
    lerp.toA = alpha;
}

void cPetalSpriteScreenElement::sPlaneInfo::Update(float dt)
{
    const int wanted = *numPetals;
    if (petalCount != wanted) {
        if (fades.n() > wanted) {
            // Surplus rays leave from the front; new ones join at the back as finished blanks and
            // get their colour in the loop below.
            fades.remove(0, fades.n() - wanted);
        }
        while (fades.n() < wanted) {
            sColorLerp blank = {};
            blank.done = true;
            fades.add(blank);
        }
        petalCount = wanted;
    }
    // The speed is divided by a full turn, so 1.0 moves the angle about 0.159 radians per unit of
    // dt. One correction follows, which holds the angle above 0 and up to a full turn as long as a
    // single step stays below a turn.
    angle += *rotationSpeed / kTwoPi * dt;
    if (angle <= 0.0f) {
        angle += kTwoPi;
    } else if (angle > kTwoPi) {
        angle -= kTwoPi;
    }
    for (int i = 0; i < fades.n(); ++i) {
        sColorLerp& fade = fades[i];
        fade.elapsed += dt;
        if (fade.elapsed >= fade.duration) {
            fade.done = true;
            fade.elapsed = fade.duration;
            fade.current = fade.end;
        } else {
            fade.current = fade.start + fade.range * fade.elapsed / fade.duration;
        }
        if (fade.done) {
            SetNewColorLerp(fade);
        }
    }
}

void cPetalSpriteScreenElement::sPlaneInfo::Render(cSprite& sprite) const
{
    float centreX = 0.0f;
    float centreY = 0.0f;
    sprite.GetPosition(centreX, centreY);
    float left = 0.0f;
    float top = 0.0f;
    float right = 0.0f;
    float bottom = 0.0f;
    CMini3D::getWindow(&left, &top, &right, &bottom);
    // The radius is in units of a 480-high screen: 50 in a 1280 by 960 window makes a ray 100 high
    // and, at ratio 0.65, 65 wide.
    const float height = radius * (bottom - top) / 480.0f;
    const float width = radius * *widthToHeightRatio * (right - left) / 640.0f;
    // Nine petals stand 40 degrees apart.
    const float step = kTwoPi / static_cast<float>(*numPetals);
    float a = angle;
    for (int i = 0; i < fades.n(); ++i) {
        const sColorLerp& fade = fades[i];
        // The mask keeps each channel within its byte, so it cannot spill into its neighbour when
        // the tint is packed.
        const u32 red = static_cast<u32>(lerpChannel(fade.fromR, fade.toR, fade.current)) & 0xFF;
        const u32 green = static_cast<u32>(lerpChannel(fade.fromG, fade.toG, fade.current)) & 0xFF;
        const u32 blue = static_cast<u32>(lerpChannel(fade.fromB, fade.toB, fade.current)) & 0xFF;
        const u32 alpha = static_cast<u32>(lerpChannel(fade.fromA, fade.toA, fade.current)) & 0xFF;
        sprite.SetRotation(a);
        sprite.SetTint(alpha << 24 | red << 16 | green << 8 | blue);
        sprite.SetSize(width, height);
        const float behind = sk_CenterPointPct * height;
        // The base moves back from the centre, opposite to the way the ray points. For a height of
        // 100 and angle 0, x stays and y grows by 15, so the ray crosses the centre.
        sprite.SetPosition(centreX + behind * sinf(kPi + a), centreY - behind * cosf(kPi + a));
        sprite.Render();
        // The next plane reads its centre from this sprite, so the ray's own base must not be left
        // in it.
        sprite.SetPosition(centreX, centreY);
        a += step;
    }
}

cPetalSpriteScreenElement::cPetalSpriteScreenElement(const cElementID& id, float x, float y, const char* texture,
                                                     float radius)
    : iScreenElement(id, eKind_Petal, eState_Normal, x, y),
      m_ray(texture, x, y, 0.0f, 0.0f, eHAlign_Centre, eVAlign_Bottom),
      m_planes{sPlaneInfo(radius, &sk_Plane1RotationSpeed), sPlaneInfo(radius, &sk_Plane2RotationSpeed)}
{
    // A ray stands on its base point and turns about it.
    m_ray.SetRotateAboutAnchor(true);
}

void cPetalSpriteScreenElement::SetRadius(float radius)
{
    m_planes[0].radius = radius;
    m_planes[1].radius = radius;
}

void cPetalSpriteScreenElement::ResetPlanes()
{
    m_planes[0].Reset();
    m_planes[1].Reset();
}

void cPetalSpriteScreenElement::vUpdateElement(float dt)
{
    m_planes[0].Update(dt);
    m_planes[1].Update(dt);
}

void cPetalSpriteScreenElement::vRenderElement()
{
    m_planes[0].Render(m_ray);
    m_planes[1].Render(m_ray);
}

void cPetalSpriteScreenElement::vSetPosition(float x, float y)
{
    iScreenElement::vSetPosition(x, y);
    m_ray.SetPosition(x, y);
}
