// The sky box: up to 50 layers of distant surroundings (domes, billboards, drifting clouds, star
// fields and free models) drawn around the viewer behind everything else, in groups chosen by the
// room the camera looks into, with a lightning flash that lights the whole screen. Its description is
// the sky block of the set file.
#pragma once

#include "foundation/math/vector.h"
#include "foundation/strings/engine_string.h"
#include "render/model_instance.h"
#include "render/texture_struct.h"
#include "render/vertex_desc.h"
#include "sdk/types.h"

class CInStream;
class CMaterial;
class CStrList;

// --- Building blocks of the layers ---------------------------------------------------------------

class SkyBoxLayerCommon {
public:
    static const int kFileBytes = 328;
    static const int kTextureNameBytes = 64;
    static const int kMaterialNameBytes = 256;

    SkyBoxLayerCommon();
    virtual ~SkyBoxLayerCommon();

    bool LoadBinary(CInStream& in);
    // Makes the texture resident and looks the material up; false (and no material) when it is missing.
    bool Cache(String& error, CStrList& dependencies);
    bool ReInit(String& /*error*/, CStrList& /*dependencies*/) { return true; }
    bool MaterialIsUsed() const { return material != nullptr; }
    CMaterial* GetMaterial() const { return material; }
    textureStruct* GetTexture() { return &texture; }
    void SetTextureName(const char* name) { texture.setName(name); }
    // Switches fog on tinted by the layer's fog amount, or off.
    void applyFog() const;

    float opacity = 1.0f;
    float fogAmount = 0.0f;
    textureStruct texture;
    DynamicString materialName;
    CMaterial* material = nullptr;
    bool noMaterial = true;

private:
    SkyBoxLayerCommon(const SkyBoxLayerCommon&) = delete;
    SkyBoxLayerCommon& operator=(const SkyBoxLayerCommon&) = delete;
};

class SkyBoxLayerPosition {
public:
    static const int kFileBytes = 12;

    bool LoadBinary(CInStream& in);

    CVector position = CVector(0.0f, 100.0f, 0.0f);
};

class SkyBoxLayerSpinning {
public:
    static const int kFileBytes = 24;

    bool LoadBinary(CInStream& in);
    void ReInit() { current = start; }
    void Process(float dt);
    const CEulerAngles& GetCurrentSelfOrientation() const { return current; }

    CEulerAngles start = CEulerAngles(0.0f, 0.0f, 0.0f);
    CEulerAngles rate = CEulerAngles(0.0f, 0.0f, 0.0f);
    CEulerAngles current = CEulerAngles(0.0f, 0.0f, 0.0f);
};

// A position block whose position is where the layer starts, moving from there.
class SkyBoxLayerTranslating : public SkyBoxLayerPosition {
public:
    static const int kFileBytes = 28;

    bool LoadBinary(CInStream& in);
    void ReInit() { current = position; }
    // Moves with the velocity; past the wrap distance it re-enters on the far side at its start height.
    void Process(float dt);
    const CVector& GetCurrentPosition() const { return current; }

    CVector velocity = CVector(0.0f, 0.0f, 0.0f);
    float wrapDistance = 1000.0f;
    CVector current = CVector(0.0f, 100.0f, 0.0f);
};

class SkyBoxLayerWorldRotating {
public:
    static const int kFileBytes = 28;

    bool LoadBinary(CInStream& in);
    void ReInit();
    void Process(float dt);
    const CVector& GetCurrentPosition() const { return position; }

    CEulerAngles start = CEulerAngles(0.0f, 0.0f, 0.0f);
    CEulerAngles rate = CEulerAngles(0.0f, 0.0f, 0.0f);
    float radius = 100.0f;
    CEulerAngles current = CEulerAngles(0.0f, 0.0f, 0.0f);
    CVector position = CVector(0.0f, 0.0f, 0.0f);

private:
    void updatePosition();
};

class SkyBoxLayerFading {
public:
    static const int kFileBytes = 4;

    bool LoadBinary(CInStream& in);
    // 1 at the viewer, 0 from the fade distance on.
    void Update(float distance);
    float GetCurrentOpacity() const { return opacity; }

    float fadeDistance = 1000.0f;
    float opacity = 1.0f;
};

class SkyBoxLayerSizable {
public:
    static const int kFileBytes = 8;

    bool LoadBinary(CInStream& in);

    float halfWidth = 10.0f;
    float halfHeight = 10.0f;
};

class SkyBoxLayerUsingModel {
public:
    static const int kFileBytes = 128;

