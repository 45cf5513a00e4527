// A keyed 3D path placed in a level: an ordered list of keys (position, orientation, tangents, ease
// values and a duration each) turned into one piecewise cubic curve with an orientation track beside
// it, evaluated by time. Keys live in the path's body space, so moving the actor moves the whole path.
// The class is abstract; its concrete kinds extend the key record and pass its size to the
// constructor.
#pragma once

#include "entity/actor.h"
#include "foundation/math/quaternion.h"

class C3DCubicSpline;

class CSplinePath : public CActor {
public:
    // One key. Records live in a raw block of keySize-byte slots, so the record is plain data plus a
    // privately owned name; copyKey and releaseKeyName keep the name's ownership straight.
    struct SSplineKey {
        SSplineKey();
        ~SSplineKey();

        CVector Position;
        CEulerAngles Orient;
        CVector tanIn;
        CVector tanOut;
        float easeIn;
        float easeOut;
        // Weights of the sinusoidal position ease at the start of the segment ending here and at
        // the end of the segment starting here.
        float easeIn2;
        float easeOut2;
        // Time from this key to the next; 0 on the last key.
        float duration;
        // Heap copy, null for the empty name.
        char* keyName;
        s32 tangentMode;
        float startTime;
        // The cubic of the segment starting here: a, b, c, d of a s^3 + b s^2 + c s + d for x, y, z.
        float segmentCoeffs[12];
        CQuat orientQuat;
        CQuat squadControl;
        bool orientationFollowPath;

    private:
        SSplineKey(const SSplineKey&) = delete;
        SSplineKey& operator=(const SSplineKey&) = delete;
    };

    // One entry of the time table: path time and key parameter (key index plus curve parameter).
    struct SPathSample {
        float time;
        float keyParam;
    };

    struct SEvalResult {
        float time;
        float oneMinusFraction;
        float fraction;
        const SSplineKey* keyA;
        const SSplineKey* keyB;
    };

    // A scratch key record of a path's key size, for evaluation outputs; released with its name.
    class CKeyRecord {
    public:
        explicit CKeyRecord(const CSplinePath& path);
        ~CKeyRecord();
        SSplineKey* get() { return key; }

    private:
        CKeyRecord(const CKeyRecord&) = delete;
        CKeyRecord& operator=(const CKeyRecord&) = delete;

        alignas(8) u8 inlineBytes[sizeof(SSplineKey) + 16];
        u8* heapBytes;
        SSplineKey* key;
    };

    // A key size below sizeof(SSplineKey) is a fatal stop.
    explicit CSplinePath(unsigned int keyRecordSize);
    ~CSplinePath() override;

    CEntityClassType* getClassType() const override { return &registryEntry; }
    int getMemorySizeInBytes() const override;
    // The actor's properties, then the "Keys" block.
    bool writeText(CWriter& writer, String& error) override;
    bool readBlockText(const char* blockName, CReader& reader, String& error) override;
    // Paths are not drawn, collided with or processed unless a kind turns processing back on.
    bool setup(String& error, CStrList& warnings) override;
    bool addToDisplayList(CDisplayList& list) override;
    void basicDisplayListCallback(SDisplayListCallbackInfo* info, void* data) override;

    // --- Path virtuals, in slot order ------------------------------------------------------------
    virtual void renderEditor();
    // key points at a raw, uninitialised record of keySize bytes.
    virtual void initKey(SSplineKey* key) const;
    virtual void killKey(SSplineKey* key) const;
    // Rebuilds tangents, times, coefficients, quaternions and the time table from the keys.
    virtual void setupPath();
    // An unknown tag is skipped.
    virtual bool readKeyProperty(int keyIndex, const char* tag, CReader& reader, String& error);
    virtual bool writeKey(int keyIndex, CWriter& writer, String& error);
    virtual bool shouldRender() const;
    virtual u32 getRenderKeyColor(int keyIndex) const;
    // The text type (a CEntityProperty type) of a key's property, tags matched in any case, or -1 for a
    // tag no key of the path takes: a tool holding a level's key values to their types asks it.
    virtual int keyPropertyType(const char* tag) const;
    // Whether a key's float property may take the value; false with the reason. The path's own reading
    // of a level and a tool holding a level to it both ask.
    virtual bool keyFloatAllowed(const char* tag, float value, String& error) const;

