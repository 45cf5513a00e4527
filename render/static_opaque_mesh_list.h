// Opaque static meshes gathered into one display-list node drawn by one callback. The base view
// resets the list every frame and then submits it.
#pragma once

#include "foundation/math/xform.h"
#include "sdk/types.h"

class CDisplayList;
class CMaterial;
class CMesh;
struct SDisplayListCallbackInfo;

class CStaticOpaqueMeshList {
public:
    static constexpr int kPoolSize = 100;
    static constexpr int kBucketCount = 1024;

    struct SEntry {
        CMesh* mesh;
        CMaterial* material;
        CXForm transform;
        SEntry* next;
    };

    CStaticOpaqueMeshList() { reset(); }

    void reset();
    // One node holding every entry, bucket by bucket; nothing when the list is empty or statics
    // are not drawn.
    void addToDisplayList(CDisplayList& list);
    static void displayListCallback(SDisplayListCallbackInfo* info);

    s32 count;
    SEntry pool[kPoolSize];
    SEntry* buckets[kBucketCount];
};

extern CStaticOpaqueMeshList* gStaticOpaqueMeshList;
