/*
 * Turns bytes into bit paths of varying length and back, with a tree that both directions change
 * in the same way after each byte. The steps for a byte are fixed: use the path as the tree
 * stands, split the escape leaf with add if the byte is new, then call increment, which moves
 * contents between slots until the keys are in order again. One differing tree change would garble
 * the bytes behind it. The encoder follows its leaves through setValNode. Output that did not fit
 * waits in pending fields, so a repeated call goes on from there.
 */
#include "foundation/codecs/huffman_codec.h"

#include "foundation/core/fatal.h"
#include "foundation/streams/stream.h"

#include <cstring>

namespace {

// getCode gathers a path in a u32, one bit per edge, so 32 edges is the most it can return.
constexpr int kMaxCodeLength = 32;
constexpr int kLiteralBits = 8;

}  // namespace

CHuffmanTree::CHuffmanTree()
{
    clearTree();
}

void CHuffmanTree::clearTree()
{
    // All zeros make the root a leaf of weight 0, which serves as the first escape leaf. Its path
    // has no edges, so the first byte of a stream is coded as its 8 literal bits alone.
    memset(nodes, 0, sizeof nodes);
    nextFree = kHuffmanRoot;
}

// Slots are used downwards in pairs: the first symbol gets leaf 510 and moves the escape leaf from
// 511 to 509, and after 255 symbols the escape leaf is slot 1. The new leaf has key 0 just like
// the escape leaf, so increment must follow before the next code is read or written.
unsigned short CHuffmanTree::add(unsigned char symbol)
{
    const unsigned short v = nextFree;
    if (v == 0) {
        return 0;
    }
    if (v == 1) {
        // The last byte value takes the escape leaf itself; no byte is left to escape to.
        nodes[1].childOrSymbol = symbol;
        nodes[0].key = 0;
        nextFree = 0;
        setValNode(symbol, 1);
        return 1;
    }
    nodes[v].key = 1;
    nodes[v].childOrSymbol = static_cast<unsigned short>(v - 1);
    SHuffmanNode& leaf = nodes[v - 1];
    leaf.parent = v;
    leaf.key = 0;
    leaf.childOrSymbol = symbol;
    SHuffmanNode& escape = nodes[v - 2];
    escape.parent = v;
    escape.key = 0;
    escape.childOrSymbol = 0;
    nextFree = static_cast<unsigned short>(v - 2);
    setValNode(symbol, static_cast<unsigned short>(v - 1));
    return static_cast<unsigned short>(v - 1);
}

// Climbs from the node to the root, shifting earlier edges up, so the root's edge comes last and
// lands in bit 0. For a path of right then left, the climb gives 0, then 0 * 2 + 1 = 1, with
// length 2.
bool CHuffmanTree::getCode(unsigned short node, unsigned int& code, unsigned short& length) const
{
    u32 bits = 0;
    unsigned short edges = 0;
    for (unsigned short n = node; nodes[n].parent != 0; n = nodes[n].parent) {
        if (++edges > kMaxCodeLength) {
            return false;
        }
        const unsigned short parent = nodes[n].parent;
        bits = (bits << 1) | (nodes[parent].childOrSymbol == n ? 1u : 0u);
    }
    code = bits;
    length = edges;
    return true;
}

void CHuffmanTree::settleSlot(unsigned short node)
{
    const SHuffmanNode& slot = nodes[node];
    if (isLeaf(node)) {
        setValNode(static_cast<unsigned char>(slot.childOrSymbol), node);
        return;
    }
    // Parents are stored as slot numbers, so after a move both children must name the new slot, or
    // getCode would climb through the wrong node.
    nodes[slot.childOrSymbol].parent = node;
    nodes[slot.childOrSymbol - 1].parent = node;
}

// Swaps a leaf with the highest slot of equal key, so that raising its weight leaves no equal leaf
// above it. Leaf keys are even and internal keys odd, so the swap partner is a leaf too and only
// the symbols change places. With keys 2, 2, 2, 3 from q upwards, the result is q + 2.
unsigned short CHuffmanTree::makeLeader(unsigned short q)
{
    unsigned short i = q;
    while (i < kHuffmanRoot && nodes[i + 1].key == nodes[q].key) {
        ++i;
    }
    if (i != q) {
        const unsigned short symbol = nodes[q].childOrSymbol;
        nodes[q].childOrSymbol = nodes[i].childOrSymbol;
        nodes[i].childOrSymbol = symbol;
        setValNode(static_cast<unsigned char>(nodes[q].childOrSymbol), q);
        setValNode(static_cast<unsigned char>(nodes[i].childOrSymbol), i);
    }
    return i;
}

