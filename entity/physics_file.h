// Physics definition files (".phys2b" in "physics", or package entries "phy2" plain and "phyz"
// compressed): everything a breakable rigid-body object needs that a level does not place. A file
// names the models it draws and collides with, the debris (gib) sets, and its definitions: slot 0 is
// the object, the other slots the chunks its components become when they break off. Each definition
// cuts the object into components and logical parts, places render and collision parts on them and
// gives their masses; properties records say how the pieces sound, break and react.
//
// Loaded files stay in one cache of at most 256, found by name in any case, until the game base
// resets its caches or unloads a level. Definitions point into their file, so they live as long.
#pragma once

#include "entity/physics_object_properties.h"
#include "foundation/containers/array.h"
#include "foundation/math/bounding_box.h"
#include "foundation/strings/engine_string.h"
#include "physics/geom_container.h"
#include "physics/mass.h"
#include "sdk/types.h"

class CChunkList;
class CInStream;
class CModel;
class CPhysicsFile;
class CStrList;

struct SPhysicsObjectGib {
    s32 modelIndex;
    // A part of that model: one piece of debris.
    s32 partIndex;
};

class CPhysicsObjectGibSet {
public:
    Array<SPhysicsObjectGib> gibs;
};

class CPhysicsObjectDefinition;

// Which record of a file a check found at fault, so that a tool can name the line that wrote it.
struct SPhysicsFileFault {
    enum EWhere {
        eWhere_None,
        eWhere_Gib,
        eWhere_Definition,
        eWhere_Component,
        eWhere_LogicalPart,
        eWhere_RenderPart,
        eWhere_CollisionPart,
    };

    EWhere where = eWhere_None;
    // The gib set, or the definition's slot.
    int owner = -1;
    // The gib, component or part within it; -1 for the definition's own fields.
    int item = -1;
};

// A breakable piece.
class CPhysicsObjectComponent {
public:
    static constexpr int kMaxNeighbours = 27;

    CPhysicsObjectComponent();

    s32 kind;
    // What the piece becomes when it breaks off; null for none.
    const CPhysicsObjectDefinition* chunkDefinition;
    // Non-zero: the piece holds the object in place.
    s32 anchor;
    CBoundingBox3D bounds;
    float hitPoints;
    s32 propertiesIndex;
    s32 thresholdIndex;
    s32 gibSetIndex;
    s32 damageLevels;
    s32 neighbourCount;
    s32 neighbours[kMaxNeighbours];
    // Scratch of the object's connectivity search.
    s32 floodMark;
};

// A piece that owns mass and shows or hides as one.
class CPhysicsObjectLogicalPart {
public:
    // A logical part of this kind belongs to no component.
    static constexpr s32 kKindNoComponent = 5;
    static constexpr u32 kHasRenderPart = 1;
    static constexpr u32 kHasCollisionPart = 2;

    CPhysicsObjectLogicalPart();

    s32 kind;
    s32 componentIndex;
    s32 damageLevel;
    CBoundingBox3D bounds;
    Mass mass;
    u32 geometryFlags;
};

class CPhysicsObjectRenderPart {
public:
    CPhysicsObjectRenderPart() : logicalPartIndex(-1), modelIndex(-1), modelPartIndex(-1) {}

    s32 logicalPartIndex;
    s32 modelIndex;
    s32 modelPartIndex;
};

class CPhysicsObjectCollisionPart {
public:
    CPhysicsObjectCollisionPart();

    // A convex part (shape 6) borrows its mesh from the model's collision part once the file is cached.
    SGeomInfo geomInfo;
    s32 logicalPartIndex;
    s32 modelIndex;
    s32 collisionPartHandle;
};

class CPhysicsObjectDefinition {
public:
    CPhysicsObjectDefinition();
    ~CPhysicsObjectDefinition();

