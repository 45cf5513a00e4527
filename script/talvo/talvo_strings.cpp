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

// The block kept for reuse (its characters; null when none) and how many characters it can take
// besides the NUL.
struct SSpareText {
    char* text;
    size_t capacity;
};
SSpareText sSpare = {nullptr, 0};

// A block for a text of that length that the caller fills and then owns: the kept one when it fits.
char* takeSpareText(size_t length)
{
    if (sSpare.text == nullptr || sSpare.capacity < length) {
        return nullptr;
    }
    char* const text = sSpare.text;
    sSpare.text = nullptr;
    return text;
}

// Lets go of a pool text of which that many references were counted a moment ago (0 for texts that
// are not counted). With the last reference in hand nobody else can take one, so the block is ours
// to keep; with more, another holder may let go meanwhile, which the pool's own release sorts out.
void releaseCounted(char* text, int references)
{
    if (references == 1 && sSpare.text == nullptr) {
        sSpare.text = text;
        sSpare.capacity = strlen(text);
        return;
    }
    if (references > 0) {
        String::decFastRef(text);
    }
}

// The longest text joined without the string operators.
const size_t kShortJoin = 255;

// n bytes, from one Word's size to two, as a Word from each end (they overlap in the middle); both
// are loaded before either is stored, so the two ranges may overlap.
template <typename Word>
inline void copyTwoWords(char* to, const char* from, size_t n)
{
    Word head;
    Word tail;
    memcpy(&head, from, sizeof head);
    memcpy(&tail, from + n - sizeof tail, sizeof tail);
    memcpy(to, &head, sizeof head);
    memcpy(to + n - sizeof tail, &tail, sizeof tail);
}

struct SSixteenBytes {
    char bytes[16];
};

// Copies n bytes where a script's texts are mostly a few words long: up to 32 bytes move as two
// overlapping words of the widest size that fits, with no call. The ranges may overlap.
inline void copyShort(char* to, const char* from, size_t n)
{
    if (n > 32) {
        memmove(to, from, n);
    } else if (n >= 16) {
        copyTwoWords<SSixteenBytes>(to, from, n);
    } else if (n >= 8) {
        copyTwoWords<u64>(to, from, n);
    } else if (n >= 4) {
        copyTwoWords<u32>(to, from, n);
    } else if (n > 0) {
        const char first = from[0];
        const char middle = from[n / 2];
        const char last = from[n - 1];
        to[0] = first;
        to[n / 2] = middle;
        to[n - 1] = last;
    }
}

// Writes head and tail and a NUL at target, which has room for them, for a text of kShortJoin
// characters at most. Target and sources are each a live pool text or the empty text, so a source
// that shares characters with the target is the target itself ("s = s + t" and the like): the join
// then takes what the texts were before.
void writeJoined(char* target, const char* head, size_t headLength, const char* tail, size_t tailLength)
{
    const size_t length = headLength + tailLength;
    if (head != target && tail != target) {
        copyShort(target, head, headLength);
        copyShort(target + headLength, tail, tailLength + 1);
        return;
    }
    if (head == target) {
        copyShort(target + headLength, tail, tailLength + 1);
        return;
    }
    char joined[kShortJoin + 1];
    memcpy(joined, head, headLength);
    memcpy(joined + headLength, tail, tailLength + 1);
    memcpy(target, joined, length + 1);
}

// The text a slot holds (as talvoStringText tells), or null for none.
char* heldText(u32 slotValue)
{
    char* const text = static_cast<char*>(fromAddress32(slotValue));
    return String::isLiveFastText(text) ? text : nullptr;
}

}  // namespace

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

void talvoConcatenateStrings(void* slot, u32 head, u32 tail)
{
    const char* headChars = talvoStringText(head);
    const char* tailChars = talvoStringText(tail);
    const size_t headLength = strlen(headChars);
    const size_t tailLength = strlen(tailChars);
    const size_t length = headLength + tailLength;
    // Short results are joined on the stack first where the slot may be one of the sources; longer
    // ones take the string operators, which have no length limit.
    if (length <= kShortJoin) {
        u32 old;
        memcpy(&old, slot, sizeof old);
        char* const oldText = heldText(old);
        const int references = oldText != nullptr ? String::getLiveFastRefCount(oldText) : 0;
        // A text that only this slot holds is nobody else's to see change: when the result fits in
        // it, it is rewritten where it is.
        if (references == 1 && strlen(oldText) >= length) {
            writeJoined(oldText, headChars, headLength, tailChars, tailLength);
            return;
        }
        // The kept block belongs to no slot, so neither source is in it.
        char* const spare = takeSpareText(length);
        u32 result;
        if (spare != nullptr) {
            copyShort(spare, headChars, headLength);
            copyShort(spare + headLength, tailChars, tailLength + 1);
            result = toAddress32(spare);
        } else {
            char joined[kShortJoin + 1];
            memcpy(joined, headChars, headLength);
            memcpy(joined + headLength, tailChars, tailLength + 1);
            result = talvoNewString(joined);
        }
        memcpy(slot, &result, sizeof result);
        releaseCounted(oldText, references);
        return;
    }
    const CBorrowedString headText(headChars);
    const CBorrowedString tailText(tailChars);
    CSlotString result;
    result = headText + tailText;
    talvoStoreOwnedStringRecycled(slot, result.release());
}

void talvoStoreText(void* slot, const char* text, int length)
{
    u32 old;
    memcpy(&old, slot, sizeof old);
    char* oldText = heldText(old);
    // A text that only this slot holds is nobody else's to see change: when the new text fits in
    // it, it is rewritten where it is instead of making a block and freeing one.
    if (oldText != nullptr && String::getLiveFastRefCount(oldText) == 1 && strlen(oldText) >= static_cast<size_t>(length)) {
        memcpy(oldText, text, static_cast<size_t>(length) + 1);
        return;
    }
    talvoStoreOwnedString(slot, talvoNewString(text));
}

u32 talvoEmptyString()
{
    String::initFastHeap();
    return toAddress32(String::fastEmptyString);
}

void talvoAddStringReference(u32 slotValue)
{
    const char* text = heldText(slotValue);
    if (text != nullptr) {
        String::addFastRef(text);
    }
}

void talvoReleaseString(u32 slotValue)
{
    const char* text = heldText(slotValue);
    if (text != nullptr) {
        String::decFastRef(text);
    }
}

void talvoEndStringRecycling()
{
    if (sSpare.text == nullptr) {
        return;
    }
    char* const text = sSpare.text;
    sSpare.text = nullptr;
    String::decFastRef(text);
}

void talvoReleaseStringRecycled(u32 slotValue)
{
    char* const text = heldText(slotValue);
    if (text != nullptr) {
        releaseCounted(text, String::getLiveFastRefCount(text));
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
