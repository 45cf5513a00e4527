// A loaded effect and one running copy of it. The effect owns its variables, which its modules and
// frames read by pointer; an instance is where it runs, how old it is, what it follows, and the values
// the game gave its code inputs.
#pragma once

#include "effects/vortexa_module.h"
#include "effects/vortexa_ref_frames.h"
#include "effects/vortexa_variables.h"
#include "foundation/containers/array.h"
#include "foundation/math/bounding_box.h"
#include "foundation/math/matrix.h"
#include "foundation/math/vector.h"
#include "foundation/strings/engine_string.h"
#include "sdk/types.h"

class CColorCodeInput;
class CDeformableModelInstance;
class CDisplayList;
class CDisplayListNode;
class CEffectInstance;
class CFloatCodeInput;
class CInStream;
class CMatrix;
class COrientCodeInput;
class CVectorCodeInput;
class CXForm;

enum EVortexaModuleType {
    eVortexaModule_None = 0,
    eVortexaModule_ParticleSystem = 1,
    eVortexaModule_Last = 31,
};

// The effect stream's version.
constexpr int kCurrentVortexaBinaryVersion = 8;
constexpr int kMaxVortexaRenderGroups = 16;
constexpr int kMaxVortexaRenderGroupModules = 16;

// Makes a module of one type. The core builds particle systems, regions and shape modules itself;
// kinds built outside it (and tests) register theirs, which take precedence, and a null maker falls
// back to the core's. A type with neither is refused by the loader.
using VortexaModuleMaker = CVortexaModule* (*)();
void setVortexaModuleMaker(int type, VortexaModuleMaker maker);

// Told, while an effect stream loads, which record the loader reads or checks next: a tool that wrote
// the stream holds each record to the bytes it wrote for it, and names the source line of the one the
// loader refuses. bytesLeft is what the stream holds from the record's start on (-1 when it cannot
// tell, or for a check that reads nothing). False stops the load there, refused with "Effect load
// stopped before <what> <index>", so a record read from where another should end is not read at all.
class CEffectLoadObserver {
public:
    enum ERecord {
        eRecord_VariableType,
        eRecord_Variable,
        eRecord_FrameType,
        eRecord_Frame,
        eRecord_ModuleType,
        eRecord_Module,
        // The effect's own record, which ends the stream.
        eRecord_Effect,
        // A module's place in the tree, checked once every record is read.
        eRecord_ModuleInTree,
    };
    virtual bool reading(ERecord record, int index, int bytesLeft) = 0;

protected:
    ~CEffectLoadObserver() = default;
};

class CEffect : public CVortexaModule {
public:
    CEffect();
    ~CEffect() override;

    int getType() const override { return eVortexaModule_None; }
    // Makes the effect ready to start: its render order, its modules' caches, its code-input count.
    void cache() override;
    bool isReady() const { return ready; }
    // True inside cache: a module caching its effect's own name (a child or hit effect naming it,
    // directly or through another) must not start the caching again.
    bool isBeingMadeReady() const { return makingReady; }
    const char* getName() const { return name; }
    void setName(const char* newName) { name = newName; }
    int getMemorySizeInBytes() const override;

