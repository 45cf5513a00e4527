/*
 * Ties an event to a function, by name or by address, and runs it. Text or binary loading stores
 * only a name; setup looks it up among the virtual machine's exports and keeps the result as a
 * kind and a target, and an event still unbound is looked up when it is called. A call either goes
 * through call, which copies a whole frame in and out, or through beginCall and processCall, which
 * work on the top entry of one call stack shared by all events. Whoever gets a frame from
 * beginCall must lower eventCallStackPtr once afterwards.
 */
#include "script/event_calls/event_call.h"

#include "foundation/core/address.h"
#include "foundation/core/fatal.h"
#include "foundation/math/byte_order.h"
#include "foundation/streams/stream.h"
#include "foundation/strings/string_utils.h"
#include "foundation/text/rw_base.h"
#include "foundation/text/text_converter_registry.h"
#include "game/game_base.h"
#include "script/talvo/talvo_virtual_machine.h"

#include <cstdio>
#include <cstring>

// While this is true, a name with no export is not an error in setup: the event stays unbound and
// the lookup is repeated at the next call.
bool CEventBase::allowLateBinding = true;
CEventBase::SEventCallStackEntry CEventBase::eventCallStackList[CEventBase::kCallStackDepth];
// Index of the next free entry, so the running call is at eventCallStackPtr - 1 and 0 means that
// no call is open.
int CEventBase::eventCallStackPtr = 0;

void nopFunction(void*) {}

// Overwrites the first four bytes of the frame with 0, so the frame must be at least that large.
// The copy by memcpy asks for no alignment.
void constantFalseFunction(void* frame)
{
    const s32 value = 0;
    memcpy(frame, &value, sizeof value);
}

void constantTrueFunction(void* frame)
{
    const s32 value = 1;
    memcpy(frame, &value, sizeof value);
}

namespace {

// The target is a 32-bit number, so a native function is stored through this conversion and turned
// back by nativeAt before it is called.
u32 addressOf(TalvoNativeFunction function)
{
    return toAddress32(reinterpret_cast<const void*>(function));
}

TalvoNativeFunction nativeAt(u32 address)
{
    return reinterpret_cast<TalvoNativeFunction>(fromAddress32(address));
}

bool isNamed(const char* name, const char* constant)
{
    return __kvo_stricmp(name, constant) == 0;
}

}  // namespace

// The declaration is reduced to a function type here; isCallableNative later holds natives bound
// by address against it.
CEventBase::CEventBase(const char* declaration, int frameSize)
    : frameSize(frameSize), kind(eKind_Unbound), target(0),
      functionType(TalvoVirtualMachine::functionTypeOf(declaration)), eventName("")
{
}

CEventBase::~CEventBase() {}

// The binding is copied along with the name, so a copy of a bound event needs no lookup of its
// own.
CEventBase& CEventBase::operator=(const CEventBase& other)
{
    frameSize = other.frameSize;
    name = other.name;
    kind = other.kind;
    target = other.target;
    functionType = other.functionType;
    eventName = other.eventName;
    return *this;
}

// The constants get a real function as their target as well as a kind. call acts on the kind
// alone, but processCall runs whatever the target points to, so both must be set together.
void CEventBase::bindConstant(int newKind)
{
    kind = newKind;
    switch (newKind) {
        case eKind_Nop:
            target = addressOf(nopFunction);
            break;
        case eKind_ConstantFalse:
            target = addressOf(constantFalseFunction);
            break;
        case eKind_ConstantTrue:
            target = addressOf(constantTrueFunction);
            break;
        default:
            target = 0;
            break;
    }
}

bool CEventBase::setup(String& error)
{
    // Dropping the old binding first means that every failure below leaves the event unbound, not
    // tied to its former function.
    kind = eKind_Unbound;
    target = 0;
    const TalvoExport* symbol = TalvoVirtualMachine::findExport(name);
    if (symbol == nullptr) {
        // This returns true with the kind still unbound, so success from setup does not mean that
        // the event can be called.
        if (allowLateBinding) {
            return true;
        }
        error.printf("Function '%s' not found", static_cast<const char*>(name));
        return false;
    }
    if (symbol->kind == TalvoExport::eKind_Code) {
        kind = eKind_Script;
        target = static_cast<u32>(symbol->value);
        return true;
    }
    if (symbol->kind == TalvoExport::eKind_Native) {
        kind = eKind_Native;
        target = static_cast<u32>(symbol->value);
        return true;
    }
    // A name that exists but is no function is refused even with late binding, since waiting would
    // not turn it into one.
    error.printf("'%s' is not a function.  (It is a symbol of kind #%d.)", static_cast<const char*>(name),
                 static_cast<int>(symbol->kind));
    return false;
}

