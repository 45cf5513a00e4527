// Reference frames: where an effect's modules place and turn things. An effect's file holds its own
// frames (its placement, and frames offset and turned from others by variables); five built-in frames
// (world, two screens and two markers) are shared by every effect. Each instance holds one pair of
// transforms per frame, recomputed every frame before the modules run.
#pragma once

#include "foundation/containers/array.h"
#include "foundation/math/xform.h"
#include "foundation/strings/engine_string.h"

class CEffect;
class CEffectInstance;
class CInStream;
class CVortexaRefFrameArray;
class CVortexaVariable;

enum EVxaRefFrameType {
    eVxaRefFrame_World = 1,
    eVxaRefFrame_Screen = 2,
    eVxaRefFrame_Effect = 3,
    eVxaRefFrame_Child = 4,
    eVxaRefFrame_Orient = 5,
    eVxaRefFrame_Velocity = 6,
    eVxaRefFrame_FaceCamera = 7,
};

// Frame references in records: 0 to F - 1 the effect's own, these the built-ins, anything else none.
enum {
    kVxaFrameRef_Screen = -1,
    kVxaFrameRef_World = -2,
    kVxaFrameRef_None = -3,
    kVxaFrameRef_Velocity = -4,
    kVxaFrameRef_FaceCamera = -5,
    kVxaFrameRef_Screen2 = -6,
};

// Every frame an instance can hold a transform pair for.
constexpr int kMaxVxaFrames = 96;

// One frame's transforms in one instance: rows 0-2 the axes, row 3 the origin.
struct SVxaFrameInstance {
    CXForm localToWorld;
    CXForm worldToLocal;
    // The owner; null for the built-in ones.
    CEffectInstance* instance;
};

class CMatrix;
// Both transforms of a frame whose axes are the rotation's columns and whose origin is given.
void setVxaFrameTransforms(SVxaFrameInstance* frameInstance, const CMatrix& rotation, const CVector& origin);

class CVortexaRefFrame {
public:
    explicit CVortexaRefFrame(CVortexaRefFrameArray* frameArray) : owner(frameArray), index(0) {}
    virtual ~CVortexaRefFrame() {}
    virtual void computeXForms(float t, SVxaFrameInstance* frameInstance) = 0;
    virtual int getFrameType() const = 0;
    virtual int getMemorySizeInBytes() const { return static_cast<int>(sizeof(*this)); }
    virtual bool isSameAsParent(const CVortexaRefFrame** /*parent*/) { return false; }
    virtual bool updateParentFrames(CVortexaRefFrame* /*oldFrame*/, CVortexaRefFrame* /*newFrame*/) { return false; }
    // Reads the kind's record; false with the reason when it is cut short or names a missing frame.
    virtual bool loadBinary(CInStream& /*in*/, String& /*error*/) { return true; }
    virtual bool dependsOnFrame(CVortexaRefFrame* /*frame*/) const { return false; }
    virtual void removeVariablePointer(CVortexaVariable* /*v*/) {}

    // The reference number of this frame: its array index, or the built-in's negative number.
    int getFrameIndex() const;
    void setIndex(int value) { index = value; }
    CVortexaRefFrameArray* getOwner() const { return owner; }

protected:
    CVortexaRefFrameArray* owner;
    // The second screen frame stores -1 like the first; getFrameIndex tells them apart.
    int index;
};

class CVxaWorldFrame : public CVortexaRefFrame {
public:
    CVxaWorldFrame() : CVortexaRefFrame(nullptr) { index = kVxaFrameRef_World; }
    void computeXForms(float t, SVxaFrameInstance* frameInstance) override;
    int getFrameType() const override { return eVxaRefFrame_World; }
};

class CVxaScreenFrame : public CVortexaRefFrame {
public:
    CVxaScreenFrame() : CVortexaRefFrame(nullptr) { index = kVxaFrameRef_Screen; }
    // From the view's position and angles, which the manager keeps up to date.
    void computeXForms(float t, SVxaFrameInstance* frameInstance) override;
    int getFrameType() const override { return eVxaRefFrame_Screen; }

    CVector viewPosition = kZeroVector;
    CEulerAngles viewAngles = kZeroEulerAngles;
};

class CVxaEffectFrame : public CVortexaRefFrame {
public:
    using CVortexaRefFrame::CVortexaRefFrame;
    // From the instance's placement.
    void computeXForms(float t, SVxaFrameInstance* frameInstance) override;
    int getFrameType() const override { return eVxaRefFrame_Effect; }
};

class CVxaChildFrame : public CVortexaRefFrame {
public:
    using CVortexaRefFrame::CVortexaRefFrame;
    void computeXForms(float t, SVxaFrameInstance* frameInstance) override;
    int getFrameType() const override { return eVxaRefFrame_Child; }
    bool loadBinary(CInStream& in, String& error) override;
    bool dependsOnFrame(CVortexaRefFrame* frame) const override;
    bool updateParentFrames(CVortexaRefFrame* oldFrame, CVortexaRefFrame* newFrame) override;
    void removeVariablePointer(CVortexaVariable* v) override;

