/*
 * Rearranges each block so that bytes with similar following context end up together, and undoes
 * it. The encoder sorts all suffixes of a block and stores, for each sorted row, the byte before
 * that suffix, framed by a leading row count and two trailing row numbers. The decoder gathers
 * such a frame, rebuilds the links between rows and walks them. Both sides handle one block at a
 * time, and convertData() calls end() to drain it before taking the next. A 2 from the output
 * leaves the block in place, so the next call resumes where writing stopped.
 */
#include "foundation/codecs/burrows_wheeler.h"

#include "foundation/core/fatal.h"
#include "foundation/streams/big_endian.h"
#include "foundation/streams/stream.h"
#include "foundation/streams/stream_heap.h"

#include <cstring>

namespace {

// Symbols of the first round: the bytes, and 256 for the end of the block above all of them.
constexpr int kSymbolCount = 257;
// Only fills the row that has no preceding byte; the decoder finds that row by its stored number,
// so a real '?' in the data causes no confusion.
constexpr u8 kSentinelByte = '?';
constexpr int kWordSize = 4;

void* allocate(int bytes, const char* message)
{
    void* block = codecMalloc(bytes, __FILE__, __LINE__);
    if (block == nullptr) {
        GTFO("%s", message);
    }
    return block;
}

}  // namespace

// Counts ints, not bytes: two arrays of one int per row, plus buckets. The first round needs 257
// buckets and later ones at most one per row, so 10 bytes need 22 + 257 = 279 and 1000 bytes need
// 3003.
int getSuffixSortScratch(int count)
{
    const int rows = count + 1;
    return 2 * rows + (rows > kSymbolCount ? rows : kSymbolCount);
}

// Sorts by prefix doubling. The suffixes and ranks arrays must each hold count + 1 ints, since the
// empty suffix at the end is a row too. For "aba" the result is 0, 2, 1, 3: the end symbol ranks
// above all bytes, so "aba" comes before "a".
void sortBlockSuffixes(const u8* data, int count, int* suffixes, int* ranks, int* scratch)
{
    const int rows = count + 1;
    int* order = scratch;
    int* newRanks = scratch + rows;
    int* buckets = scratch + 2 * rows;

    // First round: a counting sort by the first symbol.
    memset(buckets, 0, sizeof(int) * kSymbolCount);
    for (int i = 0; i < rows; ++i) {
        ranks[i] = i < count ? data[i] : kSymbolCount - 1;
        ++buckets[ranks[i]];
    }
    // Turns the counts into the first row of each bucket; the placement below then advances these
    // starts.
    for (int s = 0, sum = 0; s < kSymbolCount; ++s) {
        const int size = buckets[s];
        buckets[s] = sum;
        sum += size;
    }
    for (int i = 0; i < rows; ++i) {
        suffixes[buckets[ranks[i]]++] = i;
    }
    // Replaces symbol values by dense class numbers from 0, equal for suffixes not yet told apart,
    // so that later rounds can use them as bucket indexes. For "aba" the classes are 0, 1, 0, 2.
    int classes = 0;
    for (int r = 0; r < rows; ++r) {
        if (r > 0 && ranks[suffixes[r]] != ranks[suffixes[r - 1]]) {
            ++classes;
        }
        newRanks[suffixes[r]] = classes;
    }
    memcpy(ranks, newRanks, sizeof(int) * rows);
    ++classes;

    // Each round sorts by the first 2k symbols from the order by the first k: by the second half
    // (suffixes too short for one come first), then stably by the first half.
    for (int k = 1; classes < rows; k *= 2) {
        int filled = 0;
        // These suffixes reach the end symbol within their first k symbols, so each already has a
        // class of its own and their mutual order here does not matter.
        for (int i = rows - k; i < rows; ++i) {
            order[filled++] = i;
        }
        // The row order of suffix s is the second-half order of suffix s - k, so walking the rows
        // gives the new order without comparing.
        for (int r = 0; r < rows; ++r) {
            if (suffixes[r] >= k) {
                order[filled++] = suffixes[r] - k;
            }
        }
        memset(buckets, 0, sizeof(int) * classes);
        for (int i = 0; i < rows; ++i) {
            ++buckets[ranks[i]];
        }
        for (int c = 0, sum = 0; c < classes; ++c) {
            const int size = buckets[c];
            buckets[c] = sum;
            sum += size;
        }
        // Going through order from front to back keeps the second-half order within each
        // first-half class.
        for (int j = 0; j < rows; ++j) {
            suffixes[buckets[ranks[order[j]]]++] = order[j];
        }
        int current = 0;
        newRanks[suffixes[0]] = 0;
        for (int r = 1; r < rows; ++r) {
            const int a = suffixes[r - 1];
            const int b = suffixes[r];
            // Neighbours share a class only if both halves match; -1 stands for a missing second
            // half and equals no real rank.
            const int secondA = a + k < rows ? ranks[a + k] : -1;
            const int secondB = b + k < rows ? ranks[b + k] : -1;
            if (ranks[a] != ranks[b] || secondA != secondB) {
                ++current;
            }
            newRanks[b] = current;
        }
        // The new classes go to a separate array first, because the comparisons above still read
        // the old ranks.
        memcpy(ranks, newRanks, sizeof(int) * rows);
        classes = current + 1;
    }
}

