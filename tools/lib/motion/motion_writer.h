// Synthesised remote motion: streams of accelerometer, Nunchuk and stick samples at a fixed rate
// (200 a second, as the remote reports), built from kitchen movements, with where the remote points
// and which buttons it holds, written as a recorded input file for the controller stand-in
// (sdk::pad::loadInput, or the program's --input).
//
// The remote lies face up at rest: gravity reads (0, 0, 1).
#pragma once

#include "sdk/pad/pad.h"

#include <string>
#include <vector>

namespace motion {

struct MotionSample {
    KPADVec3 acc;
    KPADVec3 nunchukAcc;
    bool hasStick;
    KPADVec2 stick;
    // A library error code, and a data format other than the device's (-1 for the device's).
    s8 error;
    int format;
    // Where the remote points (-1 to 1, the screen's centre at 0,0) and the buttons it holds, joined
    // by '+' ("none": nothing held), while this sample is taken. Stamped by MotionWriter::add.
    bool pointing = false;
    KPADVec2 pointer = {0.0f, 0.0f};
    std::string buttons = "none";
};

// A sample of a remote at rest with the given acceleration.
MotionSample restingSample(const KPADVec3& acc = {0.0f, 0.0f, 1.0f});

class MotionWriter {
public:
    static constexpr float kRemoteRate = 200.0f;
    // The fewest frames a second that spread the samples so that no frame holds more than the program
    // reads of a remote in one (KPAD_MAX_READ_BUFS): its recordings refuse a frame with more.
    static constexpr float kLeastFrameRate = kRemoteRate / KPAD_MAX_READ_BUFS;

    explicit MotionWriter(float rate = kRemoteRate) : m_rate(rate) {}

    float rate() const { return m_rate; }
    int count() const { return static_cast<int>(m_samples.size()); }
    float duration() const { return count() / m_rate; }
    const std::vector<MotionSample>& samples() const { return m_samples; }

    // The sample, pointing and holding what the writer does now.
    void add(const MotionSample& sample);
    // Held still for the time, with the given acceleration.
    void rest(float seconds, const KPADVec3& acc = {0.0f, 0.0f, 1.0f});
    // One sample per value of the remote's x, y or z acceleration (axis 0, 1, 2), the others at rest.
    void axisValues(int axis, const std::vector<float>& values);
    // Chops: a short spike of the remote's x acceleration, one every interval seconds.
    void chops(int count, float interval, float strength = 2.5f);
    // Stirring circles: x and y swing between +amplitude and -amplitude, each crossing its mean every
    // crossing seconds, y a half crossing behind x; face up, or upside down.
    void stir(float seconds, float crossing, bool faceUp = true, float amplitude = 0.8f);
    // Flips: a jolt of the Nunchuk's acceleration, one every interval seconds.
    void flips(int count, float interval, float jolt = 1.0f);
    // The Nunchuk stick held at (x, y).
    void stickPush(float x, float y, float seconds);
    // A shake: rising samples of the acceleration's magnitude (along z) ending at the peak, then one of
    // the given value after it.
    void shake(int rising, float peak, float after);
    // An egg crack: a jolt against gravity, then gap seconds later a jolt along it (two samples, the
    // peak and a smaller one). Without the first jolt, only the one along gravity.
    void eggCrack(float gap, bool againstFirst = true);
    // The pointer glides in a straight line from where it points (from the target when it pointed
    // nowhere) to (x, y) over the time, the remote held still; it stays there.
    void pointTo(float x, float y, float seconds);
    // The buttons (joined by '+') held for the time, the remote held still, then one sample with
    // nothing held.
    void press(const std::string& buttons, float seconds);
    // The buttons (joined by '+'; "none" lets go) held through the steps that follow.
    void hold(const std::string& buttons) { m_buttons = buttons; }
    // The remote stood on its end, gravity along its y, turned like a dial about its face's normal by
    // the angle (positive: clockwise as its face sees it) over the time, from upright or from an angle
    // it was turned to before; it stays turned.
    void turn(float degrees, float seconds, float fromDegrees = 0.0f);
    // Marks the last count samples with an error code and a data format.
    void markLast(int count, s8 error, int format);

    // The input file: the remote connected (with a Nunchuk or not) at frame 0, then every sample in
    // the frame it arrives in at the given frame rate. Before a frame's samples, a change of the
    // pointer or the buttons is written as the frame's last sample has them, which is what the
    // frame's poll sees.
    std::string inputText(int channel, bool nunchuk, float frameRate = 60.0f) const;

private:
    int samplesFor(float seconds) const;

    float m_rate;
    std::vector<MotionSample> m_samples;
    bool m_pointing = false;
    KPADVec2 m_pointer = {0.0f, 0.0f};
    std::string m_buttons = "none";
};

}  // namespace motion
