/*
 * Finds the text for a key and tells which language the program runs in. initMessage builds a path
 * from the current language's code, opens the file and hands the stream to loadBinary, which fills
 * one heap block and two parallel pointer arrays. messageLookup asks the platform's fixed texts
 * first, then searches those arrays by halves. The table is file-wide state, so a new load or
 * killMessage ends the life of text pointers handed out from it.
 */
#include "foundation/text/message_table.h"

#include "foundation/core/fatal.h"
#include "foundation/files/file_stream.h"
#include "foundation/files/path_utils.h"
#include "foundation/math/byte_order.h"
#include "foundation/memory/platform_heap.h"
#include "foundation/strings/engine_string.h"
#include "foundation/strings/string_utils.h"
#include "foundation/text/platform_messages.h"

#include <cstring>

int doubleByteFlag = 0;

namespace {

// The table: every tag and text in one block, the entries pointing into it in tag order.
int sMessageCount = 0;
char* sMessageBlock = nullptr;
const char* sMessageTags[kMaxMessages];
const char* sMessageTexts[kMaxMessages];

// -1 until the language is first asked for: it comes from the console's settings and the release's
// region, which can only be read once the disc is there.
int sCurrentLanguage = -1;

// Setting the count to 0 is what retires the entries: their pointers stay in the arrays, but no
// lookup reaches them.
void freeTable()
{
    dlmalloc_free(sMessageBlock);
    sMessageBlock = nullptr;
    sMessageCount = 0;
}

// Reads one zero-terminated string padded with zeros to a multiple of 4 into the block at used;
// false when the stream ends first or the string does not fit the block's stated size.
bool readPaddedString(CInStream& in, char* block, int blockSize, int& used)
{
    int length = 0;
    for (;;) {
        const int c = in.getChar();
        // Tested before the store, so the terminator must fit too: in a 4-byte block "abc" fits
        // and "abcd" fails.
        if (c < 0 || used + length >= blockSize) {
            return false;
        }
        block[used + length] = static_cast<char>(c);
        ++length;
        if (c == 0) {
            break;
        }
    }
    used += length;
    // The padding is read past but not stored, so strings sit back to back in the block. "en"
    // takes 3 bytes with its terminator and skips 1; "abcd" takes 5 and skips 3; "abc" takes 4,
    // and the outer % 4 makes its skip 0 instead of 4.
    for (int padding = (4 - length % 4) % 4; padding > 0; --padding) {
        if (in.getChar() < 0) {
            return false;
        }
    }
    return true;
}

}  // namespace

const char* getPlatformCode(EPlatform platform)
{
    static const char* const kCodes[] = {"W32", "MAC", "PS2", "XBX", "GCB", "XB2", "PSP", "EDT", "PS3", "WII"};
    if (platform < kPlatformW32 || platform > kPlatformWii) {
        GTFO_FROM("newmsg", "Unknown platform");
    }
    // The enum starts at 1 and the array at 0, so kPlatformWii, 10, reads index 9. The codes must
    // stay in enum order.
    return kCodes[platform - kPlatformW32];
}

ELanguage getCurrentLanguage(bool hardwareQuery)
{
    if (hardwareQuery) {
        return static_cast<ELanguage>(getInitialLanguage(true));
    }
    if (sCurrentLanguage < 0) {
        sCurrentLanguage = getInitialLanguage(false);
    }
    return static_cast<ELanguage>(sCurrentLanguage);
}

void overrideCurrentLanguage(ELanguage language)
{
    // A value below 0 would count as not yet asked, and the next getCurrentLanguage(false) would
    // query the language again.
    sCurrentLanguage = language;
}

const char* getLanguageCode(int language)
{
    static const char* const kCodes[] = {"en", "fr", "it", "es", "de", "ja", "pt",
                                         "nl", "ko", "cs", "hu", "pl", "ru", "ps"};
    if (language < 0 || language >= static_cast<int>(sizeof kCodes / sizeof kCodes[0])) {
        return "??";
    }
    return kCodes[language];
}