// Moves a node that has become too heavy for its slot and returns its new slot. A leaf moves one
// slot per call; an internal node jumps to the last slot with a smaller key. Keys 9, 8, 8, 10 from
// u upwards become 8, 8, 9, 10.
unsigned short CHuffmanTree::slideNode(unsigned short u)
{
    unsigned short v = static_cast<unsigned short>(u + 1);
    if (!isLeaf(u)) {
        while (v < kHuffmanRoot && nodes[v + 1].key < nodes[u].key) {
            ++v;
        }
    }
    // Key and contents change places; each slot keeps its own parent.
    const u32 key = nodes[u].key;
    nodes[u].key = nodes[v].key;
    nodes[v].key = key;
    const unsigned short contents = nodes[u].childOrSymbol;
    nodes[u].childOrSymbol = nodes[v].childOrSymbol;
    nodes[v].childOrSymbol = contents;
    // Both swaps must be done first, because settleSlot reads the key to tell a leaf from an
    // internal node.
    settleSlot(v);
    settleSlot(u);
    return v;
}

void CHuffmanTree::increment(unsigned short q)
{
    unsigned short u = 0;
    // A leaf right below its parent is raised together with it. Beside an escape leaf of weight 0,
    // a leaf of key 4 has a parent of key 5; raised alone to 6, the leaf would slide past its own
    // parent.
    if (nodes[q].parent == q + 1) {
        nodes[q].key += 2;
        u = static_cast<unsigned short>(q + 1);
    } else {
        u = makeLeader(q);
    }
    nodes[u].key += 2;
    while (nodes[u].parent != 0) {
        // An internal node trades places with a leaf that already has its new weight, so the gain
        // stays under the old parent, noted here before the slide. A leaf passes internal nodes of
        // its old weight, so the gain moves to the parent of its new slot.
        unsigned short parent = nodes[u].parent;
        while (nodes[u + 1].key < nodes[u].key) {
            u = slideNode(u);
        }
        if (isLeaf(u)) {
            parent = nodes[u].parent;
        }
        u = parent;
        nodes[u].key += 2;
    }
}

CHuffmanCompress::CHuffmanCompress() : pendingCode(0), pendingLiteral(-1), pendingLength(0), padded(false)
{
    memset(leaves, 0, sizeof leaves);
}

void CHuffmanCompress::start()
{
    clearTree();
    bits.reset();
    memset(leaves, 0, sizeof leaves);
    pendingCode = 0;
    pendingLength = 0;
    pendingLiteral = -1;
    padded = false;
}

void CHuffmanCompress::setValNode(unsigned char symbol, unsigned short node)
{
    leaves[symbol] = node;
}

int CHuffmanCompress::putPending(COutStream& out)
{
    if (pendingLength != 0) {
        const int put = bits.put(pendingLength, pendingCode, out);
        if (put == -1) {
            return 2;
        }
        if (put == -3) {
            return 0;
        }
        // After -1 the code stays pending for the next call. After -2 the output is full as well,
        // but the bits count as taken, so the code is cleared first and not sent twice.
        pendingLength = 0;
        if (put == -2) {
            return 2;
        }
    }
    if (pendingLiteral >= 0) {
        const int put = bits.put(kLiteralBits, static_cast<u32>(pendingLiteral), out);
        if (put == -1) {
            return 2;
        }
        if (put == -3) {
            return 0;
        }
        pendingLiteral = -1;
        if (put == -2) {
            return 2;
        }
    }
    return 1;
}

int CHuffmanCompress::convertData(CInStream& in, COutStream& out)
{
    for (;;) {
        const int given = putPending(out);
        if (given != 1) {
            return given;
        }
        const int c = in.getChar();
        if (c == -1) {
            return 1;
        }
        if (c < 0) {
            return 0;
        }
        // 0 means the byte has no leaf yet; putPending then sends the escape path and the literal
        // after it.
        unsigned short node = leaves[c];
        const bool escape = node == 0;
        if (escape) {
            node = nextFree;
            pendingLiteral = static_cast<s16>(c);
        }
        unsigned int code = 0;
        unsigned short length = 0;
        if (!getCode(node, code, length)) {
            return 0;
        }
        // Saved before add and increment alter the tree, because the decoder reads this byte with
        // the tree as it still is here.
        pendingCode = code;
        pendingLength = length;
        if (escape) {
            node = add(static_cast<unsigned char>(c));
            if (node == 0) {
                return 0;
            }
        }
        increment(node);
    }
}

int CHuffmanCompress::pad(COutStream& out)
{
    // With 13 bits pending, (8 - 5) % 8 = 3 bits are missing; with 16, none.
    const int count = (8 - bits.getPendingCount() % 8) % 8;
    if (padded || count == 0) {
        return 1;
    }
    // Zero bits could spell whole codes, and a decoder without the length would hand them out as
    // bytes. A start of the escape code never ends at a byte (its literal never completes); once
    // every byte value has a leaf, the deepest leaf is at least 8 edges down, below any padding.
    unsigned short target = nextFree;
    unsigned int code = 0;
    unsigned short length = 0;
    if (target == 0) {
        for (int value = 0; value < 256; ++value) {
            unsigned int leafCode = 0;
            unsigned short leafLength = 0;
            if (getCode(leaves[value], leafCode, leafLength) && leafLength > length) {
                code = leafCode;
                length = leafLength;
            }
        }
    } else if (!getCode(target, code, length)) {
        return 0;
    }
    // The lowest bits are the edges nearest the root, so the mask keeps the start of the path. A
    // path shorter than the gap goes in whole, with zero bits after it.
    const u32 fill = length >= count ? code & ((1u << count) - 1u) : code;
    const int put = bits.put(count, fill, out);
    if (put == -1) {
        return 2;
    }
    if (put == -3) {
        return 0;
    }
    padded = true;
    return put == -2 ? 2 : 1;
}

