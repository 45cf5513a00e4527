#include "sdk/pad/input_recording.h"
#include "sdk/pad/pad.h"
#include "sdk/pad/pad_host.h"
#include "tests/support/console_heaps.h"
#include "tools/lib/motion/motion_writer.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>
#include <unistd.h>

namespace {

class PadTest : public testing::Test {
protected:
    void SetUp() override { sdk::pad::reset(); }
    void TearDown() override { sdk::pad::reset(); }

    // One poll as the program makes it: each channel read once.
    static int read(int channel, KPADStatus* samples)
    {
        return KPADRead(channel, samples, KPAD_MAX_READ_BUFS);
    }
};

TEST_F(PadTest, RecordingPlaysOneFramePerPollWithNewestSampleFirst)
{
    std::string error;
    ASSERT_TRUE(sdk::pad::loadInput("# a Nunchuk remote on channel 1\n"
                                    "0 1 connect=nunchuk stick=0.5,-1 buttons=A\n"
                                    "1 1 buttons=A+Home\n"
                                    "1 1 sample acc=0.1,0,1\n"
                                    "1 1 sample acc=0.2,0,1\n"
                                    "1 1 sample acc=0.3,0,1 gyro=0,2,0\n"
                                    "3 1 connect=off\n",
                                    error))
        << error;
    KPADStatus samples[KPAD_MAX_READ_BUFS];
    u32 type = 0;

    ASSERT_EQ(1, read(1, samples));
    EXPECT_EQ(WPAD_ERR_NONE, WPADProbe(1, &type));
    EXPECT_EQ(static_cast<u32>(WPAD_DEV_FREESTYLE), type);
    EXPECT_EQ(static_cast<u32>(WPAD_BUTTON_A), samples[0].hold);
    EXPECT_EQ(static_cast<u32>(WPAD_BUTTON_A), samples[0].trig);
    EXPECT_FLOAT_EQ(0.5f, samples[0].fs.stick.x);

    // Frame 1: three samples, newest first; only the oldest carries the new press.
    ASSERT_EQ(3, read(1, samples));
    EXPECT_EQ(1, sdk::pad::currentFrame());
    EXPECT_FLOAT_EQ(0.3f, samples[0].acc.x);
    EXPECT_FLOAT_EQ(2.0f, samples[0].mp.mpls.y);
    EXPECT_FLOAT_EQ(0.1f, samples[2].acc.x);
    EXPECT_EQ(static_cast<u32>(WPAD_BUTTON_HOME), samples[2].trig);
    EXPECT_EQ(0u, samples[0].trig);
    EXPECT_NEAR(0.1f, samples[1].acc_speed, 1e-6f);

    // Frame 2 repeats the held state as one sample; frame 3 switches the remote off.
    ASSERT_EQ(1, read(1, samples));
    EXPECT_EQ(static_cast<u32>(WPAD_BUTTON_A | WPAD_BUTTON_HOME), samples[0].hold);
    EXPECT_EQ(0, read(1, samples));
    EXPECT_EQ(WPAD_ERR_NO_CONTROLLER, WPADProbe(1, &type));
    EXPECT_EQ(static_cast<u32>(WPAD_DEV_NOT_FOUND), type);
}

// A recording whose remotes are switched off while the tester's lines still give them motion: a remote that
// comes back hands over the samples of its own frame only, read or not while it was off, and a button held
// when it comes back is a new press.
TEST_F(PadTest, ARemoteSwitchedOffHandsOverNothingOfItsTimeOffWhenItComesBack)
{
    std::string recording = "0 0 connect=core buttons=A\n"
                            "0 2 connect=core buttons=B\n"
                            "1 0 connect=off\n"
                            "1 2 connect=off\n";
    for (int frame = 1; frame <= 6; ++frame) {
        // A button let go while the remote is off, and pressed again as it comes back.
        recording += frame == 2 ? "2 0 buttons=none\n" : "";
        for (int i = 0; i < 3; ++i) {
            for (const char* channel : {" 0", " 2"}) {
                recording += std::to_string(frame) + channel + " sample acc=" + std::to_string(frame) + ",0,1\n";
            }
        }
    }
    recording += "7 0 connect=core buttons=A\n"
                 "7 0 sample acc=0.7,0,1\n"
                 "7 0 sample acc=0.8,0,1\n"
                 "7 2 connect=core\n";
    std::string error;
    ASSERT_TRUE(sdk::pad::loadInput(recording.c_str(), error)) << error;
    KPADStatus samples[KPAD_MAX_READ_BUFS];
    ASSERT_EQ(1, read(0, samples));
    EXPECT_EQ(static_cast<u32>(WPAD_BUTTON_A), samples[0].trig);
    ASSERT_EQ(1, read(2, samples));
    // Remote 0 is polled every frame while it is off, remote 2 not at all.
    for (int frame = 1; frame <= 6; ++frame) {
        EXPECT_EQ(0, read(0, samples)) << frame;
    }
    ASSERT_EQ(2, read(0, samples));
    EXPECT_EQ(7, sdk::pad::currentFrame());
    EXPECT_FLOAT_EQ(0.8f, samples[0].acc.x);
    EXPECT_FLOAT_EQ(0.7f, samples[1].acc.x);
    EXPECT_EQ(static_cast<u32>(WPAD_BUTTON_A), samples[1].trig) << "pressed again after it came back";
    ASSERT_EQ(1, read(2, samples)) << "one sample of the current values, none of the frames it was off";
    EXPECT_EQ(static_cast<u32>(WPAD_BUTTON_B), samples[0].trig);
}

TEST_F(PadTest, SamplesCarryTheirOwnStickErrorAndFormatAndNunchukFieldsOnlyWithOne)
{
    std::string error;
    ASSERT_TRUE(sdk::pad::loadInput("0 2 connect=nunchuk stick=0.5,0.5 nacc=0,0,1 acc=0,0,1\n"
                                    "1 2 sample acc=0,0,2 nacc=0,0,3\n"
                                    "1 2 sample stick=-1,0 err=-3\n"
                                    "1 2 sample fmt=3 acc=0,3,4\n"
                                    "2 2 connect=core\n",
                                    error))
        << error;
    KPADStatus samples[KPAD_MAX_READ_BUFS];
    ASSERT_EQ(1, read(2, samples));
    ASSERT_EQ(3, read(2, samples));
    const KPADStatus& first = samples[2];
    EXPECT_EQ(0, first.wpad_err);
    EXPECT_EQ(WPAD_FMT_FREESTYLE_ACC_DPD, first.data_format);
    EXPECT_FLOAT_EQ(0.5f, first.fs.stick.x);
    EXPECT_FLOAT_EQ(3.0f, first.fs.acc_value);
    EXPECT_FLOAT_EQ(2.0f, first.fs.acc_speed);
    EXPECT_FLOAT_EQ(1.0f, first.acc_speed);
    EXPECT_FLOAT_EQ(2.0f, first.acc_vertical.y);
    EXPECT_EQ(-3, samples[1].wpad_err);
    EXPECT_FLOAT_EQ(-1.0f, samples[1].fs.stick.x);
    // The Nunchuk went back to the remote's current values: a change that is never negative.
    EXPECT_FLOAT_EQ(2.0f, samples[1].fs.acc_speed);
    EXPECT_EQ(3, samples[0].data_format);
    EXPECT_FLOAT_EQ(5.0f, samples[0].acc_value);
    EXPECT_FLOAT_EQ(0.5f, samples[0].fs.stick.x);

    ASSERT_EQ(1, read(2, samples));
    EXPECT_EQ(WPAD_FMT_CORE_ACC_DPD, samples[0].data_format);
    EXPECT_EQ(0.0f, samples[0].fs.acc_value);
    EXPECT_EQ(0.0f, samples[0].fs.stick.x);
}

TEST_F(PadTest, BadRecordingsNameTheirLine)
{
    struct Case {
        const char* text;
        const char* message;
    };
    std::string seventeenSamples = "3 0 sample acc=0,0,1\n";
    for (int i = 0; i < 17; ++i) {
        seventeenSamples += "3 1 sample acc=0,0,1\n";
    }
    const Case cases[] = {
        {"0 4 connect=core\n", "input line 1: expected a remote channel from 0 to 3"},
        {"\n0 0 buttons=A+Q\n", "input line 2: unknown button in \"A+Q\""},
        {"0 0 battery=5\n", "input line 1: battery takes a level from 0 to 4"},
        {"0 0 acc=1,2\n", "input line 1: acc takes 3 comma-separated numbers from -16 to 16"},
        {"0 0 acc=1e300,0,1\n", "input line 1: acc takes 3 comma-separated numbers from -16 to 16: \"1e300\" is out of range"},
        {"0 0 gyro=0,nan,0\n", "input line 1: gyro takes 3 comma-separated numbers from -16 to 16: \"nan\" is out of range"},
        {"0 0 stick=-inf,0\n", "input line 1: stick takes 2 comma-separated numbers from -1 to 1: \"-inf\" is out of range"},
        // Finite, but more than a remote reports: the game's whole-number products of them would overflow.
        {"0 0 acc=1,46341,0\n", "input line 1: acc takes 3 comma-separated numbers from -16 to 16: \"46341\" is out of range"},
        {"0 0 sample nacc=0,0,-16.5\n",
         "input line 1: nacc takes 3 comma-separated numbers from -16 to 16: \"-16.5\" is out of range"},
        {"0 0 stick=1.01,0\n", "input line 1: stick takes 2 comma-separated numbers from -1 to 1: \"1.01\" is out of range"},
        {"0 0 horizon=0,-2\n", "input line 1: horizon takes 2 comma-separated numbers from -1 to 1: \"-2\" is out of range"},
        {"0 0 dist=-0.5\n", "input line 1: dist takes a number from 0 to 16: \"-0.5\" is out of range"},
        {"0 0 dist=1e10\n", "input line 1: dist takes a number from 0 to 16: \"1e10\" is out of range"},
        // Whole numbers are digits alone: no sign a field cannot take, no wrap, nothing after them.
        {"+1 0 connect=core\n", "input line 1: expected a frame number"},
        {"-18446744073709551615 0 connect=core\n", "input line 1: expected a frame number"},
        {"2147483648 0 connect=core\n", "input line 1: expected a frame number"},
        {"0x1 0 connect=core\n", "input line 1: expected a frame number"},
        {"0 -0 connect=core\n", "input line 1: expected a remote channel from 0 to 3"},
        {"0 0 battery=+4\n", "input line 1: battery takes a level from 0 to 4"},
        {"0 0 battery=4x\n", "input line 1: battery takes a level from 0 to 4"},
        {"0 0 sample err=-129\n", "input line 1: err takes an error code from -128 to 127"},
        {"0 0 sample fmt=18446744073709551617\n", "input line 1: fmt takes a data format from 0 to 255"},
        {"5 0 connect=core\n2 0 connect=off\n", "input line 2: frame 2 comes after frame 5"},
        {"0 0 sample buttons=A\n", "input line 1: a sample takes only acc, gyro, nacc, stick, err and fmt"},
        {"0 0 err=1\n", "input line 1: err belongs to a sample line"},
        {"0 0 sample err=128\n", "input line 1: err takes an error code from -128 to 127"},
        {"0 0 sample fmt=-1\n", "input line 1: fmt takes a data format from 0 to 255"},
        {"x 0 connect=core\n", "input line 1: expected a frame number"},
        {"0 0 wobble=1\n", "input line 1: unknown field \"wobble\""},
        {"0 0 pointer=0,1.5\n", "input line 1: pointer takes x,y from -1 to 1, or off"},
        {"0 0 pointer=-1.01,0\n", "input line 1: pointer takes x,y from -1 to 1, or off"},
        {"0 0 battery=-1\n", "input line 1: battery takes a level from 0 to 4"},
        // Sixteen samples of a frame are the limit per remote; another remote's count is its own.
        {seventeenSamples.c_str(), "input line 18: frame 3 has more than 16 sample lines for remote 1"},
    };
    for (const Case& c : cases) {
        std::string error;
        EXPECT_FALSE(sdk::pad::loadInput(c.text, error)) << c.text;
        EXPECT_EQ(c.message, error);
    }
    std::string error;
    // The ends of every range are values a remote reports.
    EXPECT_TRUE(sdk::pad::loadInput("0 0 connect=nunchuk acc=16,-16,0 nacc=-16,0,16 gyro=16,0,-16 dist=16 horizon=-1,1 "
                                    "stick=1,-1\n0 0 dist=0\n0 0 sample err=-128 fmt=255\n",
                                    error))
        << error;
    EXPECT_FALSE(sdk::pad::loadInputFile("/nonexistent/recording.txt", error));
    EXPECT_EQ("cannot open the input file \"/nonexistent/recording.txt\": No such file or directory", error);
}

// A formatted event reads back as the same event: its lines are the file's own, in the order the fields
// are listed, and every float comes back to the bit.
TEST_F(PadTest, AFormattedEventReadsBackAsTheSameEvent)
{
    const char* const lines[] = {
        "0 0 connect=nunchuk battery=4 buttons=none pointer=off dist=1.5 acc=0,0,1 stick=0,0 nacc=0,0,1",
        "7 2 connect=core buttons=Left+Right+Down+Up+Plus+2+1+B+A+Minus+Z+C+Home pointer=-1,0.333333343 horizon=1,0",
        "9 3 connect=off battery=0 gyro=1.00000001e-07,-15.999999,0.5",
        "12 1 sample acc=0.200000003,0,1.10000002 gyro=0,0.5,0 stick=-1,1 nacc=3,2,1 err=-3 fmt=7",
        "12 1 sample",
    };
    for (const char* line : lines) {
        sdk::pad::InputRecordingParser parser;
        sdk::pad::InputEvent event;
        bool hasEvent = false;
        std::string error;
        ASSERT_TRUE(parser.readLine(line, event, hasEvent, error)) << error;
        ASSERT_TRUE(hasEvent);
        EXPECT_EQ(line, sdk::pad::formatInputEvent(event));
    }
    const float values[] = {1.0f / 3.0f, 0.1f, std::nextafter(1.0f, 2.0f), 1e-7f, std::nextafter(-16.0f, 0.0f), 1e-45f};
    for (const float value : values) {
        sdk::pad::InputEvent event = {};
        event.isSample = true;
        event.fields = sdk::pad::kSetAcc;
        event.values.acc = {value, -value, value * 0.5f};
        sdk::pad::InputRecordingParser parser;
        sdk::pad::InputEvent read;
        bool hasEvent = false;
        std::string error;
        ASSERT_TRUE(parser.readLine(sdk::pad::formatInputEvent(event), read, hasEvent, error)) << error;
        EXPECT_EQ(value, read.values.acc.x);
        EXPECT_EQ(-value, read.values.acc.y);
        EXPECT_EQ(value * 0.5f, read.values.acc.z);
    }
}

std::vector<int> sHookFrames;

void pressBOnFrameTwo(int frame)
{
    sHookFrames.push_back(frame);
    if (frame == 2) {
        sdk::pad::remote(0).buttons |= WPAD_BUTTON_B;
    }
}

// A live source hears of the current frame at once and of each later one as it begins, after the
// recording's changes of that frame, so what it sets is what the poll sees.
TEST_F(PadTest, AFrameHookSetsWhatEachFrameShowsAfterTheRecording)
{
    std::string error;
    ASSERT_TRUE(sdk::pad::loadInput("0 0 connect=core buttons=A\n2 0 buttons=none\n", error)) << error;
    sHookFrames.clear();
    sdk::pad::setFrameHook(pressBOnFrameTwo);
    EXPECT_EQ(sHookFrames, std::vector<int>{0});
    KPADStatus samples[KPAD_MAX_READ_BUFS];
    const u32 held[] = {WPAD_BUTTON_A, WPAD_BUTTON_A, WPAD_BUTTON_B, WPAD_BUTTON_B};
    for (const u32 expected : held) {
        ASSERT_EQ(1, read(0, samples));
        EXPECT_EQ(expected, samples[0].hold);
    }
    EXPECT_EQ(sHookFrames, (std::vector<int>{0, 1, 2, 3}));
    sdk::pad::reset();
    read(0, samples);
    read(0, samples);
    EXPECT_EQ(sHookFrames.size(), 4u) << "reset removes the hook";
}

// A recording file written for the test and removed after it.
class RecordingFile {
public:
    explicit RecordingFile(const std::string& text)
    {
        const char* tmp = getenv("TMPDIR");
        path = std::string(tmp != nullptr && tmp[0] != '\0' ? tmp : "/tmp") + "/sizzlebrook-input-XXXXXX";
        const int descriptor = mkstemp(path.data());
        EXPECT_GE(descriptor, 0);
        close(descriptor);
        std::ofstream(path, std::ios::binary) << text;
    }
    ~RecordingFile() { unlink(path.c_str()); }
    std::string path;
};

TEST_F(PadTest, ANulByteOrAnEndlessLineIsABadLineOfTheFile)
{
    const std::string cases[][2] = {
        {std::string("0 0 connect=core\n1 0 buttons=A\0junk\n2 0 buttons=B\n", 44),
         "input line 2: a NUL byte (the file is not text)"},
        {"0 0 connect=core # " + std::string(5000, 'x') + "\n", "input line 1: longer than 4096 characters"},
    };
    for (const auto& c : cases) {
        RecordingFile file(c[0]);
        std::string error;
        EXPECT_FALSE(sdk::pad::loadInputFile(file.path.c_str(), error));
        EXPECT_EQ(file.path + ": " + c[1], error);
    }
}

// A stream without line ends (zero bytes for ever) is refused once its first line passes the limit, not
// read on until a line end that never comes.
TEST_F(PadTest, AnEndlessStreamIsRefusedOnceItsLinePassesTheLimit)
{
    const auto readZeros = [] {
        alarm(20);
        std::string error;
        const bool loaded = sdk::pad::loadInputFile("/dev/zero", error);
        fprintf(stderr, "%s\n", error.c_str());
        exit(loaded ? 1 : 0);
    };
    EXPECT_EXIT(readZeros(), testing::ExitedWithCode(0), "/dev/zero: input line 1: a NUL byte \\(the file is not text\\)");
}

TEST_F(PadTest, ALongRecordingIsReadALineAtATimeAndOneTooLongIsRefused)
{
    // Half a million samples, as motiontool writes for a long rest: more than the console's heaps could
    // hold as whole remote states.
    RecordingFile file("0 0 connect=core\n");
    {
        std::ofstream out(file.path, std::ios::binary | std::ios::app);
        for (int frame = 0; frame < 500000 / 4; ++frame) {
            const std::string line = std::to_string(frame) + " 0 sample acc=0,0,1\n";
            out << line << line << line << line;
        }
        out << "125000 0 buttons=A";  // the last line has no line end
    }
    std::string error;
    ASSERT_TRUE(sdk::pad::loadInputFile(file.path.c_str(), error)) << error;
    KPADStatus samples[KPAD_MAX_READ_BUFS];
    EXPECT_EQ(4, read(0, samples));
    for (int frame = 1; frame < 125000; ++frame) {
        read(0, samples);
    }
    EXPECT_EQ(0u, samples[0].hold);
    ASSERT_EQ(1, read(0, samples));
    EXPECT_EQ(125000, sdk::pad::currentFrame());
    EXPECT_EQ(static_cast<u32>(WPAD_BUTTON_A), samples[0].hold);

    sdk::pad::InputRecordingParser parser(2);
    sdk::pad::InputEvent event;
    bool hasEvent = false;
    EXPECT_TRUE(parser.readLine("0 0 connect=core", event, hasEvent, error));
    EXPECT_TRUE(parser.readLine("# a comment is no event", event, hasEvent, error));
    EXPECT_FALSE(hasEvent);
    EXPECT_TRUE(parser.readLine("1 0 buttons=A", event, hasEvent, error));
    EXPECT_FALSE(parser.readLine("2 0 buttons=B", event, hasEvent, error));
    EXPECT_EQ("input line 4: the recording is too long: the host plays at most 2 changes and samples", error);
}

s32 sAnswerChannel = -9;
s32 sAnswerResult = -9;

void recordAnswer(s32 channel, s32 result)
{
    sAnswerChannel = channel;
    sAnswerResult = result;
}

TEST_F(PadTest, InformationArrivesAtTheNextStatusQuery)
{
    sdk::pad::remote(2).connected = true;
    sdk::pad::remote(2).deviceType = WPAD_DEV_CORE;
    sdk::pad::remote(2).battery = 1;
    WPADInfo info = {};
    sAnswerResult = -9;
    ASSERT_EQ(WPAD_ERR_NONE, WPADGetInfoAsync(2, &info, recordAnswer));
    EXPECT_EQ(-9, sAnswerResult);
    EXPECT_EQ(WPAD_ERR_BUSY, WPADGetInfoAsync(2, &info, recordAnswer));

    u32 type = 0;
    WPADProbe(2, &type);
    EXPECT_EQ(2, sAnswerChannel);
    EXPECT_EQ(WPAD_ERR_NONE, sAnswerResult);
    EXPECT_EQ(1, info.battery);
    EXPECT_TRUE(info.lowBat);

    // A remote that leaves before the answer gets "no controller" instead.
    ASSERT_EQ(WPAD_ERR_NONE, WPADGetInfoAsync(2, &info, recordAnswer));
    WPADDisconnect(2);
    WPADProbe(2, &type);
    EXPECT_EQ(WPAD_ERR_NO_CONTROLLER, sAnswerResult);
    EXPECT_EQ(WPAD_ERR_NO_CONTROLLER, WPADGetInfoAsync(2, &info, recordAnswer));
    EXPECT_EQ(1, sdk::pad::disconnectCount(2));
}

TEST_F(PadTest, PointerFollowsTheDpdSwitchAndMotorCommandsAreLogged)
{
    sdk::pad::RemoteState& remote = sdk::pad::remote(0);
    remote.connected = true;
    remote.deviceType = WPAD_DEV_CORE;
    remote.pointerValid = true;
    remote.pointer = {0.25f, -0.5f};
    KPADStatus samples[KPAD_MAX_READ_BUFS];
    ASSERT_EQ(1, read(0, samples));
    EXPECT_GT(samples[0].dpd_valid_fg, 0);
    EXPECT_FLOAT_EQ(-0.5f, samples[0].pos.y);

    KPADDisableDPD(0);
    ASSERT_EQ(1, read(0, samples));
    EXPECT_EQ(0, samples[0].dpd_valid_fg);

    WPADControlMotor(0, WPAD_MOTOR_RUMBLE);
    read(0, samples);
    WPADControlMotor(0, WPAD_MOTOR_STOP);
    const auto& log = sdk::pad::motorLog();
    ASSERT_EQ(2u, log.size());
    EXPECT_EQ(static_cast<u32>(WPAD_MOTOR_RUMBLE), log[0].command);
    EXPECT_EQ(log[0].frame + 1, log[1].frame);
    EXPECT_EQ(static_cast<u32>(WPAD_MOTOR_STOP), sdk::pad::motorCommand(0));
}

// A long run keeps rumbling: the log holds only the newest commands, and none of them in the console's heaps.
TEST_F(PadTest, TheMotorLogKeepsTheNewestCommandsOutsideTheConsoleHeaps)
{
    KPADStatus samples[KPAD_MAX_READ_BUFS];
    const size_t dropped = 3;
    const size_t used = consoleHeapBytesUsed();
    int firstKept = -1;
    int last = -1;
    for (size_t i = 0; i < sdk::pad::kMotorLogLength + dropped; ++i) {
        firstKept = i == dropped ? sdk::pad::currentFrame() : firstKept;
        last = sdk::pad::currentFrame();
        WPADControlMotor(0, i % 2 == 0 ? WPAD_MOTOR_RUMBLE : WPAD_MOTOR_STOP);
        read(0, samples);
    }
    EXPECT_EQ(consoleHeapBytesUsed(), used);
    const auto& log = sdk::pad::motorLog();
    ASSERT_EQ(log.size(), sdk::pad::kMotorLogLength);
    EXPECT_EQ(log.front().frame, firstKept);
    EXPECT_EQ(log.front().command, static_cast<u32>(WPAD_MOTOR_STOP)) << "the fourth command, oldest kept";
    EXPECT_EQ(log.back().frame, last);
    EXPECT_LT(firstKept, last);
}

// Each remote keeps its own accelerometer parameters until the stand-in is reset.
TEST_F(PadTest, AccelerometerParametersAreKeptPerRemote)
{
    f32 radius = -1.0f;
    f32 sensitivity = -1.0f;
    KPADGetAccParam(2, &radius, &sensitivity);
    EXPECT_EQ(0.0f, radius);
    EXPECT_EQ(1.0f, sensitivity);

    KPADSetAccParam(1, 0.5f, 0.75f);
    KPADSetAccParam(WPAD_MAX_CONTROLLERS, 0.9f, 0.9f);
    KPADGetAccParam(1, &radius, &sensitivity);
    EXPECT_EQ(0.5f, radius);
    EXPECT_EQ(0.75f, sensitivity);
    KPADGetAccParam(0, &radius, &sensitivity);
    EXPECT_EQ(0.0f, radius) << "another remote keeps its own";
    KPADGetAccParam(-1, &radius, nullptr);
    EXPECT_EQ(0.0f, radius);

    sdk::pad::reset();
    KPADGetAccParam(1, &radius, &sensitivity);
    EXPECT_EQ(0.0f, radius);
    EXPECT_EQ(1.0f, sensitivity);
}

// A written recording that points and presses, played as the program polls it at 30 frames a second:
// the pointer glides a frame at a time, a press is held for its frames and let go, and the samples'
// motion is untouched by it.
TEST_F(PadTest, AWrittenRecordingPointsAndPressesFrameByFrame)
{
    motion::MotionWriter writer;
    writer.pointTo(-0.5f, 0.25f, 0.1f);
    writer.pointTo(0.5f, 0.25f, 0.1f);
    writer.press("A+B", 0.1f);
    writer.chops(1, 0.1f);
    std::string error;
    ASSERT_TRUE(sdk::pad::loadInput(writer.inputText(0, true, 30.0f).c_str(), error)) << error;
    KPADStatus samples[KPAD_MAX_READ_BUFS];
    struct Frame {
        float x;
        u32 hold;
    };
    // Three frames of each 0.1 s step (20 samples); a frame shows its last sample's pointer. From nowhere
    // the pointer is at the first target at once; the glide's frames end on its samples 7, 14 and 20.
    const Frame frames[] = {
        {-0.5f, 0},
        {-0.5f, 0},
        {-0.5f, 0},
        {-0.15f, 0},
        {0.2f, 0},
        {0.5f, 0},
        {0.5f, WPAD_BUTTON_A | WPAD_BUTTON_B},
        {0.5f, WPAD_BUTTON_A | WPAD_BUTTON_B},
        {0.5f, WPAD_BUTTON_A | WPAD_BUTTON_B},
        {0.5f, 0},
    };
    float peak = 0.0f;
    for (int f = 0; f < static_cast<int>(sizeof frames / sizeof frames[0]); ++f) {
        const int count = read(0, samples);
        ASSERT_GT(count, 0) << f;
        EXPECT_GT(samples[0].dpd_valid_fg, 0) << f;
        EXPECT_NEAR(frames[f].x, samples[0].pos.x, 1e-4f) << f;
        EXPECT_FLOAT_EQ(0.25f, samples[0].pos.y) << f;
        EXPECT_EQ(frames[f].hold, samples[0].hold) << f;
        for (int i = 0; i < count; ++i) {
            peak = std::max(peak, samples[i].acc.x);
        }
    }
    EXPECT_GT(peak, 2.0f) << "the chop's spike";
}

}  // namespace
