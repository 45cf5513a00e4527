/*
 * Publishes one object, gEd, to the script virtual machine with three methods for queuing shapes.
 * When a script calls one, the matching proxy takes the object and the arguments out of the raw
 * call frame by byte offset and passes them to the talvo_ method, whose body is empty. The
 * declaration strings, the proxies' offsets and the methods' parameter order all describe the same
 * layout, so a change to one has to be made in the others.
 */
#include "script/editor/editor_tools.h"

#include "foundation/math/vector.h"
#include "script/builtins/native_frame.h"
#include "script/talvo/talvo_virtual_machine.h"
#include "script/tweaks/global_var_table.h"

CEditorTools gEd;
bool CEditorTools::renderQueuedRenderCalls = false;

namespace {

// The arguments every queued call ends with, from the given offset: the queue entry's name, how many
// frames it stays and its colour.
struct SQueuedCallTail {
    FastString name;
    int frames;
    // The colour travels in the order a, b, r, g, as in the declarations given to scripts.
    int a;
    int b;
    int r;
    int g;
};

// Reads six slots of four bytes each, so the tail takes 24 bytes. For a sphere the offset is 20:
// the name is at 20, the frames at 24 and g, the last, at 40.
SQueuedCallTail readTail(const void* frame, int offset)
{
    SQueuedCallTail tail;
    tail.name = frameText(frame, offset);
    tail.frames = frameInt(frame, offset + 4);
    tail.a = frameInt(frame, offset + 8);
    tail.b = frameInt(frame, offset + 12);
    tail.r = frameInt(frame, offset + 16);
    tail.g = frameInt(frame, offset + 20);
    return tail;
}

// Frame: object, point, radius, tail.
void queueSphereProxy(void* frame)
{
    CEditorTools* const object =
        frameObjectOrException<CEditorTools>(frame, 0, "CEditorTools::talvo_queueSphere - called on NULL object");
    // A null object ends the call before any argument is read.
    if (object == nullptr) {
        return;
    }
    const SQueuedCallTail t = readTail(frame, 20);
    object->talvo_queueSphere(frameVector(frame, 4), frameFloat(frame, 16), t.name, t.frames, t.a, t.b, t.r, t.g);
}

// Frame: object, point 1, point 2, tail.
void queueLineProxy(void* frame)
{
    CEditorTools* const object =
        frameObjectOrException<CEditorTools>(frame, 0, "CEditorTools::talvo_queueLine - called on NULL object");
    if (object == nullptr) {
        return;
    }
    // Two vectors of 12 bytes follow the 4-byte object, at 4 and 16, which puts the tail at 28.
    const SQueuedCallTail t = readTail(frame, 28);
    object->talvo_queueLine(frameVector(frame, 4), frameVector(frame, 16), t.name, t.frames, t.a, t.b, t.r, t.g);
}

// Frame: object, text, position, tail.
void queueText3DProxy(void* frame)
{
    CEditorTools* const object =
        frameObjectOrException<CEditorTools>(frame, 0, "CEditorTools::talvo_queueText3D - called on NULL object");
    if (object == nullptr) {
        return;
    }
    // The text fills a single 4-byte slot, so the position starts at 8 and the tail at 20, the
    // same offset as for a sphere.
    const FastString text(frameText(frame, 4));
    const SQueuedCallTail t = readTail(frame, 20);
    object->talvo_queueText3D(text, frameVector(frame, 8), t.name, t.frames, t.a, t.b, t.r, t.g);
}

}  // namespace

bool CEditorTools::isLiveObject(const CEditorTools* object)
{
    return object == &gEd;
}

void CEditorTools::initClass()
{
    gGVars->insertBool("Debug", "Render Queued Render Calls", &renderQueuedRenderCalls);
    TalvoVirtualMachine::exportGlobalVariable("CEditorTools editorTools", &gEd, nullptr, nullptr);
    // The defaults belong to the declaration: the proxy reads every tail slot and has no fallback
    // values of its own.
    TalvoVirtualMachine::exportNativeFunction(
        "CEditorTools",
        "void queueSphere(Vector point, float radius, String name, int howManyFrames = 60, int a = 255, "
        "int b = 255, int r = 255, int g = 255)",
        queueSphereProxy);
    TalvoVirtualMachine::exportNativeFunction(
        "CEditorTools",
        "void queueLine(Vector point1, Vector point2, String name, int howManyFrames = 60, int a = 255, "
        "int b = 255, int r = 255, int g = 255)",
        queueLineProxy);
    TalvoVirtualMachine::exportNativeFunction(
        "CEditorTools",
        "void queueText3D(String text, Vector worldPosition, String name, int howManyFrames = 60, int a = 255, "
        "int b = 255, int r = 255, int g = 255)",
        queueText3DProxy);
}

void CEditorTools::talvo_queueSphere(const CVector& /*point*/, float /*radius*/, const String& /*name*/,
                                     int /*howManyFrames*/, int /*a*/, int /*b*/, int /*r*/, int /*g*/)
{
}

void CEditorTools::talvo_queueLine(const CVector& /*point1*/, const CVector& /*point2*/, const String& /*name*/,
                                   int /*howManyFrames*/, int /*a*/, int /*b*/, int /*r*/, int /*g*/)
{
}

void CEditorTools::talvo_queueText3D(const String& /*text*/, const CVector& /*worldPosition*/,
                                     const String& /*name*/, int /*howManyFrames*/, int /*a*/, int /*b*/, int /*r*/,
                                     int /*g*/)
{
}
