/*
 * Binds the renderer's operation table to the graphics back end and starts or stops the device
 * through it. initAccelerator runs loadDLL, then the back end's init, then the card check;
 * killAccelerator undoes this in reverse. Each step expands APIDLL_TABLE with a different pair of
 * macros, so definition, binding and clearing cover the same rows.
 */
#include "render/api_dll.h"

#include "foundation/strings/engine_string.h"
#include "render/gx/wiirend.h"
#include "render/gx/wiirend_empty_ops.h"
#include "render/gx/wiirend_geometry.h"
#include "render/gx/wiirend_states.h"
#include "render/gx/wiirend_textures.h"
#include "render/mini3d.h"

#include <cstring>

#define APIDLL_DEFINE_ENTRY(name, result, parameters) APIDLL##name##Fn pAPIDLL##name = nullptr;
APIDLL_TABLE(APIDLL_DEFINE_ENTRY, APIDLL_DEFINE_ENTRY)
#undef APIDLL_DEFINE_ENTRY

s32 APImode = 0;
u8 isDLLLoaded = 0;
void* lastHwnd = nullptr;

namespace {

constexpr int kErrorTextBytes = 256;

}  // namespace

bool loadDLL(String& /*error*/)
{
    // Textures cached before the table changes belong to the old back end.
    CMini3D::resetTextureCache();
// The assignment compiles only if the back end's function has exactly the signature given in the
// table.
#define APIDLL_BIND(name, result, parameters) pAPIDLL##name = APIDLL##name;
#define APIDLL_LEAVE_NULL(name, result, parameters)
    APIDLL_TABLE(APIDLL_BIND, APIDLL_LEAVE_NULL)
#undef APIDLL_BIND
#undef APIDLL_LEAVE_NULL
    isDLLLoaded = 1;
    return true;
}

void unloadDLL()
{
    isDLLLoaded = 0;
    APImode = 0;
#define APIDLL_CLEAR(name, result, parameters) pAPIDLL##name = nullptr;
    APIDLL_TABLE(APIDLL_CLEAR, APIDLL_CLEAR)
#undef APIDLL_CLEAR
}

bool initAccelerator(void* window, String& error)
{
    // A null window means the one used last time, so a restart need not know the handle.
    if (window != nullptr) {
        lastHwnd = window;
    } else {
        window = lastHwnd;
    }
    if (!loadDLL(error)) {
        return false;
    }
    char text[kErrorTextBytes];
    // Starts empty, so the text can be copied into error even if init wrote nothing.
    text[0] = '\0';
    if (pAPIDLLinit(text) == 0) {
        error = text;
        return false;
    }
    const SAPICardSettings settings = {PIXX, PIXY, bitsPerPixel, gWindowedMode, window};
    // The console's card check always reports success and leaves a warning in the text, which is
    // not an error.
    if (APIDLLinitCard(rendererVideoCard, &settings, text) == 0) {
        error = text;
        return false;
    }
    return true;
}

void killAccelerator()
{
    // The entry is null before the first bind and after unloading, so a repeated call does no
    // device work.
    if (pAPIDLLkill != nullptr) {
        pAPIDLLkill();
    }
    unloadDLL();
}
