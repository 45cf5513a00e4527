// Entities as blocks of tagged text: the generic reader and writer walk the class's property table,
// and each value type has one text form.
#include "entity/entity.h"

#include "foundation/streams/memory_stream.h"
#include "foundation/streams/stream.h"
#include "foundation/strings/engine_string.h"
#include "foundation/text/text_converter_registry.h"
#include "foundation/text/text_reader.h"
#include "foundation/text/text_writer.h"

namespace {

const char* const kUnhandledType = "Some one forgot to handle one of the NEW types. Please report!";

// Set by the generic property reader when the class declares no such tag: the tag is skipped, and the
// block's reader hears of it.
bool sTagSkipped = false;

// The failing value's text and what the property takes, after the reader's own message, so a bad
// value in a long file can be found.
void describeFailedValue(const CEntity& entity, const char* tag, CInStream& value, String& error)
{
    // Long values are cut to fit this buffer; the message needs just enough to recognise them.
    char text[64];
    text[0] = '\0';
    // The failed read has already moved through the stream, so it is rewound first. If that does
    // not work, the text stays empty and the message still names the tag.
    if (value.seek(0, 0) == 1) {
        value.getLine(text, sizeof text);
    }
    const CEntityProperty* const property = entity.getClassType()->findPropertyByTag(tag);
    const char* const typeName = property != nullptr ? CEntityProperty::textTypeName(property->type) : nullptr;
    // A copy is needed because printf below writes into error while it reads the old message.
    DynamicString reason(error);
    if (reason.isEmpty()) {
        reason = "Failed to read the value";
    }
    if (typeName != nullptr) {
        error.printf("%s (property %s = \"%s\", of type %s)", static_cast<const char*>(reason), tag, text, typeName);
    } else {
        error.printf("%s (property %s = \"%s\")", static_cast<const char*>(reason), tag, text);
    }
}

// The type number picks a name, and the name picks the converter in the registry. The value must
// point at the property's own storage; its size goes along to the converter. A type without a name
// fails with a fixed message before the stream is touched.
bool readValue(const CEntityProperty& property, void* value, CInStream& in, String& error)
{
    const char* const typeName = CEntityProperty::textTypeName(property.type);
    if (typeName == nullptr) {
        error = kUnhandledType;
        return false;
    }
    return CTextConverterRegistry::readText(typeName, in, value, property.size, error);
}

bool writeValue(const CEntityProperty& property, const void* value, COutStream& out, String& error)
{
    const char* const typeName = CEntityProperty::textTypeName(property.type);
    if (typeName == nullptr) {
        error = kUnhandledType;
        return false;
    }
    return CTextConverterRegistry::writeText(typeName, out, value, error);
}

// Records with no text form of their own: replication-only records and storage-less kinds.
bool hasNoText(const CEntityProperty& property)
{
    const int type = property.type;
    return type == 17 || type == 18 || (type >= 20 && type <= 25) || (property.flags & CEntityProperty::eFlagNoText) != 0;
}

}  // namespace

// The type number is the index into the table, so the order of the names must match the type
// values: 0 is int, 7 is CVector and 19 is CTextDepotTag. Types 15 to 18 hold null, and numbers
// outside 0 to 19 give null as well; readValue() and writeValue() turn that null into an error.
const char* CEntityProperty::textTypeName(int type)
{
    static const char* const kNames[] = {
        "int",           "unsigned",        "float",          "bool",         "cstring",
        "HActor",        "String",          "CVector",        "CEulerAngles", "CEventCommand",
        "CEventCondition", "CModelInstance", "CDFMInstance",  "textureStruct", "CKeyFramedARGB",
        nullptr,         nullptr,           nullptr,          nullptr,        "CTextDepotTag",
    };
    if (type < 0 || type >= static_cast<int>(sizeof kNames / sizeof kNames[0])) {
        return nullptr;
    }
    return kNames[type];
}

