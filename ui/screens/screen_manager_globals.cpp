// The screen manager's script functions: screen ids by name, stack queries and messages to screens.
#include "ui/screens/screen_manager.h"

#include "foundation/core/fatal.h"
#include "script/builtins/native_frame.h"
#include "script/events/data_bag.h"
#include "ui/screens/screen_game_hooks.h"

namespace {

// Records the file tag and line first, because reallyGTFO takes only the message. It never
// returns, so the proxies carry on after a failed check without a return of their own.
[[noreturn]] void scriptStop(int line, const char* message)
{
    gtfoSourceFile = "ScreenManager";
    gtfoSourceLine = line;
    reallyGTFO("%s", message);
}

// Dereferences the hook's result directly, so a manager must exist before a script calls one of
// these functions.
cScreenManager& manager()
{
    return *gScreenGameHooks.screenManager();
}

// Scripts hold a screen id as the plain hash that getScreenIDFromName returned; this rebuilds the
// id from that word, without the name.
cHashedString<5> screenID(const void* frame, int offset)
{
    return cHashedString<5>::fromHash(frameWord(frame, offset));
}

// Frame: result, name.
void getScreenIDFromNameProxy(void* frame)
{
    const cHashedString<5> id(frameText(frame, 4));
    if (!manager().IsValidScreenID(id)) {
        scriptStop(__LINE__, "Invalid screen name requested by getScreenIDFromName!");
    }
    setFrameWord(frame, 0, id.getHash());
}

// Frame: result, screen id, modal.
void isScreenIDOnGlobalStackProxy(void* frame)
{
    const cHashedString<5> id = screenID(frame, 4);
    if (!manager().IsValidScreenID(id)) {
        scriptStop(__LINE__, "Invalid screen name requested by isScreenIDOnGlobalStack!");
    }
    setFrameBool(frame, 0, manager().IsScreenOnStack(id, frameBool(frame, 8), cScreenManager::kGlobalStack));
}

// Frame: result, screen id, player, modal. A player outside -1..3 has no stack: false.
void isScreenIDOnPlayerStackProxy(void* frame)
{
    const cHashedString<5> id = screenID(frame, 4);
    if (!manager().IsValidScreenID(id)) {
        scriptStop(__LINE__, "Invalid screen name requested by isScreenIDOnPlayerStack!");
    }
    // The modal flag is the last argument, so it sits at offset 12, after the player at 8.
    setFrameBool(frame, 0, manager().IsScreenOnStack(id, frameBool(frame, 12), frameInt(frame, 8)));
}

// Frame: result, screen id, bag.
void sendScreenMessageProxy(void* frame)
{
    // Tested on the raw word before frameObject, so a null bag stops the program with its own
    // message.
    if (frameWord(frame, 8) == 0) {
        scriptStop(__LINE__, "Attempted to send a NULL data bag as a screen message!");
    }
    // A bag where no bag can live has already raised the script exception.
    CDataBag* bag = frameObject<CDataBag>(frame, 8);
    // Leaves the result word unwritten, since the raised exception ends the call.
    if (bag == nullptr) {
        return;
    }
    const cHashedString<5> id = screenID(frame, 4);
    if (!manager().IsValidScreenID(id)) {
        scriptStop(__LINE__, "Invalid screen ID sent to sendScreenMessage!");
    }
    setFrameBool(frame, 0, manager().SendScreenDataBagMessage(id, *bag));
}

}  // namespace

// Each signature must agree with the offsets its proxy reads: the result is at 0 and the arguments
// follow in words of four bytes, so screenID is at 4 and playerStackID at 8. CDataBag is declared
// first because the last signature names it.
void ScreenManagerGlobals::initClass()
{
    TalvoVirtualMachine::forwardDeclareClass("CDataBag");
    TalvoVirtualMachine::exportNativeFunction(nullptr, "int getScreenIDFromName(string screenName)",
                                              getScreenIDFromNameProxy);
    TalvoVirtualMachine::exportNativeFunction(nullptr, "bool isScreenIDOnGlobalStack(int screenID, bool bIsModal)",
                                              isScreenIDOnGlobalStackProxy);
    TalvoVirtualMachine::exportNativeFunction(
        nullptr, "bool isScreenIDOnPlayerStack(int screenID, int playerStackID, bool bIsModal)",
        isScreenIDOnPlayerStackProxy);
    TalvoVirtualMachine::exportNativeFunction(nullptr, "bool sendScreenMessage(int screenID, @CDataBag messageData)",
                                              sendScreenMessageProxy);
}
