// The text converters by value type name ("int", "CVector", "HActor", ...): what the property
// readers and writers call when they hold a value by its type rather than by its C++ type. The
// foundation's own types are in the table from the start; a higher layer registers the converters of
// its types at start-up, from the file next to the type:
//
//     CTextConverterRegistry::addTyped<HActor, CRWBase::writeText_HActor, CRWBase::readText_HActor>("HActor");
//
// or, for a reader that needs the value's size or a flag, with add() and converters of the untyped
// form below. Registering a name again replaces its converters.
#pragma once

class CInStream;
class COutStream;
class String;

// value points at the value. size is its byte size (for a "cstring" the capacity of its character
// array, terminator included), or -1 where the type has none.
typedef bool (*TextValueWriter)(COutStream& out, const void* value, String& error);
typedef bool (*TextValueReader)(CInStream& in, void* value, int size, String& error);

struct STextConverter {
    const char* typeName;
    TextValueWriter write;
    TextValueReader read;
};

class CTextConverterRegistry {
public:
    static constexpr int kMaxConverters = 48;

    // A full table is a fatal stop. typeName must stay valid for the program's life (a literal).
    static void add(const char* typeName, TextValueWriter write, TextValueReader read);

    template <typename T, bool (*Write)(COutStream&, const T*, String&), bool (*Read)(CInStream&, T*, String&)>
    static void addTyped(const char* typeName)
    {
        add(typeName, &writeAs<T, Write>, &readAs<T, Read>);
    }

    // Null for a type nobody registered.
    static const STextConverter* find(const char* typeName);

    // The converter of the type; a type without one fails with "Some one forgot to handle one of the
    // NEW types. Please report!".
    static bool writeText(const char* typeName, COutStream& out, const void* value, String& error);
    static bool readText(const char* typeName, CInStream& in, void* value, int size, String& error);

private:
    template <typename T, bool (*Write)(COutStream&, const T*, String&)>
    static bool writeAs(COutStream& out, const void* value, String& error)
    {
        return Write(out, static_cast<const T*>(value), error);
    }

    template <typename T, bool (*Read)(CInStream&, T*, String&)>
    static bool readAs(CInStream& in, void* value, int /*size*/, String& error)
    {
        return Read(in, static_cast<T*>(value), error);
    }
};
