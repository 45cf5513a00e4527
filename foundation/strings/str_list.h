// An ordered list of C strings, each a private copy in the general heaps that the list owns.
// Error, warning, dependency and file lists travel between subsystems in it.
#pragma once

class CStrList {
public:
    // Slots added whenever the list runs out of room.
    static const int kGrowBy = 20;
    // Formatted entries are cut to this many characters.
    static const int kMaxFormattedLength = 1023;

    CStrList();
    virtual ~CStrList();

    virtual void removeAll();
    // Sorts entries first to last inclusive, ignoring ASCII case; nothing when first >= last.
    virtual void sortRange(int first, int last);
    virtual void swap(int i, int j);

    // Appends a copy and returns its index.
    int add(const char* text);
    int addf(const char* format, ...) __attribute__((format(printf, 2, 3)));
    const char* get(int index) const { return items[index]; }
    void remove(int index);
    void sort() { sortRange(0, count - 1); }

    int getCount() const { return count; }
    int getCapacity() const { return capacity; }

private:
    CStrList(const CStrList&) = delete;
    CStrList& operator=(const CStrList&) = delete;

    void allocate(int newCapacity);

    int count;
    int capacity;
    char** items;
};
