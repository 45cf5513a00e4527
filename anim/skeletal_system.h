// Opening and closing of the shared skeletal caches (skinned models, skeletons, animation files)
// around the game's life.
#pragma once

// Opens the caches; the game calls it before the other asset caches start.
void initSkeletalSystem();
// Closes them again at shut-down.
void killSkeletalSystem();
// True between the two.
bool isSkeletalSystemInitted();