// Peeks at each item and passes blocks to readBlockText() and properties to readPropertyText(),
// until the block or the input ends or something fails. An unknown tag is a warning, but a value
// that cannot be read stops the whole entity.
bool CEntity::readText(CReader& reader, String& error)
{
    bool result = true;
    // Any value other than the two end markers would do here; it just lets the loop start.
    int item = CReader::kItemProperty;
    while (result && item != CReader::kItemBlockEnd && item != CReader::kItemEndOfInput) {
        DynamicString name;
        item = reader.peek(name, error);
        if (item == CReader::kItemBlockStart) {
            result = readBlockText(name, reader, error);
        } else if (item == CReader::kItemProperty) {
            CInStream* const in = reader.beginProperty(error);
            if (in == nullptr) {
                error.printf("Failed to read property with tag (%s).", static_cast<const char*>(name));
                result = false;
            } else {
                // readPropertyText() sets this flag but does not clear it, so it must be cleared
                // before each property or one unknown tag would raise warnings for those after it.
                sTagSkipped = false;
                result = readPropertyText(name, *in, error);
                if (!result) {
                    describeFailedValue(*this, name, *in, error);
                } else {
                    if (sTagSkipped) {
                        // Depth counts the open blocks, so the innermost one is at depth - 1;
                        // outside any block the name is left empty.
                        reader.warn("%s (%s) has no property \"%s\"; it is ignored", getClassType()->name,
                                    reader.getDepth() > 0 ? reader.getBlockName(reader.getDepth() - 1) : "",
                                    static_cast<const char*>(name));
                    }
                    result = reader.endProperty(error);
                }
            }
        } else if (item != CReader::kItemBlockEnd && item != CReader::kItemEndOfInput) {
            error = "Unknown data in middle of actor definition";
            result = false;
        }
    }
    return result;
}

// Writes the properties in table order and stops at the first failure, so what was written before
// it stays in the output. Derived classes add their own tags after calling this one.
bool CEntity::writeText(CWriter& writer, String& error)
{
    const CEntityClassType* const type = getClassType();
    for (int i = 0; i < type->propertyCount; ++i) {
        const CEntityProperty& property = type->properties[i];
        if (hasNoText(property)) {
            continue;
        }
        COutStream* const out = writer.beginProperty(property.tag, error);
        if (out == nullptr || !writePropertyText(property.tag, *out, error) || !writer.endProperty(error)) {
            return false;
        }
    }
    return true;
}

bool CEntity::readPropertyText(const char* tag, CInStream& in, String& error)
{
    const CEntityProperty* const property = getClassType()->findPropertyByTag(tag);
    if (property == nullptr) {
        // Returning true keeps a file with unknown tags loadable; the flag lets readText() warn
        // about it.
        sTagSkipped = true;
        return true;
    }
    return readValue(*property, property->getAs_void(this), in, error);
}

// Tells whether the entity would accept a tag, including tags that an override handles without a
// table entry. For those it runs readPropertyText() on an empty stream and looks at the flag, not
// at the result: CMirrorGizmo takes "size" itself, so the flag stays clear and the answer is true.
// Overrides must therefore cope with empty input.
bool CEntity::takesTextTag(const char* tag)
{
    if (getClassType()->findPropertyByTag(tag) != nullptr) {
        return true;
    }
    static const u8 kNothing[1] = {0};
    CInStreamMemory empty(kNothing, 0);
    DynamicString ignored;
    sTagSkipped = false;
    readPropertyText(tag, empty, ignored);
    return !sTagSkipped;
}

bool CEntity::writePropertyText(const char* tag, COutStream& out, String& error)
{
    const CEntityProperty* const property = getClassType()->findPropertyByTag(tag);
    if (property == nullptr) {
        // An unknown tag writes nothing and counts as success.
        return true;
    }
    return writeValue(*property, property->getAs_void(this), out, error);
}

// By default a nested block is passed over whole, so that readText() goes on with the item after
// it.
bool CEntity::readBlockText(const char* /*blockName*/, CReader& reader, String& error)
{
    return reader.skip(error);
}
