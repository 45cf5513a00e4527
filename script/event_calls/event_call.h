// Event-bound calls: a function named by level data (a trigger's command, a platform's condition, a
// sound's end callback, a delayed script call, a script listener), bound lazily to a native export or
// to a function of the loaded script program, and called with an argument frame of a fixed size.
// A call copies the caller's frame to where the function expects it, runs the function to its end at
// once and copies the frame back, so the result is found in the frame's first slot.
#pragma once

#include "foundation/strings/engine_string.h"
#include "sdk/types.h"

class CInStream;
class COutStream;

class CEventBase {
public:
    enum EKind {
        eKind_Unbound = 0,
        eKind_Nop = 1,
        eKind_ConstantFalse = 2,
        eKind_ConstantTrue = 3,
        eKind_Native = 4,
        eKind_Script = 5
    };

    // Calls made through beginCall that may be open at once.
    static const int kCallStackDepth = 8;
    static const int kNativeFrameBytes = 128;
    static const int kBinaryVersion = 1;

    // Of the declaration only its type is kept: a native bound by address must be of that type.
    CEventBase(const char* declaration, int frameSize);
    virtual ~CEventBase();

    CEventBase& operator=(const CEventBase& other);

    // Resolves the name; false with the error text set when it cannot be bound.
    virtual bool setup(String& error);
    // Binds straight to an address and forgets the name: 0 is no function, code addresses are script
    // functions, anything above them a native function, called only when it is a native export of the
    // declaration's type.
    virtual void setFunctionAddress(u32 address);

    // Names the function; it is resolved on first use.
    void setData(const char* functionName);
    // The name a failure report gives a call that names no function (one bound by address): the event or
    // the native its owner calls it for ("CookingMeterStatusEvent", "chunkCreatedEvent",
    // "enqueDelayedFuncall"). Binding does not change it. The text is not copied: a literal, or a name
    // the owner keeps as long as the call.
    void setEventName(const char* eventName);
    // The binary record: a version word, then the name, its zero byte and filler to a multiple of 4.
    // A version other than 1 is a fatal stop; a record cut short is refused with the error set.
    bool loadBinary(CInStream& in, String& error);

    // Runs the function with the caller's frame, which must be frameSize bytes. Without an error
    // pointer a failed script run is reported to the game as a script exception: "Call of event NAME
    // failed.", a line feed and what failed, NAME being the function's name or else the event name.
    bool call(void* frame, int size, String* error) const;
    // Opens a call on the event call stack and returns the frame to fill, or null. The caller ends it
    // with processCall, then takes the entry off by decrementing eventCallStackPtr.
    void* beginCall(String& error) const;
    bool processCall(String& error) const;

    // Adds the text converters of "CEventCommand" and "CEventCondition" (the function's name) to the
    // text converter registry.
    static void registerTextConverters();

    int getKind() const { return kind; }
    u32 getTarget() const { return target; }
    int getFrameSize() const { return frameSize; }
    // The type of the declaration, as TalvoVirtualMachine::functionTypeOf gives it.
    u32 getFunctionType() const { return functionType; }
    const char* getName() const { return name; }
    const char* getEventName() const { return eventName; }

    // While set, a name the export table lacks is left unbound for a later attempt; the game clears it
    // while readying a level.
    static bool allowLateBinding;

    struct SEventCallStackEntry {
        const CEventBase* event;
        int thread;
        // The thread's handle, so a thread ended and replaced during the call is left alone.
        int handle;
        alignas(8) u8 frame[kNativeFrameBytes];
    };
    static SEventCallStackEntry eventCallStackList[kCallStackDepth];
    static int eventCallStackPtr;

protected:
    void bindConstant(int newKind);
    // Hands the failure of this call, with its name, to the game as a script exception.
    void reportFailure(const String& detail) const;
    // "Call of event NAME failed.": the function's name, or the event name for a call bound by address.
    void describeFailure(String& text) const;

    int frameSize;
    DynamicString name;
    int kind;
    u32 target;

private:
    CEventBase(const CEventBase&) = delete;
    bool bindIfNeeded(String& error) const;
    // Whether the native target may be called; false with the reason set.
    bool isCallableNative(String& error) const;

    u32 functionType;
    const char* eventName;
};

// An action: an empty name does nothing; "true" and "false" are refused.
class CEventCommand : public CEventBase {
public:
    CEventCommand(const char* declaration, int frameSize) : CEventBase(declaration, frameSize) {}
    ~CEventCommand() override;

    bool setup(String& error) override;
    // As setup, with the error text copied into the caller's buffer of errorSize bytes.
    bool setup(char* error, int errorSize);
    // Runs the command with no argument frame filled. Without an error pointer a failure to run it (the
    // function or a native it calls refused, or its thread could not start) is reported to the game as a
    // script exception, as call reports a failed script run.
    bool executeCommand(String* error) const;
};

// A yes/no question: an empty name and "false" answer 0, "true" answers 1.
class CEventCondition : public CEventBase {
public:
    CEventCondition(const char* declaration, int frameSize) : CEventBase(declaration, frameSize) {}
    ~CEventCondition() override;

    bool setup(String& error) override;
    // A condition bound to no function is constant false.
    void setFunctionAddress(u32 address) override;
};

// The targets of the constant kinds.
void nopFunction(void* frame);
void constantFalseFunction(void* frame);
void constantTrueFunction(void* frame);
