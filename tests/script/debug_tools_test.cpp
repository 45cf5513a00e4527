// Debug keys, float key-frame curves and the editor's script draw calls.
#include "platform/input/controller.h"
#include "script/debug/debug_keys.h"
#include "script/editor/editor_tools.h"
#include "script/keyframes/key_frame_control.h"
#include "script/tweaks/global_var_table.h"
#include "sdk/os/os_host.h"
#include "tests/script/talvo_test_support.h"

#include <gtest/gtest.h>

#include <string>

namespace {

// Exercises debug key state, float curves and the editor's draw calls as a script reaches them.
// The key test presses and debounces codes on the shared gKey and puts the scan mask back at its
// end. The curve tests meet in compute, first with curves built in memory, then with one read from
// bytes. The editor tests call initClass first, since it fills the export and variable tables they
// look in, and remove the variable again at the end.
TEST(DebugKeys, DebounceSeesAPressOnce)
{
    gKey->press(30);
    EXPECT_EQ(gKey->pressed(30), 1);
    // Reading with pressed leaves the press in place, so the first debounce still finds it. That
    // call consumes it, and a new press is needed before debounce gives 1 again.
    EXPECT_EQ(gKey->debounce(30), 1);
    EXPECT_EQ(gKey->debounce(30), 0);
    gKey->press(30);
    EXPECT_EQ(gKey->debounce(30), 1);

    EXPECT_FALSE(gKey->pressedAlt());
    gKey->press(kKeyAltExtended);
    EXPECT_TRUE(gKey->pressedAlt());
    gKey->debounce(kKeyAltExtended);
    gKey->press(kKeyCtrl);
    EXPECT_TRUE(gKey->pressedCtrl());
    gKey->debounce(kKeyCtrl);

    // Codes outside the key set are never down and take no press.
    gKey->press(kKeysetSize);
    EXPECT_EQ(gKey->pressed(kKeysetSize), 0);
    EXPECT_EQ(gKey->debounce(-1), 0);

    gKey->allowExtendedKeys(1);
    EXPECT_EQ(keyScanMask, kKeyScanMaskExtended);
    gKey->allowExtendedKeys(0);
    EXPECT_EQ(keyScanMask, kKeyScanMaskPlain);
    overrideExtendedKeysSetting = true;
    gKey->allowExtendedKeys(0);
    EXPECT_EQ(keyScanMask, kKeyScanMaskExtended);
    // The flag has to drop before the call: while it is set, even an argument of 0 selects the
    // extended mask, which would then be left for later tests.
    overrideExtendedKeysSetting = false;
    gKey->allowExtendedKeys(0);

    keyBufferTail = 3;
    gKey->clear();
    EXPECT_EQ(keyBufferHead, keyBufferTail);
}

// Keeps the keys in the order given and does not check the type, so a test can ask for an unknown
// one such as 7.
CKeyFrameControl makeCurve(int type, std::initializer_list<CKeyFrameControl::SKeyFrame> keys)
{
    CKeyFrameControl curve;
    curve.type = type;
    for (const CKeyFrameControl::SKeyFrame& key : keys) {
        curve.keys.add(key);
    }
    return curve;
}

TEST(KeyFrameControl, EvaluationByType)
{
    const CKeyFrameControl linear = makeCurve(1, {{0.0f, 1.0f}, {2.0f, 3.0f}});
    // Values equal times here, so the result shows the wrapped time itself: 5 becomes 5 - 4 = 1,
    // and 8.5 becomes 8.5 - 8 = 0.5.
    const CKeyFrameControl looping = makeCurve(2, {{0.0f, 0.0f}, {4.0f, 4.0f}});
    // Type 0 gives 0 between two keys, yet the one-key curve of the same type gives its 9: a
    // single key counts before the type does.
    const CKeyFrameControl zero = makeCurve(0, {{0.0f, 5.0f}, {1.0f, 6.0f}});
    const CKeyFrameControl other = makeCurve(7, {{0.0f, 5.0f}, {1.0f, 6.0f}});
    const CKeyFrameControl single = makeCurve(0, {{3.0f, 9.0f}});
    const CKeyFrameControl none = makeCurve(1, {});
    // Both keys lie at time 0, so the loop length is 0 and cannot serve for wrapping; the first
    // key's 2 is expected.
    const CKeyFrameControl flat = makeCurve(2, {{0.0f, 2.0f}, {0.0f, 8.0f}});
    const struct {
        const CKeyFrameControl* curve;
        float t;
        float value;
    } cases[] = {
        {&linear, 1.0f, 2.0f}, {&linear, -5.0f, 1.0f}, {&linear, 9.0f, 3.0f}, {&looping, 5.0f, 1.0f},
        {&looping, 8.5f, 0.5f}, {&zero, 0.5f, 0.0f}, {&other, 0.5f, 5.0f}, {&single, 100.0f, 9.0f},
        {&none, 1.0f, 0.0f}, {&flat, 3.0f, 2.0f},
    };
    for (const auto& entry : cases) {
        EXPECT_FLOAT_EQ(entry.curve->compute(entry.t), entry.value) << "type " << entry.curve->type << " at " << entry.t;
    }
    EXPECT_FLOAT_EQ(other.getMinValue(), 5.0f);
    EXPECT_FLOAT_EQ(other.getMaxValue(), 6.0f);
    EXPECT_FLOAT_EQ(none.getMaxValue(), 0.0f);
    EXPECT_GE(linear.getMemorySizeInBytes(), 16);
}

// Writes three four-byte header words, then the floats as time and value pairs. The count is
// written as given and not taken from the values, so a caller can make the two disagree.
std::string binaryCurve(s32 version, s32 type, s32 count, std::initializer_list<float> values)
{
    std::string bytes;
    auto put = [&bytes](const void* data) { bytes.append(static_cast<const char*>(data), 4); };
    put(&version);
    put(&type);
    put(&count);
    for (float value : values) {
        put(&value);
    }
    return bytes;
}

TEST(KeyFrameControl, BinaryForm)
{
    const std::string good = binaryCurve(1, 1, 2, {0.0f, 1.0f, 2.0f, 3.0f});
    CInStreamMemory in(good.data(), static_cast<int>(good.size()));
    CKeyFrameControl curve;
    curve.loadBinary(in);
    EXPECT_EQ(curve.type, 1);
    ASSERT_EQ(curve.keys.n(), 2);
    EXPECT_FLOAT_EQ(curve.compute(1.0f), 2.0f);

    // A count must be checked against the bytes left: 2 keys need 16 bytes, but three floats
    // supply 12. At 8 bytes a key, 0x7FFFFFFF would also overflow a 32-bit size.
    const struct {
        std::string bytes;
        const char* message;
    } bad[] = {
        {binaryCurve(2, 1, 0, {}), "Wrong CKeyFrameControl binary version"},
        {binaryCurve(1, 1, -1, {}), "Bad CKeyFrameControl key count -1"},
        {binaryCurve(1, 1, 0x7FFFFFFF, {0.0f, 1.0f}), "Bad CKeyFrameControl key count 2147483647"},
        {binaryCurve(1, 1, 2, {0.0f, 1.0f, 2.0f}), "Bad CKeyFrameControl key count 2"},
    };
    for (const auto& entry : bad) {
        auto load = [&entry] {
            CInStreamMemory stream(entry.bytes.data(), static_cast<int>(entry.bytes.size()));
            CKeyFrameControl broken;
            broken.loadBinary(stream);
        };
        EXPECT_EXIT(load(), testing::ExitedWithCode(sdk::os::kFatalExitCode), entry.message);
    }
}

using EditorToolsTest = talvo_test::TalvoTest;

TEST_F(EditorToolsTest, ScriptsQueueShapesThatDrawNothing)
{
    CEditorTools::initClass();
    EXPECT_NE(gGVars->findMember("Debug", "Render Queued Render Calls"), nullptr);
    const TalvoExport* global = TalvoVirtualMachine::findExport("CEditorTools editorTools");
    ASSERT_NE(global, nullptr);
    EXPECT_EQ(static_cast<u32>(global->value), toAddress32(&gEd));

    const char* const call =
        " call #N\"void CEditorTools::queueLine{@CEditorTools}(Vector,Vector,String,int,int,int,int,int)\", _, #16\n";
    // Arguments fill four-byte slots after the object at [16]: two vectors of three floats at 20
    // and 32, a null string at 44 and five ints from 48 to 64.
    const std::string arguments =
        " mov [20], #1.0f\n mov [24], #2.0f\n mov [28], #3.0f\n mov [32], #4.0f\n mov [36], #5.0f\n mov [40], #6.0f\n"
        " mov [44], _\n mov [48], #60\n mov [52], #255\n mov [56], #255\n mov [60], #255\n mov [64], #255\n";
    TalvoProgram* program = loadMain(" mov [16], #D\"CEditorTools editorTools\"\n" + arguments + call + " ret\n");
    ASSERT_NE(program, nullptr);
    std::string error;
    EXPECT_EQ(runMain(program, &error), eProcessTick_Finished) << error;
    TalvoVirtualMachine::unloadAllUserPrograms();

    // The same call with a null object must end as a native failure with its own message.
    program = loadMain(" mov [16], _\n" + arguments + call + " ret\n");
    ASSERT_NE(program, nullptr);
    EXPECT_EQ(runMain(program, &error), eProcessTick_NativeFailure);
    EXPECT_EQ(error, "CEditorTools::talvo_queueLine - called on NULL object");
    gGVars->remove("Debug", "Render Queued Render Calls");
}

TEST_F(EditorToolsTest, AllThreeMethodsAreExported)
{
    CEditorTools::initClass();
    for (const char* key : {"void CEditorTools::queueSphere{@CEditorTools}(Vector,float,String,int,int,int,int,int)",
                            "void CEditorTools::queueLine{@CEditorTools}(Vector,Vector,String,int,int,int,int,int)",
                            "void CEditorTools::queueText3D{@CEditorTools}(String,Vector,String,int,int,int,int,int)"}) {
        const TalvoExport* method = TalvoVirtualMachine::findExport(key);
        ASSERT_NE(method, nullptr) << key;
        EXPECT_EQ(method->kind, TalvoExport::eKind_Native);
    }
    EXPECT_EQ(TalvoVirtualMachine::findExport("sizeof(CEditorTools)"), nullptr);
    gGVars->remove("Debug", "Render Queued Render Calls");
}

}  // namespace
