// The texts of the flash-memory layer, in the player's language.
#pragma once

#include <cstddef>

enum EStorageText {
    kTextInternalFlashMemory,
    kTextBlocks,
    kTextOneBlock,
    kTextLoading,
    kTextSaving,
    kTextDeleting,
    kTextSystemMemoryDamaged,
    kStorageTextCount
};

const char* storageText(EStorageText text);
// Writes the text with its one "%d" replaced by the count. A translation with any other conversion is
// not trusted as a format: the English text is used instead.
void formatStorageCount(char* out, size_t size, const char* text, int count);
