// Free-form named values that tools attach to animation data (events and ranges) and game code asks
// for by name. Names are kept only as their case-blind hash.
#pragma once

#include "sdk/types.h"

class CInStream;

enum EUserDataType {
    kUserDataString = 0,
    kUserDataInt = 1,
    kUserDataFloat = 2,
};

struct CUserDataItem {
    u32 nameHash;
    int type;
    union {
        int intValue;
        float floatValue;
        char* stringValue;
    };

    // Keeps a heap copy of the text (an empty text stays empty); running out of memory is a fatal stop.
    void setString(const char* text);
};

class CUserDataList {
public:
    static const int kVersion = 1;

    CUserDataList();
    ~CUserDataList();

    void empty();
    // Resizes to count items: dropped items free their texts, new items are ints of value 0.
    void n(int count);
    int n() const { return count; }
    const CUserDataItem& item(int index) const { return items[index]; }

    // Reads the list as the animation files hold it. A version other than 1 is a fatal stop; data
    // that ends early or a negative count leaves the list empty and returns false.
    bool loadBinary(CInStream& in);

    // The first item whose hash is the name's: its float, its int as a float, or the number its text
    // holds. False when there is no such item or it holds no number.
    bool getFloat(const char* name, float* value) const;

private:
    CUserDataList(const CUserDataList&) = delete;
    CUserDataList& operator=(const CUserDataList&) = delete;

    void resize(int newCount);
    bool readItem(CInStream& in, CUserDataItem& target);

    int count;
    CUserDataItem* items;
};