// Sorts a bare number by range: 0 does nothing, 1 up to and including kTalvoMaxCodeAddress is
// script code, and anything above is a native function.
void CEventBase::setFunctionAddress(u32 address)
{
    // The empty name marks the event as bound by address: isCallableNative then also checks the
    // function type. It also means that running setup afterwards loses the address, as there is no
    // name to find it by.
    name.empty();
    target = address;
    if (address == 0) {
        kind = eKind_Nop;
    } else if (address > kTalvoMaxCodeAddress) {
        kind = eKind_Native;
    } else {
        kind = eKind_Script;
    }
}

void CEventBase::registerTextConverters()
{
    CTextConverterRegistry::addTyped<CEventCommand, CRWBase::writeText_CEventCommand, CRWBase::readText_CEventCommand>(
        "CEventCommand");
    CTextConverterRegistry::addTyped<CEventCondition, CRWBase::writeText_CEventCondition,
                                     CRWBase::readText_CEventCondition>("CEventCondition");
}

namespace {

// Commands and conditions share their text form: the name of the function they call.
bool writeEventText(COutStream& out, const CEventBase* event, String& error)
{
    // Only the name is written. An event bound by address has none, so its target does not survive
    // a round trip through text.
    return CRWBase::writeText_cstring(out, event->getName(), error);
}

bool readEventText(CInStream& in, CEventBase* event, String& error)
{
    char line[CRWBase::kLineBufferSize];
    if (!CRWBase::readValueLine(in, line, error)) {
        return false;
    }
    // No lookup happens while reading, so text may name a function that is not exported yet.
    event->setData(line);
    return true;
}

}  // namespace

bool CRWBase::writeText_CEventCommand(COutStream& out, const CEventCommand* value, String& error)
{
    return writeEventText(out, value, error);
}

bool CRWBase::readText_CEventCommand(CInStream& in, CEventCommand* value, String& error)
{
    return readEventText(in, value, error);
}

bool CRWBase::writeText_CEventCondition(COutStream& out, const CEventCondition* value, String& error)
{
    return writeEventText(out, value, error);
}

bool CRWBase::readText_CEventCondition(CInStream& in, CEventCondition* value, String& error)
{
    return readEventText(in, value, error);
}

void CEventBase::setEventName(const char* newEventName)
{
    // A null name is stored as empty text, which describeFailure can append without a check.
    eventName = newEventName != nullptr ? newEventName : "";
}

// Replaces what text held. The function's name comes first, and the event name stands in only when
// the event has no function name.
void CEventBase::describeFailure(String& text) const
{
    text = "Call of event ";
    text += name.isEmpty() ? eventName : static_cast<const char*>(name);
    text += " failed.";
}

void CEventBase::reportFailure(const String& detail) const
{
    DynamicString report;
    describeFailure(report);
    report += "\n";
    report += detail;
    // Without a game object there is nobody to report to, and the text is dropped.
    if (gGameBase != nullptr) {
        gGameBase->reportScriptException(report);
    }
}

// The binding belongs to the old name, so it is cleared with it; setup or the next call looks up
// the new one.
void CEventBase::setData(const char* functionName)
{
    name = functionName;
    kind = eKind_Unbound;
    target = 0;
}

bool CEventBase::loadBinary(CInStream& in, String& error)
{
    // The event is emptied before anything is read, so a record that ends early leaves it without
    // a name or a binding.
    name.empty();
    kind = eKind_Unbound;
    target = 0;
    s32 version;
    if (!readBinary(in, &version)) {
        error = "CEventBase::loadBinary - record ended before its version";
        return false;
    }
    if (version != kBinaryVersion) {
        GTFO("CEventBase::loadBinary - Bad version %d must be %d", version, kBinaryVersion);
    }
    // The version word keeps the name aligned, so its filler counts from the name's first byte.
    if (!name.readBinary(in, -4)) {
        name.empty();
        error = "CEventBase::loadBinary - record ended inside the function name";
        return false;
    }
    return true;
}

// A native bound by its name is the export the level named. One bound by address is a number a script
// handed over: called with this call's frame, it must be a native of this call's type.
bool CEventBase::isCallableNative(String& error) const
{
    // The target must be a registered native before it is jumped to; this holds for names and
    // addresses alike.
    if (!TalvoVirtualMachine::isNativeFunction(target)) {
        error.printf("Call of unknown native function %08X", target);
        return false;
    }
    if (name.isEmpty() && !TalvoVirtualMachine::isNativeFunctionOfType(target, functionType)) {
        error.printf("Native function %08X is not of the callback's type", target);
        return false;
    }
    return true;
}

// Binding is a cache of the name: a const call may fill it in.
bool CEventBase::bindIfNeeded(String& error) const
{
    if (kind == eKind_Unbound) {
        const_cast<CEventBase*>(this)->setup(error);
    }
    // The kind is tested instead of setup's result, because with late binding setup succeeds
    // without binding. In that case the error text stays empty.
    return kind != eKind_Unbound;
}

