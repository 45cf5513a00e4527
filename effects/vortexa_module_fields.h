// What the particle modules share to read their records and find their frames: typed variable
// references checked for their family, truth values, and a module's transforms with the world frame
// standing in for a module that names none.
#pragma once

#include "foundation/math/matrix.h"
#include "foundation/math/xform.h"
#include "sdk/types.h"

class CColorBase;
class CEffectInstance;
class CFloatBase;
class CInStream;
class COrientBase;
class CVectorBase;
class CVortexaModule;
class String;
struct SVxaFrameInstance;
struct textureStruct;

// Each reads one variable reference of the module's effect into out; false with the reason when the
// record ends or the variable belongs to another family. kind names the module in the message.
bool readFloatField(const CVortexaModule& module, CInStream& in, CFloatBase** out, const char* kind, String& error);
bool readVectorField(const CVortexaModule& module, CInStream& in, CVectorBase** out, const char* kind, String& error);
bool readOrientField(const CVortexaModule& module, CInStream& in, COrientBase** out, const char* kind, String& error);
bool readColorField(const CVortexaModule& module, CInStream& in, CColorBase** out, const char* kind, String& error);
// A 4-byte truth value: out keeps its default when the record ends before all four bytes. Always true.
bool readTruthField(CInStream& in, bool* out, const char* kind, String& error);
// A 4-byte int; false with "Corrupt <kind> record" when the record ends first.
bool readIntField(CInStream& in, s32* out, const char* kind, String& error);
// The record's texture name into texture; a name longer than a texture keeps is refused with the
// reason, as a cut one would draw whichever texture its first characters name.
bool readTextureNameField(CInStream& in, textureStruct& texture, const char* kind, String& error);

// The instance's transforms of the module's frame; a module without a frame works in the world's.
const SVxaFrameInstance& moduleFrameInstance(CEffectInstance* instance, const CVortexaModule* module);
// The rotation rows of a transform as a matrix whose columns are the same axes.
CMatrix rotationMatrixOf(const CXForm& transform);
