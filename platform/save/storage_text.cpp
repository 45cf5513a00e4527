/*
 * Looks up the storage layer's messages in the player's language and puts block counts into them.
 * The English text serves as the lookup key, so rewording one also changes the key its translation
 * is found by. The table's order must follow EStorageText.
 */
#include "platform/save/storage_text.h"

#include "foundation/text/message_table.h"

#include <cstdio>
#include <cstring>
#include <string>

namespace {

// The English texts, which are also the keys of their translations.
const char* const kEnglish[kStorageTextCount] = {
    "Internal Flash Memory",
    "%d blocks",
    "1 block",
    "Loading. Do not turn off the power.",
    "Saving. Do not turn off the power.",
    "Deleting. Do not turn off the power.",
    "The Wii system memory has been damaged.\nRefer to the Wii Operations Manual for\nfurther instructions.",
};

// Exactly one "%d" and no other conversion ("%%" is a plain percent sign).
bool takesOneCount(const char* text)
{
    int counts = 0;
    for (const char* c = text; *c != '\0'; ++c) {
        if (*c != '%') {
            continue;
        }
        // Skipping the second character keeps "%%d" from being taken for a count. A single "%" at
        // the end is refused below.
        if (c[1] == '%') {
            ++c;
        } else if (c[1] == 'd') {
            ++counts;
            ++c;
        } else {
            return false;
        }
    }
    return counts == 1;
}

}  // namespace

const char* storageText(EStorageText text)
{
    if (text < 0 || text >= kStorageTextCount) {
        return "";
    }
    return messageLookup(kEnglish[text]);
}

void formatStorageCount(char* out, size_t size, const char* text, int count)
{
    if (out == nullptr || size == 0) {
        return;
    }
    // Falls back to "%d blocks" whichever message was meant.
    if (text == nullptr || !takesOneCount(text)) {
        text = kEnglish[kTextBlocks];
    }
    std::string result;
    for (const char* c = text; *c != '\0'; ++c) {
        if (*c == '%' && c[1] == '%') {
            result += '%';
            ++c;
        } else if (*c == '%' && c[1] == 'd') {
            result += std::to_string(count);
            ++c;
        } else {
            result += *c;
        }
    }
    // Text that does not fit is cut, and the terminator is kept.
    snprintf(out, size, "%s", result.c_str());
}