// Runs the function on the caller's frame, which carries arguments in and results out. Constants
// and natives work on that frame directly and take no call stack entry; a script works on its
// thread's stack, with a copy in each direction.
bool CEventBase::call(void* frame, int size, String* error) const
{
    DynamicString detail;
    bool succeeded = false;
    // The size must match exactly, since the same number of bytes is later copied to and from the
    // script's thread.
    if (size != frameSize) {
        detail.printf("STACK FRAME SIZE MISMATCH!!  Expected stack frame to be %d bytes, received %d bytes",
                      frameSize, size);
    } else if (bindIfNeeded(detail)) {
        switch (kind) {
            case eKind_Nop:
                succeeded = true;
                break;
            case eKind_ConstantFalse:
                constantFalseFunction(frame);
                succeeded = true;
                break;
            case eKind_ConstantTrue:
                constantTrueFunction(frame);
                succeeded = true;
                break;
            case eKind_Native:
                if (!isCallableNative(detail)) {
                    break;
                }
                nativeAt(target)(frame);
                // Nobody examines what the native raised here; it must not fail the next native call.
                TalvoVirtualMachine::nativeFunctionExceptionCode = 0;
                TalvoVirtualMachine::nativeFunctionExceptionMessage.empty();
                succeeded = true;
                break;
            case eKind_Script: {
                void* threadFrame = beginCall(detail);
                // A null frame means that beginCall left no entry behind, so the stack pointer
                // must not be lowered here.
                if (threadFrame == nullptr) {
                    break;
                }
                // A call without arguments may pass no frame at all.
                if (size > 0) {
                    memcpy(threadFrame, frame, static_cast<size_t>(size));
                }
                const bool ran = processCall(detail);
                // The frame is copied back after a failed run too, so the caller sees whatever the
                // script left in it.
                if (size > 0) {
                    memcpy(frame, threadFrame, static_cast<size_t>(size));
                }
                // Closes the entry that beginCall opened, on success and failure alike and before
                // any report is made.
                --eventCallStackPtr;
                if (ran) {
                    // Only a script that started and then failed is reported to the game from
                    // here. Other failures without an error string just return false.
                    succeeded = true;
                } else if (error == nullptr) {
                    reportFailure(detail);
                    return false;
                }
                break;
            }
            default:
                detail = "Unknown type";
                break;
        }
    }
    if (succeeded) {
        return true;
    }
    if (error != nullptr) {
        describeFailure(*error);
        *error += detail;
    }
    return false;
}

// Opens a call and returns the memory for its arguments. The caller fills it, runs processCall and
// then lowers eventCallStackPtr. On null nothing is left open.
void* CEventBase::beginCall(String& error) const
{
    if (!bindIfNeeded(error)) {
        return nullptr;
    }
    // Checked before the entry is taken, because the pointer equals the array's length when all
    // entries are in use.
    if (eventCallStackPtr == kCallStackDepth) {
        // A function bound by its address has no name of its own: the stop names where the script wrote it.
        char where[256];
        char native[128];
        if (name.isEmpty() && kind == eKind_Script && TalvoVirtualMachine::findScriptPlace(static_cast<int>(target), where, native)) {
            GTFO("CEventBase::beginCall - call stack overflow calling the script function at %s.  (Check debug output "
                 "for call stack - somebody probably forgot to end() their call)",
                 where);
        }
        GTFO("CEventBase::beginCall - call stack overflow calling '%s'.  (Check debug output for call stack - "
             "somebody probably forgot to end() their call)",
             static_cast<const char*>(name));
    }
    SEventCallStackEntry& entry = eventCallStackList[eventCallStackPtr++];
    entry.event = this;
    // These values stand for a call with no thread; a script call replaces both below.
    entry.thread = -1;
    entry.handle = 0;
    if (kind != eKind_Script) {
        return entry.frame;
    }
    DynamicString reason;
    const int slot = TalvoVirtualMachine::createThread(static_cast<int>(target), frameSize, nullptr, reason);
    if (slot < 0) {
        // Takes back the entry claimed above, so that a null result always leaves the stack as it
        // was.
        --eventCallStackPtr;
        error.printf("Can't create thread.  %s", static_cast<const char*>(reason));
        return nullptr;
    }
    entry.thread = slot;
    // A slot number alone does not identify a thread. The handle lets processCall tell whether the
    // slot still holds this one.
    entry.handle = TalvoVirtualMachine::threadList[slot].handle;
    return TalvoVirtualMachine::threadList[slot].stack;
}

