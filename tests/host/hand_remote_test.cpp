// Remote 0 played by hand, as the window's mouse and keys make it: what each frame of input holds, in the
// recording's own lines.
#include "host/hand_remote.h"
#include "sdk/pad/input_recording.h"
#include "tools/lib/motion/motion_writer.h"

#include <gtest/gtest.h>

#include <cmath>
#include <sstream>
#include <string>
#include <vector>

namespace {

// The lines the hand's remote gives for frames first .. last.
std::vector<std::string> takeLines(host::HandRemote& hand, int first, int last)
{
    std::vector<std::string> lines;
    for (int frame = first; frame <= last; ++frame) {
        std::vector<sdk::pad::InputEvent> events;
        hand.takeFrame(frame, events);
        for (const sdk::pad::InputEvent& event : events) {
            lines.push_back(sdk::pad::formatInputEvent(event));
        }
    }
    return lines;
}

std::vector<std::string> sampleLines(const std::vector<std::string>& lines)
{
    std::vector<std::string> samples;
    for (const std::string& line : lines) {
        if (line.find(" sample ") != std::string::npos) {
            samples.push_back(line);
        }
    }
    return samples;
}

// The sample lines the recording tool writes for a motion played from frame 0 at the frame rate.
std::vector<std::string> toolSampleLines(const motion::MotionWriter& writer, int frameRate = 30)
{
    std::vector<std::string> lines;
    std::istringstream text(writer.inputText(0, true, static_cast<float>(frameRate)));
    for (std::string line; std::getline(text, line);) {
        lines.push_back(line);
    }
    return sampleLines(lines);
}

std::vector<std::string> changeLines(const std::vector<std::string>& lines)
{
    std::vector<std::string> changes;
    for (const std::string& line : lines) {
        if (line.find(" sample") == std::string::npos) {
            changes.push_back(line);
        }
    }
    return changes;
}

TEST(HandRemote, EachFrameGivesWhatChangedAndATapShowsForAFrame)
{
    host::HandRemote hand;
    const std::vector<std::string> first = takeLines(hand, 0, 2);
    EXPECT_EQ(changeLines(first),
              std::vector<std::string>{
                  "0 0 connect=nunchuk battery=4 buttons=none pointer=off dist=1.5 acc=0,0,1 stick=0,0 nacc=0,0,1"});
    // Like a remote, it sends 200 samples a second, resting ones when nothing moves: 7, 7 and 6 in the
    // first three frames at 30 polls a second.
    const std::vector<std::string> resting = sampleLines(first);
    ASSERT_EQ(resting.size(), 20u);
    EXPECT_EQ(resting[6], "0 0 sample acc=0,0,1 nacc=0,0,1");
    EXPECT_EQ(resting[7], "1 0 sample acc=0,0,1 nacc=0,0,1");
    EXPECT_EQ(resting[14], "2 0 sample acc=0,0,1 nacc=0,0,1");

    hand.setPointer(true, 0.5f, -0.25f);
    hand.setButtons(WPAD_BUTTON_A | WPAD_BUTTON_C);
    hand.setButtons(0);
    EXPECT_EQ(changeLines(takeLines(hand, 3, 4)),
              (std::vector<std::string>{"3 0 buttons=A+C pointer=0.5,-0.25", "4 0 buttons=none"}));
    hand.setButtons(WPAD_BUTTON_B);
    hand.setStick(-0.70710678f, 0.70710678f);
    hand.setPointer(false, 0.0f, 0.0f);
    EXPECT_EQ(changeLines(takeLines(hand, 5, 6)),
              std::vector<std::string>{"5 0 buttons=B pointer=off stick=-0.707106769,0.707106769"});
}

// Chops, a shake and stirring play the recording tool's own samples, spread over the frames as the tool
// spreads them.
TEST(HandRemote, MotionsPlayTheRecordingToolsSamples)
{
    struct Case {
        const char* name;
        void (*ask)(host::HandRemote&);
        void (*write)(motion::MotionWriter&);
        int frames;
        int frameRate = 30;
    };
    const Case cases[] = {
        {"two chops", [](host::HandRemote& hand) {
             hand.chop();
             hand.chop();
         },
         [](motion::MotionWriter& writer) { writer.chops(2, 0.4f); }, 24},
        // Seventeen samples; the rest of the third frame rests.
        {"a shake", [](host::HandRemote& hand) { hand.shake(); },
         [](motion::MotionWriter& writer) {
             writer.shake(16, 2.5f, 1.0f);
             writer.rest(0.015f);
         }, 3},
        // Played a circle at a time, as one long stir.
        {"stirring", [](host::HandRemote& hand) { hand.setStirring(true); },
         [](motion::MotionWriter& writer) { writer.stir(3.0f, 0.5f); }, 90},
        // A PAL game polls 25 times a second: a chop still takes 0.4 s, ten frames.
        {"two chops at 25 frames a second", [](host::HandRemote& hand) {
             hand.chop();
             hand.chop();
         },
         [](motion::MotionWriter& writer) { writer.chops(2, 0.4f); }, 20, 25},
    };
    for (const Case& c : cases) {
        host::HandRemote hand(c.frameRate);
        c.ask(hand);
        motion::MotionWriter writer;
        c.write(writer);
        EXPECT_EQ(sampleLines(takeLines(hand, 0, c.frames - 1)), toolSampleLines(writer, c.frameRate)) << c.name;
    }

    host::HandRemote hand;
    hand.setStirring(true);
    takeLines(hand, 0, 4);
    hand.setStirring(false);
    for (const std::string& line : sampleLines(takeLines(hand, 5, 6))) {
        EXPECT_NE(line.find(" acc=0,0,1 "), std::string::npos) << "stirring stops when let go: " << line;
    }

    // Chops asked for all at once: as many as two seconds hold wait, each with its six samples of spike.
    for (int i = 0; i < 20; ++i) {
        hand.chop();
    }
    int spikes = 0;
    for (const std::string& line : sampleLines(takeLines(hand, 7, 200))) {
        spikes += line.find(" acc=0,0,1 ") == std::string::npos ? 1 : 0;
    }
    EXPECT_EQ(spikes, 5 * 6);
}

KPADVec3 restingAccOf(const std::string& line)
{
    KPADVec3 acc = {0.0f, 0.0f, 0.0f};
    const size_t at = line.find("acc=");
    EXPECT_NE(at, std::string::npos) << line;
    if (at != std::string::npos) {
        sscanf(line.c_str() + at, "acc=%f,%f,%f", &acc.x, &acc.y, &acc.z);
    }
    return acc;
}

// The turn key stands the remote on its end and turns it like a dial, a second of it as far as the
// tool's turn of 90 degrees in a second; it stays turned, and letting go of A brings it back level.
TEST(HandRemote, TheWristTurnsWhileHeldStaysTurnedAndLevelsWhenALetsGo)
{
    host::HandRemote hand;
    hand.setButtons(WPAD_BUTTON_A);
    takeLines(hand, 0, 0);
    hand.setTurning(1);
    const std::vector<std::string> turned = takeLines(hand, 1, 30);
    hand.setTurning(0);
    motion::MotionWriter writer;
    writer.rest(1.0f / 30.0f);
    writer.turn(90.0f, 1.0f);
    const std::vector<std::string> expected = toolSampleLines(writer);
    const std::vector<std::string> samples = sampleLines(turned);
    ASSERT_EQ(samples.size() + 7, expected.size()) << "frame 0's samples rest";
    for (size_t i = 0; i < samples.size(); ++i) {
        const KPADVec3 got = restingAccOf(samples[i]);
        const KPADVec3 want = restingAccOf(expected[i + 7]);
        EXPECT_NEAR(got.x, want.x, 1e-5f) << samples[i];
        EXPECT_NEAR(got.y, want.y, 1e-5f) << samples[i];
        EXPECT_EQ(got.z, 0.0f);
    }
    // Each frame's change held the remote as its last sample left it: turned a quarter, and it stays so.
    std::string lastChange;
    for (const std::string& line : turned) {
        if (line.find(" sample") == std::string::npos) {
            lastChange = line;
        }
    }
    EXPECT_NEAR(restingAccOf(lastChange).x, 1.0f, 1e-5f) << lastChange;
    const std::vector<std::string> held = takeLines(hand, 31, 40);
    EXPECT_TRUE(changeLines(held).empty()) << "a remote held turned changes nothing";
    for (const std::string& line : sampleLines(held)) {
        EXPECT_NEAR(restingAccOf(line).x, 1.0f, 1e-5f) << line;
    }
    hand.setButtons(0);
    EXPECT_EQ(changeLines(takeLines(hand, 41, 41)), std::vector<std::string>{"41 0 buttons=none acc=0,0,1"});
}

}  // namespace
