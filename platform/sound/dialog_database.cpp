/*
 * Loads spoken lines, each a tag with its text and sound, and finds them by tag. A database reads
 * its file into one array, sorts it ignoring case and then prepares the sounds; find relies on
 * that order for its binary search. CTextDepot holds several databases and asks them in turn, and
 * a CTextDepotTag keeps a tag together with the text found for it. Pointers to entries last until
 * their database is freed or loaded again, and isLiveObject tells whether one still points into a
 * loaded array.
 */
#include "platform/sound/dialog_database.h"

#include "foundation/containers/live_object_table.h"
#include "foundation/core/fatal.h"
#include "foundation/files/file_stream.h"
#include "foundation/files/path_utils.h"
#include "foundation/math/byte_order.h"
#include "foundation/streams/bytes_left.h"
#include "foundation/strings/string_utils.h"
#include "foundation/text/message_table.h"
#include "foundation/text/rw_base.h"
#include "foundation/text/text_converter_registry.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <new>

// The depot owns the databases listed here: kill deletes them.
Array<CTextDepot::STextDatabase> CTextDepot::TextDatabases;

namespace {

// Each entry holds two padded strings of at least one word each.
const int kSmallestEntryBytes = 8;
const float kSecondsPerLine = 1.0f;
const float kSecondsPerCharacter = 0.04f;

}  // namespace

// ---------------------------------------------------------------------------------------------
// CDialogDatabaseEntry

float CDialogDatabaseEntry::getDuration() const
{
    // Asked by the whole tag: the sound's handle keeps only the first 63 characters of a longer one,
    // while the length table lists the line by its full name, as the event that plays it is bound.
    const float seconds = HSound::getLengthInSeconds(tag);
    // An unknown length (-1) is no more use to a script timing the line than a zero one.
    if (seconds > 0.0f) {
        return seconds;
    }
    return estimateDurationBasedOnText();
}

// An entry keeps one playing sound, so a line that is still being spoken is stopped before it
// starts again.
int CDialogDatabaseEntry::start()
{
    if (playingSound.isActive()) {
        playingSound.stop(false);
    }
    playingSound = sound.start();
    return static_cast<int>(playingSound.getPlayingID());
}

int CDialogDatabaseEntry::startSpatialized(const CVector& position)
{
    if (playingSound.isActive()) {
        playingSound.stop(false);
    }
    playingSound = sound.start(position, nullptr, nullptr, 0, 0.0f, false);
    return static_cast<int>(playingSound.getPlayingID());
}

void CDialogDatabaseEntry::stop()
{
    playingSound.stop(false);
}

// One second plus 0.04 per character: 25 characters give 2 seconds. Empty text gives 0.
float CDialogDatabaseEntry::estimateDurationBasedOnText() const
{
    const int length = static_cast<int>(strlen(text));
    if (length == 0) {
        return 0.0f;
    }
    return kSecondsPerLine + kSecondsPerCharacter * static_cast<float>(length);
}

// ---------------------------------------------------------------------------------------------
// CDialogDatabase

namespace {

// The databases holding entries now: a loaded program has one, and the text depot a few.
CLiveObjectTable<64> sLiveDatabases("CDialogDatabase");

}  // namespace

CDialogDatabase::CDialogDatabase() : entryCount(0), entries(nullptr) {}

CDialogDatabase::~CDialogDatabase()
{
    freeMemory();
}

// Compares addresses without reading the entry, so it can be asked about a pointer whose entry is
// already gone. The remainder test rejects an address in the middle of an entry.
bool CDialogDatabase::holds(const CDialogDatabaseEntry* entry) const
{
    return entries != nullptr && entry >= entries && entry < entries + entryCount &&
           (reinterpret_cast<uintptr_t>(entry) - reinterpret_cast<uintptr_t>(entries)) % sizeof *entry == 0;
}

bool CDialogDatabaseEntry::isLiveObject(const CDialogDatabaseEntry* entry)
{
    for (int i = 0; i < sLiveDatabases.count(); ++i) {
        if (static_cast<const CDialogDatabase*>(sLiveDatabases.get(i))->holds(entry)) {
            return true;
        }
    }
    return false;
}

// A missing file or an unusable name is not an error: the result is true and the present entries
// stay. False means that a file was opened but could not be read, and the database is then empty.
bool CDialogDatabase::load(const char* name, String& error)
{
    char base[kMaxPathLength];
    char path[kMaxPathLength];
    if (name == nullptr || !splitFilename(name, nullptr, nullptr, base, nullptr)) {
        return true;
    }
    const int written = snprintf(path, sizeof path, "world\\%s\\%s.txt", getLanguageCode(getCurrentLanguage(false)), base);
    // snprintf returns the length it needed, so a value at or above the buffer size means the path
    // was cut.
    if (written < 0 || written >= static_cast<int>(sizeof path) || !changeExtension(path, ".ddb")) {
        return true;
    }
    CInStreamFile file;
    if (file.open(path, kFileModeBinary) == 0) {
        return true;
    }
    DynamicString reason;
    const bool loaded = loadBinary(file, reason);
    file.close();
    if (!loaded) {
        error.printf("Loading CDialogDatabase %s... failed!\n", path);
        return false;
    }
    return true;
}

