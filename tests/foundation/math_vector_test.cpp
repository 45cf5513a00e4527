/*
 * Checks vector arithmetic, including its zero, NaN and infinite inputs, and the reading of
 * little-endian records from a stream. Two in-memory streams feed the reading tests: one serves a
 * byte array from a moving position, the other derives from it and fails on read. The reads in a
 * test depend on their order, because each readBinary call goes on from where the one before it
 * stopped.
 */
#include "foundation/math/bounding_box.h"
#include "foundation/math/byte_order.h"
#include "foundation/math/matrix.h"
#include "foundation/math/vector.h"
#include "foundation/math/xform.h"
#include "tests/foundation/math_test_helpers.h"

#include <gtest/gtest.h>

#include <cfloat>
#include <cmath>
#include <cstring>
#include <limits>

namespace {

// Serves a fixed byte buffer, as a file stream would.
class CBytesInStream : public CInStream {
public:
    // The stream keeps the pointer and copies nothing, so the bytes must outlive it.
    CBytesInStream(const u8* data, int size) : m_data(data), m_size(size), m_pos(0) {}

    int close() override { return 0; }
    // Bytes are unsigned, so 0xFF comes back as 255 and cannot be confused with the -1 that marks
    // the end.
    int getChar() override { return m_pos < m_size ? m_data[m_pos++] : -1; }
    int getCharAt(int position) override { return position >= 0 && position < m_size ? m_data[position] : -1; }
    int peek() override { return m_pos < m_size ? m_data[m_pos] : -1; }
    // Near the end this reads short: with 8 bytes left, a request for 12 copies 8, returns 8 and
    // leaves the position at the end. -1 comes once nothing is left, so a caller has to compare
    // the count with what it asked for.
    int read(void* buffer, int count) override
    {
        if (m_pos >= m_size) {
            return -1;
        }
        const int n = count < m_size - m_pos ? count : m_size - m_pos;
        memcpy(buffer, m_data + m_pos, n);
        m_pos += n;
        return n;
    }
    int tell() override { return m_pos; }
    int ok() override { return 1; }
    int eof() override { return m_pos >= m_size; }

private:
    const u8* m_data;
    int m_size;
    int m_pos;
};

// A stream whose device fails.
class CBrokenInStream : public CBytesInStream {
public:
    CBrokenInStream() : CBytesInStream(nullptr, 0) {}
    // A negative result other than the -1 for end of data, so that code testing for -1 alone would
    // be caught.
    int read(void*, int) override { return -2; }
};

const float kInf = std::numeric_limits<float>::infinity();
const float kNaN = std::numeric_limits<float>::quiet_NaN();

TEST(MathVector, NormalizeAndSetLengthKeepZeroAndScale)
{
    struct Case {
        CVector v;
        float newLength;  // < 0: normalize
        CVector expected;
    };
    // (0, 3, 4) has length 5, so asking for 10 doubles it to (0, 6, 8). A zero vector has no
    // direction to stretch and stays zero. A NaN component turns the whole normalized vector into
    // zero, so it does not spread further.
    const Case cases[] = {
        {CVector(0, 0, 0), -1, CVector(0, 0, 0)},    {CVector(3, 0, 4), -1, CVector(0.6f, 0, 0.8f)},
        {CVector(kNaN, 1, 1), -1, CVector(0, 0, 0)}, {CVector(0, 0, 0), 5, CVector(0, 0, 0)},
        {CVector(0, 3, 4), 5, CVector(0, 3, 4)},     {CVector(0, 3, 4), 10, CVector(0, 6, 8)},
    };
    for (const Case& c : cases) {
        CVector v = c.v;
        if (c.newLength < 0) {
            v.normalize();
        } else {
            v.setLength(c.newLength);
        }
        EXPECT_TRUE(vectorNear(v, c.expected, 1e-6f)) << c.v.x << " " << c.v.y << " " << c.v.z << " -> " << c.newLength;
    }
}

TEST(MathVector, ApproxNormalizeAndFastInverseRoot)
{
    CVector zero(0, 0, 0);
    zero.approxNormalize();
    EXPECT_EQ(zero, CVector(0, 0, 0));

    CVector v(3, 0, 4);
    v.approxNormalize();
    // The bound is relative, one part in ten thousand of the exact value, because the root behind
    // it is an approximation.
    EXPECT_NEAR(v.x, 0.6f, 0.6f * 1e-4f);
    EXPECT_EQ(v.y, 0.0f);
    EXPECT_NEAR(v.z, 0.8f, 0.8f * 1e-4f);

    EXPECT_NEAR(fisqrt(4.0f), 0.5f, 0.5f * 1e-4f);
    for (float x : {0.01f, 1.0f, 2.0f, 1000.0f, 1e6f}) {
        // An exact inverse root times the root is 1, so one bound serves inputs from 0.01 to a
        // million.
        EXPECT_NEAR(fisqrt(x) * sqrtf(x), 1.0f, 1e-4f) << x;
    }
    // Zero gives a huge finite value, not a NaN, so a zero vector stays zero.
    EXPECT_TRUE(std::isfinite(fisqrt(0.0f)));
    EXPECT_GT(fisqrt(0.0f), 1e18f);
}

TEST(MathVector, NormalizedAndFiniteTests)
{
    // The square roots make the squared lengths 0.9995 and 0.998. The first passes and the second
    // fails, so the permitted error in the squared length lies between 0.0005 and 0.002.
    EXPECT_TRUE(CVector(sqrtf(0.9995f), 0, 0).isNormalized());
    EXPECT_FALSE(CVector(sqrtf(0.998f), 0, 0).isNormalized());

    struct Case {
        CVector v;
        bool ok;
    };
    // The first vector is finite in each component, but its squared length overflows a float, so a
    // check based on the length would wrongly reject it.
    const Case cases[] = {
        {CVector(1e30f, -1e30f, FLT_MAX), true},
        {CVector(kInf, 0, 0), false},
        {CVector(0, -kInf, 0), false},
        {CVector(0, 0, kNaN), false},
        {CVector(0, 0, 0), true},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(c.v.isOk(), c.ok) << c.v.x << " " << c.v.y << " " << c.v.z;
    }
}

TEST(MathVector, OperatorsFollowTheRightHandRule)
{
    EXPECT_EQ(kUnitVectorX.crossProduct(kUnitVectorY), kUnitVectorZ);
    EXPECT_EQ(kUnitVectorY.crossProduct(kUnitVectorZ), kUnitVectorX);
    const CVector a(1, 2, 3);
    const CVector b(-4, 5, 0.5f);
    EXPECT_EQ(a.dotProduct(b), 1 * -4 + 2 * 5 + 3 * 0.5f);
    EXPECT_EQ(a[0], 1.0f);
    EXPECT_EQ(a[1], 2.0f);
    EXPECT_EQ(a[2], 3.0f);
    // The difference is (0, 3, 4), which has length 5.
    EXPECT_FLOAT_EQ(distance(a, CVector(1, 5, 7)), 5.0f);
    EXPECT_TRUE(CVector(1, 2, 3) != CVector(1, 2, 3.0001f));
    EXPECT_FALSE(CEulerAngles(1, 2, 3) != CEulerAngles(1, 2, 3));
    EXPECT_EQ(kMaxVector.x, 2147483648.0f);
}

TEST(MathByteOrder, ReadBinaryConvertsLittleEndianRecords)
{
    // int 0x04030201, short -2, float 1.0, CVector (1, 2, 3), then 8 bytes: too short for a vector.
    const u8 bytes[] = {0x01, 0x02, 0x03, 0x04, 0xFE, 0xFF, 0x00, 0x00, 0x80, 0x3F, 0x00, 0x00, 0x80, 0x3F, 0x00,
                        0x00, 0x00, 0x40, 0x00, 0x00, 0x40, 0x40, 0x00, 0x00, 0x80, 0x3F, 0x00, 0x00, 0x80, 0x3F};
    CBytesInStream in(bytes, sizeof bytes);
    int i = 0;
    short s = 0;
    float f = 0;
    CVector v(0, 0, 0);
    ASSERT_TRUE(readBinary(in, &i));
    EXPECT_EQ(i, 0x04030201);
    ASSERT_TRUE(readBinary(in, &s));
    EXPECT_EQ(s, -2);
    ASSERT_TRUE(readBinary(in, &f));
    EXPECT_EQ(f, 1.0f);
    ASSERT_TRUE(readBinary(in, &v));
    EXPECT_EQ(v, CVector(1, 2, 3));
    // The earlier reads took 4 + 2 + 4 + 12 = 22 of the 30 bytes, leaving 8 where a vector needs
    // 12.
    EXPECT_FALSE(readBinary(in, &v));
    // Eight bytes would have been enough for an int, but the failed vector read has already used
    // them up.
    EXPECT_FALSE(readBinary(in, &i));

    CBrokenInStream broken;
    EXPECT_FALSE(readBinary(broken, &i));
}

TEST(MathByteOrder, RecordTypesReadTheirFileForm)
{
    // The record sizes in reading order: transform 64, matrix 36, box 24, angles 12 and one
    // unsigned int of 4.
    u8 bytes[64 + 36 + 24 + 12 + 4];
    float values[(64 + 36 + 24 + 12) / 4];
    for (int k = 0; k < static_cast<int>(sizeof values / sizeof values[0]); ++k) {
        // Each float is its own index plus 0.5, which a float holds exactly, so a field read from
        // the wrong place shows up at once.
        values[k] = static_cast<float>(k) + 0.5f;
        u32 bits;
        memcpy(&bits, &values[k], 4);
        for (int b = 0; b < 4; ++b) {
            // Shifting out the lowest byte first writes little-endian data whatever the byte order
            // of the host.
            bytes[k * 4 + b] = static_cast<u8>(bits >> (8 * b));
        }
    }
    const u8 unsignedBytes[4] = {0xFF, 0xFF, 0xFF, 0xF0};
    memcpy(bytes + sizeof bytes - 4, unsignedBytes, 4);

    CBytesInStream in(bytes, sizeof bytes);
    CXForm x;
    CMatrix m;
    CBoundingBox3D box;
    CEulerAngles e;
    unsigned int u = 0;
    ASSERT_TRUE(readBinary(in, &x));
    ASSERT_TRUE(readBinary(in, &m));
    ASSERT_TRUE(readBinary(in, &box));
    ASSERT_TRUE(readBinary(in, &e));
    ASSERT_TRUE(readBinary(in, &u));
    // The expected values follow from the running index: the transform starts at 0, the matrix at
    // 16, the box at 25 and the angles at 31. So x.m[3][2] is element 14 and reads 14.5.
    EXPECT_EQ(x.m[0][0], 0.5f);
    EXPECT_EQ(x.m[3][2], 14.5f);
    EXPECT_EQ(x.m[3][3], 15.5f);
    EXPECT_EQ(m.m[0][0], 16.5f);
    EXPECT_EQ(m.m[2][2], 24.5f);
    EXPECT_EQ(box.min, CVector(25.5f, 26.5f, 27.5f));
    EXPECT_EQ(box.max, CVector(28.5f, 29.5f, 30.5f));
    EXPECT_EQ(e.pitch, 31.5f);
    EXPECT_EQ(e.bank, 33.5f);
    EXPECT_EQ(u, 0xF0FFFFFFu);

    int fixed = 0;
    memcpy(&fixed, bytes + sizeof bytes - 4, 4);
    // The bytes were copied in as they stand; FixBytes then converts the value in place from file
    // order to host order.
    FixBytes<int>(fixed);
    EXPECT_EQ(static_cast<u32>(fixed), 0xF0FFFFFFu);
}

}  // namespace
