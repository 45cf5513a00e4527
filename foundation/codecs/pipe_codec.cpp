/*
 * Runs several codecs as one by passing bytes through a buffer between each pair of neighbours.
 * convertData lets stage 0 fill the first buffer and pump drives the later stages through
 * runStage; end then finishes the stages in order, tracked by firstUnfinished. Bytes that a full
 * output holds up stay in the buffers, so a later call carries on from there. setCodecs builds the
 * chain, and start clears the buffers and restarts the stages.
 */
#include "foundation/codecs/pipe_codec.h"

#include "foundation/core/fatal.h"
#include "foundation/streams/memory_stream.h"
#include "foundation/streams/stream_heap.h"

#include <cstdarg>
#include <cstring>

// The arrays are zeroed because releaseStages frees every buffer slot, used or not.
CPipeCodec::CPipeCodec() : stageCount(0), firstUnfinished(0)
{
    memset(stages, 0, sizeof stages);
    memset(buffers, 0, sizeof buffers);
    memset(fillCounts, 0, sizeof fillCounts);
    start();
}

CPipeCodec::~CPipeCodec()
{
    setCodecs(0);
}

void CPipeCodec::releaseStages()
{
    for (int i = 0; i < stageCount; ++i) {
        releaseCodec(stages[i]);
        stages[i] = nullptr;
    }
    for (int i = 0; i < kPipeCodecMaxStages - 1; ++i) {
        codecFree(buffers[i], __FILE__, __LINE__);
        buffers[i] = nullptr;
        fillCounts[i] = 0;
    }
    stageCount = 0;
    firstUnfinished = 0;
}

void CPipeCodec::setCodecs(int count, ...)
{
    releaseStages();
    if (count > kPipeCodecMaxStages) {
        GTFO("CPipeCodec::setCodecs - %d stages, at most %d", count, kPipeCodecMaxStages);
    }
    va_list args;
    va_start(args, count);
    for (int i = 0; i < count; ++i) {
        const int kind = va_arg(args, int);
        const int encode = va_arg(args, int);
        stages[i] = getCodec(static_cast<ECodec>(kind), encode != 0);
        if (stages[i] == nullptr) {
            GTFO("Error allocating codec type %d", kind);
        }
        // Counts a stage once it exists, so releaseStages covers exactly the stages obtained.
        stageCount = i + 1;
    }
    va_end(args);
    // A chain needs one buffer fewer than it has stages: three stages use buffers 0 and 1.
    for (int i = 0; i + 1 < count; ++i) {
        buffers[i] = static_cast<u8*>(codecMalloc(kPipeCodecBufferSize, __FILE__, __LINE__));
        if (buffers[i] == nullptr) {
            GTFO("Out of codec memory");
        }
    }
}

void CPipeCodec::start()
{
    for (int i = 0; i < stageCount; ++i) {
        stages[i]->start();
    }
    memset(fillCounts, 0, sizeof fillCounts);
    firstUnfinished = 0;
}

int CPipeCodec::convertData(CInStream& in, COutStream& out)
{
    if (stageCount == 0) {
        return CCodec::convertData(in, out);
    }
    if (stageCount == 1) {
        return stages[0]->convertData(in, out);
    }
    for (;;) {
        bool inputUsedUp = false;
        bool moved = false;
        // With the first buffer full, stage 0 waits and pump has to make room.
        if (fillCounts[0] < kPipeCodecBufferSize) {
            COutStreamMemory first(buffers[0] + fillCounts[0], kPipeCodecBufferSize - fillCounts[0]);
            const int result = stages[0]->convertData(in, first);
            if (result == 0) {
                return 0;
            }
            fillCounts[0] += first.tell();
            inputUsedUp = result == 1;
            moved = first.tell() > 0;
        }
        const int pumped = pump(out, false, moved);
        if (pumped != 1) {
            return pumped;
        }
        // Stage 0 has used up the input and the later stages have stalled, so what remains in the
        // buffers waits for more input or for end.
        if (inputUsedUp) {
            return 1;
        }
        // A chain that neither reads nor moves anything would spin here for ever.
        if (!moved) {
            return 0;
        }
    }
}

int CPipeCodec::end(COutStream& out)
{
    if (stageCount == 0) {
        return 1;
    }
    if (stageCount == 1) {
        return stages[0]->end(out);
    }
    bool moved = false;
    return pump(out, true, moved);
}

int CPipeCodec::runStage(int index, COutStream& out, bool& progress)
{
    const int before = out.tell();
    int& inputFill = fillCounts[index - 1];
    int result = 1;
    // An empty input buffer leaves result at 1, so a stage with nothing to read can still be ended
    // below.
    if (inputFill > 0) {
        u8* input = buffers[index - 1];
        CInStreamMemory source(input, inputFill);
        result = stages[index]->convertData(source, out);
        const int consumed = source.tell();
        if (consumed > 0) {
            // Unread bytes slide to the front: with 100 bytes and 60 consumed, 40 remain at offset
            // 0 and new output is appended behind them.
            memmove(input, input + consumed, static_cast<size_t>(inputFill - consumed));
            inputFill -= consumed;
            progress = true;
        }
        if (result == 0) {
            return 0;
        }
    }
    // A stage may end once all stages before it have ended and it reports its input used up;
    // ending earlier would cut off bytes still on their way. Before end is called firstUnfinished
    // is 0 and index is at least 1, so nothing ends here.
    if (index == firstUnfinished && result == 1) {
        result = stages[index]->end(out);
        if (result == 1) {
            firstUnfinished = index + 1;
            // Ending counts as progress even without output, since it lets pump end the next
            // stage.
            progress = true;
        }
    }
    if (out.tell() != before) {
        progress = true;
    }
    return result;
}

// Repeats passes over the chain until one changes nothing. A single pass can end several stages,
// because each one that ends makes its successor the first unfinished.
int CPipeCodec::pump(COutStream& out, bool ending, bool& moved)
{
    const int last = stageCount - 1;
    for (;;) {
        if (firstUnfinished > last) {
            return 1;
        }
        bool progress = false;
        if (ending && firstUnfinished == 0) {
            COutStreamMemory first(buffers[0] + fillCounts[0], kPipeCodecBufferSize - fillCounts[0]);
            const int result = stages[0]->end(first);
            if (result == 0) {
                return 0;
            }
            fillCounts[0] += first.tell();
            progress = first.tell() > 0;
            if (result == 1) {
                firstUnfinished = 1;
                progress = true;
            }
        }
        for (int i = firstUnfinished > 1 ? firstUnfinished : 1; i < last; ++i) {
            // No room to write: the next stage has to read from this buffer first.
            if (fillCounts[i] >= kPipeCodecBufferSize) {
                continue;
            }
            COutStreamMemory middle(buffers[i] + fillCounts[i], kPipeCodecBufferSize - fillCounts[i]);
            const int result = runStage(i, middle, progress);
            fillCounts[i] += middle.tell();
            if (result == 0) {
                return 0;
            }
        }
        const int result = runStage(last, out, progress);
        // A 2 from a middle stage is not passed on, as it concerns an inner buffer that the next
        // stage empties. From the last stage it means the caller's output is full.
        if (result == 0 || result == 2) {
            moved = moved || progress;
            return result;
        }
        if (!progress) {
            if (ending && firstUnfinished <= last) {
                GTFO("Weirdness in piped decompression");
            }
            return 1;
        }
        moved = true;
    }
}
