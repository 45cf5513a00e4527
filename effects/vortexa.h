// The effect system's manager, one object reached through gVortexa. It keeps the cache of loaded
// effects by name, the fixed pool of running effect instances addressed by 32-bit handles (slot in
// bits 16-30, serial 1-65535 in bits 0-15), and the 1 MiB heap instances take their working memory
// from. Instances live, are released, end and follow what they are attached to by the rules of their
// states.
#pragma once

#include "effects/vortexa_effect.h"
#include "foundation/containers/array.h"
#include "foundation/containers/heap.h"
#include "foundation/math/vector.h"
#include "foundation/strings/engine_string.h"

class CBitFont;
class CDeformableModelInstance;
class CDisplayList;
class CDisplayListNode;
class CInStream;
class COutStream;
class CMatrix;
class CStrList;
class CXForm;

extern const char* const kEffectDirectory;

class CVortexa {
public:
    static constexpr int kMaxCachedEffects = 256;
    static constexpr int kMaxEffectInstances = 256;

    // Makes the one manager; calling it again changes nothing. True when it exists.
    static bool InitSDM();
    static void ClearSDM();

    ~CVortexa();

    // The effect heap (1 MiB in 128-byte blocks, at most 8,192 of them) and the built-in constants'
    // names; the game's start-up calls it once the manager exists. kill frees every instance and
    // effect, then the heap.
    void init();
    void kill();
    static constexpr int kEffectHeapSize = 1048576;
    static constexpr int kEffectHeapGranularity = 128;
    static constexpr int kEffectHeapMaxBlocks = 8192;
    // Where the overlay's text sits among the display list's 2D nodes.
    static constexpr int kDebugTextPriority = 10000;

    // Loads the effect (its extension dropped) into the cache and makes it ready; true when it is
    // usable or there is nothing to do, false with the reason when its file cannot be opened.
    bool cacheEffect(const char* name, String& error, CStrList& warnings);
    // cacheEffect with its error and warnings thrown away.
    void cacheEffectUngracefully(const char* name);
    // Why the last cacheEffect of that name (any extension, any case) failed (its file missing or
    // damaged), while the name has no cached effect; null otherwise. At most kMaxRememberedFailures names are kept until the cache is
    // reset, so a script caching names without end cannot fill memory with them.
    const char* getCacheFailure(const char* name) const;
    // True the first time it is asked of a failed name since the failure was noted, so a caller says
    // the failure once however often the effect is started.
    bool firstToldOfCacheFailure(const char* name);
    static constexpr int kMaxRememberedFailures = 64;
    // The cached effect of that name (any extension, any case), ready or not; null when there is none.
    CEffect* getEffect(const char* name) const;
    // Deletes every cached effect.
    void resetEffectCache();

    int getCachedEffectCount() const { return cachedEffects.n(); }

    // Package chunks: "_vxa" holds an effect stream, "_vxz" the same behind a compressed-chunk header.
    // The effect joins the cache not ready; a name already cached, a full cache or no manager ignores
    // the chunk, and a chunk that does not load is a fatal stop naming it and the reason.
    static void packageHandler__vxa(int tag, const char* name, CInStream& stream);
    static void packageHandler__vxz(int tag, const char* name, CInStream& stream);
    static constexpr int kCompressedEffectBufferSize = 16384;

