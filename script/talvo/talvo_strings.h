// Script string slots: 4-byte words holding the 32-bit address of a pooled engine text. Copies add
// a reference, overwrites release one. A slot that was never constructed holds 0 and reads as "".
#pragma once

#include "sdk/types.h"

#include <cstdarg>
#include <cstring>

const char* talvoStringText(u32 slotValue);
// A new pooled text with one reference, owned by the caller.
u32 talvoNewString(const char* text);
u32 talvoNewStringf(const char* format, ...) __attribute__((format(printf, 1, 2)));
// Stores head followed by tail into the slot.
void talvoConcatenateStrings(void* slot, u32 head, u32 tail);
// Stores a copy of the text (of that length) into the slot.
void talvoStoreText(void* slot, const char* text, int length);
// The empty pooled text; it is never counted, so it needs no release.
u32 talvoEmptyString();
void talvoAddStringReference(u32 slotValue);
void talvoReleaseString(u32 slotValue);
// Engine string equality: same text ignoring ASCII case.
bool talvoStringsEqual(u32 a, u32 b);

// Replaces the slot's text by one the caller owns a reference of (the reference moves to the slot).
inline void talvoStoreOwnedString(void* slot, u32 owned)
{
    u32 old;
    memcpy(&old, slot, sizeof old);
    memcpy(slot, &owned, sizeof owned);
    talvoReleaseString(old);
}

// The built-in destructor of string variables: its frame holds the slot's address.
void talvoStringDestructor(void* frame);