CBurrowsWheeler::CBurrowsWheeler()
    : blockSize(kBurrowsWheelerBlockSize),
      count(0),
      data(nullptr),
      suffixes(nullptr),
      position(0),
      firstRow(0),
      sentinelRow(0),
      stored(nullptr),
      storedSize(0),
      ranks(nullptr),
      scratch(nullptr)
{
    // All buffers are sized for a full block plus its end row; the stored one also has room for
    // the three framing words.
    const int rows = blockSize + 1;
    data = static_cast<u8*>(allocate(blockSize, "Out of memory!"));
    suffixes = static_cast<int*>(allocate(static_cast<int>(sizeof(int)) * rows, "Out of memory!"));
    stored = static_cast<u8*>(allocate(rows + 3 * kWordSize, "Out of memory!"));
    ranks = static_cast<int*>(allocate(static_cast<int>(sizeof(int)) * rows, "Out of memory!"));
    scratch = static_cast<int*>(allocate(static_cast<int>(sizeof(int)) * getSuffixSortScratch(blockSize), "Out of memory!"));
}

CBurrowsWheeler::~CBurrowsWheeler()
{
    codecFree(data, __FILE__, __LINE__);
    codecFree(suffixes, __FILE__, __LINE__);
    codecFree(stored, __FILE__, __LINE__);
    codecFree(ranks, __FILE__, __LINE__);
    codecFree(scratch, __FILE__, __LINE__);
}

void CBurrowsWheeler::start()
{
    count = 0;
    position = 0;
}

void CBurrowsWheeler::transformBlock()
{
    sortBlockSuffixes(data, count, suffixes, ranks, scratch);
    const int rows = count + 1;
    u8* rowBytes = stored + kWordSize;
    for (int row = 0; row < rows; ++row) {
        const int start = suffixes[row];
        // For "aba" the stored bytes are "?baa", with sentinelRow 0 and firstRow 2.
        rowBytes[row] = start == 0 ? kSentinelByte : data[start - 1];
        // The row of suffix 1 holds the block's first byte, which is where the decoder begins its
        // walk.
        if (start == 1) {
            firstRow = row;
        }
        if (start == 0) {
            sentinelRow = row;
        }
    }
    writeBigEndian32(stored, static_cast<u32>(rows));
    writeBigEndian32(rowBytes + rows, static_cast<u32>(firstRow));
    writeBigEndian32(rowBytes + rows + kWordSize, static_cast<u32>(sentinelRow));
    storedSize = rows + 3 * kWordSize;
    position = 0;
}

int CBurrowsWheeler::convertData(CInStream& in, COutStream& out)
{
    for (;;) {
        // A nonzero count means an earlier call left a block partly written, so no input is read
        // until it is out.
        if (count == 0) {
            const int got = in.read(data, blockSize);
            if (got == -1 || got == 0) {
                return 1;
            }
            if (got < 0) {
                return 0;
            }
            // A short read simply makes a smaller block; its length travels with it.
            count = got;
            transformBlock();
        }
        const int emitted = end(out);
        if (emitted != 1) {
            return emitted;
        }
    }
}

int CBurrowsWheeler::end(COutStream& out)
{
    if (count == 0) {
        return 1;
    }
    while (position < storedSize) {
        const int written = out.write(stored + position, storedSize - position);
        // Results of 0 and -1 mean the output is full for now, and position keeps the progress;
        // lower values are failures.
        if (written <= 0) {
            return written >= -1 ? 2 : 0;
        }
        position += written;
    }
    count = 0;
    position = 0;
    return 1;
}

CUnBurrowsWheeler::CUnBurrowsWheeler()
    : blockSize(kBurrowsWheelerBlockSize),
      storedLength(0),
      got(0),
      data(nullptr),
      successors(nullptr),
      written(0),
      currentRow(-1),
      sentinelRow(-1),
      decoded(nullptr)
{
    const int rows = blockSize + 1;
    data = static_cast<u8*>(allocate(rows, "Out of memory"));
    successors = static_cast<int*>(allocate(static_cast<int>(sizeof(int)) * rows, "Out of memory"));
    decoded = static_cast<u8*>(allocate(blockSize, "Out of memory"));
    memset(counts, 0, sizeof counts);
    memset(starts, 0, sizeof starts);
    memset(words, 0, sizeof words);
}

