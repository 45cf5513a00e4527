// The loaded character definitions, kept by name in load order (at most 64) and owned until the
// game's cache reset between levels or shut-down. Package entries "_cib" (plain) and "_cbz"
// (compressed) add definitions as packages load.
#pragma once

class CCharacterInfo;
class CInStream;
class CStrList;
class String;

class CCharacterInfoManager {
public:
    static constexpr int kMaxInfos = 64;

    ~CCharacterInfoManager() { freeMemory(); }

    // The definition of that name (any case), loaded when it is not yet; with animation names its
    // index table is rebuilt. Null with the reason when it cannot be loaded, the manager is full, or
    // the table cannot be built (the definition then stays listed, without a table).
    static CCharacterInfo* getCharacterInfo(const char* name, const char* const* animationNames, int animationCount,
                                            String& error, CStrList& dependencies);
    static CCharacterInfo* find(const char* name);
    static int getCount() { return infoCount; }

    static void reset() { freeMemory(); }
    static void kill() { freeMemory(); }
    static void freeMemory();

    static void packageHandler__cib(int tag, const char* name, CInStream& payload);
    static void packageHandler__cbz(int tag, const char* name, CInStream& payload);

    static CCharacterInfo* infoList[kMaxInfos];
    static int infoCount;

private:
    static void loadPackageEntry(const char* name, CInStream& in);
};

extern CCharacterInfoManager theCharacterInfoManager;
