// Particle systems: a module whose children are particle modules. The system lays out one packed
// record per particle from what its children use, keeps a block of records per effect instance,
// adds and removes particles, integrates them, and calls its children's stage hooks in a fixed
// order each frame. Everything else a particle does comes from the children.
#pragma once

#include "effects/vortexa_module.h"
#include "foundation/math/vector.h"
#include "sdk/types.h"

enum EParticleAttrib {
    eParticleAttrib_Position = 0,
    eParticleAttrib_Velocity = 1,
    eParticleAttrib_InitialSize = 2,
    eParticleAttrib_CurrentSize = 3,
    eParticleAttrib_Age = 4,
    eParticleAttrib_Lifetime = 5,
    eParticleAttrib_Orientation = 6,
    eParticleAttrib_RotationRate = 7,
    eParticleAttrib_Color = 8,
    eParticleAttrib_InitialAnimationFrame = 9,
    eParticleAttrib_CurrentAnimationFrame = 10,
    eParticleAttrib_ChildEffectHandle = 11,
    // The model instance a model renderer gives the particle, as a 32-bit address (0: none). Records
    // move by plain copies, which an object built in place would not survive; the renderer owns it.
    eParticleAttrib_DeformableModelInstance = 12,
    eParticleAttrib_PreviousPosition = 13,
    eParticleAttrib_Flags = 14,
    eParticleAttrib_CurrentColor = 15,
    eParticleAttrib_Count = 16,
};

struct SParticleAttribInfo {
    const char* typeName;
    const char* name;
    int size;
};

extern const SParticleAttribInfo kParticleAttribInfo[eParticleAttrib_Count];

// Which hooks the system calls on a child, and how it removes particles.
enum : u32 {
    kParticleStage_Death = 0x1,
    kParticleStage_Emission = 0x2,
    kParticleStage_BeforeIntegration = 0x4,
    kParticleStage_AfterIntegration = 0x8,
    kParticleStage_New = 0x10,
    kParticleStage_PostNew = 0x20,
    kParticleStage_PostDeath = 0x40,
    kParticleStage_KeepOrder = 0x80,
};

// Four floats, or four masks, worked as one.
typedef float FloatLanes __attribute__((vector_size(16)));
typedef s32 LaneMask __attribute__((vector_size(16)));

struct SColorFade;

// What a module before integration does to each particle, from that particle alone and values fixed
// for the whole pass, told to the system so that it works the particles four at a time in one pass with
// their steps and integration (see CParticleSystemModule::openFour).
struct SParticleOp {
    enum EKind {
        // Nothing (a drag of coefficient 0 or less).
        eKind_None = 0,
        // velocity += vector x step.
        eKind_Accelerate,
        // velocity x f with f = 1 - a x step; f at or below 0 stops the particle.
        eKind_DragLinear,
        // The same with f = 1 - a x speed x step.
        eKind_DragQuadratic,
        // currentSize x and y = a and b, times initialSize x and y when the record has it.
        eKind_Size,
        // currentColor = the fade at the normalised age.
        eKind_Fade,
    };
    int kind;
    FloatLanes vector;
    float a;
    float b;
    const SColorFade* fade;
};

// One instance's particles: the header, then capacity records of which the first count are live.
struct SParticleSystemInstance {
    int capacity;
    int count;
    char* records() { return reinterpret_cast<char*>(this + 1); }
};
static_assert(sizeof(SParticleSystemInstance) == 8, "the block header is two ints");

class CEffectInstance;
class CLifetimeModule;
class CParticleSystem;

class CParticleSystemModule : public CVortexaModule {
public:
    // Particle modules draw through their own renderers only.
    void render(SDisplayListCallbackInfo* /*info*/, CEffectInstance* /*instance*/) override {}

    virtual void processDeath(CEffectInstance* /*instance*/, SParticleSystemInstance* /*block*/, char* /*records*/) {}
    virtual void processEmission(CEffectInstance* /*instance*/, SParticleSystemInstance* /*block*/, float /*dt*/) {}
    virtual void processParticles(CEffectInstance* /*instance*/, SParticleSystemInstance* /*block*/,
                                  float* /*steps*/, float* /*normalisedAges*/, char* /*records*/)
    {
    }
    virtual void processNew(CEffectInstance* /*instance*/, SParticleSystemInstance* /*block*/, float /*time*/,
                            char* /*record*/)
    {
    }
    virtual void processPostNew(CEffectInstance* /*instance*/, SParticleSystemInstance* /*block*/, char* /*record*/) {}
    virtual void processPostDeath(CEffectInstance* /*instance*/, SParticleSystemInstance* /*block*/, char* /*record*/)
    {
    }

