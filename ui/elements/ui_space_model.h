// One 3D model drawn inside a rectangle of the 2D user interface, with its own three directional lights
// and ambient colour, independent of the 3D scene. It holds a static model, a skinned model or nothing,
// and picks the operations that fit the kind it holds. Its lighting and orientation can follow the
// "UI 3D Model" tweaks; "Debug Lighting" replaces them by a fixed test set and a turning orientation.
#pragma once

#include "foundation/math/bounding_box.h"
#include "foundation/math/vector.h"
#include "foundation/math/xform.h"
#include "sdk/types.h"

#include <string>

class CDeformableModelInstance;
class CModelInstance;
class CStrList;
class IDeformableModelPoser;
class String;

class cUISpaceModel {
public:
    static constexpr int kNumLights = 3;

    // The held model of one kind.
    class cUIMIBase {
    public:
        virtual ~cUIMIBase() {}
        virtual void setModel(const char* name, cUISpaceModel* owner) = 0;
        virtual void killModel() = 0;
        // False for an empty name or a model that cannot be loaded.
        virtual bool cache(String& error, CStrList& dependencies) = 0;
        virtual CBoundingBox3D getBounds() = 0;
        virtual void process(float dt) = 0;
        virtual void render() = 0;
        virtual void reset() = 0;
    };

    class cUIStaticModel : public cUIMIBase {
    public:
        cUIStaticModel() : m_owner(nullptr), m_instance(nullptr) {}
        ~cUIStaticModel() override { killModel(); }
        void setModel(const char* name, cUISpaceModel* owner) override;
        void killModel() override;
        bool cache(String& error, CStrList& dependencies) override;
        CBoundingBox3D getBounds() override;
        void process(float /*dt*/) override {}
        void render() override;
        void reset() override {}
        CModelInstance* getInstance() const { return m_instance; }

    private:
        cUISpaceModel* m_owner;
        std::string m_modelName;
        CModelInstance* m_instance;
    };

    class cUIDeformableModel : public cUIMIBase {
    public:
        cUIDeformableModel() : m_owner(nullptr), m_instance(nullptr) {}
        ~cUIDeformableModel() override { killModel(); }
        void setModel(const char* name, cUISpaceModel* owner) override;
        void killModel() override;
        bool cache(String& error, CStrList& dependencies) override;
        CBoundingBox3D getBounds() override;
        void process(float dt) override;
        void render() override;
        void reset() override {}
        CDeformableModelInstance* getInstance() const { return m_instance; }

    private:
        cUISpaceModel* m_owner;
        std::string m_modelName;
        CDeformableModelInstance* m_instance;
    };

    // The held model and the six operations of its kind, switched together.
    struct sUIModelInstance {
        enum eKind {
            eKind_None = 0,
            eKind_Static = 1,
            eKind_Skinned = 2,
        };

        sUIModelInstance();
        ~sUIModelInstance();

        // Each returns whether a model is now held.
        bool SetStaticModel(const char* name, cUISpaceModel* owner);
        bool SetDeformableModel(const char* name, cUISpaceModel* owner);

        void Destroy() { (this->*m_destroy)(); }
        void Update(float dt) { (this->*m_update)(dt); }
        void Render() { (this->*m_render)(); }
        void SetPartStatus(const char* part, bool shown) { (this->*m_setPartStatus)(part, shown); }
        bool HasPartName(const char* part) { return (this->*m_hasPartName)(part); }
        CBoundingBox3D GetBounds() { return (this->*m_getBounds)(); }

        s32 m_kind;
        cUIMIBase* m_model;

    private:
        sUIModelInstance(const sUIModelInstance&) = delete;
        sUIModelInstance& operator=(const sUIModelInstance&) = delete;

        bool setModel(cUIMIBase* model, s32 kind, const char* name, cUISpaceModel* owner);
        void useNoneOperations();

        void destroy_none() {}
        void update_none(float /*dt*/) {}
        void render_none() {}
        void setPartStatus_none(const char* /*part*/, bool /*shown*/) {}
        bool hasPartName_none(const char* /*part*/) { return false; }
        CBoundingBox3D getBounds_none();

        // Both kinds delete, advance and draw through the model object.
        void destroy_model();
        void update_model(float dt);
        void render_model();
        CBoundingBox3D getBounds_model();

        void setPartStatus_sfm(const char* part, bool shown);
        bool hasPartName_sfm(const char* part);
        void setPartStatus_dfm(const char* part, bool shown);
        bool hasPartName_dfm(const char* part);

        void (sUIModelInstance::*m_destroy)();
        void (sUIModelInstance::*m_update)(float);
        void (sUIModelInstance::*m_render)();
        void (sUIModelInstance::*m_setPartStatus)(const char*, bool);
        bool (sUIModelInstance::*m_hasPartName)(const char*);
        CBoundingBox3D (sUIModelInstance::*m_getBounds)();
    };

