// Reads the fields of the game's packed binary databases (the level meta data and the items): numbers
// little-endian, strings ended by a NUL with no padding, lists led by their count, nothing aligned.
// A number whose bytes cannot be read leaves its destination as it was, so a file that ends inside a
// record leaves the fields' presets behind; a string stops at the end of the file.
#pragma once

#include "foundation/strings/engine_string.h"
#include "sdk/types.h"

class CInStream;
class CInStreamMemory;

class cDatabaseFieldReader {
public:
    // The stream must be able to seek to its end: counts are checked against the bytes left.
    cDatabaseFieldReader(CInStream& stream, const char* fileName);

    // Names the record being read in the message of a count that cannot fit.
    void SetRecordName(const char* name) { m_recordName = name; }

    void ReadInt(s32& value);
    void ReadUInt(u32& value);
    void ReadFloat(float& value);
    // A 16-bit flag: true when non-zero.
    void ReadShortFlag(bool& value);
    // A 32-bit flag: true when non-zero.
    void ReadBool(bool& value);
    void ReadString(DynamicString& value);

    // A list's count, each entry taking at least minimumEntryBytes in the file. A count that cannot be
    // read or is negative gives 0; one whose entries cannot fit in the bytes left is a fatal stop
    // naming the file, the record and the list, before anything is allocated for it.
    int ReadCount(const char* listName, int minimumEntryBytes);
    // A number of things that the file does not list (it only sizes what the game keeps for them); 0
    // when it cannot be read, a fatal stop naming the file and the record when it is negative.
    int ReadSize(const char* what);
    // The count of records at the head of a file, each at least minimumRecordBytes long.
    int ReadRecordCount(int minimumRecordBytes);

    int BytesLeft();

    // A record the file ends inside (a number or string that could not be read whole) is a file cut
    // short: a fatal stop naming the file and the record, rather than a record of presets.
    void RequireWholeRecord();

    // Reads the file whole and returns it as a stream; a file that cannot be opened or read is the
    // fatal stop with the given message.
    static CInStreamMemory* OpenFile(const char* directory, const char* fileName, const char* failure);

private:
    CInStream& m_stream;
    const char* m_fileName;
    DynamicString m_recordName;
    int m_end;
    bool m_cutShort = false;
};