    // One definition record; the chunk names of its components are looked up among the file's slots
    // already read. Counts are checked against the bytes the stream still holds up to end (a stream
    // position; -1: unknown); false with the reason on a bad count or a short read. A negative
    // properties index and an unknown chunk name stop the program.
    bool loadBinary(CInStream& in, int end, String& error);

    FastString name;
    s32 propertiesIndex;
    Array<CPhysicsObjectComponent> components;
    Array<CPhysicsObjectLogicalPart> logicalParts;
    Array<CPhysicsObjectRenderPart> renderParts;
    Array<CPhysicsObjectCollisionPart> collisionParts;
    CPhysicsFile* file;
    // All parts' boxes.
    CBoundingBox3D bounds;
    float hitPointThreshold;
    // Left as it is until the file sets it.
    Mass mass;
    s32 gibSetIndex;

private:
    CPhysicsObjectDefinition(const CPhysicsObjectDefinition&) = delete;
    CPhysicsObjectDefinition& operator=(const CPhysicsObjectDefinition&) = delete;
};

class CPhysicsFile {
public:
    static constexpr s32 kFileVersion = 6;
    static constexpr s32 kBasePropertiesVersion = 2;
    static constexpr s32 kPropertiesVersion = 1;

    class Model {
    public:
        Model();
        // Lets go of the model reference and the chunk list.
        ~Model();

        DynamicString name;
        // A reference held while the file is cached.
        CModel* model;
        // Owned; made for every model a gib refers to.
        CChunkList* chunkList;

    private:
        Model(const Model&) = delete;
        Model& operator=(const Model&) = delete;
    };

    CPhysicsFile() = default;

    // Reads "physics\<name>.phys2b"; false with the reason when it cannot be opened or read.
    bool loadPhys(const char* fileName, String& error, CStrList& dependencies);
    // Reads the whole file from the stream; size is the bytes it takes there (-1: the stream's rest).
    // Wrong versions stop the program; bad counts and short reads give false with the reason.
    bool loadBinary(CInStream& in, String& error, int size = -1);
    // Loads the models, checks every index against what it indexes, computes the boxes, prepares the
    // convex parts, the gib models' chunk lists and the properties; false with the reason.
    bool cache(String& error, CStrList& dependencies);
    // Every index of the file against what it indexes; false with the reason, and the record at fault
    // when asked. A model not loaded yet (null) is not asked for its part count, so a file read alone
    // can be checked as far as it goes.
    bool checkIndices(String& error, SPhysicsFileFault* fault = nullptr) const;
    void computeBoundingBoxes();
    // Gives each convex collision part its model's collision mesh; false with the reason, and the
    // record at fault when asked.
    bool setupCollisionParts(String& error, CStrList& dependencies, SPhysicsFileFault* fault = nullptr);

    FastString name;
    Array<Model> models;
    Array<CPhysicsObjectGibSet> gibSets;
    Array<CPhysicsObjectDefinition> definitions;
    Array<CPhysicsObjectProperties> properties;

private:
    CPhysicsFile(const CPhysicsFile&) = delete;
    CPhysicsFile& operator=(const CPhysicsFile&) = delete;
};

constexpr int kMaxPhysicsFiles = 256;
extern CPhysicsFile* physicsFileCacheList[kMaxPhysicsFiles];
extern int physicsFileCacheCount;

// The cached file of that name (any case), else loaded from the disc and cached; null with the reason.
// A file that fails to load or cache leaves nothing in the cache.
CPhysicsFile* getPhysicsFile(const char* name, String& error, CStrList& dependencies);
// Slot 0 of that file's definitions, or null with the reason.
CPhysicsObjectDefinition* getPhysicsObjectDefinition(const char* name, String& error, CStrList& dependencies);
// Destroys every cached file.
void resetPhysicsManager();

// Package entries: a name already cached is ignored; anything that fails stops the program.
void packageHandler_phy2(int tag, const char* name, CInStream& payload);
void packageHandler_phyz(int tag, const char* name, CInStream& payload);
