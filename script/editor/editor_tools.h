// The script class through which a level script queues debug shapes (spheres, lines, 3D text) for
// the editor's overlay. The calls are accepted and draw nothing.
#pragma once

#include "foundation/strings/engine_string.h"
#include "sdk/types.h"

class CVector;

class alignas(4) CEditorTools {
public:
    // Registers the "Render Queued Render Calls" tweak and exports the global and its methods.
    static void initClass();
    // Scripts reach the one object through the global "editorTools".
    static bool isLiveObject(const CEditorTools* object);

    void talvo_queueSphere(const CVector& point, float radius, const String& name, int howManyFrames, int a, int b,
                           int r, int g);
    void talvo_queueLine(const CVector& point1, const CVector& point2, const String& name, int howManyFrames, int a,
                         int b, int r, int g);
    void talvo_queueText3D(const String& text, const CVector& worldPosition, const String& name, int howManyFrames,
                           int a, int b, int r, int g);

    // Nothing reads it: queued shapes are never drawn.
    static bool renderQueuedRenderCalls;
};

extern CEditorTools gEd;
