// Script string slots: 4-byte words holding the 32-bit address of a pooled engine text. Copies add
// a reference, overwrites release one. A slot that was never constructed holds 0 and reads as "".
#pragma once

#include "foundation/core/address.h"
#include "foundation/strings/engine_string.h"
#include "sdk/types.h"

#include <cstdarg>
#include <cstring>

// The text a slot holds. A script can store any number in a slot: only a text of the pool that is still
// held is one; anything else reads as "" and is neither referenced nor freed, as 0.
inline const char* talvoStringText(u32 slotValue)
{
    const char* const text = static_cast<const char*>(fromAddress32(slotValue));
    return String::isLiveFastText(text) ? text : "";
}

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

// The text block the string instructions let go of last is kept, still holding its one reference,
// for the next text that fits in it: a loop that builds a text and drops the one before then reuses
// one block instead of going through the pool's lock and allocator twice. Every run of a thread
// gives the block back to the pool when it ends, so between runs the pool holds exactly the texts
// that are referenced.
void talvoEndStringRecycling();
// As talvoReleaseString, keeping the block for reuse when this was its last reference.
void talvoReleaseStringRecycled(u32 slotValue);

// As talvoStoreOwnedString, for the string instructions.
inline void talvoStoreOwnedStringRecycled(void* slot, u32 owned)
{
    u32 old;
    memcpy(&old, slot, sizeof old);
    memcpy(slot, &owned, sizeof owned);
    talvoReleaseStringRecycled(old);
}

class CTalvoStringRecycling {
public:
    CTalvoStringRecycling() = default;
    ~CTalvoStringRecycling() { talvoEndStringRecycling(); }
    CTalvoStringRecycling(const CTalvoStringRecycling&) = delete;
    CTalvoStringRecycling& operator=(const CTalvoStringRecycling&) = delete;
};

// The built-in destructor of string variables: its frame holds the slot's address.
void talvoStringDestructor(void* frame);
