// A script's request the game cannot carry out, though it fails no script (a line of dialogue no database
// holds, a subtitle that cannot show): said once on standard error with the place of the call in the
// listing, so that a content maker learns why nothing happened.
#pragma once

#include "foundation/strings/engine_string.h"

// "PROGRAM at ADDRESS (LISTING, line N)" of the running script's call; "" outside a script.
DynamicString scriptCallPlace();

// "Sizzlebrook: MESSAGE (script PLACE)" on standard error, the first time the run meets that line (an
// empty place leaves the script's part out).
void tellOfScriptRequest(const char* place, const char* format, ...) __attribute__((format(printf, 2, 3)));

// Forgets the lines told, so that they are told again.
void forgetToldScriptRequests();
