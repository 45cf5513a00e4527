// A name reduced to its 32-bit identifier. The kind number keeps events, screens, items and the
// other kinds of identifier from being mixed up; it changes nothing in the value.
#pragma once

#include "foundation/strings/string_utils.h"
#include "sdk/types.h"

template <int N>
class cHashedString {
public:
    cHashedString() : m_hash(0) {}
    explicit cHashedString(const char* name) : m_hash(StringUtils::hash(name)) {}

    // For identifiers stored as numbers (data files, save records).
    static cHashedString fromHash(u32 hash)
    {
        cHashedString id;
        id.m_hash = hash;
        return id;
    }

    u32 getHash() const { return m_hash; }

    bool operator==(const cHashedString& other) const { return m_hash == other.m_hash; }
    // Tables keyed by identifiers walk them in signed order, as the game's lists expect.
    bool operator<(const cHashedString& other) const
    {
        return static_cast<s32>(m_hash) < static_cast<s32>(other.m_hash);
    }

private:
    u32 m_hash;
};
