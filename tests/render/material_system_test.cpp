// Level scripts reading and replacing a material's texture-coordinate waveforms through the global
// material system.
#include "render/material_system.h"

#include "render/waveform_control_bindings.h"
#include "tests/render/render_fixture.h"
#include "tests/script/talvo_test_support.h"

#include <gtest/gtest.h>

#include <cstring>

namespace {

// The data block holds the two names at 0 and 4, the waveform to write at 16 to 35, the read-back
// at 40 to 59 and a guarded area at 60 to 79. Each call sets its arguments afresh in cells 8 to
// 20: object, material name, slot and waveform address. The script first writes and reads the U
// slot, then repeats both calls with slot 6 and with a name that has no material. "TILE" against
// the file "tile" also checks that case is ignored.
const char kProgram[] = R"ASM(
.program t
.data 96
.string "TILE"
.string "nothing"
.init init
.export C "void main()" main
init:
 ret
main:
 mov [data+16], #I"EWaveType eWaveType_Sine"/32
 mov [data+20], #0.5f
 mov [data+24], #0.25f
 mov [data+28], #2.0f
 mov [data+32], #0.125f
 mov [8], #D"CMaterialSystem gMaterialSystem"/32
 mov [12], [data+0]
 mov [16], #I"E2DTransformControllerSlot e2DTransformController_UTrans"/32
 addr [20], [data+16]
 call #N"void CMaterialSystem::setMaterialAnimation{@CMaterialSystem}(string,E2DTransformControllerSlot,@SWaveformControl)", _, #8
 mov [8], #D"CMaterialSystem gMaterialSystem"/32
 mov [12], [data+0]
 mov [16], #I"E2DTransformControllerSlot e2DTransformController_UTrans"/32
 addr [20], [data+40]
 call #N"void CMaterialSystem::getMaterialAnimation{@CMaterialSystem}(string,E2DTransformControllerSlot,@SWaveformControl)", _, #8
 mov [8], #D"CMaterialSystem gMaterialSystem"/32
 mov [12], [data+0]
 mov [16], #6
 addr [20], [data+60]
 call #N"void CMaterialSystem::getMaterialAnimation{@CMaterialSystem}(string,E2DTransformControllerSlot,@SWaveformControl)", _, #8
 mov [8], #D"CMaterialSystem gMaterialSystem"/32
 mov [12], [data+0]
 mov [16], #6
 addr [20], [data+16]
 call #N"void CMaterialSystem::setMaterialAnimation{@CMaterialSystem}(string,E2DTransformControllerSlot,@SWaveformControl)", _, #8
 mov [8], #D"CMaterialSystem gMaterialSystem"/32
 mov [12], [data+4]
 mov [16], _
 addr [20], [data+16]
 call #N"void CMaterialSystem::setMaterialAnimation{@CMaterialSystem}(string,E2DTransformControllerSlot,@SWaveformControl)", _, #8
 mov [8], #D"CMaterialSystem gMaterialSystem"/32
 mov [12], [data+4]
 mov [16], _
 addr [20], [data+60]
 call #N"void CMaterialSystem::getMaterialAnimation{@CMaterialSystem}(string,E2DTransformControllerSlot,@SWaveformControl)", _, #8
 ret
)ASM";

// The script machine's test helpers, for a fixture that is a render test.
struct Script : talvo_test::TalvoTest {
    using TalvoTest::loadListing;
    using TalvoTest::readFloat;
    using TalvoTest::readInt;
    using TalvoTest::runMain;
    using TalvoTest::writeInt;
    // A gtest fixture needs a TestBody before it is a concrete type. No Script object is made
    // here: the helpers are called as static members, which the using lines make public.
    void TestBody() override {}
};

class MaterialSystemTest : public RenderTest {
protected:
    void SetUp() override
    {
        // The render fixture comes first because the cache and the material file are built on it.
        // The virtual machine is initialised before the initClass calls and the global's export,
        // which register with it what the listing names.
        RenderTest::SetUp();
        startMaterialCache();
        // A default description gives the material an inactive UV animation, which is the starting
        // state the first test asserts.
        writeMaterial("tile", SMaterialDesc());
        TalvoVirtualMachine::init();
        SWaveformControl::initClass();
        WaveformControlGlobals::initClass();
        CMaterialSystem::initClass();
        char error[256];
        // The exported text must match the #D operand in kProgram exactly, type included, since
        // the script finds the global by that string.
        TalvoVirtualMachine::exportGlobalVariable("CMaterialSystem gMaterialSystem", &gMaterialSystem, nullptr, error);
    }

