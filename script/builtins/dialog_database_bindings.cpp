// The script side of the dialogue database's entries.
#include "platform/sound/dialog_database.h"

#include "script/builtins/native_frame.h"
#include "script/talvo/talvo_virtual_machine.h"

namespace {

// The object word follows the result word when there is one.

CDialogDatabaseEntry* entryObject(const void* frame, int offset, const char* nullMessage)
{
    // A zero object word raises nullMessage; a misaligned address, or one that fails the check for
    // the class, raises its own message. Each case returns null, so the proxies need only that one
    // test. A missing frame reads as zero and so ends as a null object.
    return frameObjectOrException<CDialogDatabaseEntry>(frame, offset, nullMessage);
}

void CDialogDatabaseEntry_getDuration_proxy(void* frame)
{
    const CDialogDatabaseEntry* entry =
        entryObject(frame, 4, "CDialogDatabaseEntry::getDuration - called on NULL object");
    // After a refusal the result word is left as it was; the exception has already been raised.
    if (entry != nullptr) {
        setFrameFloat(frame, 0, entry->getDuration());
    }
}

void CDialogDatabaseEntry_start_proxy(void* frame)
{
    CDialogDatabaseEntry* entry = entryObject(frame, 4, "CDialogDatabaseEntry::start - called on NULL object");
    if (entry != nullptr) {
        setFrameInt(frame, 0, entry->start());
    }
}

void CDialogDatabaseEntry_startSpatialized_proxy(void* frame)
{
    CDialogDatabaseEntry* entry =
        entryObject(frame, 4, "CDialogDatabaseEntry::startSpatialized - called on NULL object");
    if (entry != nullptr) {
        // The vector takes the three words after the object: x at 8, y at 12, z at 16.
        setFrameInt(frame, 0, entry->startSpatialized(frameVector(frame, 8)));
    }
}

void CDialogDatabaseEntry_stop_proxy(void* frame)
{
    // Nothing is returned, so no result word comes first and the object is at 0 instead of 4.
    CDialogDatabaseEntry* entry = entryObject(frame, 0, "CDialogDatabaseEntry::stop - called on NULL object");
    if (entry != nullptr) {
        entry->stop();
    }
}

void CDialogDatabaseEntry_estimateDurationBasedOnText_proxy(void* frame)
{
    const CDialogDatabaseEntry* entry =
        entryObject(frame, 4, "CDialogDatabaseEntry::estimateDurationBasedOnText - called on NULL object");
    if (entry != nullptr) {
        setFrameFloat(frame, 0, entry->estimateDurationBasedOnText());
    }
}

}  // namespace

void CDialogDatabaseEntry::initClass()
{
    // Scripts read each member as one 32-bit string slot: the low word of the host's text pointer,
    // which holds the whole address on this host.
    static_assert(sizeof(FastString) == sizeof(char*), "a string member is one text pointer");
    // Script memory comes in 4-byte words, so an entry must fill a whole number of them.
    static_assert(sizeof(CDialogDatabaseEntry) % 4 == 0, "entries are exported as script data");
    TalvoVirtualMachine::exportClass("CDialogDatabaseEntry", nullptr, sizeof(CDialogDatabaseEntry));
    TalvoVirtualMachine::exportMemberVariable("CDialogDatabaseEntry", "string tag", 0);
    // The text is taken to follow the tag directly, so its offset is one FastString: 4 with 32-bit
    // pointers, 8 with 64-bit ones.
    TalvoVirtualMachine::exportMemberVariable("CDialogDatabaseEntry", "string text", sizeof(FastString));
    // Each signature must agree with the offsets its proxy uses: a return type puts the result at
    // 0 and the object at 4, void puts the object at 0.
    TalvoVirtualMachine::exportNativeFunction("CDialogDatabaseEntry", "float getDuration()",
                                              CDialogDatabaseEntry_getDuration_proxy);
    TalvoVirtualMachine::exportNativeFunction("CDialogDatabaseEntry", "int start()", CDialogDatabaseEntry_start_proxy);
    TalvoVirtualMachine::exportNativeFunction("CDialogDatabaseEntry", "int startSpatialized(vector pos)",
                                              CDialogDatabaseEntry_startSpatialized_proxy);
    TalvoVirtualMachine::exportNativeFunction("CDialogDatabaseEntry", "void stop()", CDialogDatabaseEntry_stop_proxy);
    TalvoVirtualMachine::exportNativeFunction("CDialogDatabaseEntry", "float estimateDurationBasedOnText()",
                                              CDialogDatabaseEntry_estimateDurationBasedOnText_proxy);
}