    // A new instance of the cached, ready effect of that name (any extension); its handle, or 0 when
    // the pool is full or no such effect is cached. A cached effect that is not ready is a fatal stop.
    int startEffect(const char* name, int group, bool useEffectHeap);
    // Every by-handle call refuses a stale handle (false) and changes nothing.
    // Ends the instance at once and frees its node.
    bool killEffect(int handle);
    // Lets the instance end by its own rules, whatever its state.
    bool releaseEffect(int handle);
    // True while it is released, active or hibernating.
    bool isEffectActive(int handle);
    // A position is taken only with every coordinate within +-32767 (a NaN is not); a refused one is
    // ignored and the call still succeeds. Taking it wakes a hibernating instance.
    bool setEffectPosition(int handle, const CVector& position);
    // Both wake a hibernating instance.
    bool setEffectOrientation(int handle, const CMatrix& orientation);
    bool setEffectOrientation(int handle, const CEulerAngles& angles);
    // The position rule, then the orientation, which is set (and wakes) even when the position is not.
    bool setEffectPositionAndOrientation(int handle, const CVector& position, const CEulerAngles& angles);
    // Seconds; -1 for a stale handle.
    float getEffectDuration(int handle);
    // 0 never ends it by time. Does not wake.
    bool setEffectDuration(int handle, float seconds);
    // It keeps its last placement; does not wake.
    bool detachEffect(int handle);
    // Called with the display-list node the effect adds for the instance, and the data.
    bool setEffectSetupDisplayListChainDataCallback(int handle, void (*callback)(CDisplayList&, CDisplayListNode*, void*),
                                                    void* data);
    bool attachEffectPositionAndOrientation(int handle, const CVector* position, const CMatrix* orientation);
    bool attachEffectPositionAndOrientation(int handle, const CXForm* transform);
    bool attachEffectToDeformableModelBone(int handle, const CDeformableModelInstance* model, const CVector* position,
                                           const CMatrix* orientation, int bone);
    bool attachEffectToDeformableModelTag(int handle, const CDeformableModelInstance* model, const CVector* position,
                                          const CMatrix* orientation, const char* tag);
    // The whole model instance, for emitters that read it; the effect follows the position and
    // orientation as with attachEffectPositionAndOrientation.
    bool attachEffectToDeformableModel(int handle, const CDeformableModelInstance* model, const CVector* position,
                                       const CMatrix* orientation);
    // Sets the instance's code input of that name (the effect's first variable of the name, in any
    // case) through its setter; false, changing nothing, for a stale handle, a name no variable has,
    // or a variable that is not a float, vector or orientation input respectively.
    bool setEffectCodeInput(int handle, const char* name, float value);
    bool setEffectCodeInput(int handle, const char* name, const CVector& value);
    bool setEffectCodeInput(int handle, const char* name, const CEulerAngles& value);
    // The live instance of the handle, or null.
    CEffectInstance* getInstance(int handle);
    // Processes the instances of the group, oldest first (a particle's child effect after its parent,
    // which places it), and frees every inactive instance of any group. Instances started meanwhile
    // are first processed in the next call.
    void process(float dt, int group);
    // One node per visible instance of the group, newest first; nothing while drawing particles is
    // off. The screen frames follow the view being drawn.
    void addToDisplayList(CDisplayList& displayList, int group);
    // The cached effects' sizes, and their total (always); verbose adds a header and a line each.
    void getMemoryUsageReport(COutStream& out, bool verbose);
    // The overlay of cached and running effects, while showDebug is set.
    void addDebugToDisplayList(CDisplayList& displayList);
    // Queues the text on the display list, or without one draws it at once with the font.
    static void renderText(CDisplayList* displayList, int x, int y, CBitFont* font, u32 colour, u32 shadowColour,
                           const char* format, ...) __attribute__((format(printf, 7, 8)));
    // Frees every instance.
    void resetEffectInstances();
    int getInstanceCount() const;

    // Where the two views look from this frame: effects face and cull by them.
    static void setViewForProcess(const CVector& position, const CEulerAngles& angles);
    static void setViewForProcess2(const CVector& position, const CEulerAngles& angles);
    static CVector viewPosition[2];
    static CEulerAngles viewAngles[2];

    bool showDebug = false;
    // Milliseconds, shown by the overlay; -1 until the first frame.
    float processTime = -1.0f;
    float renderTime = -1.0f;

    // The handle's slot and serial; the pool node must hold that serial.
    static int makeHandle(int slot, int serial) { return (slot << 16) | serial; }
    // The block the effect heap is carved from; null before init and after kill.
    const void* getHeapBlock() const { return heapPtr; }

private:
    static void loadEffectChunk(const char* name, CInStream& in);
    // The cached effect of a name whose extension is already gone: a dotted effect name keeps its dot.
    CEffect* findEffect(const char* stripped) const;

    // A name whose cacheEffect failed: the reason, and whether a start has said it yet.
    struct SCacheFailure {
        DynamicString name;
        DynamicString reason;
        bool told;
    };
    const SCacheFailure* findCacheFailure(const char* stripped) const;
    void noteCacheFailure(const char* stripped, const char* reason);

    Array<CEffect*> cachedEffects;
    Array<SCacheFailure> cacheFailures;
    StaticHeap<CEffectInstance, kMaxEffectInstances> instances;
    // The serial given to the newest instance; the first instance gets 1.
    u16 lastSerial = 65535;
    // The raw block the effect heap is carved from; null before init and after kill.
    void* heapPtr = nullptr;
};

// The effect manager, or null outside InitSDM and ClearSDM.
extern CVortexa* gVortexa;
