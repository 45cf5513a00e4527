#include "script/talvo/talvo_strings.h"

#include "foundation/core/address.h"
#include "foundation/strings/engine_string.h"
#include "foundation/strings/string_utils.h"

namespace {

// A pool string whose one reference can be handed to a script slot.
class CSlotString : public FastString {
public:
    using FastString::operator=;

    u32 release()
    {
        const u32 address = toAddress32(text);
        text = fastEmpty();
        return address;
    }
};

// Lends a slot's text to the string operators without taking a reference.
class CBorrowedString : public String {
public:
    explicit CBorrowedString(const char* borrowed) : String(const_cast<char*>(borrowed)) {}
    ~CBorrowedString() { text = dynamicEmptyString; }
};

}  // namespace

const char* talvoStringText(u32 slotValue)
{
    if (slotValue == 0) {
        return "";
    }
    return static_cast<const char*>(fromAddress32(slotValue));
}

u32 talvoNewString(const char* text)
{
    CSlotString result;
    result = text;
    return result.release();
}

u32 talvoNewStringf(const char* format, ...)
{
    CSlotString result;
    va_list args;
    va_start(args, format);
    result.vprintf(format, args);
    va_end(args);
    return result.release();
}

u32 talvoConcatenateStrings(u32 head, u32 tail)
{
    const CBorrowedString headText(talvoStringText(head));
    const CBorrowedString tailText(talvoStringText(tail));
    CSlotString result;
    result = headText + tailText;
    return result.release();
}

u32 talvoEmptyString()
{
    String::initFastHeap();
    return toAddress32(String::fastEmptyString);
}

// Slots only ever hold pool texts; anything else a script left there is not ours to free.
void talvoAddStringReference(u32 slotValue)
{
    const char* text = static_cast<const char*>(fromAddress32(slotValue));
    if (slotValue != 0 && String::isFastText(text)) {
        String::addFastRef(text);
    }
}

void talvoReleaseString(u32 slotValue)
{
    const char* text = static_cast<const char*>(fromAddress32(slotValue));
    if (slotValue != 0 && String::isFastText(text)) {
        String::decFastRef(text);
    }
}

bool talvoStringsEqual(u32 a, u32 b)
{
    if (a == b) {
        return true;
    }
    return __kvo_stricmp(talvoStringText(a), talvoStringText(b)) == 0;
}

void talvoStringDestructor(void* frame)
{
    u32 slotAddress;
    memcpy(&slotAddress, frame, sizeof slotAddress);
    if (slotAddress < 0x10000) {
        return;
    }
    talvoStoreOwnedString(fromAddress32(slotAddress), talvoEmptyString());
}