    SkyBoxLayerUsingModel();
    // False for an empty name, which a dome or a model layer cannot draw.
    bool LoadBinary(CInStream& in);
    bool Cache(String& error, CStrList& dependencies);
    // The model around the viewer at the offset, turned by the orientation: with the material, else
    // the texture, else its own materials.
    void Draw(textureStruct* texture, CMaterial* material, const CVector& offset, const CEulerAngles& orientation,
              float opacity);

    CModelInstance instance;
};

class SkyBoxLayerStars {
public:
    static const int kFileBytes = 4;
    static constexpr int kMaxStars = 256;

    bool LoadBinary(CInStream& in);
    // A new random sky of stars, each with the alpha.
    void ReInit(float alpha);
    void Draw(textureStruct* texture, CMaterial* material);

    s32 count = 200;
    SD3DLVertex vertices[kMaxStars * 4];
    u16 indices[kMaxStars * 6];
};

// --- Layers --------------------------------------------------------------------------------------

class SkyBoxLayerInfo {
public:
    virtual ~SkyBoxLayerInfo() {}
    virtual bool Cache(String& error, CStrList& dependencies) = 0;
    virtual bool ReInit(String& error, CStrList& dependencies) = 0;
    virtual void Process(float dt) = 0;
    virtual void Draw() = 0;
    virtual bool LoadBinary(CInStream& in, String& error, CStrList& dependencies) = 0;
    virtual SkyBoxLayerCommon* GetCommon() { return nullptr; }
    virtual SkyBoxLayerPosition* GetPosition() { return nullptr; }
    virtual SkyBoxLayerTranslating* GetTranslation() { return nullptr; }
    virtual SkyBoxLayerSpinning* GetSpin() { return nullptr; }
    virtual SkyBoxLayerWorldRotating* GetWorldRotation() { return nullptr; }
    virtual SkyBoxLayerFading* GetFade() { return nullptr; }
    virtual SkyBoxLayerSizable* GetSize() { return nullptr; }
    virtual SkyBoxLayerUsingModel* GetModel() { return nullptr; }
    virtual SkyBoxLayerStars* GetStars() { return nullptr; }

    bool active = false;
    bool shown = false;
    s32 kind = 0;
};

class SkyBoxLayerDome : public SkyBoxLayerInfo {
public:
    SkyBoxLayerDome();
    bool Cache(String& error, CStrList& dependencies) override;
    bool ReInit(String& error, CStrList& dependencies) override;
    void Process(float dt) override { spinning.Process(dt); }
    void Draw() override;
    bool LoadBinary(CInStream& in, String& error, CStrList& dependencies) override;
    SkyBoxLayerCommon* GetCommon() override { return &common; }
    SkyBoxLayerPosition* GetPosition() override { return &position; }
    SkyBoxLayerSpinning* GetSpin() override { return &spinning; }
    SkyBoxLayerUsingModel* GetModel() override { return &model; }

    SkyBoxLayerCommon common;
    SkyBoxLayerPosition position;
    SkyBoxLayerUsingModel model;
    SkyBoxLayerSpinning spinning;
};

class SkyBoxLayerBillboard : public SkyBoxLayerInfo {
public:
    bool Cache(String& error, CStrList& dependencies) override { return common.Cache(error, dependencies); }
    bool ReInit(String& error, CStrList& dependencies) override;
    void Process(float dt) override;
    void Draw() override;
    bool LoadBinary(CInStream& in, String& error, CStrList& dependencies) override;
    SkyBoxLayerCommon* GetCommon() override { return &common; }
    SkyBoxLayerSpinning* GetSpin() override { return &spinning; }
    SkyBoxLayerWorldRotating* GetWorldRotation() override { return &worldRotating; }
    SkyBoxLayerSizable* GetSize() override { return &size; }

    SkyBoxLayerCommon common;
    SkyBoxLayerSpinning spinning;
    SkyBoxLayerWorldRotating worldRotating;
    SkyBoxLayerSizable size;
};

class SkyBoxLayerCloud : public SkyBoxLayerInfo {
public:
    SkyBoxLayerCloud();
    bool Cache(String& error, CStrList& dependencies) override { return common.Cache(error, dependencies); }
    bool ReInit(String& error, CStrList& dependencies) override;
    void Process(float dt) override;
    void Draw() override;
    bool LoadBinary(CInStream& in, String& error, CStrList& dependencies) override;
    SkyBoxLayerCommon* GetCommon() override { return &common; }
    SkyBoxLayerPosition* GetPosition() override { return &translating; }
    SkyBoxLayerSpinning* GetSpin() override { return &spinning; }
    SkyBoxLayerTranslating* GetTranslation() override { return &translating; }
    SkyBoxLayerFading* GetFade() override { return &fading; }
    SkyBoxLayerSizable* GetSize() override { return &size; }

