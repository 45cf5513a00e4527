// The base of everything in an effect that does something. An effect's modules form a tree under the
// effect itself: each names its children, and caching, processing and drawing walk the tree. Modules
// are shared by every instance of their effect; what changes while one runs lives in the instance,
// in the data slot of the module's index.
#pragma once

#include "foundation/strings/engine_string.h"
#include "sdk/types.h"

class CBoundingBox3D;
class CEffect;
class CEffectInstance;
class CInStream;
class CVortexaRefFrame;
class CVortexaShape;
class CVortexaVariable;
struct SDisplayListCallbackInfo;

// Flag of a module that draws: only these enter the effect's render order.
constexpr u32 kVortexaModuleFlag_Draws = 0x10;
constexpr int kMaxVortexaModuleChildren = 32;
constexpr int kMaxVortexaModules = 96;

class CVortexaModule {
public:
    CVortexaModule();
    // Deletes the children, then the shape.
    virtual ~CVortexaModule();
    virtual int getType() const { return -1; }
    virtual void cache();
    virtual void process(float dt, CEffectInstance* instance);
    virtual void render(SDisplayListCallbackInfo* info, CEffectInstance* instance);
    virtual void calculateBoundingBox(CBoundingBox3D& box, CEffectInstance* instance);
    virtual int getDisplayListFlags() { return 0; }
    virtual bool setupInstance(CEffectInstance* instance);
    // Frees what the module's slot holds; the slot may be empty (set-up never ran or failed).
    virtual void killInstance(CEffectInstance* instance);
    virtual int getInstanceMemoryUsed(CEffectInstance* /*instance*/) { return 0; }
    virtual int getMemorySizeInBytes() const { return static_cast<int>(sizeof(*this)); }
    // Reads the common record: frame, shape, linked module, enabled, render order and children. The
    // record may end before the frame, or after the linked module (the rest keep their defaults);
    // anything else cut short, an unknown shape kind, an index out of range or a module named a child twice is
    // false with the reason.
    virtual bool loadBinary(CInStream& in, String& error);
    virtual void removeVariablePointer(CVortexaVariable* /*v*/) {}

    // Makes child a child of this module; false when it has a parent already or the list is full.
    bool addChild(CVortexaModule* child);
    // Forgets the children without deleting them.
    void detachChildren() { childCount = 0; }
    int getChildCount() const { return childCount; }
    CVortexaModule* getChild(int i) const { return children[i]; }

    DynamicString name;
    u32 moduleFlags;
    CVortexaRefFrame* frame;
    // Owned; null when the record names none.
    CVortexaShape* shape;
    CVortexaModule* linkedModule;
    int index;
    bool enabled;
    int renderOrder;
    CEffect* owner;
    CVortexaModule* parent;

private:
    CVortexaModule(const CVortexaModule&) = delete;
    CVortexaModule& operator=(const CVortexaModule&) = delete;

    int childCount;
    CVortexaModule* children[kMaxVortexaModuleChildren];
};
