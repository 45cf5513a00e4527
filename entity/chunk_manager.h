// The pool of debris chunks that breaking objects throw. The pool is not filled yet; start-up,
// shut-down and the level's unload already call in their places.
#pragma once

class CChunkManager {
public:
    static void init() {}
    static void kill() { reset(); }
    static void reset() {}
    // Ages the flying chunks.
    static void process(float /*dt*/) {}
};
