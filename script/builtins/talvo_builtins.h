// The small standard library every script sees: methods of the value types String and Vector and
// two globals of the machine (made when the machine starts, owned by "_native"), and the global
// functions of TalvoGlobals: threads, idle, random numbers, math, vectors, launch solvers, number
// formatting, dialogue lookup and the script's own failure.
#pragma once

// The built-in program's exports; the machine's start-up calls it once the export table exists.
void exportTalvoNativeTypes();

class TalvoGlobals {
public:
    // Has the dialogue-entry class exported first, then the global functions.
    static void initClass();
};

// The float that "float kHugeFloat" shows scripts.
extern float kHugeFloat;

// By 64 decimals even the smallest float has shown more digits than it holds; formatFloat stops here.
const int kMaxFormatFloatDigits = 64;
