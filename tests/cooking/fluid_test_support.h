// What the liquid tests share: a level of one 40 x 40 ft room to file actors in.
#pragma once

#include "tools/lib/material/material_writer.h"
#include "tools/lib/set/bst_writer.h"

#include <algorithm>

// One room of 40 x 40 feet.
inline SSetDesc kitchenFloor()
{
    SSetDesc set;
    set.materials.push_back(buildInlineMaterialRecord(stockMaterial(0)));
    SSetRoomDesc room;
    room.name = "Kitchen";
    const float box[6] = {0, 0, 0, 40, 20, 40};
    std::copy(box, box + 6, room.box);
    SSetRenderPartDesc floor;
    floor.name = "floor";
    floor.materialIndex = 0;
    floor.mesh = buildSetMesh({{0, 0, 0}, {40, 0, 0}, {0, 0, 40}}, 0xF800);
    room.renderParts.push_back(floor);
    SSetCollisionPartDesc part;
    part.name = "ground";
    std::copy(box, box + 6, part.box);
    room.collisionParts.push_back(part);
    STreeTriangle a;
    a.corners[0] = {0, 0, 0};
    a.corners[1] = {0, 0, 40};
    a.corners[2] = {40, 0, 0};
    room.tree = buildTree({a});
    set.rooms.push_back(room);
    return set;
}

