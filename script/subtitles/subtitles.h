// Subtitle sets of the streamed cinematics: for every spoken line its text in each of 14 languages
// and two floats. A set keeps only the current language's text. Sets are shared by name through a
// reference-counted cache of at most 32; an owner holds its reference in a CSubtitleSetInstance.
// Sets load from "data\subtitle" or arrive in level packages under the tag "_sub".
#pragma once

#include "foundation/containers/array.h"
#include "foundation/strings/engine_string.h"
#include "sdk/types.h"

class CInStream;
class CStrList;

extern const char* const kSubtitleDirectory;

const int kSubtitleVersion = 3;
const int kSubtitleLanguages = 14;

class CSubtitleSet {
public:
    struct SSubtitle {
        // Only the slot of the language the set was read in is filled.
        DynamicString text[kSubtitleLanguages];
        float values[2];
    };

    CSubtitleSet() : cacheSlot(-1), referenceCount(0) {}

    // Reads "data\subtitle\<name with the extension .subb>"; the set is then known by the name given.
    bool load(const char* setName, String& error, CStrList& dependencies);
    // A version other than 3 is a fatal stop; a file that ends early is refused.
    bool loadBinary(CInStream& in, String& error);

    DynamicString name;
    Array<SSubtitle> lines;
    int cacheSlot;
    int referenceCount;

private:
    CSubtitleSet(const CSubtitleSet&) = delete;
    CSubtitleSet& operator=(const CSubtitleSet&) = delete;

    void clear();
};

class CSubtitleCache {
public:
    static constexpr int kMaxSets = 32;

    // Takes the language every later load keeps.
    static void init();
    static void kill();

    // The cached set of that name (any letter case) with one more reference, or a newly loaded one
    // with its first; null with the reason in error.
    static CSubtitleSet* load(const char* setName, String& error, CStrList& dependencies);
    // Drops one reference; the last one deletes the set. Null does nothing.
    static void removeReference(CSubtitleSet* set);
    // Deletes every set nobody references and packs the others to the front, in order.
    static void removeUnused(bool unused);
    // A new set in the next slot (making room by dropping unused sets when full); null when full.
    static CSubtitleSet* allocFromCache(String& error);
    // The handler of the package tag "_sub": the set stays unreferenced until a load of its name.
    static void packageHandler__sub(int tag, const char* setName, CInStream& payload);

    static int language;
    static bool initted;
    static int cacheUsedCount;
    static CSubtitleSet* cacheList[kMaxSets];

private:
    static CSubtitleSet* findInUse(const char* setName);
};

// An owner's reference to one cached set.
class CSubtitleSetInstance {
public:
    CSubtitleSetInstance() : dropped(-1), set(nullptr) {}
    ~CSubtitleSetInstance() { freeMemory(); }

    // Drops the current reference, then takes one on the named set; true when a set was obtained.
    bool cache(const char* setName, String& error, CStrList& dependencies);
    void freeMemory();

    CSubtitleSet* getSet() const { return set; }

private:
    CSubtitleSetInstance(const CSubtitleSetInstance&) = delete;
    CSubtitleSetInstance& operator=(const CSubtitleSetInstance&) = delete;

    // Set to -1 whenever the reference is dropped.
    int dropped;
    CSubtitleSet* set;
};
