// HUD markup: a text wrapped in a paragraph and a font tag whose colour, outline and size come from a
// data bag. The HUD's script functions and the score manager's feedback texts build their markup here.
#pragma once

#include "foundation/strings/engine_string.h"

class CDataBag;

// "<p><font " then color="..." outline="..." size="..." for each of those text keys the bag holds,
// then ">", the text and "</font></p>". Any length; a null bag counts as empty.
DynamicString HTMLText(const char* text, const CDataBag* properties);