    SkyBoxLayerCommon common;
    SkyBoxLayerSpinning spinning;
    SkyBoxLayerTranslating translating;
    SkyBoxLayerFading fading;
    SkyBoxLayerSizable size;
};

class SkyBoxLayerStarField : public SkyBoxLayerInfo {
public:
    SkyBoxLayerStarField();
    bool Cache(String& error, CStrList& dependencies) override { return common.Cache(error, dependencies); }
    bool ReInit(String& error, CStrList& dependencies) override;
    void Process(float /*dt*/) override {}
    void Draw() override { stars.Draw(common.GetTexture(), common.GetMaterial()); }
    bool LoadBinary(CInStream& in, String& error, CStrList& dependencies) override;
    SkyBoxLayerCommon* GetCommon() override { return &common; }
    SkyBoxLayerStars* GetStars() override { return &stars; }

    SkyBoxLayerCommon common;
    SkyBoxLayerStars stars;
};

class SkyBoxLayerModel : public SkyBoxLayerInfo {
public:
    SkyBoxLayerModel();
    bool Cache(String& error, CStrList& dependencies) override;
    bool ReInit(String& error, CStrList& dependencies) override;
    void Process(float dt) override;
    void Draw() override;
    bool LoadBinary(CInStream& in, String& error, CStrList& dependencies) override;
    SkyBoxLayerCommon* GetCommon() override { return &common; }
    SkyBoxLayerPosition* GetPosition() override { return &translating; }
    SkyBoxLayerTranslating* GetTranslation() override { return &translating; }
    SkyBoxLayerSpinning* GetSpin() override { return &spinning; }
    SkyBoxLayerUsingModel* GetModel() override { return &model; }

    SkyBoxLayerCommon common;
    SkyBoxLayerUsingModel model;
    SkyBoxLayerSpinning spinning;
    SkyBoxLayerTranslating translating;
};

// --- The sky box ---------------------------------------------------------------------------------

class CSkyBox {
public:
    static const int kMaxLayers = 50;
    static const int kMaxKind = 5;

    CSkyBox();
    ~CSkyBox() { reset(); }

    // The sky block; false with the reason (a short block, a bad layer count, kind or model name).
    bool LoadBinary(CInStream& in, String& error, CStrList& dependencies);
    bool cache(String& error, CStrList& dependencies);
    // Restarts every layer's motion and shows it; false at the first layer that fails.
    bool reinit(String& error, CStrList& dependencies);
    void process(float dt);
    // The layers of the group, around the viewer, then the lightning flash.
    void draw(int group);
    // Radians, in the order pitch, bank, heading; with snap the sky turns there at once.
    void setAngles(float pitch, float bank, float heading, bool snap);
    bool isEmpty() const;
    void reset();
    void freeMemory() { reset(); }
    // Empties the slot, then makes a layer of the kind (1 to 5) there; false for any other kind or slot.
    bool SetLayerType(int slot, int kind);
    void showLayer(int slot, bool show);
    void setLightning(float attack, float sustain, float decay);
    float getLightningBrightness() const { return lightningBrightness; }
    SkyBoxLayerInfo* getLayer(int slot) const { return slot >= 0 && slot < kMaxLayers ? layers[slot] : nullptr; }

    static void initClass();
    // Scripts reach the one sky, gSkyBox.
    static bool isLiveObject(const CSkyBox* sky);

    // The sky block carries the level's moon, which the level set keeps; the set sits above the
    // renderer and registers where the moon goes at start-up. Unset, the moon read is dropped.
    typedef void (*MoonFcn)(const CVector& direction, s32 red, s32 green, s32 blue);
    static MoonFcn setLevelMoon;

    SkyBoxLayerInfo* layers[kMaxLayers] = {};
    CEulerAngles targetAngles = CEulerAngles(0.0f, 0.0f, 0.0f);
    CEulerAngles currentAngles = CEulerAngles(0.0f, 0.0f, 0.0f);
    float lightningTimeLeft = 0.0f;
    float lightningAttack = 0.0f;
    float lightningSustain = 0.0f;
    float lightningDecay = 0.0f;
    float lightningBrightness = 0.0f;
    s32 layerGroups[kMaxLayers] = {};

private:
    CSkyBox(const CSkyBox&) = delete;
    CSkyBox& operator=(const CSkyBox&) = delete;

    void drawLightning();
};

// One textured rectangle of the sky around the viewer, added onto what is behind it.
void DrawQuad(textureStruct* texture, CMaterial* material, const CVector& position, const CEulerAngles& orientation,
              float halfWidth, float halfHeight, float opacity);

extern CSkyBox* gSkyBox;
extern bool gRenderSkyBox;
extern const char* const kDefaultDomeModelName;
