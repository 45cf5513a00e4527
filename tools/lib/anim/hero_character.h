// The default game character as the sample disc holds it: a small biped rig ("Hero.skl"), its model
// ("Hero.dfm", bones and hand tags but no drawn geometry) and its definition ("Hero", one variant
// "Default" on that model). A character placed without a definition of its own uses these.
#pragma once

#include "tools/lib/anim/bfm_writer.h"
#include "tools/lib/anim/cib_writer.h"
#include "tools/lib/anim/skeleton_writer.h"

#include <vector>

// "Bip01" at the feet; pelvis, spine, neck and "Bip01 Head" up the middle (about 4 ft tall); two arms
// ending in "Bip01 L Hand" and "Bip01 R Hand"; two legs ending in feet on the ground.
std::vector<SRigBoneDesc> heroRig();
// The rig's skeleton, its head bone set, with the placeholder animation only.
SSkeletonDesc heroSkeleton();
// The rig's model on "Hero.skl", with the carry tags "R_hand" and "L_hand" on the hands.
SBfmDesc heroModel();
SCibDesc heroDefinition();
