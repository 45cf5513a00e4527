/*
 * Builds a stream of motion samples and prints it as text. The movement methods start from
 * restingSample, change the fields their movement needs and pass the result to add, which stamps
 * it with the writer's current pointer and buttons. That state carries over from call to call, so
 * the order of calls is the order in time, and pointTo, press or hold affects the samples added
 * after it. samplesFor turns seconds into sample counts, and inputText finally groups the samples
 * into frames.
 */
#include "tools/lib/motion/motion_writer.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

namespace motion {

namespace {

const KPADVec3 kGravity = {0.0f, 0.0f, 1.0f};

// Reads count floats onwards from values, so callers pass the address of the first component and
// rely on the others following it in memory. Nine significant digits bring a float back exactly
// when it is parsed.
void appendVector(std::string& text, const char* key, const float* values, int count)
{
    char buffer[96];
    int used = snprintf(buffer, sizeof buffer, " %s=", key);
    for (int i = 0; i < count; ++i) {
        used += snprintf(buffer + used, sizeof buffer - used, i == 0 ? "%.9g" : ",%.9g", values[i]);
    }
    text += buffer;
}

}  // namespace

MotionSample restingSample(const KPADVec3& acc)
{
    MotionSample sample = {};
    sample.acc = acc;
    sample.nunchukAcc = kGravity;
    sample.format = -1;
    return sample;
}

// The three stamped fields are overwritten after the copy, so whatever pointing, pointer or
// buttons the caller put in the sample is lost. Change them through pointTo, press or hold
// instead.
void MotionWriter::add(const MotionSample& sample)
{
    m_samples.push_back(sample);
    MotionSample& added = m_samples.back();
    added.pointing = m_pointing;
    added.pointer = m_pointer;
    added.buttons = m_buttons;
}

void MotionWriter::pointTo(float x, float y, float seconds)
{
    // Must be read before m_pointing is set, or a first call would glide from the stored (0, 0)
    // instead of standing at the target.
    const KPADVec2 from = m_pointing ? m_pointer : KPADVec2{x, y};
    m_pointing = true;
    const int n = samplesFor(seconds);
    for (int i = 1; i <= n; ++i) {
        const float t = static_cast<float>(i) / static_cast<float>(n);
        m_pointer = {from.x + (x - from.x) * t, from.y + (y - from.y) * t};
        add(restingSample());
    }
    // Also moves the pointer when the time rounds to no samples and the loop never runs.
    m_pointer = {x, y};
}

void MotionWriter::press(const std::string& buttons, float seconds)
{
    m_buttons = buttons;
    rest(seconds);
    // The release needs a sample of its own to show in the stream. It also ends an earlier hold,
    // since the previous buttons are not restored. inputText takes the buttons from a frame's last
    // sample, so a press shows only if it is still held at the end of some frame.
    m_buttons = "none";
    add(restingSample());
}

void MotionWriter::turn(float degrees, float seconds, float fromDegrees)
{
    // At least one sample keeps the division valid and lets a turn of zero seconds still reach its
    // final angle. The starting angle itself is not emitted: 90 degrees over 0.02 s at 200 a
    // second gives 22.5, 45, 67.5 and 90.
    const int n = std::max(1, samplesFor(seconds));
    const float radians = degrees * 3.14159265f / 180.0f;
    const float from = fromDegrees * 3.14159265f / 180.0f;
    for (int i = 1; i <= n; ++i) {
        const float angle = from + radians * static_cast<float>(i) / static_cast<float>(n);
        add(restingSample({std::sin(angle), std::cos(angle), 0.0f}));
    }
}

int MotionWriter::samplesFor(float seconds) const
{
    // Rounds to the nearest sample, so 0.1 s at 200 a second is 20. Very short times give 0, and
    // the loops that use it then add nothing.
    return static_cast<int>(std::lround(seconds * m_rate));
}

void MotionWriter::rest(float seconds, const KPADVec3& acc)
{
    const int n = samplesFor(seconds);
    for (int i = 0; i < n; ++i) {
        add(restingSample(acc));
    }
}

void MotionWriter::axisValues(int axis, const std::vector<float>& values)
{
    for (const float value : values) {
        MotionSample sample = restingSample();
        // The axis indexes this array directly, so it must be 0, 1 or 2.
        float* const components[3] = {&sample.acc.x, &sample.acc.y, &sample.acc.z};
        *components[axis] = value;
        add(sample);
    }
}

void MotionWriter::chops(int count, float interval, float strength)
{
    // The spike is half a sine wave over six samples, its zero ends left out: about 0.43, 0.78,
    // 0.97, 0.97, 0.78 and 0.43 times the strength. An interval of fewer than six samples cuts it
    // short.
    const int spike = 6;
    const int each = samplesFor(interval);
    for (int c = 0; c < count; ++c) {
        for (int i = 0; i < each; ++i) {
            MotionSample sample = restingSample();
            if (i < spike) {
                sample.acc.x = strength * sinf(3.1415927f * (i + 1) / (spike + 1));
            }
            add(sample);
        }
    }
}

void MotionWriter::stir(float seconds, float crossing, bool faceUp, float amplitude)
{
    const int n = samplesFor(seconds);
    const float z = faceUp ? 1.0f : -1.0f;
    for (int i = 0; i < n; ++i) {
        // Whole samples, so that every crossing lies exactly crossing seconds after the previous one.
        const double t = i / static_cast<double>(m_rate);
        // Counts the crossings so far, an even count giving the positive side. The small addend
        // keeps a quotient just short of a whole number from flooring to the one below. With
        // crossing 0.25 at 200 a second, x changes sign at sample 50 and y at sample 25.
        const long halfX = static_cast<long>(std::floor(t / crossing + 1e-9));
        // Starts at -1, so y begins negative; the 2 added below keeps the remainder from being
        // negative without changing its parity.
        const long halfY = static_cast<long>(std::floor(t / crossing - 0.5 + 1e-9));
        MotionSample sample = restingSample({halfX % 2 == 0 ? amplitude : -amplitude,
                                             (halfY + 2) % 2 == 0 ? amplitude : -amplitude, z});
        add(sample);
    }
}

void MotionWriter::flips(int count, float interval, float jolt)
{
    const int each = samplesFor(interval);
    for (int c = 0; c < count; ++c) {
        for (int i = 0; i < each; ++i) {
            MotionSample sample = restingSample();
            // Only the first sample of each interval carries the jolt; the remote's own
            // acceleration stays at rest throughout.
            if (i == 0) {
                sample.nunchukAcc = {0.0f, jolt, 1.0f};
            }
            add(sample);
        }
    }
}

// Unlike press, this adds no closing sample that lets the stick go.
void MotionWriter::stickPush(float x, float y, float seconds)
{
    const int n = samplesFor(seconds);
    for (int i = 0; i < n; ++i) {
        MotionSample sample = restingSample();
        sample.hasStick = true;
        sample.stick = {x, y};
        add(sample);
    }
}

void MotionWriter::shake(int rising, float peak, float after)
{
    for (int i = 1; i <= rising; ++i) {
        // Climbs evenly from the resting 1: four samples to a peak of 3 read 1.5, 2, 2.5 and 3.
        add(restingSample({0.0f, 0.0f, 1.0f + (peak - 1.0f) * i / rising}));
    }
    add(restingSample({0.0f, 0.0f, after}));
}

void MotionWriter::eggCrack(float gap, bool againstFirst)
{
    if (againstFirst) {
        add(restingSample({0.0f, 0.0f, 0.2f}));
        // The first jolt already fills one sample period, which is taken off the wait. A gap of
        // 0.1 s at 200 a second is one jolt and 19 resting samples, so the second jolt comes 20
        // samples after the first.
        rest(gap - 1.0f / m_rate);
    }
    add(restingSample({0.0f, 0.0f, 1.9f}));
    add(restingSample({0.0f, 0.0f, 1.6f}));
}

void MotionWriter::markLast(int count, s8 error, int format)
{
    const int n = static_cast<int>(m_samples.size());
    for (int i = n - count; i < n; ++i) {
        // A count larger than the stream marks every sample there is.
        if (i >= 0) {
            m_samples[i].error = error;
            m_samples[i].format = format;
        }
    }
}

std::string MotionWriter::inputText(int channel, bool nunchuk, float frameRate) const
{
    std::string text = "0 " + std::to_string(channel) + (nunchuk ? " connect=nunchuk\n" : " connect=core\n");
    const auto frameOf = [&](size_t k) {
        // At 60 frames and 200 samples a second, samples 0 to 3 fall in frame 0, 4 to 6 in frame 1
        // and 7 to 9 in frame 2. Sample 10 lands exactly on 3, where the small addend guards
        // against rounding down.
        return static_cast<long>(std::floor(k * static_cast<double>(frameRate) / m_rate + 1e-9));
    };
    // The state last written to the text, so that only changes produce lines. Pointing starts
    // false, so the first pointed position is written even if it is (0, 0).
    bool pointing = false;
    KPADVec2 pointer = {0.0f, 0.0f};
    std::string buttons = "none";
    for (size_t k = 0; k < m_samples.size(); ++k) {
        const MotionSample& sample = m_samples[k];
        const long frame = frameOf(k);
        // True at the first sample of each frame; the loop below looks ahead to the frame's last
        // one.
        if (k == 0 || frameOf(k - 1) != frame) {
            size_t last = k;
            while (last + 1 < m_samples.size() && frameOf(last + 1) == frame) {
                ++last;
            }
            const MotionSample& end = m_samples[last];
            const std::string prefix = std::to_string(frame) + " " + std::to_string(channel);
            if (end.pointing && (!pointing || end.pointer.x != pointer.x || end.pointer.y != pointer.y)) {
                text += prefix;
                appendVector(text, "pointer", &end.pointer.x, 2);
                text += "\n";
                pointing = true;
                pointer = end.pointer;
            }
            if (end.buttons != buttons) {
                text += prefix + " buttons=" + end.buttons + "\n";
                buttons = end.buttons;
            }
        }
        text += std::to_string(frame) + " " + std::to_string(channel) + " sample";
        appendVector(text, "acc", &sample.acc.x, 3);
        appendVector(text, "nacc", &sample.nunchukAcc.x, 3);
        if (sample.hasStick) {
            appendVector(text, "stick", &sample.stick.x, 2);
        }
        if (sample.error != 0) {
            text += " err=" + std::to_string(sample.error);
        }
        if (sample.format >= 0) {
            text += " fmt=" + std::to_string(sample.format);
        }
        text += "\n";
    }
    return text;
}

}  // namespace motion