    CVortexaRefFrame* positionFrame = nullptr;
    CVortexaVariable* positionVariable = nullptr;
    CVortexaRefFrame* orientFrame = nullptr;
    CVortexaVariable* orientVariable = nullptr;
};

class CVxaOrientFrame : public CVortexaRefFrame {
public:
    using CVortexaRefFrame::CVortexaRefFrame;
    void computeXForms(float t, SVxaFrameInstance* frameInstance) override;
    int getFrameType() const override { return eVxaRefFrame_Orient; }
    bool loadBinary(CInStream& in, String& error) override;
    bool dependsOnFrame(CVortexaRefFrame* frame) const override;
    bool updateParentFrames(CVortexaRefFrame* oldFrame, CVortexaRefFrame* newFrame) override;
    void removeVariablePointer(CVortexaVariable* v) override;

    CVortexaRefFrame* parentFrame = nullptr;
    CVortexaVariable* orientVariable = nullptr;
    // Loaded and kept; nothing reads it.
    bool flag = false;
};

// Markers: modules compare their frame with these; their transforms stay identity.
class CVxaVelocityFrame : public CVortexaRefFrame {
public:
    CVxaVelocityFrame() : CVortexaRefFrame(nullptr) { index = kVxaFrameRef_Velocity; }
    void computeXForms(float /*t*/, SVxaFrameInstance* /*frameInstance*/) override {}
    int getFrameType() const override { return eVxaRefFrame_Velocity; }
};

class CVxaFaceCameraFrame : public CVortexaRefFrame {
public:
    CVxaFaceCameraFrame() : CVortexaRefFrame(nullptr) { index = kVxaFrameRef_FaceCamera; }
    void computeXForms(float /*t*/, SVxaFrameInstance* /*frameInstance*/) override {}
    int getFrameType() const override { return eVxaRefFrame_FaceCamera; }
};

extern CVxaWorldFrame gVxaWorldFrame;
extern CVxaScreenFrame gVxaScreenFrame;
extern CVxaScreenFrame gVxaScreenFrame2;
extern CVxaVelocityFrame gVxaVelocityFrame;
extern CVxaFaceCameraFrame gVxaFaceCameraFrame;
extern SVxaFrameInstance gVxaWorldFrameInstance;
extern SVxaFrameInstance gVxaScreenFrameInstance;
extern SVxaFrameInstance gVxaScreenFrameInstance2;
extern SVxaFrameInstance gVxaVelocityFrameInstance;
extern SVxaFrameInstance gVxaFaceCameraFrameInstance;

// An effect's own frames, owned, in file order.
class CVortexaRefFrameArray {
public:
    CVortexaRefFrameArray() : owner(nullptr) {}
    ~CVortexaRefFrameArray();

    // The count, every type, then every body. A count the data cannot hold, a type other than 3, 4 or
    // 5, a record cut short, or a reference to no frame, to the frame itself or to a later one (whose
    // transforms are not yet this frame's) is false with the reason (what was made stays owned here).
    bool loadBinary(CInStream& in, String& error);
    CVortexaRefFrame* createNewReferenceFrame(EVxaRefFrameType type);
    // The frame a reference names; null for none.
    CVortexaRefFrame* getFrame(int reference) const;
    int getFrameCount() const { return frames.n(); }
    // Every frame's transforms for the instance at time t, in array order.
    void computeAllXForms(float t, CEffectInstance* instance);
    int getMemorySizeInBytes() const;
    void removeVariablePointer(CVortexaVariable* v);
    void clear();

    CEffect* owner;

private:
    CVortexaRefFrameArray(const CVortexaRefFrameArray&) = delete;
    CVortexaRefFrameArray& operator=(const CVortexaRefFrameArray&) = delete;

    Array<CVortexaRefFrame*> frames;
};

// An instance's transform pairs, one per frame of its effect.
struct SVxaFrameInstanceArray {
    SVxaFrameInstanceArray() : owner(nullptr), count(0), instances() {}
    ~SVxaFrameInstanceArray() { reset(); }

    // Releases the current pairs and makes count identity ones; false (none left) above 96 frames or
    // when memory runs out.
    bool setFrameInstanceCount(int newCount, CEffectInstance* instance);
    // The pair of a frame reference: the built-ins' for negative ones, the instance's own otherwise;
    // null for none.
    SVxaFrameInstance* getFrameInstance(int reference) const;
    void reset();
    int getInstanceMemoryUsed() const { return count * static_cast<int>(sizeof(SVxaFrameInstance)); }

    CEffectInstance* owner;
    int count;
    SVxaFrameInstance* instances[kMaxVxaFrames];

private:
    SVxaFrameInstanceArray(const SVxaFrameInstanceArray&) = delete;
    SVxaFrameInstanceArray& operator=(const SVxaFrameInstanceArray&) = delete;
};