// Drops the old entries first, and each return of false leaves the database empty.
bool CDialogDatabase::loadBinary(CInStream& in, String& error)
{
    freeMemory();
    s32 version = 0;
    s32 count = 0;
    if (!readBinary(in, &version)) {
        error = "Unexpected end of file";
        return false;
    }
    if (version != kDialogDatabaseVersion) {
        GTFO("CDialogDatabase::loadBinary - Bad version %d must be %d", version, kDialogDatabaseVersion);
    }
    if (!readBinary(in, &count)) {
        error = "Unexpected end of file";
        return false;
    }
    // The count decides an allocation: it must fit what the file can still hold.
    const int left = bytesLeft(in);
    // With 80 bytes left, at most 10 entries are accepted. A negative figure for the bytes left
    // skips this limit, and then just a negative count is refused.
    if (count < 0 || (left >= 0 && count > left / kSmallestEntryBytes)) {
        error.printf("Bad entry count %d", count);
        return false;
    }
    entries = new (std::nothrow) CDialogDatabaseEntry[static_cast<size_t>(count)];
    if (entries == nullptr) {
        error = "Out of memory";
        return false;
    }
    entryCount = count;
    for (int i = 0; i < entryCount; ++i) {
        if (!entries[i].tag.readBinary(in, -4) || !entries[i].text.readBinary(in, -4)) {
            freeMemory();
            error = "Unexpected end of file";
            return false;
        }
    }
    // Sorting moves entries within the array, so it is done before the sounds are prepared.
    sortByTag();
    for (int i = 0; i < entryCount; ++i) {
        entries[i].sound.cache(entries[i].tag, false);
    }
    // Registered once the array is complete, so isLiveObject does not see a half-loaded database.
    sLiveDatabases.add(this);
    return true;
}

void CDialogDatabase::sortByTag()
{
    // Lookups search by tag ignoring case. A file in another order (byte order puts "TIPA" before
    // "TIP_CHOP", the other way round ignoring case) would lose tags to the search in silence.
    const auto before = [](const CDialogDatabaseEntry& a, const CDialogDatabaseEntry& b) {
        return __kvo_stricmp(a.tag, b.tag) < 0;
    };
    // A file already in order skips the sort. The stable sort keeps equal tags in file order,
    // though find may return any one of them.
    if (!std::is_sorted(entries, entries + entryCount, before)) {
        std::stable_sort(entries, entries + entryCount, before);
    }
}

void CDialogDatabase::freeMemory()
{
    // Leaves the live table before the array is deleted, so isLiveObject cannot match freed
    // entries.
    sLiveDatabases.remove(this);
    delete[] entries;
    entries = nullptr;
    entryCount = 0;
}

// Must compare exactly as sortByTag does, or the search would turn the wrong way. In an empty
// database high starts at -1 and the result is null.
CDialogDatabaseEntry* CDialogDatabase::find(const char* tag) const
{
    int low = 0;
    int high = entryCount - 1;
    while (low <= high) {
        const int middle = (low + high) / 2;
        const int order = __kvo_stricmp(tag, entries[middle].tag);
        if (order == 0) {
            return &entries[middle];
        }
        if (order < 0) {
            high = middle - 1;
        } else {
            low = middle + 1;
        }
    }
    return nullptr;
}

// ---------------------------------------------------------------------------------------------
// CTextDepot

void CTextDepot::init()
{
}

void CTextDepot::kill()
{
    for (int i = 0; i < TextDatabases.n(); ++i) {
        delete TextDatabases[i].database;
    }
    TextDatabases.empty();
}

// Takes over the database, which must come from new because kill deletes it. A long name is cut to
// fit the record, and a null one becomes empty.
void CTextDepot::addDatabase(CDialogDatabase* database, const char* name)
{
    STextDatabase& record = TextDatabases.add();
    record.database = database;
    snprintf(record.name, sizeof record.name, "%s", name != nullptr ? name : "");
}

// When several databases hold the same tag, the one added first wins.
CDialogDatabaseEntry* CTextDepot::find(const char* tag)
{
    for (int i = 0; i < TextDatabases.n(); ++i) {
        CDialogDatabaseEntry* entry = TextDatabases[i].database->find(tag);
        if (entry != nullptr) {
            return entry;
        }
    }
    return nullptr;
}

// An unknown tag gives a visible marker instead of empty text: FOO becomes "[[Unknown tag
// 'FOO']]".
FastString CTextDepot::translate(const char* tag)
{
    const CDialogDatabaseEntry* entry = find(tag);
    if (entry != nullptr) {
        return entry->text;
    }
    return FastStringf("[[Unknown tag '%s']]", tag);
}

// ---------------------------------------------------------------------------------------------
// CTextDepotTag

void CTextDepotTag::importTextForTag(FastString newTag)
{
    // Needed for an empty tag, where cache returns early and would leave the previous text in
    // place.
    text.empty();
    tag = newTag;
    DynamicString error;
    cache(error);
}

void CTextDepotTag::registerTextConverter()
{
    CTextConverterRegistry::addTyped<CTextDepotTag, CRWBase::writeText_CTextDepotTag, CRWBase::readText_CTextDepotTag>(
        "CTextDepotTag");
}

// Writes the tag alone; reading looks the text up again, so it follows the databases loaded at
// that time.
bool CRWBase::writeText_CTextDepotTag(COutStream& out, const CTextDepotTag* value, String& error)
{
    return writeText_cstring(out, value->getTag(), error);
}

bool CRWBase::readText_CTextDepotTag(CInStream& in, CTextDepotTag* value, String& error)
{
    char line[kLineBufferSize];
    if (!readValueLine(in, line, error)) {
        return false;
    }
    // A tag that is not found does not fail the read; its text becomes the unknown-tag marker.
    value->importTextForTag(FastString(line));
    return true;
}

// Reports whether the tag was found, but sets the text either way. An empty tag counts as success
// and leaves the text as it was.
bool CTextDepotTag::cache(String& error) const
{
    if (tag.isEmpty()) {
        return true;
    }
    const bool found = CTextDepot::find(tag) != nullptr;
    if (!found) {
        error.printf("Couldn't find text tag '%s'", static_cast<const char*>(tag));
    }
    text = CTextDepot::translate(tag);
    return found;
}