const char16_t* getLanguageSpecificSoundDirectory(int language)
{
    switch (language) {
    case kLanguageFrench: return u"French(France)";
    case kLanguageItalian: return u"Italian";
    case kLanguageSpanish: return u"Spanish(Spain)";
    case kLanguageGerman: return u"German";
    default: return u"English(US)";
    }
}

bool initMessage(const char* name)
{
    if (name == nullptr) {
        return false;
    }
    char fileName[kMaxPathLength];
    char folder[kMaxPathLength];
    // An equal length is refused as well, since strcpy also needs room for the terminator.
    if (strlen(name) >= sizeof fileName) {
        return false;
    }
    strcpy(fileName, name);
    if (!changeExtension(fileName, ".ddb")) {
        return false;
    }
    std::__kvo_sprintf(folder, "world\\%s", getLanguageCode(getCurrentLanguage(false)));
    CInStreamFile file;
    if (file.open(folder, fileName, kFileModeBinary) == 0) {
        return false;
    }
    FastString error;
    const bool loaded = loadBinary(file, error);
    file.close();
    return loaded;
}

bool loadBinary(CInStream& in, String& error)
{
    // Done before anything is read, so a failed load ends with an empty table and not with the
    // previous one.
    freeTable();
    int version = 0;
    int count = 0;
    int blockSize = 0;
    if (!readBinary(in, &version)) {
        error = "Message table is truncated";
        return false;
    }
    if (version != kMessageTableVersion) {
        GTFO_FROM("newmsg", "loadBinary - Bad version %d must be %d", version, kMessageTableVersion);
    }
    // The fields are read in file order. doubleByteFlag goes straight into the global, so it keeps
    // the new file's value even when a later check fails.
    if (!readBinary(in, &doubleByteFlag) || !readBinary(in, &count) || !readBinary(in, &blockSize)) {
        error = "Message table is truncated";
        return false;
    }
    // Every entry holds two strings of at least their terminator, so the block bounds the count.
    if (count < 0 || count > kMaxMessages || blockSize < 0 || blockSize < 2 * count) {
        error.printf("Message table is corrupt (%d entries, %d bytes of text)", count, blockSize);
        return false;
    }
    // A block size of 0 passes the checks above when the count is 0; asking for 1 byte then keeps
    // a null result meaning out of memory.
    sMessageBlock = static_cast<char*>(dlmalloc_malloc(blockSize > 0 ? static_cast<size_t>(blockSize) : 1));
    if (sMessageBlock == nullptr) {
        error = "Out of memory";
        return false;
    }
    int used = 0;
    for (int i = 0; i < count; ++i) {
        const int tagStart = used;
        if (!readPaddedString(in, sMessageBlock, blockSize, used)) {
            break;
        }
        const int textStart = used;
        if (!readPaddedString(in, sMessageBlock, blockSize, used)) {
            break;
        }
        sMessageTags[i] = sMessageBlock + tagStart;
        sMessageTexts[i] = sMessageBlock + textStart;
        // Raised per finished entry, so after an early break it is below count and the test behind
        // the loop sees it.
        sMessageCount = i + 1;
    }
    if (sMessageCount != count) {
        error = "Message table is corrupt: its texts do not fit its text block";
        freeTable();
        return false;
    }
    return true;
}

void killMessage()
{
    freeTable();
}

int getMessageCount()
{
    return sMessageCount;
}

const char* messageLookup(const char* key, bool hardwareQuery)
{
    if (key == nullptr) {
        return nullptr;
    }
    const char* fixed = platformMessageLookup(key, hardwareQuery);
    if (fixed != nullptr) {
        return fixed;
    }
    // The search needs the tags in ascending strcmp order; loadBinary keeps the file's order and
    // does not sort. With 5 entries it probes index 2, then 0 or 3. An empty table gives high =
    // -1, so the loop is skipped and the key comes back.
    int low = 0;
    int high = sMessageCount - 1;
    while (low <= high) {
        const int middle = (low + high) / 2;
        const int order = strcmp(key, sMessageTags[middle]);
        if (order < 0) {
            high = middle - 1;
        } else if (order > 0) {
            low = middle + 1;
        } else {
            return sMessageTexts[middle];
        }
    }
    return key;
}
