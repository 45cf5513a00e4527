// The score manager's free functions over static data; so far the heap report that the movie bridge
// and scripts print.
#pragma once

// Prints the allocation statistics of both general heaps; the arguments are ignored.
void DumpMemoryUsage(const char* name, int type);

// The challenges' scoring tables, read once at start-up and released at shut-down.
void ScoreMgr_LoadXML();
void ScoreMgr_Unload();
