#include "foundation/files/asset_dependency_list.h"

#include "foundation/core/fatal.h"
#include "foundation/streams/stream.h"

namespace {

const int kDependencyRecordBytes = 16;

int nextByte(CInStream& in, const char* fileName)
{
    const int c = in.getChar();
    if (c < 0) {
        if (fileName != nullptr) {
            GTFO("Corrupt skipping asset build dependency list (%s: the file ends inside the list)", fileName);
        }
        GTFO("Corrupt skipping asset build dependency list (the data ends inside the list)");
    }
    return c;
}

}  // namespace

void skipAssetBuildDependencyList(CInStream& in)
{
    skipAssetBuildDependencyList(in, nullptr);
}

void skipAssetBuildDependencyList(CInStream& in, const char* fileName)
{
    for (;;) {
        for (int i = 0; i < kDependencyRecordBytes; ++i) {
            nextByte(in, fileName);
        }
        int length = 0;
        while (nextByte(in, fileName) != 0) {
            ++length;
        }
        if (length == 0) {
            break;
        }
    }
    for (int position = in.tell(); position >= 0 && (position & 3) != 0; position = in.tell()) {
        if (in.getChar() < 0) {
            return;
        }
    }
}