    cUISpaceModel();
    ~cUISpaceModel() {}

    // Replace the held model; each returns whether a model is now held. No name empties it.
    bool SetStaticModel(const char* name) { return m_instance.SetStaticModel(name, this); }
    bool SetDeformableModel(const char* name) { return m_instance.SetDeformableModel(name, this); }
    // A part a skinned model lacks is a fatal stop; a static model ignores it.
    void SetPartVisible(const char* part, bool visible) { m_instance.SetPartStatus(part, visible); }
    bool HasPartName(const char* part) { return m_instance.HasPartName(part); }
    // All zero when nothing is held.
    CBoundingBox3D GetBoundingBox3D() const { return m_instance.GetBounds(); }
    s32 GetModelKind() const { return m_instance.m_kind; }
    const cUIMIBase* GetModel() const { return m_instance.m_model; }

    // Skinned models only: plays the skeleton's animation of that name, when it has one.
    void setAnimation(const char* name);
    // Skinned models only.
    void setPoser(IDeformableModelPoser* poser);

    void SetScale(float scale) { m_scale = scale; }
    float GetScale() const { return m_scale; }
    void SetPosition(const CVector& position) { m_position = position; }
    const CVector& GetPosition() const { return m_position; }
    // Each angle is kept in 0..2pi.
    void SetOrientation(const CEulerAngles& orientation);
    const CEulerAngles& GetOrientation() const { return m_orientation; }

    // In the pixels of the current screen.
    void SetWindow(float x, float y, float width, float height);
    void GetWindow(float& left, float& right, float& top, float& bottom) const;
    void SetScissorWindow(float x, float y, float width, float height);
    void ClearScissorWindow() { m_scissorEnabled = false; }

    // Both are ignored while "Debug Lighting" is on. A direction longer than 1 is normalised.
    void SetupAmbient(float r, float g, float b);
    void SetupNthLight(int index, CVector direction, float r, float g, float b);
    void GetAmbient(float& r, float& g, float& b) const;
    void GetNthLightInfo(int index, CVector& direction, float& r, float& g, float& b) const;

    // Recorded only; drawing and updating do not look at it.
    void SetActive(bool active) { m_active = active; }
    void SetLightingBoundToTweaks(bool bound) { m_lightingBoundToTweaks = bound; }
    bool IsLightingBoundToTweaks() const { return m_lightingBoundToTweaks; }

    void Update(float dt);
    void Render();

    // Registers the "UI 3D Model" tweaks (start-up).
    static void InitTweaks();

    static bool sk_ModelLighting_Debug;
    static float sk_ModelLighting_Light0DirX, sk_ModelLighting_Light0DirY, sk_ModelLighting_Light0DirZ;
    static float sk_ModelLighting_Light0ColorR, sk_ModelLighting_Light0ColorG, sk_ModelLighting_Light0ColorB;
    static float sk_ModelLighting_Light1DirX, sk_ModelLighting_Light1DirY, sk_ModelLighting_Light1DirZ;
    static float sk_ModelLighting_Light1ColorR, sk_ModelLighting_Light1ColorG, sk_ModelLighting_Light1ColorB;
    static float sk_ModelLighting_Light2DirX, sk_ModelLighting_Light2DirY, sk_ModelLighting_Light2DirZ;
    static float sk_ModelLighting_Light2ColorR, sk_ModelLighting_Light2ColorG, sk_ModelLighting_Light2ColorB;
    static float sk_ModelLighting_AmbientColorR, sk_ModelLighting_AmbientColorG, sk_ModelLighting_AmbientColorB;
    static float sk_ModelOrientation_Yaw, sk_ModelOrientation_Pitch, sk_ModelOrientation_Roll;
    // The orientation every model shows while "Debug Lighting" is on; it turns with each update.
    static CEulerAngles s_debugOrientation;

private:
    friend class cUIStaticModel;
    friend class cUIDeformableModel;
    class cDrawState;

    cUISpaceModel(const cUISpaceModel&) = delete;
    cUISpaceModel& operator=(const cUISpaceModel&) = delete;

    // False when the window lies wholly off the screen.
    bool isWindowOnScreen() const;
    // Uniform scale, then the orientation's rotation (the debug one while it is on), then t.
    CXForm buildTransform(float scale, const CVector& translation) const;

    CVector m_lightDirections[kNumLights];
    float m_lightColors[kNumLights][3];
    float m_ambient[3];
    bool m_active;
    CVector m_position;
    CEulerAngles m_orientation;
    float m_scale;
    float m_windowLeft;
    float m_windowRight;
    float m_windowTop;
    float m_windowBottom;
    bool m_scissorEnabled;
    float m_scissorLeft;
    float m_scissorRight;
    float m_scissorTop;
    float m_scissorBottom;
    // The bounds query of a held model may rebuild its box.
    mutable sUIModelInstance m_instance;
    bool m_lightingBoundToTweaks;
};
