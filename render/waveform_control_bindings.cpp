/*
 * Gives scripts a waveform control as a plain 20-byte record and converts it to and from the
 * engine's own. The two assignment operators share one field-by-field copy.
 * SWaveformControl::initClass declares the enums and the record with its members, while
 * WaveformControlGlobals::initClass gives those enums their values, numbering each name by its
 * place in its table.
 */
#include "render/waveform_control_bindings.h"

#include "script/talvo/talvo_virtual_machine.h"

namespace {

// Scripts construct and destroy the record in their own memory; there is nothing to set up.
void SWaveformControl_constructor_proxy(void* /*frame*/) {}
// The record holds one integer and four floats, so it owns nothing to release.
void SWaveformControl_destructor_proxy(void* /*frame*/) {}

// A name's place is its script value, so eWaveType_Sine is 3; inserting or reordering names
// changes the numbers scripts get.
const char* const kWaveTypeNames[] = {"eWaveType_Constant", "eWaveType_Saw",      "eWaveType_Square",
                                      "eWaveType_Sine",     "eWaveType_Triangle", "eWaveType_OnOnOff",
                                      "eWaveType_OffOffOn"};
const char* const kSlotNames[] = {"e2DTransformController_Animation", "e2DTransformController_Rotation",
                                  "e2DTransformController_UScale",    "e2DTransformController_VScale",
                                  "e2DTransformController_UTrans",    "e2DTransformController_VTrans"};

// The script's record and the engine's control carry the same five values.
template <typename To, typename From>
void copyWaveform(To& to, const From& from)
{
    // Copying by member name keeps the conversion independent of how either type is laid out.
    to.type = from.type;
    to.bias = from.bias;
    to.amplitude = from.amplitude;
    to.frequency = from.frequency;
    to.phaseShift = from.phaseShift;
}

}  // namespace

SWaveformControl& SWaveformControl::operator=(const CWaveformControl& other)
{
    copyWaveform(*this, other);
    return *this;
}

CWaveformControl& CWaveformControl::operator=(const SWaveformControl& other)
{
    copyWaveform(*this, other);
    return *this;
}

void SWaveformControl::initClass()
{
    TalvoVirtualMachine::exportEnum("EWaveType");
    TalvoVirtualMachine::exportEnum("E2DTransformControllerSlot");
    TalvoVirtualMachine::exportClass("SWaveformControl", nullptr, sizeof(SWaveformControl));
    // The offsets repeat the struct's layout by hand. The header's size check would still pass if
    // two floats swapped places, so keep the member order and these numbers in step.
    TalvoVirtualMachine::exportMemberVariable("SWaveformControl", "EWaveType type", 0);
    TalvoVirtualMachine::exportMemberVariable("SWaveformControl", "float bias", 4);
    TalvoVirtualMachine::exportMemberVariable("SWaveformControl", "float amplitude", 8);
    TalvoVirtualMachine::exportMemberVariable("SWaveformControl", "float frequency", 12);
    TalvoVirtualMachine::exportMemberVariable("SWaveformControl", "float phaseShift", 16);
    TalvoVirtualMachine::exportNativeFunction("SWaveformControl", "void constructor()",
                                              SWaveformControl_constructor_proxy);
    TalvoVirtualMachine::exportNativeFunction("SWaveformControl", "void destructor()",
                                              SWaveformControl_destructor_proxy);
}

void WaveformControlGlobals::initClass()
{
    for (int i = 0; i < static_cast<int>(sizeof kWaveTypeNames / sizeof kWaveTypeNames[0]); ++i) {
        TalvoVirtualMachine::exportEnumValue("EWaveType", kWaveTypeNames[i], i);
    }
    // Six names give the slots 0 to 5, e2DTransformController_UTrans being 4.
    for (int i = 0; i < static_cast<int>(sizeof kSlotNames / sizeof kSlotNames[0]); ++i) {
        TalvoVirtualMachine::exportEnumValue("E2DTransformControllerSlot", kSlotNames[i], i);
    }
}