    // The system's emission stage adds its particles as one run for one instance, framed by these two
    // calls to every enabled module with a new-particle hook. openNew lets the module read once what
    // stays the same over the run (its frames, its instance data). A module whose every new particle
    // gets the same values from it, with no draw of the random generator, writes those values into
    // fixed and answers the attributes it wrote: the system may then start each particle of the run
    // from fixed instead of calling its processNew. Any other answers 0 and leaves fixed alone.
    virtual u32 openNew(CEffectInstance* /*instance*/, char* /*fixed*/) { return 0; }
    virtual void closeNew() {}

    // A module before integration whose processParticles does to each particle, from that particle
    // alone, what values fixed for the whole pass say, and that one of the operations says, may describe
    // it: openFour reads the values once for the pass, fills op and answers true; the system then does
    // the operation instead of calling processParticles. Any other answers false.
    virtual bool openFour(CEffectInstance* /*instance*/, SParticleOp* /*op*/) { return false; }

    // What the capacity estimate asks of the children: a lifetime module answers its lifetimes' largest
    // value (others -1), an emitter the particles it may have alive over that lifetime (others 0),
    // using the system's helpers below.
    virtual float getMaxLifetime() const { return -1.0f; }
    virtual double estimateParticles(float /*maxLifetime*/) const { return 0.0; }

    // The system this module belongs to (its parent).
    CParticleSystem* getParticleSystem() const;
    // The attribute in the record, by the system's layout.
    CVector* attribVector(char* record, EParticleAttrib attrib) const;
    CEulerAngles* attribEulerAngles(char* record, EParticleAttrib attrib) const;

    // Bit i set when the module uses attribute i.
    u32 attribMask = 0;
    u32 stageFlags = 0;
};

class CParticleSystem : public CVortexaModule {
public:
    static constexpr int kTypeParticleSystem = 1;
    static constexpr int kMaxOffsets = eParticleAttrib_Count;
    static constexpr int kCapacityWithoutLifetime = 32;
    // The share of the effect heap an instance's block takes while the rest of the instance finds its
    // memory (one part in this many), and keeps where the heap then has no room for the estimate: an
    // effect whose rate no heap could hold still starts. Emission grows the block past it as the heap allows.
    static constexpr int kInitialHeapShare = 4;
    static constexpr int kSkeletalEmitterEstimate = 150;

    CParticleSystem();
    int getType() const override { return kTypeParticleSystem; }
    // Caches the children, then lays out the record and estimates the starting capacity.
    void cache() override;
    void process(float dt, CEffectInstance* instance) override;
    // A block of the first capacity (the estimate, held to kInitialHeapShare of the heap).
    bool setupInstance(CEffectInstance* instance) override;
    // Once the rest of the instance has its memory: the block made as large as the estimate asks, when
    // the heap has room for it; else the block of the first capacity again. False when not even that is
    // to be had (the block is then gone).
    bool sizeFirstBlock(CEffectInstance* instance);
    // Runs the post-death hooks on the live particles first.
    void killInstance(CEffectInstance* instance) override;
    int getInstanceMemoryUsed(CEffectInstance* instance) override;
    int getMemorySizeInBytes() const override { return static_cast<int>(sizeof(*this)); }
    // The common record, then record size, offset count (at most 16) and the offsets; the layout is
    // worked out again when the effect is cached.
    bool loadBinary(CInStream& in, String& error) override;

    void calculateParticleFormat();
    void calculateInitialParticleAlloc();

    // The instance's block, or null.
    SParticleSystemInstance* getBlock(CEffectInstance* instance) const;
    // A new, empty block of capacity records from the instance's memory, or null when it has no room.
    SParticleSystemInstance* allocBlock(CEffectInstance* instance, int capacity) const;
    int getParticleCount(CEffectInstance* instance) const;
    // A new particle's record, or null when the block cannot grow. The block may move: read it again
    // from the instance afterwards.
    char* addParticle(CEffectInstance* instance, SParticleSystemInstance* block, float time);
    // The record's place then holds another live particle, or lies past the end.
    void removeParticle(CEffectInstance* instance, SParticleSystemInstance* block, char* record);
    void removeAllParticles(CEffectInstance* instance);
    void resetParticle(char* record) const;
    bool hasAttrib(EParticleAttrib attrib) const { return offsets[attrib] != -1; }
    int getOffset(EParticleAttrib attrib) const { return offsets[attrib]; }
    int getRecordSize() const { return recordSize; }
    // The estimate of the records an instance holds at once, held to what a block of the heap could hold.
    int getInitialCapacity() const { return initialCapacity; }
    // The capacity of the block an instance starts with: the estimate, held to kInitialHeapShare of the heap.
    int getFirstCapacity() const;
    // The most records a block of the effect heap could hold.
    int getMostRecords() const;
    bool keepsOrder() const { return keepOrder; }

