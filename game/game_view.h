// The players' game views: one per player in a running level, each drawing into its own window.
#pragma once

// The number of game views of the running level (0 outside a level).
extern int gGameViewCount;
