// Host control of the disc stand-in.
#pragma once

namespace sdk::dvd {

// The folder that stands for the disc; names never resolve outside it.
void setDiscRoot(const char* folder);
const char* discRoot();

}  // namespace sdk::dvd
