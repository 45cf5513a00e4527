/*
 * Maps a type's name to the pair of functions that write and read its values as text. writeText
 * and readText look the name up and call the matching function through untyped pointers, so the
 * value passed must really be of the named type. Both adding and finding first enter the
 * foundation's types, so other types can register without waiting for them.
 */
#include "foundation/text/text_converter_registry.h"

#include "foundation/core/fatal.h"
#include "foundation/math/vector.h"
#include "foundation/strings/engine_string.h"
#include "foundation/text/rw_base.h"

#include <cstring>

namespace {

const char* const kUnhandledType = "Some one forgot to handle one of the NEW types. Please report!";

// Here size is the whole buffer: with 32, up to 31 characters are accepted.
bool readCString(CInStream& in, void* value, int size, String& error)
{
    // The capacity holds the terminator.
    return CRWBase::readText_cstring(in, static_cast<char*>(value), size - 1, error);
}

bool writeCString(COutStream& out, const void* value, String& error)
{
    return CRWBase::writeText_cstring(out, static_cast<const char*>(value), error);
}

// Angles read as property values are always brought into -pi..pi.
bool readEulerAngles(CInStream& in, void* value, int /*size*/, String& error)
{
    return CRWBase::readText_CEulerAngles(in, static_cast<CEulerAngles*>(value), true, error);
}

bool writeEulerAngles(COutStream& out, const void* value, String& error)
{
    return CRWBase::writeText_CEulerAngles(out, static_cast<const CEulerAngles*>(value), error);
}

// Entries keep their index once added, so a pointer from find stays good; adding the same name
// again changes what it points to.
STextConverter sConverters[CTextConverterRegistry::kMaxConverters];
int sConverterCount = 0;

// The foundation's own value types go in on first use, so they need no start-up call.
void addFoundationConverters()
{
    static bool sAdded = false;
    if (sAdded) {
        return;
    }
    // Set before the calls below, because add comes back into this function; set afterwards, the
    // two would call each other without end.
    sAdded = true;
    CTextConverterRegistry::addTyped<int, CRWBase::writeText_int, CRWBase::readText_int>("int");
    CTextConverterRegistry::addTyped<u32, CRWBase::writeText_unsigned, CRWBase::readText_unsigned>("unsigned");
    CTextConverterRegistry::addTyped<float, CRWBase::writeText_float, CRWBase::readText_float>("float");
    CTextConverterRegistry::addTyped<bool, CRWBase::writeText_bool, CRWBase::readText_bool>("bool");
    // This type and CEulerAngles go through adapters, since their readers take an extra argument:
    // a length limit here, the wrap flag there.
    CTextConverterRegistry::add("cstring", writeCString, readCString);
    CTextConverterRegistry::addTyped<String, CRWBase::writeText_String, CRWBase::readText_String>("String");
    CTextConverterRegistry::addTyped<CVector, CRWBase::writeText_CVector, CRWBase::readText_CVector>("CVector");
    CTextConverterRegistry::add("CEulerAngles", writeEulerAngles, readEulerAngles);
}

STextConverter* findSlot(const char* typeName)
{
    for (int i = 0; i < sConverterCount; ++i) {
        if (strcmp(sConverters[i].typeName, typeName) == 0) {
            return &sConverters[i];
        }
    }
    return nullptr;
}

}  // namespace

void CTextConverterRegistry::add(const char* typeName, TextValueWriter write, TextValueReader read)
{
    addFoundationConverters();
    // A known name keeps its slot and gets the new functions, so a later add replaces an earlier
    // one, even a foundation type's, and does so even when the table is full.
    STextConverter* slot = findSlot(typeName);
    if (slot == nullptr) {
        if (sConverterCount >= kMaxConverters) {
            GTFO("CTextConverterRegistry::add - too many!");
        }
        slot = &sConverters[sConverterCount++];
    }
    slot->typeName = typeName;
    slot->write = write;
    slot->read = read;
}

const STextConverter* CTextConverterRegistry::find(const char* typeName)
{
    // A lookup may come before any add, so the foundation's types are entered here as well.
    addFoundationConverters();
    return findSlot(typeName);
}

bool CTextConverterRegistry::writeText(const char* typeName, COutStream& out, const void* value, String& error)
{
    const STextConverter* converter = find(typeName);
    // A converter without a writer counts as unhandled here, yet it can still serve readText,
    // which tests its own direction.
    if (converter == nullptr || converter->write == nullptr) {
        error = kUnhandledType;
        return false;
    }
    return converter->write(out, value, error);
}

bool CTextConverterRegistry::readText(const char* typeName, CInStream& in, void* value, int size, String& error)
{
    const STextConverter* converter = find(typeName);
    if (converter == nullptr || converter->read == nullptr) {
        error = kUnhandledType;
        return false;
    }
    return converter->read(in, value, size, error);
}
