// Line-oriented reading over another stream: each line can be trimmed, stripped of '//' comments and
// skipped when empty, and the stream knows which line a character came from.
#pragma once

#include "foundation/streams/stream.h"

enum ETextStreamFlags {
    kTextTrimLeading = 0x01,
    kTextTrimTrailing = 0x02,
    kTextRemoveComments = 0x04,
    kTextSkipEmptyLines = 0x10,
};

class CInStreamText : public CInStream {
public:
    CInStreamText();
    CInStreamText(CInStream& source, int flags, int lineBufferSize);
    ~CInStreamText() override;

    int close() override;
    int getChar() override;
    int getCharAt(int position) override;
    int ungetChar(int c) override;
    int peek() override;
    int read(void* buffer, int count) override;
    int seek(int offset, int whence) override;
    int tell() override;
    int ok() override;
    int eof() override;

    virtual void open(CInStream& source, int flags, int lineBufferSize);

    // The number of the line the next character comes from (1 for the first); 0 when not open.
    int getLineNumber();

private:
    CInStreamText(const CInStreamText&) = delete;
    CInStreamText& operator=(const CInStreamText&) = delete;

    enum ELineResult { kLineRead, kLineEnd, kLineError };

    bool lineUsedUp() const;
    ELineResult readNextLine();

    CInStream* source;
    int flags;
    char* lineBuffer;
    int lineBufferSize;
    int lineNumber;
    int linePosition;
};
