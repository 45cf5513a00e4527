/*
 * Keeps one callback of each kind, so a new registration replaces the previous one; a report calls
 * it directly and returns only after the callback has finished.
 */
#include "foundation/files/loading_progress.h"

namespace {

LoadingProgressCallback sLoadingProgress = nullptr;
ArtMountedCallback sArtMounted = nullptr;

}  // namespace

void setLoadingProgressCallback(LoadingProgressCallback callback)
{
    sLoadingProgress = callback;
}

void setArtMountedCallback(ArtMountedCallback callback)
{
    sArtMounted = callback;
}

void reportLoadingProgress(int steps)
{
    if (sLoadingProgress != nullptr) {
        sLoadingProgress(steps);
    }
}

void reportArtMounted()
{
    if (sArtMounted != nullptr) {
        sArtMounted();
    }
}
