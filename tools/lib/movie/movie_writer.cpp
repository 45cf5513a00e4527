/*
 * Serialises a movie description into one byte string: the magic, seven little-endian words, then
 * each frame's pixels padded with zeros to the stored frame size. solidColourMovie makes
 * descriptions that buildMovie can take. The limits and sizes come from the movie format header.
 */
#include "tools/lib/movie/movie_writer.h"

#include "kits/movie/movie_format.h"

namespace {

void putLE32(std::string& out, u32 value)
{
    for (int i = 0; i < 4; ++i) {
        out.push_back(static_cast<char>((value >> (8 * i)) & 0xFF));
    }
}

}  // namespace

bool buildMovie(const SMovieDesc& movie, std::string& bytes, std::string& error)
{
    // These checks come before the size arithmetic and the narrowing of the frame count below.
    // When one fails, bytes is left untouched.
    if (movie.width == 0 || movie.height == 0 || movie.width > kits::movie::kMaxSide ||
        movie.height > kits::movie::kMaxSide) {
        error = "frame size out of range";
        return false;
    }
    if (movie.frames.empty() || movie.frames.size() > kits::movie::kMaxFrames) {
        error = "frame count out of range";
        return false;
    }
    if (movie.rate == 0 || movie.rateDiv == 0) {
        error = "frame rate not usable";
        return false;
    }
    const size_t imageBytes = static_cast<size_t>(movie.width) * movie.height * 3;
    // Must be no less than imageBytes, because the padding length is their unsigned difference.
    const u32 stored = kits::movie::frameBytes(movie.width, movie.height);
    bytes.clear();
    bytes.append(kits::movie::kMagic, sizeof kits::movie::kMagic);
    putLE32(bytes, kits::movie::kVersion);
    putLE32(bytes, movie.width);
    putLE32(bytes, movie.height);
    putLE32(bytes, static_cast<u32>(movie.frames.size()));
    putLE32(bytes, movie.rate);
    putLE32(bytes, movie.rateDiv);
    putLE32(bytes, 0);
    for (const std::vector<u8>& frame : movie.frames) {
        // Checked as the frames are written, so on this failure bytes already holds the header and
        // any earlier frames.
        if (frame.size() != imageBytes) {
            error = "a frame is not width x height x 3 bytes";
            return false;
        }
        bytes.append(reinterpret_cast<const char*>(frame.data()), frame.size());
        bytes.append(stored - imageBytes, '\0');
    }
    return true;
}

SMovieDesc solidColourMovie(u32 width, u32 height, u32 rate, const std::vector<u32>& colours)
{
    // A divisor of 1 makes rate whole frames a second. An empty colour list gives no frames, which
    // buildMovie refuses.
    SMovieDesc movie{width, height, rate, 1, {}};
    for (u32 colour : colours) {
        std::vector<u8> frame(static_cast<size_t>(width) * height * 3);
        for (size_t i = 0; i < frame.size(); i += 3) {
            // The narrowing casts keep the low byte: 0xFF8000 becomes FF, 80, 00.
            frame[i] = static_cast<u8>(colour >> 16);
            frame[i + 1] = static_cast<u8>(colour >> 8);
            frame[i + 2] = static_cast<u8>(colour);
        }
        movie.frames.push_back(frame);
    }
    return movie;
}