    // Reads an effect stream: version, dependency list, duration, sort value, variables, frames, the
    // module types and records, then the effect's own record. Every variable and module exists before
    // any loads, so references may point forward. A version other than 8 stops the program; anything
    // else wrong (a count, index, type, reference or tree the format does not allow, a stream ending
    // inside a required field) is false with the reason, and everything loaded is freed.
    bool loadBinary(CInStream& in, String& error) override;
    // Reads the variable list: the count, every type, then every body in order, once all exist, so a
    // variable may refer to any other. A count the data cannot hold, a type without a kind or a body
    // that fails is false with the reason (what was made stays owned here).
    bool loadVariables(CInStream& in, String& error);
    // A new variable of the type owned by this effect (not yet in its list); null for a type without a
    // kind, as createNewModule's.
    CVortexaVariable* createNewVariable(EVortexaVariableType type);
    // A new module of the type owned by this effect; null for a type without a maker.
    CVortexaModule* createNewModule(int type);
    // Reads a variable reference: 0 to n - 1 this effect's own, -2 to -8 the built-in constants. False,
    // out untouched, when the record ends (error left as it was) or the index names no variable
    // ("Variable with %d index not found in effect").
    bool readAndAssignVariableBinary(CVortexaVariable** out, CInStream& in, String& error);
    // Tells the load observer, if any, which record the loader reads next; false, with the reason in
    // error, when the observer stops the load.
    bool mayRead(CEffectLoadObserver::ERecord record, int index, CInStream* in, String& error) const;
    CEffectLoadObserver* loadObserver = nullptr;
    // The first variable of that name, in any case; null when none has it.
    CVortexaVariable* getVariableFromName(const char* variableName) const;
    int getVariableCount() const { return variables.n(); }
    CVortexaVariable* getVariable(int index) const { return variables[index]; }
    // The number of code-input variables; -1 until the effect is cached.
    int getCodeInputCount() const { return codeInputCount; }
    // Points every reference to v held by the effect's frames, modules and variables at a built-in
    // constant.
    void removeVariablePointer(CVortexaVariable* v) override;

    int getModuleCount() const { return modules.n(); }
    // Null when out of range.
    CVortexaModule* getModuleFromIndex(int moduleIndex) const;
    CVortexaRefFrameArray& getFrames() { return frames; }
    const CVortexaRefFrameArray& getFrames() const { return frames; }
    // Appends a module built in code, as the loader does for a file's.
    void addModule(CVortexaModule* module);
    // Sorts the drawing modules into render groups by their render order value.
    void calculateRenderOrder();
    // The module indices of a render group, and its count: -1 past the last group.
    int getRenderGroupCount(int group) const { return renderGroups[group].count; }
    int getRenderGroupModule(int group, int i) const { return renderGroups[group].modules[i]; }

    // One frame of an instance: its age and state (a released one ends once its enabled particle
    // systems are empty), what it follows, frame 0 from its placement, every frame's transforms, then
    // the enabled modules down the tree.
    void process(float dt, CEffectInstance* instance) override;
    // Moves the instance to what it is attached to.
    static void followAttachment(CEffectInstance* instance);
    // One node for the instance holding its visible drawing modules, farthest first within each
    // render group; an instance with nothing visible may fall asleep, and a sleeping one wakes when
    // its last box comes into view.
    void addToDisplayList(CDisplayList& displayList, CEffectInstance* instance);

    // Sets up each module's instance data (undoing those set up when one fails), the frame
    // instances and the code-input slots, then sizes the particle systems' blocks to their estimates
    // where the heap has room (CParticleSystem::sizeFirstBlock); false when any of them fails.
    bool setupEffectInstance(CEffectInstance* instance);

    float duration;
    float sortValue;

private:
    struct SRenderGroup {
        int modules[kMaxVortexaRenderGroupModules];
        int count;
    };

    // Frees the modules, frames and variables.
    void clear();
    // The instance's code-input slots, each at its variable's default.
    bool setupCodeInputs(CEffectInstance* instance) const;
    bool checkModuleTree(String& error) const;

    bool ready;
    bool makingReady = false;
    Array<CVortexaVariable*> variables;
    int codeInputCount;
    Array<CVortexaModule*> modules;
    CVortexaRefFrameArray frames;
    SRenderGroup renderGroups[kMaxVortexaRenderGroups];
};

class CGarbageHeap;
// Where instances that use the effect heap take their working memory; the manager's init sets it up.
extern CGarbageHeap gVortexaHeap;

// The value of one code input in one instance: three floats for float (the first), vector and
// orientation inputs, a colour word for colour inputs.
struct SCodeInputSlot {
    const CVortexaVariable* variable;
    union {
        float values[3];
        u32 color;
    };
};

// One running effect: a node of the instance pool.
class CEffectInstance {
public:
    enum EState {
        eState_Invalid = -1,
        // Finished; freed by the next process that walks it.
        eState_Inactive = 0,
        // No longer emits; ends when its particles are gone.
        eState_Released = 1,
        eState_Active = 2,
        // Asleep until it becomes visible or is moved.
        eState_Hibernating = 3,
    };

