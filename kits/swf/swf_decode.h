// Decoders of the packed data inside movies: zlib streams and JPEG images.
#pragma once

#include "kits/swf/gameswf_image.h"

#include <cstddef>

namespace gameswf {

// Inflates into exactly out_size bytes. False when the stream is broken or gives fewer bytes; with
// require_end, also when it has more to give.
bool inflate_exact(const u8* in, size_t in_size, u8* out, size_t out_size, bool require_end);

// A JPEG image, optionally after a stream of its tables alone; null when it cannot be decoded or is
// larger than the kit takes.
image::rgb* decode_jpeg(const u8* tables, size_t tables_size, const u8* data, size_t size);

}  // namespace gameswf
