// The subtitle sentences shown on the gameplay screen: a queue of texts, each with the seconds it
// stays up. The front sentence is drawn; the game's simulation step counts it down and drops it.
// Nothing queues a sentence in this game yet, so the queue runs empty.
#pragma once

#include "foundation/containers/array.h"

class CConversationMgr {
public:
    // The text is not copied: it must outlive its time in the queue.
    struct Sentence {
        const char* text;
        float remainingTime;
    };

    // Both empty the queue.
    static void Init();
    static void Shutdown();

    // Adds a sentence at the back.
    static void QueueSentence(const char* text, float seconds);
    static bool IsEmpty() { return mLines.n() == 0; }
    static int GetSentenceCount() { return mLines.n(); }
    static Sentence& Front() { return mLines[0]; }
    static void PopFront();

    // Draws the front sentence, wrapped and centred at 60 % of the window's height in the UI font of
    // type 4; nothing when the queue is empty or that font is not loaded.
    static void RenderSentence();

    // Sentences join at the back and leave from the front.
    static Array<Sentence> mLines;
};
