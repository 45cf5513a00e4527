// A chain of codec stages: stage i writes into buffer i, which stage i + 1 reads. The first stage
// reads the chain's input and the last writes its output.
#pragma once

#include "foundation/codecs/codec.h"

constexpr int kPipeCodecBufferSize = 131072;
constexpr int kPipeCodecMaxStages = 8;

class CPipeCodec : public CCodec {
public:
    CPipeCodec();
    ~CPipeCodec() override;

    void start() override;
    int convertData(CInStream& in, COutStream& out) override;
    int end(COutStream& out) override;

    // count pairs of (codec kind, encode flag as int). Releases the previous chain; 0 leaves it
    // empty.
    void setCodecs(int count, ...);

    int getStageCount() const { return stageCount; }
    CCodec* getStage(int index) const { return stages[index]; }

private:
    CPipeCodec(const CPipeCodec&) = delete;
    CPipeCodec& operator=(const CPipeCodec&) = delete;

    void releaseStages();
    // Moves bytes down the chain until it stalls: 1, 2 when the output is full, 0 on an error.
    int pump(COutStream& out, bool ending, bool& moved);
    // Runs a middle or last stage over its input buffer; ends it when it is the first unfinished one.
    int runStage(int index, COutStream& out, bool& progress);

    int stageCount;
    CCodec* stages[kPipeCodecMaxStages];
    u8* buffers[kPipeCodecMaxStages - 1];
    int fillCounts[kPipeCodecMaxStages - 1];
    int firstUnfinished;
};
