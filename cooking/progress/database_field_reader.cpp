/*
 * Reads typed fields one after another from a binary stream and remembers in a single flag whether
 * one of them came up short. The flag is never cleared, so a caller can read a whole record and
 * ask once, through RequireWholeRecord, whether it was complete. Counts are checked against the
 * bytes between the stream's position and the end measured at construction.
 */
#include "cooking/progress/database_field_reader.h"

#include "foundation/core/fatal.h"
#include "foundation/files/file_stream.h"
#include "foundation/math/byte_order.h"
#include "foundation/streams/memory_stream.h"

cDatabaseFieldReader::cDatabaseFieldReader(CInStream& stream, const char* fileName)
    : m_stream(stream), m_fileName(fileName), m_end(-1)
{
    // The end is found by seeking there and back, so reading goes on from where the stream stood.
    // If a step fails, m_end stays negative or the way back is lost, and both are fatal.
    const int start = stream.tell();
    if (start >= 0 && stream.seek(0, 2) == 1) {
        m_end = stream.tell();
    }
    if (m_end < 0 || stream.seek(start, 0) != 1) {
        GTFO("Can't find the end of %s", fileName);
    }
}

namespace {

// A number whose bytes cannot all be read leaves the destination alone; false then.
template <typename T>
bool readNumber(CInStream& stream, T& value)
{
    T read;
    if (readBinary(stream, &read)) {
        value = read;
        return true;
    }
    return false;
}

}  // namespace

void cDatabaseFieldReader::ReadInt(s32& value)
{
    // The read stands left of the || so that it still runs once the flag is set; the other way
    // round, later fields would be skipped.
    m_cutShort = !readNumber(m_stream, value) || m_cutShort;
}

void cDatabaseFieldReader::ReadUInt(u32& value)
{
    m_cutShort = !readNumber(m_stream, value) || m_cutShort;
}

void cDatabaseFieldReader::ReadFloat(float& value)
{
    m_cutShort = !readNumber(m_stream, value) || m_cutShort;
}

void cDatabaseFieldReader::ReadShortFlag(bool& value)
{
    // The preset goes through the number, so a failed read hands the same flag back.
    short read = value ? 1 : 0;
    m_cutShort = !readNumber(m_stream, read) || m_cutShort;
    value = read != 0;
}

void cDatabaseFieldReader::ReadBool(bool& value)
{
    s32 read = value ? 1 : 0;
    m_cutShort = !readNumber(m_stream, read) || m_cutShort;
    value = read != 0;
}

void cDatabaseFieldReader::ReadString(DynamicString& value)
{
    m_cutShort = !value.readBinary(m_stream, 0) || m_cutShort;
}

void cDatabaseFieldReader::RequireWholeRecord()
{
    if (!m_cutShort) {
        return;
    }
    if (m_recordName.isEmpty()) {
        GTFO("%s: the file ends inside a record (it is cut short)", m_fileName);
    }
    GTFO("%s, record \"%s\": the file ends inside the record (it is cut short)", m_fileName,
         static_cast<const char*>(m_recordName));
}

int cDatabaseFieldReader::BytesLeft()
{
    const int position = m_stream.tell();
    // A position that cannot be told counts as no bytes left, so a positive count then fails its
    // check.
    return position >= 0 && position < m_end ? m_end - position : 0;
}

int cDatabaseFieldReader::ReadCount(const char* listName, int minimumEntryBytes)
{
    s32 count = 0;
    ReadInt(count);
    if (count <= 0) {
        return 0;
    }
    const int left = BytesLeft();
    // Multiplied in 64 bits, since 1,000,000,000 entries of 8 bytes would overflow 32. With 1000
    // bytes left, 100 entries of 12 bytes need 1200 and stop here.
    if (static_cast<s64>(count) * minimumEntryBytes > left) {
        GTFO("%s, record \"%s\": %s count %d cannot fit in the %d bytes left", m_fileName,
             static_cast<const char*>(m_recordName), listName, count, left);
    }
    return count;
}

int cDatabaseFieldReader::ReadSize(const char* what)
{
    s32 size = 0;
    // A failed read leaves 0, which passes the test below and shows only in m_cutShort.
    ReadInt(size);
    if (size < 0) {
        GTFO("%s, record \"%s\": %s count %d is negative", m_fileName, static_cast<const char*>(m_recordName), what,
             size);
    }
    return size;
}

int cDatabaseFieldReader::ReadRecordCount(int minimumRecordBytes)
{
    s32 count = 0;
    ReadInt(count);
    // An empty database is a count of 0; a file too short to hold the count is no database at all.
    if (m_cutShort) {
        GTFO("%s: the file ends before its record count (it is cut short)", m_fileName);
    }
    if (count <= 0) {
        return 0;
    }
    const int left = BytesLeft();
    if (static_cast<s64>(count) * minimumRecordBytes > left) {
        GTFO("%s: record count %d cannot fit in the %d bytes left", m_fileName, count, left);
    }
    return count;
}

CInStreamMemory* cDatabaseFieldReader::OpenFile(const char* directory, const char* fileName, const char* failure)
{
    CInStreamFile file;
    CInStreamMemory* const contents =
        file.open(directory, fileName, kFileModeBinary) != 0 ? MakeMemoryStream(file) : nullptr;
    if (contents == nullptr) {
        GTFO("%s", failure);
    }
    return contents;
}