    // Whether the pass before and through integration may take particles eight at a time where the
    // processor can (it does unless told not to), else four; answers what it was. Both leave the same
    // records.
    static bool allowEightLanes(bool allow);
    // Whether that pass may use the 32 registers of the 512-bit encoding where the processor has them
    // (it does unless told not to); answers what it was. The records are the same either way.
    static bool allowWideRegisters(bool allow);

    // The estimate's terms for emitters: bursts of up to n every s seconds (s <= 0 counts as 1/30),
    // or up to r a second, over particles living up to L seconds. Worked out in float, as the values
    // are; the sum is kept wider so that huge terms cannot overflow it.
    static double burstEstimate(float n, float s, float L);
    static double rateEstimate(float r, float L);

private:
    // Every attribute at its own size, one after another: the largest record a worked-out layout has.
    static constexpr int kMaxRecordSize = 120;
    // Particles taken through the modules before integration together, when those modules allow it:
    // a multiple of four, and a run's records (16 KB at 64 bytes) stay in the first-level cache.
    static constexpr int kParticleRun = 256;

    // The children with one of the per-particle hooks, in child order.
    struct SHookList {
        int count;
        CParticleSystemModule* modules[kMaxVortexaModuleChildren];
    };

    template <typename Hook>
    void forEachStage(u32 stage, Hook hook) const;
    // forEachStage over the children listed with the layout for that stage.
    template <typename Hook>
    void forEachListed(const SHookList& list, u32 stage, Hook hook) const;
    // The emission stage's run of new particles (see CParticleSystemModule::openNew).
    void openNewRun(CEffectInstance* instance);
    void closeNewRun();
    // Steps, remembers, moves, spins and ages the particles when no child works between those steps.
    // With dying set, each also notes there the index (from first on) of every particle whose age
    // reaches its lifetime, and answers how many it noted.
    int integrateUnstaged(char* records, int n, float dt, int* dying) const;
    // The steps, normalised ages (with lifetimes, of at least n rounded up to four) and previous
    // positions of n records; then their moves, spins and ages by those steps.
    void prepareSteps(char* records, int n, float dt, float* steps, float* ages, float* lifetimes) const;
    int integrateSteps(char* records, int n, const float* steps, int first, int* dying) const;
    // The whole pass before and through integration four particles at a time, doing the operations of
    // the modules before integration (see openFour) in their order, noting the dying as integrateUnstaged does; steps and ages, when
    // set, get every particle's step and normalised age for the hooks after integration. Needs
    // integrateFours' layout (foursFit).
    int integrateFours(const SParticleOp* ops, int opCount, char* records, int n, float dt, float* steps, float* ages,
                       int* dying) const;
    bool foursFit() const;
    // The death stage: the lifetime module over the dead noted while integrating when there is such a
    // list, else every death hook.
    void removeDead(CEffectInstance* instance, SParticleSystemInstance* block, CLifetimeModule* lifetime, const int* dying,
                    int dead);

    int recordSize;
    int offsets[kMaxOffsets];
    int initialCapacity;
    bool keepOrder;
    // A new particle's record as resetParticle leaves it, kept for the layout cache() worked out; a
    // layout read from a file and not yet worked out again is reset attribute by attribute.
    bool hasFreshRecord;
    // Aligned as a record in the block is, since resetting writes floats and words into it.
    alignas(16) char freshRecord[kMaxRecordSize];
    // The children with a new, post-new and post-death hook, listed when the layout is worked out from
    // listedChildren children; until then (-1) each addition asks every child.
    SHookList newHooks;
    SHookList postNewHooks;
    SHookList postDeathHooks;
    int listedChildren;
    // While an emission stage runs for runInstance (null at other times): the record each of its new
    // particles starts from, with the values fixed for the run already in, and the new-particle hooks
    // still called for each.
    CEffectInstance* runInstance;
    SHookList runHooks;
    alignas(16) char runRecord[kMaxRecordSize];
};

inline CParticleSystem* CParticleSystemModule::getParticleSystem() const
{
    return static_cast<CParticleSystem*>(parent);
}
