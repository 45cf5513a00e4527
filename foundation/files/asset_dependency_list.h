// The build-dependency list that begins most binary asset files: records of 16 bytes and a
// NUL-terminated path, ended by a record whose path is empty, then padding to a multiple of 4.
#pragma once

class CInStream;

// Leaves the stream at the asset's own data. A list that ends with the stream is a fatal stop.
void skipAssetBuildDependencyList(CInStream& in);
// The same for loaders that fail cleanly: false when the stream ends inside the list.
bool skipAssetBuildDependencyListOrFail(CInStream& in);
