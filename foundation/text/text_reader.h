// Reads the engine's nested text property format: named blocks ("<name>" ... "</name>") holding
// properties ("tag = value"), with escapes and multi-line values between '<' and '>'. The reader
// keeps no failed state: after an error the caller decides, and items already consumed stay consumed.
#pragma once

#include "foundation/streams/memory_stream.h"
#include "foundation/text/rw_base.h"

class CStrList;

class CReader : public CRWBase {
public:
    static constexpr int kMaxDepth = 16;
    static constexpr int kMaxNameLength = 64;
    static constexpr int kMaxHeadLength = 2047;

    // Item kinds returned by peek.
    enum EItem {
        kItemEndOfInput = 0,
        kItemBlockStart = 2,
        kItemBlockEnd = 3,
        kItemProperty = 4,
        kItemTooLong = -1,
        kItemPropertyOpen = -2,
        kItemError = -3,
    };

    explicit CReader(CInStream& in);
    ~CReader() override;

    // The next item's kind and name, leaving the input where it was.
    int peek(String& name, String& error);
    // Enters the next block. A name that differs from the one given leaves a message in error, but
    // the block is entered all the same.
    bool beginBlock(const char* name, String& error);
    // Steps over what is left of the current block and reads its end.
    bool endBlock(String& error);
    // The decoded value of the next property, open until endProperty; null on failure.
    CInStream* beginProperty(String& error);
    bool endProperty(String& error);
    // Reads the next property, which must carry the tag (any tag for null); its decoded value is then
    // in the value stream, which is not left open.
    bool expectPropertyTag(const char* tag, String& error);
    // Steps over the next property or whole block.
    bool skip(String& error);

    bool read_int(const char* tag, int* value, String& error);
    bool read_float(const char* tag, float* value, String& error);
    bool read_bool(const char* tag, bool* value, String& error);
    bool read_String(const char* tag, String* value, String& error);
    // text has room for limit characters and the terminator.
    bool read_cstring(const char* tag, char* text, int limit, String& error);
    bool read_CVector(const char* tag, CVector* value, String& error);
    bool read_CEulerAngles(const char* tag, CEulerAngles* value, bool wrap, String& error);
    // Through the text converter registry: the actors register the converter at start-up.
    bool read_HActor(const char* tag, HActor* value, String& error);

    // Where the last item read or peeked at starts: its line counted from 1 (0 when the input cannot
    // tell), so a caller can say where a file goes wrong.
    int getItemLine();
    // Lines a reader of items notes and goes on past (a tag nobody takes); null, the default, drops
    // them. Each is added as "line N: TEXT" with the current item's line.
    void setWarnings(CStrList* list) { warnings = list; }
    void warn(const char* format, ...) __attribute__((format(printf, 2, 3)));

    int getDepth() const { return depth; }
    // The names of the open blocks, outermost first.
    const char* getBlockName(int level) const { return names[level]; }
    CInStream& getValueStream() { return valueStream; }

private:
    CReader(const CReader&) = delete;
    CReader& operator=(const CReader&) = delete;

    // Reads an item head into name (kMaxHeadLength + 1 characters) and returns its kind.
    int readHead(char* name, String& error);
    // Decodes the value after a property head into the value stream.
    bool readValue(String& error);
    bool readValueLine(int firstChar, COutStreamMemory& decoded, bool multiLine, bool firstLine,
                       bool& closed, bool& endOfInput, String& error);

    char names[kMaxDepth][kMaxNameLength + 1];
    int depth;
    bool propertyOpen;
    CInStream* in;
    int itemPosition;
    CStrList* warnings;
    CInStreamMemory valueStream;
};

// A name of 1 to 64 letters, digits, '_', '-', '.', '[' and ']'.
bool isValidTextPropertyName(const char* name);
