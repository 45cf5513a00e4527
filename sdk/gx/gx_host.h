// Host control of the graphics library stand-in: used by tests, benchmarks and the host entry point,
// never by the system.
#pragma once

#include "sdk/gx/gx_state.h"

namespace sdk::gx {

// Everything set through the library so far.
const State& state();

// Draws and copies are carried out only while rasterising; otherwise the library records state and
// moves the FIFO along, so runs that write no frames stay fast.
void setRasterizing(bool rasterizing);
bool isRasterizing();

// Draws may be filled in horizontal bands on several threads (1 by default: no thread is started).
// Every pixel comes out the same whatever the count; the host asks for more only when frames are wanted.
constexpr int kMaxRasterThreads = 16;
void setRasterThreads(int count);
int rasterThreads();
// After its last chunk a helper thread waits this long awake for the next job before it sleeps (0 by
// default: it sleeps at once). Worth it only where a helper has a core to itself.
void setRasterHelpersAwake(int microseconds);

// Common draw settings are filled by specialised code, and triangles within every clip plane skip
// clipping; tests turn both off to compare them with the general path, which must give the same pixels.
void setSpecialisedSpans(bool enabled);

// The specialised code (spans, and the projection of vertices within every clip plane) uses the widest
// instructions the machine has; tests ask for narrower ones, so that each kind is compared with the general
// path. Kinds the machine lacks fall back to the widest it has.
enum class SpanInstructions {
    kBaseline,
    kAvx2,
    kAvx512,
};
void setSpanInstructions(SpanInstructions widest);

// Puts the library back to the state it has before GXInit: no FIFO, no callbacks, default state,
// a black frame buffer with the depth at its far value. Rasterising is left as it was.
void reset();

struct Pixel {
    u8 r;
    u8 g;
    u8 b;
    u8 a;
};

// The embedded frame buffer: colour and 24-bit depth of one pixel (0 outside the buffer).
Pixel efbColor(int x, int y);
u32 efbDepth(int x, int y);
// Fills the whole buffer, as a test's starting point.
void fillEfb(Pixel color, u32 depth);

// What the processor has done since the last reset.
struct Counters {
    u64 primitives;
    u64 triangles;
    u64 trianglesCulled;
    u64 pixelsWritten;
    // Of those, the pixels that specialised code filled.
    u64 pixelsSpecialised;
    u64 displayCopies;
    u64 textureCopies;
    u64 displayListCalls;
};
const Counters& counters();

// The FIFO write pointer right after the last display copy was issued (null before the first).
void* fifoPointerAfterLastDisplayCopy();

}  // namespace sdk::gx
