// The spoken lines of a level by tag: each entry's text in the current language and the sound event
// of the same name, bound when the database loads so a script can play the line at once. Each script
// program owns the database of its own name and shows its entries to scripts as globals.
//
// The text depot looks texts up by tag for localised text properties; it searches a list of
// dialogue databases in order.
#pragma once

#include "foundation/containers/array.h"
#include "foundation/strings/engine_string.h"
#include "platform/sound/sound_handles.h"
#include "sdk/types.h"

class CInStream;
class COutStream;

const int kDialogDatabaseVersion = 1;

class CDialogDatabaseEntry {
public:
    // Exports the script class "CDialogDatabaseEntry": its two text members and its functions. It
    // lives with the script machine's bindings, which call it as they start.
    static void initClass();
    // Whether a script's reference names an entry of a database that is alive now.
    static bool isLiveObject(const CDialogDatabaseEntry* entry);

    // Seconds: the sound's length, or the estimate from the text when the sound has none.
    float getDuration() const;
    // Stops the line's last start if it is still held, starts the sound in 2D and keeps it.
    int start();
    int startSpatialized(const CVector& position);
    void stop();
    // 1 second plus 0.04 per character; 0 without text.
    float estimateDurationBasedOnText() const;

    // Scripts see these two as the members "string tag" and "string text".
    FastString tag;
    FastString text;
    HSound sound;
    HSoundInstance playingSound;
};

class CDialogDatabase {
public:
    CDialogDatabase();
    ~CDialogDatabase();

    // Reads "world\<language>\<base name>.ddb". A file that is not there leaves the database as it
    // was and is no failure.
    bool load(const char* name, String& error);
    // A version other than 1 is a fatal stop; a broken file is refused with the reason in error. The
    // entries are sorted by tag ignoring case, as the search needs, in whatever order the file holds them.
    bool loadBinary(CInStream& in, String& error);
    void freeMemory();

    // Case-blind search by tag; null when absent.
    CDialogDatabaseEntry* find(const char* tag) const;

    int getEntryCount() const { return entryCount; }
    CDialogDatabaseEntry* getEntry(int index) const { return &entries[index]; }
    // Whether the entry is one of this database's.
    bool holds(const CDialogDatabaseEntry* entry) const;

private:
    CDialogDatabase(const CDialogDatabase&) = delete;
    CDialogDatabase& operator=(const CDialogDatabase&) = delete;

    // Puts the entries in the order the search needs, whatever order the file gave them in.
    void sortByTag();

    int entryCount;
    // One array, sorted by tag ignoring case.
    CDialogDatabaseEntry* entries;
};

class CTextDepot {
public:
    static constexpr int kNameSize = 512;

    struct STextDatabase {
        CDialogDatabase* database;
        char name[kNameSize];
    };

    static void init();
    // Destroys every database of the list and empties it.
    static void kill();
    // The list owns the database from now on; searched after those added before it.
    static void addDatabase(CDialogDatabase* database, const char* name);

    // The text of the first entry with the tag; otherwise "[[Unknown tag '<tag>']]".
    static FastString translate(const char* tag);
    // The first entry with the tag in the list's databases, or null.
    static CDialogDatabaseEntry* find(const char* tag);

    static int getDatabaseCount() { return TextDatabases.n(); }

private:
    static Array<STextDatabase> TextDatabases;
};

// The value of a localised text property: a tag and the text it stands for.
class CTextDepotTag {
public:
    // Forgets the text, takes the tag and resolves it.
    void importTextForTag(FastString newTag);
    // True for an empty tag (nothing looked up); otherwise false with "Couldn't find text tag '%s'"
    // when no database holds it. Either way the text becomes translate(tag).
    bool cache(String& error) const;

    FastString getTag() const { return tag; }
    // Adds the text converter of "CTextDepotTag" to the text converter registry.
    static void registerTextConverter();
    const char* getText() const { return text; }

private:
    FastString tag;
    mutable DynamicString text;
};
