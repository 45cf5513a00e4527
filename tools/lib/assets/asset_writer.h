// Byte helpers shared by the asset writers: little-endian words and floats, big-endian console words,
// fixed name fields and the build-dependency list every binary asset starts with.
#pragma once

#include "sdk/types.h"

#include <string>
#include <vector>

void put32(std::string& out, u32 value);
void putFloat(std::string& out, float value);
void putBig16(std::string& out, u16 value);
void putBig32(std::string& out, u32 value);
void putBigFloat(std::string& out, float value);
// The name cut to size - 1 characters and padded with NULs to size bytes.
void putNameField(std::string& out, const std::string& name, size_t size);
// True when the name fits a field of size bytes with its NUL; else false with the reason, the limit
// and what gives the name (what): a cut name would find or draw something else.
bool checkNameField(const std::string& what, const std::string& name, size_t size, std::string& error);
// The name, its NUL and NULs up to a multiple of 4 bytes (name references of embedded records).
void putPaddedName(std::string& out, const std::string& name);
// A 16-byte record, then name and 16 bytes per dependency, a lone zero byte and padding to a multiple
// of 4 of the position in out.
void putDependencies(std::string& out, const std::vector<std::string>& names);
