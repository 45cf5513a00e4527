#include "foundation/files/asset_dependency_list.h"

#include "foundation/core/fatal.h"
#include "foundation/streams/stream.h"

namespace {

const int kDependencyRecordBytes = 16;

int nextByte(CInStream& in)
{
    const int c = in.getChar();
    if (c < 0) {
        GTFO("Corrupt skipping asset build dependency list");
    }
    return c;
}

}  // namespace

void skipAssetBuildDependencyList(CInStream& in)
{
    for (;;) {
        for (int i = 0; i < kDependencyRecordBytes; ++i) {
            nextByte(in);
        }
        int length = 0;
        while (nextByte(in) != 0) {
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