// Can be called again after a 2: each finished step leaves its mark (pendingLength 0,
// pendingLiteral -1, padded), so nothing is sent twice.
int CHuffmanCompress::end(COutStream& out)
{
    int result = putPending(out);
    if (result == 1) {
        result = pad(out);
    }
    return result != 1 ? result : bits.flush(out);
}

CHuffmanDecompress::CHuffmanDecompress() : current(kHuffmanRoot), pendingByte(-1), outputLimit(-1) {}

void CHuffmanDecompress::start()
{
    clearTree();
    bits.reset();
    current = kHuffmanRoot;
    pendingByte = -1;
    // This drops any earlier limit, so setOutputLimit has to be called after start.
    outputLimit = -1;
}

int CHuffmanDecompress::writePending(COutStream& out)
{
    if (pendingByte < 0) {
        return 1;
    }
    const int written = out.putChar(static_cast<unsigned char>(pendingByte));
    if (written != 0) {
        return written == -1 ? 2 : 0;
    }
    pendingByte = -1;
    if (outputLimit > 0) {
        --outputLimit;
    }
    return 1;
}

int CHuffmanDecompress::convertData(CInStream& in, COutStream& out)
{
    while (outputLimit != 0) {
        const int written = writePending(out);
        if (written != 1) {
            return written;
        }
        if (outputLimit == 0) {
            break;
        }
        // current outlives a return for lack of input, so the next call resumes in the middle of a
        // path, or at the escape leaf when the literal is still to come.
        if (isLeaf(current)) {
            unsigned short leaf = current;
            if (nodes[current].key == 0) {
                const int literal = bits.get(kLiteralBits, in);
                if (literal == -1) {
                    return 1;
                }
                if (literal < 0) {
                    return 0;
                }
                leaf = add(static_cast<unsigned char>(literal));
                if (leaf == 0) {
                    return 0;
                }
            }
            // The symbol is read before increment, which may move it to another slot.
            pendingByte = static_cast<s16>(nodes[leaf].childOrSymbol);
            increment(leaf);
            current = kHuffmanRoot;
            continue;
        }
        const int bit = bits.get(1, in);
        if (bit == -1) {
            return 1;
        }
        if (bit < 0) {
            return 0;
        }
        const unsigned short right = nodes[current].childOrSymbol;
        current = bit != 0 ? right : static_cast<unsigned short>(right - 1);
        if (current == 0) {
            return 0;
        }
    }
    return 1;
}

int CHuffmanDecompress::end(COutStream& out)
{
    if (outputLimit == 0) {
        return 1;
    }
    return writePending(out);
}

int CHuffmanDecompress::convertBufferToBuffer(const void* src, int& srcSize, void* dst, int& dstSize, int /*withEnd*/)
{
    u8* target = static_cast<u8*>(dst);
    // The limit covers the whole stream, so each call takes the smaller of what is left of it and
    // the target's size. Reaching it with source left gives 2, like a full target.
    int room = outputLimit >= 0 && outputLimit < dstSize ? outputLimit : dstSize;
    CBufferBits in(bits, src, srcSize);
    int produced = 0;
    int result = 1;
    for (;;) {
        if (current == kHuffmanRoot) {
            if (in.empty()) {
                break;
            }
            // Room is looked at before a byte's code is read, so a call after a full one goes on
            // with the very next code.
            if (room <= 0) {
                result = 2;
                break;
            }
        }
        if (isLeaf(current)) {
            unsigned short leaf = current;
            if (nodes[current].key == 0) {
                if (in.empty()) {
                    break;
                }
                // A literal cut short by the end of the source keeps zero high bits.
                int literal = 0;
                for (int k = 0; k < kLiteralBits && !in.empty(); ++k) {
                    literal |= in.next() << k;
                }
                leaf = add(static_cast<unsigned char>(literal));
                if (leaf == 0) {
                    result = 0;
                    break;
                }
            }
            target[produced++] = static_cast<u8>(nodes[leaf].childOrSymbol);
            --room;
            increment(leaf);
            current = kHuffmanRoot;
            continue;
        }
        if (in.empty()) {
            break;
        }
        const unsigned short right = nodes[current].childOrSymbol;
        current = in.next() != 0 ? right : static_cast<unsigned short>(right - 1);
        if (current == 0) {
            result = 0;
            break;
        }
    }
    if (result == 1) {
        // A code cut short by the end of the source is dropped.
        current = kHuffmanRoot;
    }
    // The loop is left only by break, so the bit state goes back to bits and both sizes are
    // updated on failure too.
    const int used = in.finish(bits);
    if (room < 0) {
        GTFO("CHuffmanDecompress::convertBufferToBuffer decompressed %d too many bytes", -room);
    }
    if (outputLimit > 0) {
        outputLimit -= produced;
    }
    srcSize -= used;
    dstSize -= produced;
    return result;
}
