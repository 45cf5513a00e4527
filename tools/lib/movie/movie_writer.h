// Writes movies in the host video kit's own small format (see kits/movie/movie_format.h), for tests
// and the sample disc.
#pragma once

#include "sdk/types.h"

#include <string>
#include <vector>

struct SMovieDesc {
    u32 width;
    u32 height;
    u32 rate;      // frames per rateDiv seconds
    u32 rateDiv;
    // One image per frame: width x height pixels of red, green, blue bytes, row by row.
    std::vector<std::vector<u8>> frames;
};

// The file's bytes; false with the reason when the description does not make a valid movie.
bool buildMovie(const SMovieDesc& movie, std::string& bytes, std::string& error);
// A movie of the given size whose frames are each one flat colour (0xRRGGBB).
SMovieDesc solidColourMovie(u32 width, u32 height, u32 rate, const std::vector<u32>& colours);
