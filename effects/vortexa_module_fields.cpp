/*
 * Reads single fields of module records and looks up module frames. The four variable readers
 * share readField, which resolves a reference through the module's effect and checks its family,
 * and each then narrows the result to its own type. The plain readers take ints, truth values and
 * texture names straight from the stream. Most report failure as false with a reason naming the
 * module kind.
 */
#include "effects/vortexa_module_fields.h"

#include "effects/vortexa_effect.h"
#include "effects/vortexa_module.h"
#include "effects/vortexa_ref_frames.h"
#include "effects/vortexa_variables.h"
#include "foundation/math/byte_order.h"
#include "foundation/strings/engine_string.h"
#include "render/texture_struct.h"

#include <cstring>

namespace {

bool readField(const CVortexaModule& module, CInStream& in, EVortexaVariableFamily family, CVortexaVariable** out,
               const char* kind, String& error)
{
    return readVariableReference(module.owner, in, family, out, kind, error);
}

}  // namespace

bool readFloatField(const CVortexaModule& module, CInStream& in, CFloatBase** out, const char* kind, String& error)
{
    // The current pointer seeds the local, and the caller's field is written only after success,
    // so a failed read leaves the default in place. The downcast that follows relies on the family
    // check in readField.
    CVortexaVariable* read = *out;
    if (!readField(module, in, eVortexaFamily_Float, &read, kind, error)) {
        return false;
    }
    *out = static_cast<CFloatBase*>(read);
    return true;
}

bool readVectorField(const CVortexaModule& module, CInStream& in, CVectorBase** out, const char* kind, String& error)
{
    CVortexaVariable* read = *out;
    if (!readField(module, in, eVortexaFamily_Vector, &read, kind, error)) {
        return false;
    }
    *out = static_cast<CVectorBase*>(read);
    return true;
}

bool readOrientField(const CVortexaModule& module, CInStream& in, COrientBase** out, const char* kind, String& error)
{
    CVortexaVariable* read = *out;
    if (!readField(module, in, eVortexaFamily_Orient, &read, kind, error)) {
        return false;
    }
    *out = static_cast<COrientBase*>(read);
    return true;
}

bool readColorField(const CVortexaModule& module, CInStream& in, CColorBase** out, const char* kind, String& error)
{
    CVortexaVariable* read = *out;
    if (!readField(module, in, eVortexaFamily_Color, &read, kind, error)) {
        return false;
    }
    *out = static_cast<CColorBase*>(read);
    return true;
}

bool readIntField(CInStream& in, s32* out, const char* kind, String& error)
{
    if (!readBinary(in, out)) {
        error.printf("Corrupt %s record", kind);
        return false;
    }
    return true;
}

bool readTextureNameField(CInStream& in, textureStruct& texture, const char* kind, String& error)
{
    FastString name;
    if (!name.readBinary(in, -4)) {
        error.printf("Corrupt %s record", kind);
        return false;
    }
    // The limit itself is allowed: a name of exactly kMaxNameLength characters passes, one more is
    // refused before the texture is touched.
    if (strlen(name) > static_cast<size_t>(textureStruct::kMaxNameLength)) {
        error.printf("Corrupt %s record: texture name %s is longer than %d characters", kind,
                     static_cast<const char*>(name), textureStruct::kMaxNameLength);
        return false;
    }
    texture.setName(name);
    return true;
}

bool readTruthField(CInStream& in, bool* out, const char* /*kind*/, String& /*error*/)
{
    // Read into a local so that a short read cannot disturb the caller's default.
    s32 value = 0;
    if (readBinary(in, &value)) {
        *out = value != 0;
    }
    return true;
}

const SVxaFrameInstance& moduleFrameInstance(CEffectInstance* instance, const CVortexaModule* module)
{
    // The result is a reference, either into the instance's frames or to the shared world frame,
    // so callers need no null check but must not keep it past the instance.
    const SVxaFrameInstance* const frameInstance = instance->getFrameInstance(module);
    return frameInstance != nullptr ? *frameInstance : gVxaWorldFrameInstance;
}

CMatrix rotationMatrixOf(const CXForm& transform)
{
    CMatrix matrix;
    // Rows become columns: a first row of (0, 1, 0) ends up as column 0. Only the three axes are
    // copied, so the translation is left out.
    for (int axis = 0; axis < 3; ++axis) {
        matrix.setColumn(axis, transform.getRow(axis));
    }
    return matrix;
}