CUnBurrowsWheeler::~CUnBurrowsWheeler()
{
    codecFree(data, __FILE__, __LINE__);
    codecFree(successors, __FILE__, __LINE__);
    codecFree(decoded, __FILE__, __LINE__);
}

void CUnBurrowsWheeler::start()
{
    storedLength = 0;
    got = 0;
    written = 0;
    currentRow = -1;
    sentinelRow = -1;
}

// Collects one frame across any number of calls, with got counting its bytes so far. Returns 1
// when it is complete, 3 when the input has run out for now and 0 on a failed read or a bad
// length.
int CUnBurrowsWheeler::gather(CInStream& in)
{
    for (;;) {
        u8* target = nullptr;
        int wanted = 0;
        if (got < kWordSize) {
            target = words + got;
            wanted = kWordSize - got;
        } else if (got < kWordSize + storedLength) {
            target = data + (got - kWordSize);
            wanted = kWordSize + storedLength - got;
        } else if (got < 3 * kWordSize + storedLength) {
            // The trailing row numbers land right after the length word: with 4 stored bytes, got
            // is 8 here, the target is words + 4 and 8 bytes are wanted.
            target = words + (got - storedLength);
            wanted = 3 * kWordSize + storedLength - got;
        } else {
            return 1;
        }
        const int read = in.read(target, wanted);
        if (read == -1 || read == 0) {
            return 3;
        }
        if (read < 0) {
            return 0;
        }
        got += read;
        // Each read stops at the end of its section, so got equals 4 exactly once per frame. The
        // length is checked here, before it bounds the reads into data, which holds blockSize + 1
        // bytes.
        if (got == kWordSize) {
            const u32 length = readBigEndian32(words);
            if (length < 1 || length > static_cast<u32>(blockSize + 1)) {
                return 0;
            }
            storedLength = static_cast<int>(length);
        }
    }
}

bool CUnBurrowsWheeler::invert()
{
    const u32 first = readBigEndian32(words + kWordSize);
    const u32 sentinel = readBigEndian32(words + 2 * kWordSize);
    // Rows outside the block would walk through bytes that are not part of it.
    if (first >= static_cast<u32>(storedLength) || sentinel >= static_cast<u32>(storedLength)) {
        return false;
    }
    sentinelRow = static_cast<int>(sentinel);
    memset(counts, 0, sizeof counts);
    for (int i = 0; i < storedLength; ++i) {
        // The sentinel row counts as symbol 256, whatever byte it holds, to match the encoder's
        // sort order.
        ++counts[i == sentinelRow ? 256 : data[i]];
    }
    for (int s = 0, sum = 0; s < 257; ++s) {
        starts[s] = sum;
        sum += counts[s];
    }
    int next[257];
    memcpy(next, starts, sizeof next);
    // Equal bytes keep their relative order between stored and sorted rows, so this links the row
    // of each suffix to the row of the suffix one byte later. Every row is the target of exactly
    // one link, so the walk stays inside the block.
    for (int i = 0; i < storedLength; ++i) {
        successors[next[i == sentinelRow ? 256 : data[i]]++] = i;
    }
    int row = static_cast<int>(first);
    const int bytes = storedLength - 1;
    // For "?baa" with first row 2 the walk visits rows 2, 1 and 3 and yields "aba"; the sentinel's
    // row adds no byte, hence one less than storedLength.
    for (int w = 0; w < bytes; ++w) {
        decoded[w] = data[row];
        row = successors[row];
    }
    currentRow = static_cast<int>(first);
    written = 0;
    return true;
}

int CUnBurrowsWheeler::convertData(CInStream& in, COutStream& out)
{
    for (;;) {
        // A negative currentRow means the frame is still being gathered; otherwise a decoded block
        // waits to be written.
        if (currentRow < 0) {
            const int gathered = gather(in);
            if (gathered != 1) {
                return gathered == 3 ? 1 : 0;
            }
            if (!invert()) {
                return 0;
            }
        }
        const int emitted = end(out);
        if (emitted != 1) {
            return emitted;
        }
    }
}

int CUnBurrowsWheeler::end(COutStream& out)
{
    if (currentRow < 0) {
        // The input ended inside a block: the rest of it never came.
        return got > 0 ? 0 : 1;
    }
    const int bytes = storedLength - 1;
    while (written < bytes) {
        const int result = out.write(decoded + written, bytes - written);
        if (result <= 0) {
            return result >= -1 ? 2 : 0;
        }
        written += result;
    }
    // Clearing got and currentRow only after the last byte is out makes the next gather() start at
    // a new length word.
    got = 0;
    storedLength = 0;
    written = 0;
    currentRow = -1;
    sentinelRow = -1;
    return 1;
}
