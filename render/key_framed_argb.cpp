/*
 * Loads, saves and samples a curve of colour keys. The binary and text loaders read version, type,
 * count and then the keys, and drop the old keys only once the count is accepted; a failure inside
 * the key data leaves the keys read up to then. The samplers search from the front and blend
 * linearly between the two keys around the time, so they need key times in ascending order, and
 * loading keeps the order of the data. The converter functions at the end pass through to saveText
 * and loadText.
 */
#include "render/key_framed_argb.h"

#include "foundation/core/fatal.h"
#include "foundation/math/byte_order.h"
#include "foundation/streams/bytes_left.h"
#include "foundation/streams/stream.h"
#include "foundation/strings/engine_string.h"
#include "foundation/text/rw_base.h"
#include "foundation/text/text_converter_registry.h"

#include <cmath>
#include <cstdio>
#include <cstring>

namespace {

constexpr int kMaxColorWords = 128;
constexpr int kTextErrorSize = 1024;

void blend(const CKeyFramedARGB::SKeyFrame& from, const CKeyFramedARGB::SKeyFrame& to, float w, float channels[4])
{
    channels[0] = from.a * (1.0f - w) + to.a * w;
    channels[1] = from.r * (1.0f - w) + to.r * w;
    channels[2] = from.g * (1.0f - w) + to.g * w;
    channels[3] = from.b * (1.0f - w) + to.b * w;
}

// Blending a key with itself at weight 0 multiplies its channels by 1 and adds zero, so they come
// out unchanged.
void copyChannels(const CKeyFramedARGB::SKeyFrame& key, float channels[4])
{
    blend(key, key, 0.0f, channels);
}

// Reads in file order; the first failed read stops the rest and leaves the key partly filled.
bool readKey(CInStream& in, CKeyFramedARGB::SKeyFrame& key)
{
    return readBinary(in, &key.time) && readBinary(in, &key.a) && readBinary(in, &key.r) &&
           readBinary(in, &key.g) && readBinary(in, &key.b);
}

bool fail(char* error, const char* message)
{
    snprintf(error, kTextErrorSize, "%s", message);
    return false;
}

}  // namespace

CKeyFramedARGB::CKeyFramedARGB() : type(0), keys(), colors(0, 0, kMaxColorWords)
{
}

CKeyFramedARGB::~CKeyFramedARGB()
{
}

// Leaves the colour words alone.
void CKeyFramedARGB::reset()
{
    keys.empty();
    type = 0;
}

void CKeyFramedARGB::loadBinary(CInStream& in)
{
    DynamicString error;
    if (!loadBinary(in, error)) {
        GTFO("%s", static_cast<const char*>(error));
    }
}

bool CKeyFramedARGB::loadBinary(CInStream& in, String& error)
{
    s32 version = 0;
    if (!readBinary(in, &version)) {
        error = "Corrupt CKeyFramedARGB binary data";
        return false;
    }
    if (version != 1) {
        GTFO("Wrong CKeyFramedARGB binary version");
    }
    s32 count = 0;
    if (!readBinary(in, &type) || !readBinary(in, &count)) {
        error = "Corrupt CKeyFramedARGB binary data";
        return false;
    }
    // A stream that cannot tell its size still cannot over-read: keys are taken as they come.
    const int left = bytesLeft(in);
    // Checked before the old keys go, and by division so that a huge count cannot overflow a
    // product: with 50 bytes left at 20 per key, a count of 3 is refused.
    if (count < 0 || (left >= 0 && count > left / static_cast<int>(sizeof(SKeyFrame)))) {
        error.printf("Bad CKeyFramedARGB key count %d", count);
        return false;
    }
    keys.empty();
    for (int i = 0; i < count; ++i) {
        SKeyFrame key;
        if (!readKey(in, key)) {
            error = "Corrupt CKeyFramedARGB binary data";
            return false;
        }
        keys.add(key);
    }
    return true;
}

void CKeyFramedARGB::saveText(COutStream& out) const
{
    out.printf("// CKeyFramedARGB version\n");
    out.printf("%d\n", 1);
    out.printf("Type\n");
    out.printf("%d\n", type);
    out.printf("Count\n");
    out.printf("%d\n", keys.n());
    out.printf("Data {\n");
    for (const SKeyFrame& key : keys) {
        // %g keeps six significant digits, so a time of 1234.5678 is written as 1234.57.
        out.printf("%g, %g, %g, %g, %g\n", key.time, key.a, key.r, key.g, key.b);
    }
    out.printf("} Data\n");
}