    // Resizes the key block; dropped keys are killed from the last down, new ones initialised in
    // order. Running out of memory is a fatal stop.
    void setKeyCount(int count);
    // The same, answering false (keys unchanged) for a negative count or a block that cannot be had.
    bool trySetKeyCount(int count);
    int getKeyCount() const { return keyCount; }
    // Null outside 0..keyCount-1.
    SSplineKey* getKey(int index) const;

    // The key at time t in body space. out must be a record of keySize bytes whose name it owns.
    void bEval(float t, SSplineKey* out, SEvalResult* result) const;
    // The same in world space.
    void wEval(float t, SSplineKey* out, SEvalResult* result) const;
    void keyB2W(SSplineKey* key) const;
    // A world-space copy of key i; false (out untouched) for an invalid index.
    bool getWKey(int index, SSplineKey* out) const;
    CEulerAngles getWKeyOrient(int index) const;
    void setWKeyOrient(int index, const CEulerAngles& angles);
    CVector getWPosForTime(float t) const;
    // Finite difference over 0.05 s, scaled to feet per second; backwards points back along the path.
    CVector getVelocity(float t, bool forward) const;
    float getKeyForTime(float t) const;
    float getTimeForKey(float keyParam) const;
    float getTotalTime() const;
    // Path time of the point of the path nearest to the world point. With both hints given and not
    // negative, the search starts on the hinted key's segment; both then receive the answer's key
    // and curve parameter.
    float findClosestTimeToPoint(const CVector& worldPoint, int* key, float* param) const;
    // Segment i (from key i to key i+1) as a cubic and as its four Bezier control points, body space.
    void getSegmentCubic(int index, C3DCubicSpline* cubic, CVector* bezier) const;
    void warpKey(int index, const CVector& worldPos, const CEulerAngles& worldAngles);
    void warpKeyToActor(int index, CActor* actor);
    // Moves the actor onto the first key's world position and rebuilds the key positions and bounds
    // around it.
    void updateBoundingBoxAndPosFromKeyData();

    // Script forms; invalid indices give the neutral answers.
    CVector talvo_getWKeyPos(int index) const;
    CEulerAngles talvo_getWKeyOrient(int index) const;
    void talvo_warpKey(int index, const CVector& worldPos, const CEulerAngles& worldAngles);
    const char* getKeyName(int index) const;
    // The first key whose name matches ignoring case, or -1.
    int findKeyByNameGraceful(const char* name) const;

    // Key records: defaults, copies and names.
    static void initSplineKey(SSplineKey* key);
    void copyKey(SSplineKey* destination, const SSplineKey* source) const;
    static void setKeyName(SSplineKey* key, const char* text);
    static void releaseKeyName(SSplineKey* key);

    static void initClass(CEntityClassTypeRegistry* registry);
    // The script class "CSplinePath" and its functions.
    static void exportScriptClass();

    static CEntityClassType registryEntry;
    static int fileVersion;

    u32 tickColor;
    u32 renderKeyColor;
    u32 renderLineColor;
    float keyMarkerSize;
    float tickSize;
    float tickStep;
    s32 loopType;
    s32 orientInterpolation;
    s32 keyCount;
    u8* keys;
    u32 keySize;
    s32 sampleCount;
    SPathSample* samples;

protected:
    const SSplineKey* keyAt(int index) const { return reinterpret_cast<const SSplineKey*>(keys + index * keySize); }
    SSplineKey* keyAt(int index) { return reinterpret_cast<SSplineKey*>(keys + index * keySize); }

private:
    bool readKey(int keyIndex, CReader& reader, String& error);
    void deriveKeyTangents(int index);
    void buildSegment(int index);
    // Fills the time table (or only counts with a null table); answers the entry count.
    int buildTimeTable(SPathSample* table) const;
    void evalOrientation(const SSplineKey& a, const SSplineKey& b, int i, float v, const CVector& tangent,
                         SSplineKey* out) const;
    // The curve parameter of the nearest point of segment i, or negative.
    float searchSegment(int index, const CVector& local, float& best) const;
};
