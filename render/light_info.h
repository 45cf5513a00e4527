// Light descriptions: one light's kind, place, orientation, range, colour, what it lights, whose
// shadows it casts and the textures it projects, with what is derived from them (the light's volume
// as size, world box, clip volume or planes; its world-to-light transform and projection). They answer
// whether a light is on screen or reaches a box, place the camera at the light and load it into the
// immediate-mode light state. The dynamic light queue holds the short-lived lights of a frame.
#pragma once

#include "foundation/math/bounding_box.h"
#include "foundation/math/matrix.h"
#include "foundation/math/vector.h"
#include "foundation/math/xform.h"
#include "render/texture_struct.h"
#include "sdk/types.h"

class CClipVolume;
class CDisplayList;
class CStrList;

enum ELightType {
    eLightType_Spot = 0,
    eLightType_Omni = 1,
    // A box lit along its z axis.
    eLightType_Directional = 2,
    eLightType_TwoSidedSpot = 3,
    eLightType_FakeSpot = 4,
};

class CBasicLightInfo {
public:
    static constexpr int kNameSize = 32;
    static constexpr int kTextureListSize = 128;
    // Texture stages of the falloff and gobo textures.
    static constexpr int kFalloffStage = 8;
    static constexpr int kGoboStage = 35;

    // Only the texture pointers are set: owners call setDefaults.
    CBasicLightInfo();
    CBasicLightInfo(const CBasicLightInfo& other);
    ~CBasicLightInfo();
    // Copies everything; the third texture is duplicated.
    CBasicLightInfo& operator=(const CBasicLightInfo& other);

    // An omni light of range 32 at the origin, white, lighting set and actors, baked, no shadows. The
    // name and the third texture are left alone.
    void setDefaults();
    void freeMemory();

    // Finds or takes the entry of that name in the shared texture list; an empty name clears.
    void setFalloffTexture(const char* name);
    void setGoboTexture(const char* name);
    void setFalloffTexturePtr(const textureStruct* texture) { falloffTexture = const_cast<textureStruct*>(texture); }
    void setGoboTexturePtr(const textureStruct* texture) { goboTexture = const_cast<textureStruct*>(texture); }
    void setDefaultFalloffTexture();
    void setDefaultGoboTexture();
    static void getDefaultLightTextures(s32 type, textureStruct** gobo, textureStruct** falloff);
    // True when all five default textures could be cached; each failure adds its reason.
    static bool cacheDefaultLightTextures(CStrList& errors, CStrList& dependencies);
    static void resetTextureList();
    static textureStruct* getTextureListEntry(int index) { return &textureList[index]; }

    // size from the range, focal length and aspect.
    void deriveSize();
    // Range, focal length and aspect from size, then the transforms and box.
    void precomputeStuff();
    // The orientation (from the angles when none is given), transforms, half extents and world box.
    void computeWorldToLightMatrix(const CMatrix* orientationOrNull);
    bool useCubeShadow() const;
    CVector getLightPos() const;
    void setRenderState() const;
    void setMini3dCamera(CDisplayList& list) const;
    float getScreenArea() const;
    bool isVisible() const;
    bool isBoxVisible(const CBoundingBox3D& box) const;
    void getWorldSpaceClipVolume(CClipVolume* volume) const;
    // Outward planes: a point p is inside when normal . p <= distance for all. 0 for a bad type.
    int getWorldSpaceClipPlanes(CVector* normals, float* distances) const;
    // Light-space coordinates of a world point.
    CVector worldToLightPoint(const CVector& p) const { return p * worldToLight; }

    char name[kNameSize];
    s32 lightType;
    CVector position;
    float innerFalloff;
    float fallOff;
    CVector size;
    // 0x00RRGGBB.
    u32 color;
    float intensity;
    s32 lightSetFlag;
    // Read from light records and copied along; nothing draws by it.
    s32 otherSwitch;
    s32 lightActorFlag;
    s32 castActorShadows;
    s32 castSetShadows;
    s32 bakedFlag;
    CEulerAngles angles;
    float focalLength;
    float aspect;
    float nearClip;
    s32 privateShadowLight;
    s32 outdoorStyleLight;
    // Columns are the light's axes in the world; z is the light's direction.
    CMatrix orientation;
    CXForm worldToLight;
    // Row vectors: (u, v, w, q) = (x, y, z, 1) . lightProjection.
    float lightProjection[4][4];
    CVector halfExtents;
    CBoundingBox3D worldBox;
    s32 owner;
    textureStruct* thirdTexture;
    textureStruct* falloffTexture;
    textureStruct* goboTexture;

private:
    // The eight points whose box is the world box; spots use the cone's cross-section when scaled.
    void getVolumePoints(CVector* points, bool coneCrossSection) const;
    float spotScale() const;

    static textureStruct textureList[kTextureListSize];
};

class CDynamicLightInfo : public CBasicLightInfo {
public:
    CDynamicLightInfo() { setDefaults(); }
    // The base's defaults with no shadows, not baked, lighting mode 2.
    void setDefaults();

    s32 lightingMode;
};

// The short-lived lights of the frame being built, in the order they were added.
class CDynamicLightQueue {
public:
    static constexpr int kMaxLights = 256;
    // Lights of a smaller range light nothing.
    static constexpr float kMinRange = 0.01f;

    CDynamicLightQueue() : count(0) {}

    // Queues a copy; ignored when the queue is full or the range is too small.
    void addDynamicLightNextFrame(const CDynamicLightInfo& light);
    // Queues an omni light: target 1 lights set geometry only, 2 actors only, anything else both;
    // modeSwitch selects lighting mode 1 over 2; shadows only where it lights.
    void addGlowNextFrame(const CVector* position, float radius, u32 color, int target, int shadows, int modeSwitch);
    void reset() { count = 0; }

    s32 count;
    CDynamicLightInfo entries[kMaxLights];
};

extern CDynamicLightQueue* gDynamicLightQueue;