    void TearDown() override
    {
        // Teardown runs in the reverse order of SetUp. CMaterialCache::kill() stops the program if
        // a material that isn't stock is still referenced, so a test has to release what it
        // loaded.
        TalvoVirtualMachine::kill();
        CMaterialCache::kill();
        RenderTest::TearDown();
    }
};

TEST_F(MaterialSystemTest, AWaveformSetFromAScriptReadsBackAndAnimatesTheMaterial)
{
    // The test holds the material, as a drawn model would, so it outlives each call's reference.
    DynamicString error;
    CMaterial* const tile = CMaterialCache::loadByName("tile", 0, error);
    ASSERT_NE(tile, nullptr) << static_cast<const char*>(error);
    // With no animation at the start, the translation flag checked after the run can be put down
    // to the script's call.
    ASSERT_FALSE(tile->uvAnimation.isActive());

    TalvoProgram* const program = Script::loadListing("t", kProgram);
    ASSERT_NE(program, nullptr);
    // The read at slot 6 and the read of an unknown material must leave this pattern alone.
    for (int offset = 60; offset < 80; offset += 4) {
        // Five cells of four bytes cover one whole waveform, so a partial write to any field would
        // show.
        Script::writeInt(program, offset, 0x5A5A5A5A);
    }
    std::string scriptError;
    // Finishing normally is part of the check: a bad slot and an unknown material name must be
    // ignored, not stop the script.
    ASSERT_EQ(Script::runMain(program, &scriptError), eProcessTick_Finished) << scriptError;

    const CWaveformControl& uTrans = tile->uvAnimation.controllers[e2DTransformController_UTrans];
    // These fractions are exact in binary, so the floats can be compared without a tolerance.
    EXPECT_EQ(uTrans.type, eWaveType_Sine);
    EXPECT_EQ(uTrans.bias, 0.5f);
    EXPECT_EQ(uTrans.amplitude, 0.25f);
    EXPECT_EQ(uTrans.frequency, 2.0f);
    EXPECT_EQ(uTrans.phaseShift, 0.125f);
    EXPECT_TRUE(tile->uvAnimation.flags & C2DTransform::kFlagTranslation) << "the transform was re-evaluated";

    // The copy starts at 40 with the type, then bias at 44, amplitude at 48, frequency at 52 and
    // phase at 56.
    EXPECT_EQ(Script::readInt(program, 40), eWaveType_Sine);
    EXPECT_EQ(Script::readFloat(program, 48), 0.25f);
    EXPECT_EQ(Script::readFloat(program, 56), 0.125f);
    for (int offset = 60; offset < 80; offset += 4) {
        EXPECT_EQ(Script::readInt(program, offset), 0x5A5A5A5A) << offset;
    }
    EXPECT_EQ(tile->uvAnimation.controllers[e2DTransformController_Animation].type, eWaveType_Constant)
        << "slot 0 was not written through slot 6";
    // The failed set and get must not leave a cache entry behind for the name they were given.
    EXPECT_EQ(CMaterialCache::find("nothing"), nullptr);
    CMaterialCache::removeReference(tile);
}

TEST_F(MaterialSystemTest, ACallOnANullObjectRaisesTheClassAndMethod)
{
    // Lookup is by the full signature text, the same string the listing calls.
    const TalvoExport* const found = TalvoVirtualMachine::findExport(
        "void CMaterialSystem::getMaterialAnimation{@CMaterialSystem}(string,E2DTransformControllerSlot,@SWaveformControl)");
    ASSERT_NE(found, nullptr);
    // The cells follow the script's argument order: a null object, the name, slot 0 and a null
    // waveform address. The object has to be rejected before the waveform is touched.
    u32 frame[4] = {0, toAddress32("tile"), 0, 0};
    // The code is static state, so it is cleared first to keep an old failure from passing the
    // check.
    TalvoVirtualMachine::nativeFunctionExceptionCode = 0;
    reinterpret_cast<TalvoNativeFunction>(fromAddress32(static_cast<u32>(found->value)))(frame);
    EXPECT_EQ(TalvoVirtualMachine::nativeFunctionExceptionCode, eProcessTick_NativeFailure);
    EXPECT_STREQ(TalvoVirtualMachine::nativeFunctionExceptionMessage,
                 "CMaterialSystem::getMaterialAnimation - called on NULL object");
    // Cleared again so that the failure raised here doesn't reach a later test.
    TalvoVirtualMachine::nativeFunctionExceptionCode = 0;
}

}  // namespace
