// What the loaders tell the loading screen. The foundation reads files and archives but draws
// nothing: the game registers its callbacks here at start-up, before the file system comes up, and
// until it does every report goes nowhere.
//
//     setLoadingProgressCallback(myProgress);   // myProgress(int steps) ticks the loading screen
//     setArtMountedCallback(myArtMounted);      // myArtMounted() once the art archive is mounted
#pragma once

typedef void (*LoadingProgressCallback)(int steps);
typedef void (*ArtMountedCallback)();

// Null removes the callback.
void setLoadingProgressCallback(LoadingProgressCallback callback);
void setArtMountedCallback(ArtMountedCallback callback);

// Called by the loaders at their checkpoints with the work done since the last one (bytes read).
void reportLoadingProgress(int steps);
// Called once the art archive is mounted, so the start-up screens can come up.
void reportArtMounted();
