// The prioritised asynchronous loader (heap order, plain reads through the bounce buffers, packed data
// decoded in place, failed reads) and the double-buffered asynchronous file stream.
#include "foundation/archives/pod.h"
#include "foundation/codecs/codec.h"
#include "foundation/files/async_file_stream.h"
#include "foundation/files/async_io.h"
#include "foundation/files/async_load_manager.h"
#include "foundation/files/file_info.h"
#include "sdk/dvd/dvd_host.h"
#include "sdk/os/os_host.h"
#include "tests/foundation/archive_test_helpers.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <climits>
#include <cstring>
#include <string>
#include <vector>

namespace {

// Copies of the two fields the tests compare, taken while the callback holds the request.
struct SCompletion {
    int id;
    void* userData;
};

// The completion callback is a free function, so its record is kept here. The order of the entries
// is the order of completion, and SetUp clears them.
std::vector<SCompletion> gCompleted;

void noteCompletion(SActiveLoadRequest* request)
{
    // Recorded before the nested poll, so the list would show an extra or out-of-order completion
    // if that poll advanced another request.
    gCompleted.push_back({request->id, request->userData});
    // A poll from inside a completion must not advance anything.
    gAsyncLoadManager->process();
}

SAsyncLoadRequest request(int id, int priority, const char* name, void* destination, int offset, int size,
                          AsyncLoadCallback callback = noteCompletion)
{
    SAsyncLoadRequest r;
    r.priority = priority;
    r.destination = destination;
    r.fileName = name;
    r.offset = offset;
    r.size = size;
    r.completionCallback = callback;
    // A number carried as a pointer and never dereferenced. Request 3 carries 30, so the user data
    // can't be mistaken for the id.
    r.userData = reinterpret_cast<void*>(static_cast<uintptr_t>(id * 10));
    r.id = id;
    return r;
}

// Builds repeatable contents for the codecs: a fixed seed drives a simple generator that appends
// either one noise byte or a line of text. Equal sizes give equal bytes, so a test may call it
// again to get the expected data. The lines repeat and compress well, while the noise breaks up
// the runs.
std::string mixedBytes(int size)
{
    std::string bytes;
    u32 noise = 12345;
    while (static_cast<int>(bytes.size()) < size) {
        noise = noise * 1103515245u + 12345u;
        if ((noise >> 16) % 3 == 0) {
            bytes += static_cast<char>(noise >> 24);
        } else {
            bytes += "kitchen timer " + std::to_string(bytes.size() % 1000) + "\n";
        }
    }
    // The last text line may overshoot the size, so the surplus is cut off.
    bytes.resize(static_cast<size_t>(size));
    return bytes;
}

class AsyncLoadTest : public testing::Test {
protected:
    void SetUp() override
    {
        resetGetFileInfoHooks();
        // The archive lookup is registered before the plain disc lookup. Both are needed, since
        // some tests read entries of a mounted archive and others loose files.
        addGetFileInfoHook(getFileInfoPod);
        addGetFileInfoHook(getLocalFileInfo);
        gUseStagingArea = false;
        gShouldNotHitTheDisk = false;
        initAsyncIO();
        gCompleted.clear();
        folder.write("data.bin", bytes);
    }

    void TearDown() override
    {
        // The loader's slots hold handles of the async I/O layer, so it is shut down before that
        // layer, and the archives are released last.
        gAsyncLoadManager->kill();
        killAsyncIO();
        resetGetFileInfoHooks();
        gPod->kill();
    }

    // Polls until every request has completed or the poll budget runs out; the polls used.
    static int drain(int budget = 20000)
    {
        // When the budget runs out the function just returns it. Callers notice a stalled loader
        // by checking the completions afterwards.
        int polls = 0;
        for (; polls < budget && !idle(); ++polls) {
            gAsyncLoadManager->process();
        }
        return polls;
    }

    static bool idle()
    {
        // An empty heap is not enough: a request leaves it when a slot takes it. The slot is busy
        // while it has a read open or a codec still decoding, and either can be set without the
        // other.
        if (gAsyncLoadManager->getPendingCount() > 0) {
            return false;
        }
        for (int i = 0; i < kAsyncLoadSlotCount; ++i) {
            const SActiveLoadRequest& slot = gAsyncLoadManager->getSlot(i);
            if (slot.readHandle != 0 || slot.codec != nullptr) {
                return false;
            }
        }
        return true;
    }

