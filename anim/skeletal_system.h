// Opening and closing of the shared skeletal caches (skinned models, skeletons, animation files)
// around the game's life.
#pragma once

class COutStream;

// Opens the caches; the game calls it before the other asset caches start.
void initSkeletalSystem();
// Closes them again at shut-down; a model, skeleton or animation file still held is a fatal stop.
void killSkeletalSystem();
// True between the two.
bool isSkeletalSystemInitted();
// The animation-file report, then the skeleton report, then the model report.
void skeletalModelMemoryUsageReport(COutStream& out, bool detailed);