    enum EAttachment {
        eAttachment_None = 0,
        eAttachment_PositionAndOrientation = 1,
        eAttachment_Transform = 2,
        eAttachment_DeformableModel = 3,
        // A whole model instance, placed by a position and an orientation followed as kind 1; the
        // skeletal emitter reads the model instance.
        eAttachment_WholeDeformableModel = 4,
    };

    static constexpr int kTagNameSize = 24;

    // Constructs the frame-instance array, then resets.
    CEffectInstance();
    // No serial, group or effect, no module data, at the origin, unturned, of no age or duration,
    // inactive, its frame instances released, attached to nothing, with an empty box, neither seen nor
    // put to sleep in this frame, no callback, the effect heap to be used and no code-input slots.
    void reset();
    // A freed node's serial is 0, so no handle names it. The particle systems' post-death hooks run
    // on every live particle, every module of the effect releases its data, then the code-input slots
    // and frame instances go.
    ~CEffectInstance();

    // The value of the code input's slot; without one 0, the zero vector, zero angles or white.
    float getCodeInputValue(const CFloatCodeInput* variable) const;
    CVector getCodeInputValue(const CVectorCodeInput* variable) const;
    CEulerAngles getCodeInputValue(const COrientCodeInput* variable) const;
    u32 getCodeInputValue(const CColorCodeInput* variable) const;
    // Stores into the code input's slot, as given; nothing without one. Colour inputs have no setter.
    void setCodeInputValue(const CFloatCodeInput* variable, float value);
    void setCodeInputValue(const CVectorCodeInput* variable, const CVector& value);
    void setCodeInputValue(const COrientCodeInput* variable, const CEulerAngles& value);

    // Working memory of the instance's modules: from the effect heap (null when it has no room) or,
    // without it, the general heap, where running out stops the program. Freeing null does nothing.
    void* allocInstanceMemory(int bytes);
    void* reallocInstanceMemory(void* memory, int oldBytes, int newBytes);
    void freeInstanceMemory(void* memory);
    // What the effect's modules hold of the effect heap or general heap, frame instances included.
    int getInstanceMemoryUsed() const;
    // The frame instance of the module's frame; null when it has none.
    SVxaFrameInstance* getFrameInstance(const CVortexaModule* module) const;

    u16 serial;
    s32 state;
    int group;
    CEffect* effect;
    bool useEffectHeap;
    // Seconds since the start, and the time after which it is released; 0 never releases it.
    float age;
    float duration;
    // What it follows, by kind: caller-owned data the caller keeps alive while attached.
    int attachment;
    const CVector* attachPosition;
    const CMatrix* attachOrientation;
    const CXForm* attachTransform;
    const CDeformableModelInstance* attachModel;
    // A bone index, or -1 with the tag name.
    int attachBone;
    char attachTag[kTagNameSize];
    // One per code input of the effect, in variable order, from instance memory; null when it has none.
    SCodeInputSlot* codeInputs;
    // Every drawing module's box from the last time it was offered to the display list.
    CBoundingBox3D boundingBox;
    // The frames (the renderer's frame number) in which a view last saw the effect and last put it to
    // sleep: in split screen each view draws in turn, and the effect sleeps only when none sees it.
    u32 seenFrame;
    u32 sleptFrame;
    // Called with the display-list node the effect adds for it; null for none.
    void (*setupDisplayListChainData)(CDisplayList&, CDisplayListNode*, void*);
    void* setupDisplayListChainDataContext;
    // Where it is placed: the orientation's columns are its axes.
    CVector position;
    CMatrix orientation;
    // Each module's instance data, by module index.
    void* moduleData[kMaxVortexaModules];
    SVxaFrameInstanceArray frameInstances;

private:
    CEffectInstance(const CEffectInstance&) = delete;
    CEffectInstance& operator=(const CEffectInstance&) = delete;

    const SCodeInputSlot* findCodeInput(const CVortexaVariable* variable) const;
    SCodeInputSlot* findCodeInput(const CVortexaVariable* variable);
};
