// The background job queue. Nothing runs on it yet: start-up and shut-down still call it in their
// places, and a listener is what a system that waits for jobs holds.
#pragma once

class CJobQueue {
public:
    static void init() {}
    static void kill() {}
};

class CJobListener {
public:
    CJobListener() {}
    ~CJobListener() {}
};
