/*
 * Reads past a list of entries, each 16 bytes and a zero-terminated string, until an entry with an
 * empty string ends it. The two entry points differ in what a truncated list does: stop the
 * program or return false.
 */
#include "foundation/files/asset_dependency_list.h"

#include "foundation/core/fatal.h"
#include "foundation/streams/stream.h"

namespace {

const int kDependencyRecordBytes = 16;

// False at the end of the stream inside the list.
bool skipList(CInStream& in)
{
    for (;;) {
        for (int i = 0; i < kDependencyRecordBytes; ++i) {
            if (in.getChar() < 0) {
                return false;
            }
        }
        int length = 0;
        for (int c = in.getChar(); c != 0; c = in.getChar()) {
            if (c < 0) {
                return false;
            }
            ++length;
        }
        if (length == 0) {
            break;
        }
    }
    // Skips padding up to a multiple of 4, such as 3 bytes from position 45; data that ends here
    // still counts as success.
    for (int position = in.tell(); position >= 0 && (position & 3) != 0; position = in.tell()) {
        if (in.getChar() < 0) {
            break;
        }
    }
    return true;
}

}  // namespace

void skipAssetBuildDependencyList(CInStream& in)
{
    if (!skipList(in)) {
        GTFO("Corrupt skipping asset build dependency list (the data ends inside the list)");
    }
}

bool skipAssetBuildDependencyListOrFail(CInStream& in)
{
    return skipList(in);
}