// Runs the call opened last. It reads the top entry, so calls opened in between must be closed
// before this one is processed.
bool CEventBase::processCall(String& error) const
{
    SEventCallStackEntry& entry = eventCallStackList[eventCallStackPtr - 1];
    if (kind == eKind_Script) {
        const int result = TalvoVirtualMachine::processThreadSynchronously(entry.thread, error);
        // A thread that did not finish is killed here, but only while the slot still carries the
        // handle from beginCall; otherwise the slot is no longer this call's to kill.
        if (result != eProcessTick_Finished && TalvoVirtualMachine::threadList[entry.thread].handle == entry.handle) {
            // The failing instruction is where the thread stands; it goes with the thread.
            if (result < 0) {
                TalvoVirtualMachine::appendScriptPlace(error, TalvoVirtualMachine::threadList[entry.thread].pc);
            }
            TalvoVirtualMachine::killThread(entry.thread);
        }
        // An event must complete in one go. A script that waits has already been killed above, and
        // the call counts as failed.
        if (result == eProcessTick_Idle) {
            error = "Event call became idle - the function did not complete in one frame.";
            return false;
        }
        return result == eProcessTick_Finished;
    }
    // setFunctionAddress(0) leaves a target of 0: there is nothing to run, and that is a success.
    if (target == 0) {
        return true;
    }
    // Only the native kind needs the check, as the targets of the constants are set by
    // bindConstant.
    if (kind == eKind_Native && !isCallableNative(error)) {
        return false;
    }
    ++TalvoVirtualMachine::nativeFunctionCallDepth;
    nativeAt(target)(entry.frame);
    --TalvoVirtualMachine::nativeFunctionCallDepth;
    // Here an exception raised by the native fails the call and its message becomes the error,
    // whereas call discards it. Code and message are both cleared once taken.
    if (TalvoVirtualMachine::nativeFunctionExceptionCode != 0) {
        error = TalvoVirtualMachine::nativeFunctionExceptionMessage;
        TalvoVirtualMachine::nativeFunctionExceptionCode = 0;
        TalvoVirtualMachine::nativeFunctionExceptionMessage.empty();
        return false;
    }
    return true;
}

// ---------------------------------------------------------------------------------------------
// Commands

CEventCommand::~CEventCommand() {}

// An empty name is a valid command that does nothing, so it binds at once without a lookup.
bool CEventCommand::setup(String& error)
{
    kind = eKind_Unbound;
    target = 0;
    if (name.isEmpty()) {
        bindConstant(eKind_Nop);
        return true;
    }
    // Refused before the lookup, so the author of the data gets this explanation and not a missing
    // function. The event stays unbound.
    if (isNamed(name, "true") || isNamed(name, "false")) {
        error = "'true' or 'false' constants are only allowed for event conditions, not event commands.";
        return false;
    }
    return CEventBase::setup(error);
}

// The variant for a plain character buffer. The buffer is written only on failure, and snprintf
// cuts a long message to errorSize - 1 characters plus the terminator.
bool CEventCommand::setup(char* error, int errorSize)
{
    DynamicString text;
    const bool bound = setup(text);
    if (!bound && error != nullptr && errorSize > 0) {
        snprintf(error, static_cast<size_t>(errorSize), "%s", static_cast<const char*>(text));
    }
    return bound;
}

bool CEventCommand::executeCommand(String* error) const
{
    // The quick way out for an empty command: no call stack entry is taken, so it works even when
    // the stack is full.
    if (kind == eKind_Nop) {
        return true;
    }
    DynamicString detail;
    bool ran = false;
    // The returned frame is only tested for null and not filled, as a command passes no arguments.
    // The entry is closed only if it was opened.
    if (beginCall(detail) != nullptr) {
        ran = processCall(detail);
        --eventCallStackPtr;
    }
    if (ran) {
        return true;
    }
    if (error != nullptr) {
        *error = detail;
    } else if (!detail.isEmpty()) {
        // Nobody waits for a command run so (a delayed call, a cinematic's event): a failure is said as a
        // listener's is, not dropped. A name not yet bound while late binding holds says nothing.
        reportFailure(detail);
    }
    return false;
}

// ---------------------------------------------------------------------------------------------
// Conditions

CEventCondition::~CEventCondition() {}

// A condition always needs an answer, so an empty name means false, where a command would do
// nothing.
bool CEventCondition::setup(String& error)
{
    if (name.isEmpty() || isNamed(name, "false")) {
        bindConstant(eKind_ConstantFalse);
        return true;
    }
    if (isNamed(name, "true")) {
        bindConstant(eKind_ConstantTrue);
        return true;
    }
    return CEventBase::setup(error);
}

void CEventCondition::setFunctionAddress(u32 address)
{
    CEventBase::setFunctionAddress(address);
    // The base class turns address 0 into the kind that leaves the frame untouched. For a
    // condition this is changed to constant false, so that a 0 is written and the caller does not
    // read back what the frame held before.
    if (kind == eKind_Nop) {
        bindConstant(eKind_ConstantFalse);
    }
}
