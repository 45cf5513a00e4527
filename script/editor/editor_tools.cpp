#include "script/editor/editor_tools.h"

#include "foundation/core/address.h"
#include "foundation/math/vector.h"
#include "script/talvo/talvo_strings.h"
#include "script/talvo/talvo_virtual_machine.h"
#include "script/tweaks/global_var_table.h"

#include <cstring>

CEditorTools gEd;
bool CEditorTools::renderQueuedRenderCalls = false;

namespace {

// A method's argument frame: the object's address, then the arguments in order (vectors 12 bytes,
// everything else 4).
class CFrameReader {
public:
    explicit CFrameReader(void* frame) : bytes(static_cast<const u8*>(frame)), offset(0) {}

    CEditorTools* object() { return fromAddress32As<CEditorTools>(word()); }
    s32 integer() { return static_cast<s32>(word()); }
    float real()
    {
        float value;
        memcpy(&value, bytes + take(4), sizeof value);
        return value;
    }
    CVector vector()
    {
        CVector value;
        memcpy(&value, bytes + take(12), sizeof value);
        return value;
    }
    FastString string() { return FastString(talvoStringText(word())); }

private:
    int take(int size)
    {
        const int at = offset;
        offset += size;
        return at;
    }
    u32 word()
    {
        u32 value;
        memcpy(&value, bytes + take(4), sizeof value);
        return value;
    }

    const u8* bytes;
    int offset;
};

// The object a proxy was called on; null (after raising the script error) when there is none.
CEditorTools* readObject(CFrameReader& in, const char* message)
{
    CEditorTools* const object = in.object();
    if (object == nullptr) {
        TalvoVirtualMachine::nativeFunctionException(message, eProcessTick_NativeFailure);
    }
    return object;
}

// The arguments every queued call ends with: the queue entry's name, how many frames it stays and
// its colour.
struct SQueuedCallTail {
    FastString name;
    int frames;
    int a;
    int b;
    int r;
    int g;
};

SQueuedCallTail readTail(CFrameReader& in)
{
    const FastString name = in.string();
    const int frames = in.integer();
    const int a = in.integer();
    const int b = in.integer();
    const int r = in.integer();
    const int g = in.integer();
    return SQueuedCallTail{name, frames, a, b, r, g};
}

void queueSphereProxy(void* frame)
{
    CFrameReader in(frame);
    CEditorTools* const object = readObject(in, "CEditorTools::talvo_queueSphere - called on NULL object");
    if (object == nullptr) {
        return;
    }
    const CVector point = in.vector();
    const float radius = in.real();
    const SQueuedCallTail t = readTail(in);
    object->talvo_queueSphere(point, radius, t.name, t.frames, t.a, t.b, t.r, t.g);
}

void queueLineProxy(void* frame)
{
    CFrameReader in(frame);
    CEditorTools* const object = readObject(in, "CEditorTools::talvo_queueLine - called on NULL object");
    if (object == nullptr) {
        return;
    }
    const CVector point1 = in.vector();
    const CVector point2 = in.vector();
    const SQueuedCallTail t = readTail(in);
    object->talvo_queueLine(point1, point2, t.name, t.frames, t.a, t.b, t.r, t.g);
}

void queueText3DProxy(void* frame)
{
    CFrameReader in(frame);
    CEditorTools* const object = readObject(in, "CEditorTools::talvo_queueText3D - called on NULL object");
    if (object == nullptr) {
        return;
    }
    const FastString text = in.string();
    const CVector position = in.vector();
    const SQueuedCallTail t = readTail(in);
    object->talvo_queueText3D(text, position, t.name, t.frames, t.a, t.b, t.r, t.g);
}

}  // namespace

void CEditorTools::initClass()
{
    gGVars->insertBool("Debug", "Render Queued Render Calls", &renderQueuedRenderCalls);
    TalvoVirtualMachine::exportGlobalVariable("CEditorTools editorTools", &gEd, nullptr, nullptr);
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
