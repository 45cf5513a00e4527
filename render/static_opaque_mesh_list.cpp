/*
 * Copies the gathered mesh entries out of their buckets into one block of display-list user data,
 * so that a single node draws them with one renderMesh call. addToDisplayList builds flat arrays
 * in that block, and displayListCallback later reads them through the node and not from the list.
 * A reset after submission therefore leaves the submitted arrays as they were.
 */
#include "render/static_opaque_mesh_list.h"

#include "render/display_list.h"
#include "render/render_context.h"

#include <cstring>

namespace {

CStaticOpaqueMeshList sStaticOpaqueMeshList;

constexpr float kEverywhere = 9999.9f;

// The node's user data: the count, then the three arrays.
struct SStaticMeshData {
    s32 count;
    CMesh** meshes;
    CMaterial** materials;
    CXForm* transforms;
};

}  // namespace

CStaticOpaqueMeshList* gStaticOpaqueMeshList = &sStaticOpaqueMeshList;

void CStaticOpaqueMeshList::reset()
{
    count = 0;
    memset(buckets, 0, sizeof buckets);
}

void CStaticOpaqueMeshList::addToDisplayList(CDisplayList& list)
{
    if (count == 0 || !g_DrawStatics) {
        return;
    }
    // Each return below lowers instanceDepth by one to undo this.
    list.instance(xformIdentity);
    const CBoundingBox3D box(CVector(-kEverywhere, -kEverywhere, -kEverywhere), CVector(kEverywhere, kEverywhere, kEverywhere));
    CDisplayListNode* const node = list.addNodeNoTrivialReject(box, displayListCallback, 5, 0, nullptr);
    if (node == nullptr) {
        --list.instanceDepth;
        return;
    }
    // Sized by the host's own records.
    const int bytes = static_cast<int>(sizeof(SStaticMeshData)) +
                      count * static_cast<int>(sizeof(CXForm) + sizeof(CMesh*) + sizeof(CMaterial*));
    u8* const block = static_cast<u8*>(list.allocUserData(bytes));
    if (block == nullptr) {
        --list.instanceDepth;
        return;
    }
    SStaticMeshData* const data = reinterpret_cast<SStaticMeshData*>(block);
    data->count = count;
    // The block runs header, transforms, meshes, materials, each array starting where the one
    // before ends.
    data->transforms = reinterpret_cast<CXForm*>(block + sizeof(SStaticMeshData));
    data->meshes = reinterpret_cast<CMesh**>(data->transforms + count);
    data->materials = reinterpret_cast<CMaterial**>(data->meshes + count);
    int k = 0;
    for (SEntry* head : buckets) {
        // The test on k keeps the copy inside a block sized for count entries; if the buckets hold
        // fewer, the stored count drops to k.
        for (SEntry* entry = head; entry != nullptr && k < count; entry = entry->next, ++k) {
            data->meshes[k] = entry->mesh;
            data->materials[k] = entry->material;
            data->transforms[k] = entry->transform;
        }
    }
    data->count = k;
    node->userData = data;
    --list.instanceDepth;
}

void CStaticOpaqueMeshList::displayListCallback(SDisplayListCallbackInfo* info)
{
    const SStaticMeshData* const data = static_cast<const SStaticMeshData*>(info->node->userData);
    info->renderMesh(data->meshes, data->materials, data->count, data->transforms);
}