bool CKeyFramedARGB::loadText(CInStream& in, char* error)
{
    static const char* const kCorrupt = "Corrupt CKeyFramedARGB";
    // Each skipLine passes one label or brace line written by saveText, so the two methods must
    // change together.
    in.skipLine(1);
    int version = 0;
    if (in.scanf("%d\n", &version) != 1) {
        return fail(error, kCorrupt);
    }
    if (version != 1) {
        snprintf(error, kTextErrorSize, "Invalid CKeyFramedARGB version number %d", version);
        return false;
    }
    in.skipLine(1);
    int newType = 0;
    if (in.scanf("%d\n", &newType) != 1) {
        return fail(error, kCorrupt);
    }
    in.skipLine(1);
    int count = 0;
    if (in.scanf("%d\n", &count) != 1 || count < 0) {
        return fail(error, kCorrupt);
    }
    in.skipLine(1);
    // The object changes from here on; a failure above leaves it as it was.
    type = newType;
    keys.empty();
    for (int i = 0; i < count; ++i) {
        SKeyFrame key;
        if (in.scanf("%f, %f, %f, %f, %f\n", &key.time, &key.a, &key.r, &key.g, &key.b) != 5) {
            return fail(error, kCorrupt);
        }
        keys.add(key);
    }
    in.skipLine(1);
    return true;
}

bool CKeyFramedARGB::loadText(CInStream& in, String& error)
{
    // Sized to the limit the other overload writes up to; the caller's error is left alone on
    // success.
    char message[kTextErrorSize];
    memset(message, 0, sizeof message);
    const bool loaded = loadText(in, message);
    if (!loaded) {
        error = message;
    }
    return loaded;
}

void CKeyFramedARGB::computeLoopOnce(float t, float channels[4]) const
{
    const int count = keys.n();
    if (count == 0) {
        channels[0] = channels[1] = channels[2] = channels[3] = 0.0f;
        return;
    }
    if (t <= keys[0].time) {
        copyChannels(keys[0], channels);
        return;
    }
    if (t > keys[count - 1].time) {
        copyChannels(keys[count - 1], channels);
        return;
    }
    // With keys at 0, 1 and 3, a time of 2 stops at k = 2 and mixes the last two keys equally. A
    // time equal to a later key's stops at that key with weight 1.
    int k = 1;
    while (k < count - 1 && t > keys[k].time) {
        ++k;
    }
    const SKeyFrame& p = keys[k - 1];
    const SKeyFrame& next = keys[k];
    const float span = next.time - p.time;
    blend(p, next, span > 0.0f ? (t - p.time) / span : 1.0f, channels);
}

void CKeyFramedARGB::computeLoop(float t, float channels[4]) const
{
    const int count = keys.n();
    // Fewer than two keys leave no segment to wrap, so the clamped version answers: the single
    // key, or zeros for none.
    if (count < 2) {
        computeLoopOnce(t, channels);
        return;
    }
    const float last = keys[count - 1].time;
    // A loop of no length has nowhere to go but its first key (and fmod by 0 would give NaN).
    if (!(last > 0.0f)) {
        copyChannels(keys[0], channels);
        return;
    }
    const float wrapped = static_cast<float>(fmod(t, last));
    // With keys at 1, 2 and 4, a time of 7 wraps to 3 and falls halfway from the second key to the
    // third.
    int k = 0;
    while (k < count - 1 && wrapped > keys[k].time) {
        ++k;
    }
    // With those same keys, 8.5 wraps to 0.5 and mixes the last and first keys equally. A first
    // key at 0 gives weight 0, which is the last key's colour.
    if (k == 0) {
        const float first = keys[0].time;
        blend(keys[count - 1], keys[0], first != 0.0f ? wrapped / first : 0.0f, channels);
        return;
    }
    const SKeyFrame& p = keys[k - 1];
    const float span = keys[k].time - p.time;
    blend(p, keys[k], span > 0.0f ? (wrapped - p.time) / span : 1.0f, channels);
}

int CKeyFramedARGB::getMemorySizeInBytes() const
{
    return keys.getMemoryUsage() + static_cast<int>(sizeof(*this));
}

void CKeyFramedARGB::registerTextConverter()
{
    CTextConverterRegistry::addTyped<CKeyFramedARGB, CRWBase::writeText_CKeyFramedARGB,
                                     CRWBase::readText_CKeyFramedARGB>("CKeyFramedARGB");
}

// The curve's own text form, handed the stream unchanged.
bool CRWBase::writeText_CKeyFramedARGB(COutStream& out, const CKeyFramedARGB* value, String& /*error*/)
{
    value->saveText(out);
    return true;
}

bool CRWBase::readText_CKeyFramedARGB(CInStream& in, CKeyFramedARGB* value, String& error)
{
    return value->loadText(in, error);
}
