/*
 * Builds the markup in a single pass with the attributes in the fixed order of kKeys; values and
 * text go in unchanged, so any tags inside them act as markup.
 */
#include "ui/swf/html_text.h"

#include "script/events/data_bag.h"

DynamicString HTMLText(const char* text, const CDataBag* properties)
{
    static const char* const kKeys[] = {"color", "outline", "size"};
    DynamicString result;
    result = "<p><font ";
    for (const char* key : kKeys) {
        if (properties == nullptr || !properties->containsString(key)) {
            continue;
        }
        result += key;
        result += "=\"";
        result += properties->getString(key);
        result += "\" ";
    }
    result += ">";
    result += text != nullptr ? text : "";
    result += "</font></p>";
    return result;
}
