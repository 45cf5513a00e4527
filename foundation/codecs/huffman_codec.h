// Adaptive Huffman coding. Encoder and decoder grow the same tree byte by byte, so no table is
// stored: a byte is coded by the path to its leaf as the tree stands before the byte, and a byte seen
// for the first time by the path to the escape leaf followed by its 8 bits. The stream carries no
// length; the encoder fills its last byte with bits that lead to no byte, so a decoder that reads to
// the end gets exactly what was coded.
#pragma once

#include "foundation/codecs/codec.h"

constexpr int kHuffmanNodeCount = 512;
constexpr unsigned short kHuffmanRoot = 511;

// key: twice the weight, plus 1 for an internal node. An internal node's right child is
// childOrSymbol and its left child the slot below; a leaf holds its symbol there.
struct SHuffmanNode {
    unsigned short parent;
    unsigned short childOrSymbol;
    u32 key;
};

// Slot 511 is the root and 0 means none. Keys never decrease with the slot number, so heavier
// nodes sit higher and, at equal weight, leaves sit below internal nodes.
class CHuffmanTree {
public:
    CHuffmanTree();
    virtual ~CHuffmanTree() {}
    // Told where a symbol's leaf now lives.
    virtual void setValNode(unsigned char /*symbol*/, unsigned short /*node*/) {}

    void clearTree();
    // Splits the escape leaf into a leaf for the symbol and a new escape leaf. The symbol's leaf;
    // 0 when the tree is full.
    unsigned short add(unsigned char symbol);
    // Adds one to the weight of a leaf and restores the order up to the root.
    void increment(unsigned short node);
    // The path from the root: one bit per edge (1 right, 0 left), the root's edge in bit 0. False
    // for a path longer than 32 edges.
    bool getCode(unsigned short node, unsigned int& code, unsigned short& length) const;
    unsigned short makeLeader(unsigned short node);
    unsigned short slideNode(unsigned short node);

    bool isLeaf(unsigned short node) const { return (nodes[node].key & 1u) == 0; }
    const SHuffmanNode& getNode(unsigned short node) const { return nodes[node]; }
    unsigned short getNextFree() const { return nextFree; }

protected:
    // Points the children of an internal node at its slot, or reports the leaf at its slot.
    void settleSlot(unsigned short node);

    SHuffmanNode nodes[kHuffmanNodeCount];
    // The escape leaf.
    unsigned short nextFree;
};

class CHuffmanCompress : public CCodec, public CHuffmanTree {
public:
    CHuffmanCompress();

    void start() override;
    int convertData(CInStream& in, COutStream& out) override;
    int end(COutStream& out) override;
    void setValNode(unsigned char symbol, unsigned short node) override;

private:
    // Hands the pending code and literal to the bit packer: 1 done, 2 full, 0 error.
    int putPending(COutStream& out);
    // Fills the last byte: 1 done, 2 full, 0 error.
    int pad(COutStream& out);

    CBitStream bits;
    u32 pendingCode;
    s16 pendingLiteral;
    u16 pendingLength;
    u16 leaves[256];
    bool padded;
};

class CHuffmanDecompress : public CCodec, public CHuffmanTree {
public:
    CHuffmanDecompress();

    void start() override;
    int convertData(CInStream& in, COutStream& out) override;
    int end(COutStream& out) override;
    int convertBufferToBuffer(const void* src, int& srcSize, void* dst, int& dstSize, int withEnd) override;

    // The stream carries no length: the padding of its last byte could decode as more bytes, so
    // readers that know the size stop there. -1 for no limit.
    void setOutputLimit(int limit) { outputLimit = limit; }

private:
    // Writes the pending byte: 1 written or none, 2 full, 0 error.
    int writePending(COutStream& out);

    CBitStream bits;
    u16 current;
    s16 pendingByte;
    int outputLimit;
};