    static std::vector<int> pendingPriorities()
    {
        // Lists the heap in its array order, which is not sorted. Only index 0 is sure to be the
        // most urgent.
        std::vector<int> priorities;
        for (int i = 0; i < gAsyncLoadManager->getPendingCount(); ++i) {
            priorities.push_back(gAsyncLoadManager->getPending(i).priority);
        }
        return priorities;
    }

    TempDiscFolder folder;
    const std::string bytes = TempDiscFolder::pattern(1000);
};

TEST_F(AsyncLoadTest, RequestsStartByPriority)
{
    // Static and 32-byte aligned: the loader keeps these pointers across polls, and each request
    // has its own target.
    alignas(32) static u8 buffers[3][64];
    gAsyncLoadManager->addRequest(request(1, 5, "data.bin", buffers[0], 0, 64));
    gAsyncLoadManager->addRequest(request(2, 9, "data.bin", buffers[1], 0, 64));
    gAsyncLoadManager->addRequest(request(3, 7, "data.bin", buffers[2], 0, 64));
    // Each poll serves the next slot, and a free slot takes the most urgent request.
    std::vector<int> started;
    for (int poll = 0; poll < 3; ++poll) {
        gAsyncLoadManager->process();
        for (int i = 0; i < kAsyncLoadSlotCount; ++i) {
            const SActiveLoadRequest& slot = gAsyncLoadManager->getSlot(i);
            // A nonzero read handle shows that the slot has begun its request. The search keeps a
            // read that spans several polls from being noted twice.
            if (slot.readHandle != 0 && std::find(started.begin(), started.end(), slot.id) == started.end()) {
                started.push_back(slot.id);
            }
        }
    }
    // By priority that is 9, 7, 5, although the requests were added as 5, 9, 7.
    EXPECT_EQ(started, (std::vector<int>{2, 3, 1}));
    drain();
    ASSERT_EQ(gCompleted.size(), 3u);
}

TEST_F(AsyncLoadTest, PrioritiesChangeAndCancellingKeepsTheHeapOrdered)
{
    static u8 target[16];
    for (int i = 0; i < 8; ++i) {
        // Ids 0 to 7 get the priorities 0, 2, 4 up to 14. The loader is never polled in this test,
        // so all of them stay in the heap and the shared target is not written.
        gAsyncLoadManager->addRequest(request(i, i * 2, "data.bin", target, 0, 16));
    }
    gAsyncLoadManager->increasePriority(1, 3, false);
    auto priorityOf = [](int id) {
        for (int i = 0; i < gAsyncLoadManager->getPendingCount(); ++i) {
            if (gAsyncLoadManager->getPending(i).id == id) {
                return gAsyncLoadManager->getPending(i).priority;
            }
        }
        // Stands for an id that is not pending. It is unambiguous for the ids asked about here,
        // whose priorities are positive.
        return -1;
    };
    // Id 1 started at 2, and 2 + 3 = 5.
    EXPECT_EQ(priorityOf(1), 5);
    // Adding INT_MAX to the priority 4 would overflow an int, so the raise has to stop at the
    // maximum. A further raise by 100 leaves it there.
    gAsyncLoadManager->increasePriority(2, INT_MAX, true);
    EXPECT_EQ(gAsyncLoadManager->getPending(0).id, 2);
    EXPECT_EQ(gAsyncLoadManager->getPending(0).priority, kAsyncLoadPriorityMax);
    gAsyncLoadManager->increasePriority(2, 100, false);
    EXPECT_EQ(gAsyncLoadManager->getPending(0).priority, kAsyncLoadPriorityMax);
    // A negative amount lowers the priority: id 7 held the highest of the starting values and now
    // comes off last. The unknown id 99 on the next line must change nothing.
    gAsyncLoadManager->increasePriority(7, -100, true);
    gAsyncLoadManager->increasePriority(99, 5, true);

    const std::vector<int> before = pendingPriorities();
    EXPECT_FALSE(gAsyncLoadManager->cancelPending(99));
    // A cancel that finds no match has to leave the heap as it was, down to the array order.
    EXPECT_EQ(pendingPriorities(), before);
    EXPECT_TRUE(gAsyncLoadManager->cancelPending(4));
    EXPECT_EQ(priorityOf(4), -1);
    const std::vector<int> priorities = pendingPriorities();
    ASSERT_EQ(priorities.size(), 7u);
    for (size_t i = 1; i < priorities.size(); ++i) {
        // In a binary heap stored as an array the parent of index i is (i - 1) / 2, so index 6 is
        // checked against index 2. No parent may be less urgent than its child.
        EXPECT_LE(priorities[i], priorities[(i - 1) / 2]) << "heap order at " << i;
    }
    // The requests come off in priority order.
    std::vector<int> cancelled;
    // Cancelling the top each time makes the heap restore its order from the root, which exposes a
    // wrong repair after the removal of id 4.
    while (gAsyncLoadManager->getPendingCount() > 0) {
        const int top = gAsyncLoadManager->getPending(0).id;
        cancelled.push_back(top);
        EXPECT_TRUE(gAsyncLoadManager->cancelPending(top));
    }
    // Id 2 is at the maximum, then 6, 5 and 3 keep 12, 10 and 6, id 1 has 5, id 0 has 0, and 7 was
    // lowered below them. Id 4 was cancelled.
    EXPECT_EQ(cancelled, (std::vector<int>{2, 6, 5, 3, 1, 0, 7}));
}

TEST_F(AsyncLoadTest, PlainDataLandsWhereverTheDestinationIsAligned)
{
    struct SCase {
        int offset;
        int size;
        int misalign;
    };
    // The rows vary where the range and the destination fall against 32-byte bounds. Bytes 31 to
    // 159 end exactly on a bound (31 + 129 = 160), while 1 + 161 = 162 ends two bytes past one.
    // 990 + 10 and 7 + 993 both reach the last byte of the file.
    const SCase cases[] = {{0, 10, 0}, {3, 50, 7}, {0, 1000, 0}, {100, 600, 5}, {31, 129, 1}, {1, 161, 31},
                           {500, 150, 0}, {990, 10, 3}, {64, 128, 0}, {7, 993, 9}};
    // Leaves room for the largest misaligned case and its guard byte: 9 + 993 = 1002.
    alignas(32) static u8 buffer[1100];
    int id = 0;
    for (const SCase& c : cases) {
        SCOPED_TRACE(testing::Message() << "offset " << c.offset << " size " << c.size << " misaligned by " << c.misalign);
        // The filler is a guard value: the byte on either side of the destination must still hold
        // it after the read, even though the disc is read in 32-byte units.
        memset(buffer, 0xEE, sizeof buffer);
        u8* destination = buffer + c.misalign;
        gCompleted.clear();
        gAsyncLoadManager->addRequest(request(++id, 1, "data.bin", destination, c.offset, c.size));
        drain();
        ASSERT_EQ(gCompleted.size(), 1u);
        EXPECT_EQ(gCompleted[0].id, id);
        EXPECT_EQ(gCompleted[0].userData, reinterpret_cast<void*>(static_cast<uintptr_t>(id * 10)));
        EXPECT_EQ(std::string(reinterpret_cast<char*>(destination), static_cast<size_t>(c.size)),
                  bytes.substr(static_cast<size_t>(c.offset), static_cast<size_t>(c.size)));
        EXPECT_EQ(buffer[c.misalign + c.size], 0xEE) << "nothing is written past the destination";
        // An aligned case starts at index 0 and has no byte before it to check.
        if (c.misalign > 0) {
            EXPECT_EQ(buffer[c.misalign - 1], 0xEE);
        }
    }
}

TEST_F(AsyncLoadTest, PackedEntriesDecodeInPlaceALimitedAmountPerPoll)
{
    const std::string text = mixedBytes(150000);
    // The same text is packed by several codecs, so one expected string serves them all. The bwt
    // entry holds its first 40000 bytes, which still match the text from offset 0.
    writePod(folder, "packed.pod",
             {{"zlib.bin", text, kCompressionZlib}, {"lzw.bin", text, kCompressionLZW}, {"rle.bin", text, kCompressionRLE},
              {"bwt.bin", text.substr(0, 40000), kCompressionBZipHuffman}, {"tiny.bin", "small packed entry", kCompressionZlib}});
    char error[kPodErrorLength];
    ASSERT_TRUE(gPod->mountPodVolume("packed.pod", error, false)) << error;
    struct SCase {
        const char* name;
        int offset;
        int size;
    };
    // Nonzero offsets make the codec decode and discard the bytes in front. For tiny.bin, 6 bytes
    // from offset 6 are the word "packed".
    const SCase cases[] = {{"zlib.bin", 0, 150000}, {"zlib.bin", 70001, 5000}, {"lzw.bin", 0, 150000},
                           {"rle.bin", 12345, 100000}, {"bwt.bin", 0, 40000}, {"tiny.bin", 0, 18}, {"tiny.bin", 6, 6}};
    // The largest case ends at 3 + 150000 = 150003, which leaves a byte behind it for the overrun
    // check.
    static u8 destination[150016];
    for (const SCase& c : cases) {
        SCOPED_TRACE(testing::Message() << c.name << " from " << c.offset << ", " << c.size << " bytes");
        memset(destination, 0, sizeof destination);
        gCompleted.clear();
        gAsyncLoadManager->addRequest(request(1, 1, c.name, destination + 3, c.offset, c.size));
        int mostPerPoll = 0;
        // Polls by hand instead of through drain(), because the decoding progress has to be
        // measured around each poll.
        for (int poll = 0; poll < 50000 && gCompleted.empty(); ++poll) {
            int before[kAsyncLoadSlotCount];
            for (int i = 0; i < kAsyncLoadSlotCount; ++i) {
                const SActiveLoadRequest& slot = gAsyncLoadManager->getSlot(i);
                // A value of -1 marks a slot without a codec before the poll, which the comparison
                // below leaves out.
                before[i] = slot.codec != nullptr ? slot.decodedCount : -1;
            }
            gAsyncLoadManager->process();
            for (int i = 0; i < kAsyncLoadSlotCount; ++i) {
                const SActiveLoadRequest& slot = gAsyncLoadManager->getSlot(i);
                // Skipping to the offset produces nothing; only bytes from the offset on count.
                const int from = before[i] > c.offset ? before[i] : c.offset;
                // Counts a slot only if it was decoding both before and after the poll. With
                // offset 70001, a slot going from 60000 to 70501 counts 500, the bytes past the
                // offset.
                if (before[i] >= 0 && slot.codec != nullptr && slot.decodedCount - from > mostPerPoll) {
                    mostPerPoll = slot.decodedCount - from;
                }
            }
        }
        ASSERT_EQ(gCompleted.size(), 1u);
        EXPECT_LE(mostPerPoll, kAsyncLoadDecodePerPoll);
        const std::string source = std::string(c.name) == "tiny.bin" ? "small packed entry" : text;
        EXPECT_EQ(std::string(reinterpret_cast<char*>(destination + 3), static_cast<size_t>(c.size)),
                  source.substr(static_cast<size_t>(c.offset), static_cast<size_t>(c.size)));
        EXPECT_EQ(destination[3 + c.size], 0) << "nothing is written past the destination";
    }
}

TEST_F(AsyncLoadTest, AFailedReadGoesBackIntoTheHeapInPriorityOrder)
{
    alignas(32) static u8 buffers[5][200];
    gAsyncLoadManager->addRequest(request(1, 1, "data.bin", buffers[0], 0, 200));
    // This poll moves the first request out of the heap and into a slot, so its read is already
    // under way when the four more urgent ones arrive.
    gAsyncLoadManager->process();
    ASSERT_EQ(gAsyncLoadManager->getPendingCount(), 0);
    const int priorities[] = {9, 5, 7, 3};
    for (int i = 0; i < 4; ++i) {
        // Ids 2 to 5 get the priorities 9, 5, 7 and 3, so id 5 is the least urgent of the
        // newcomers. Each request reads its own 200 bytes, together the whole file.
        gAsyncLoadManager->addRequest(request(i + 2, priorities[i], "data.bin", buffers[i + 1], (i + 1) * 200, 200));
    }
    // The first read fails while the lowest of the others still waits: the failed request (priority
    // 1) goes back behind it rather than in front.
    sdk::dvd::injectReadResult(-1);
    drain();
    ASSERT_EQ(gCompleted.size(), 5u);
    std::vector<int> order;
    for (const SCompletion& completion : gCompleted) {
        order.push_back(completion.id);
    }
    EXPECT_EQ(order.back(), 1) << testing::PrintToString(order);
    // Id 5 must be among the first four. If it had never completed, the search would give 5 and
    // fail as well.
    EXPECT_LT(std::find(order.begin(), order.end(), 5) - order.begin(), 4);
    for (int i = 0; i < 5; ++i) {
        // Buffer 0 belongs to the request that failed, so this also proves that its second read
        // delivered the right bytes.
        EXPECT_EQ(std::string(reinterpret_cast<char*>(buffers[i]), 200), bytes.substr(static_cast<size_t>(i) * 200, 200));
    }
}

TEST_F(AsyncLoadTest, RequestsWithoutACallbackAreDropped)
{
    alignas(32) static u8 buffer[64];
    gAsyncLoadManager->addRequest(request(1, 1, "data.bin", buffer, 0, 64, nullptr));
    // The drain ends only if the request without a callback gives its slot back; nothing is
    // recorded for it.
    drain();
    EXPECT_TRUE(idle());
    EXPECT_TRUE(gCompleted.empty());
}

TEST_F(AsyncLoadTest, RequestsForMissingFilesOrBytesStopTheProgram)
{
    static u8 buffer[64];
    // Each bad request is added inside the child process, so it never enters this process's heap
    // and can't disturb the cases that follow.
    EXPECT_EXIT(
        {
            gAsyncLoadManager->addRequest(request(1, 1, "missing.bin", buffer, 0, 64));
            gAsyncLoadManager->process();
        },
        testing::ExitedWithCode(sdk::os::kFatalExitCode), "Couldn't get file info for missing.bin");
    // The range is checked against the file's size of 1000 bytes: 990 + 64 = 1054.
    EXPECT_EXIT(
        {
            gAsyncLoadManager->addRequest(request(1, 1, "data.bin", buffer, 990, 64));
            gAsyncLoadManager->process();
        },
        testing::ExitedWithCode(sdk::os::kFatalExitCode), "wants bytes 990 to 1054 of 1000");

    // An entry of a compression type no codec knows stops as the codec table does, naming the file.
    std::string archive = podBytes({{"odd.bin", "packed by nobody"}});
    // Overwrites a field of the archive's first entry with 12, a compression type that
    // getCompressor refuses. Mounting still succeeds; the program stops when the entry is read.
    putLittle32(archive, kPodHeaderSize + 16, 12);
    folder.write("odd.pod", archive);
    char error[kPodErrorLength];
    ASSERT_TRUE(gPod->mountPodVolume("odd.pod", error, false)) << error;
    EXPECT_EXIT(
        {
            gAsyncLoadManager->addRequest(request(1, 1, "odd.bin", buffer, 0, 16));
            drain();
        },
        testing::ExitedWithCode(sdk::os::kFatalExitCode),
        "Invalid compression type specified for getCompressor \\(reading odd.bin\\)");
}

// Shares the loader's set-up and tear-down, so the stream tests start with the lookup hooks, an
// initialised async I/O layer and data.bin.
class AsyncFileStreamTest : public AsyncLoadTest {};

TEST_F(AsyncFileStreamTest, ReadsAWholeFileInOrderThroughTwoHalves)
{
    const std::string big = mixedBytes(100000);
    folder.write("stream.bin", big);
    SFileInfo info;
    ASSERT_TRUE(info.setName(nullptr, "stream.bin") && getFileInfo(&info));
    CInStreamFileAsync stream;
    // The 65536 bytes are split into two halves of 32768, and the 100000-byte file fills a half
    // three times with 1696 bytes left over.
    ASSERT_TRUE(stream.open(info, 65536, nullptr, 4096));
    EXPECT_EQ(stream.getHalfSize(), 32768);
    // Makes read() wait until data has arrived. Without it a read could return 0 early and end the
    // loop below before the end of the file.
    stream.setWaitForData(true);
    std::string got;
    // 777 does not divide 32768, so some reads start in one half and finish in the other.
    char piece[777];
    for (int n = stream.read(piece, sizeof piece); n > 0; n = stream.read(piece, sizeof piece)) {
        got.append(piece, static_cast<size_t>(n));
    }
    EXPECT_EQ(got, big);
    EXPECT_EQ(stream.eof(), 1);
    // At the end of the file read() gives -1, and after close() it gives -2, so a caller can tell
    // the two apart.
    EXPECT_EQ(stream.read(piece, 1), -1);

    // Origin 2 counts from the end, so -10 leads to position 99990. Origin 0 counts from the
    // start.
    ASSERT_EQ(stream.seek(-10, 2), 1);
    EXPECT_EQ(stream.getChar(), static_cast<u8>(big[99990]));
    ASSERT_EQ(stream.seek(5, 0), 1);
    EXPECT_EQ(stream.peek(), static_cast<u8>(big[5]));
    // The peek did not move the position, so this read still starts at byte 5.
    EXPECT_EQ(stream.read(piece, 100), 100);
    EXPECT_EQ(std::string(piece, 100), big.substr(5, 100));
    // One byte past the end is refused.
    EXPECT_EQ(stream.seek(1, 2), 0);
    EXPECT_EQ(stream.ungetChar('x'), 0);
    EXPECT_EXIT(stream.getCharAt(0), testing::ExitedWithCode(sdk::os::kFatalExitCode),
                "CInStreamFileAsync does not support getCharAt");
    EXPECT_EQ(stream.close(), 1);
    EXPECT_EQ(stream.ok(), 0);
    EXPECT_EQ(stream.read(piece, 1), -2);
}

TEST_F(AsyncFileStreamTest, WithoutWaitingAReadReturnsWhatIsThere)
{
    folder.write("stream.bin", mixedBytes(5000));
    SFileInfo info;
    ASSERT_TRUE(info.setName(nullptr, "stream.bin") && getFileInfo(&info));
    alignas(32) static u8 buffer[1024];
    CInStreamFileAsync stream;
    // The caller supplies the buffer here, and 5000 bytes need several refills of its 1024.
    // Waiting is not switched on, so reads may come back short.
    ASSERT_TRUE(stream.open(info, sizeof buffer, buffer, 0));
    char piece[5000];
    int total = 0;
    int polls = 0;
    for (; polls < 1000 && total < 5000; ++polls) {
        const int n = stream.read(piece + total, 5000 - total);
        // Zero means that no data has arrived yet and is not an error; a negative result would be
        // one.
        ASSERT_GE(n, 0);
        total += n;
    }
    EXPECT_EQ(total, 5000);
    EXPECT_GT(polls, 1) << "the first read found no data yet";
    EXPECT_EQ(std::string(piece, 5000), mixedBytes(5000));
}

TEST_F(AsyncFileStreamTest, PackedFilesAndMisalignedBuffersAreRefused)
{
    writePod(folder, "packed.pod", {{"packed.bin", mixedBytes(3000), kCompressionZlib}});
    char error[kPodErrorLength];
    ASSERT_TRUE(gPod->mountPodVolume("packed.pod", error, false)) << error;
    SFileInfo info;
    ASSERT_TRUE(info.setName(nullptr, "packed.bin") && getFileInfo(&info));
    CInStreamFileAsync stream;
    // A packed entry is refused with a plain false, because the stream passes on disc bytes
    // without decoding them.
    EXPECT_FALSE(stream.open(info, 4096, nullptr, 0));
    ASSERT_TRUE(info.setName(nullptr, "data.bin") && getFileInfo(&info));
    alignas(32) static u8 buffer[4200];
    // Misalignment stops the program instead of returning false. The array itself is 32-byte
    // aligned, so 4 bytes in is certain to be off the bound.
    EXPECT_EXIT(stream.open(info, 4096, buffer + 4, 0), testing::ExitedWithCode(sdk::os::kFatalExitCode),
                "Async reads must be on platform-aligned start locations");
}

}  // namespace
