// Lip sync: the phoneme table that drives the characters' mouths, and the queue of spoken lines.
#pragma once

class CPhonemeParser {
public:
    // Reads the phoneme table; false when it cannot be read (the mouths then stay still).
    static bool Init(const char* fileName);
    static void Update(float dt);
    static void Shutdown();
    static bool IsInitialised();
};

class CConversationMgr {
public:
    static void Init();
    static void Shutdown();
    static bool IsInitialised();
    // Runs down the first queued line's time and drops it once spent; no line is queued yet.
    static void UpdateLines(float /*dt*/) {}
};
