// One fuzz target per file loader. Inputs reach each loader the way the program's files do: files of a
// disc folder of the harness's own, or a memory stream for loaders the program hands a read payload.
#include "tests/fuzz/fuzz_targets.h"

#include "collision/bounding_volume_tree.h"
#include "collision/collision_info.h"
#include "cooking/progress/item_database.h"
#include "cooking/progress/level_meta_database.h"
#include "anim/animation_file_cache.h"
#include "anim/animation_var_context.h"
#include "anim/deformable_model.h"
#include "anim/bonesim.h"
#include "anim/skeletal_animation.h"
#include "anim/skeletal_animation_file.h"
#include "anim/skeletal_system.h"
#include "anim/skeletal_sim_file_cache.h"
#include "anim/skeleton.h"
#include "anim/skeleton_cache.h"
#include "anim/softbody.h"
#include "foundation/archives/package.h"
#include "foundation/archives/pod.h"
#include "foundation/codecs/codec.h"
#include "foundation/core/fatal.h"
#include "foundation/files/async_io.h"
#include "foundation/files/file_info.h"
#include "foundation/files/file_stream.h"
#include "foundation/files/ini_file.h"
#include "foundation/files/raw_file.h"
#include "foundation/memory/platform_heap.h"
#include "foundation/memory/scratch_memory.h"
#include "foundation/streams/memory_stream.h"
#include "foundation/streams/stream_heap.h"
#include "foundation/strings/engine_string.h"
#include "foundation/strings/str_list.h"
#include "foundation/text/message_table.h"
#include "foundation/text/text_reader.h"
#include "game/game_base.h"
#include "kits/alloc/mspace.h"
#include "kits/movie/bink.h"
#include "kits/sound/ak_sound_engine.h"
#include "kits/sound/sound_kit_host.h"
#include "kits/swf/gameswf.h"
#include "platform/save/save_banner.h"
#include "platform/save/save_game.h"
#include "platform/sound/dialog_database.h"
#include "platform/sound/sound_front_end.h"
#include "render/bit_font.h"
#include "render/gx/movie_player.h"
#include "render/material.h"
#include "render/mini3d.h"
#include "render/model.h"
#include "render/model_cache.h"
#include "render/tagged_text.h"
#include "render/texture_cache.h"
#include "script/subtitles/subtitles.h"
#include "script/talvo/talvo_program.h"
#include "script/talvo/talvo_virtual_machine.h"
#include "script/tweaks/global_var_table.h"
#include "sdk/dvd/dvd_host.h"
#include "sdk/os/os_host.h"
#include "sdk/pad/input_recording.h"
#include "tools/lib/anim/bfm_writer.h"
#include "tools/lib/anim/skeleton_writer.h"
#include "tools/lib/material/material_writer.h"
#include "tools/lib/texture/tex_writer.h"
#include "ui/swf/game_swf_manager.h"
#include "world/portal_set.h"

#include <link.h>
#include <sanitizer/asan_interface.h>
#include <sys/stat.h>

#include "render/sky_box.h"
#include "world/water.h"

#include <algorithm>
#include <cerrno>
#include <csetjmp>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace {

// Fuzzers grow inputs without end; loaders of real files never see more than this from one input.
constexpr size_t kLargestInput = 1u << 20;
// A decoder may expand its input a long way; the run stops reading output past this.
constexpr int kLargestDecodedOutput = 4 << 20;

sigjmp_buf sFatalReturn;
bool sRunning = false;
std::string sDiscRoot;
int sStreamBlocksBefore = 0;

// The general heaps' blocks in use when the current input started, by address. Kept in the host's own
// memory, so taking it changes nothing in the heaps it describes.
struct SBlockList {
    void** blocks = nullptr;
    size_t count = 0;
    size_t capacity = 0;
};
SBlockList sBlocksAtStart;
// Their sizes, in the same order: a block freed during the input and another taken at its address is
// told from the old one by its size, where they differ.
size_t* sSizesAtStart = nullptr;
size_t sSizesCapacity = 0;
SBlockList sBlocksNow;
// Blocks that stopped inputs took and that something still reached when their input was cleared up.
// What reached them may have been a stale copy of an address that has since been overwritten (a
// global that named the last thing used, the spare end of a table), so each later stop weighs them
// again, as if the stopped input had taken them; otherwise every such block would stay for good.
SBlockList sKeptAfterStop;

void* growHostArray(void* array, size_t& capacity, size_t elementSize)
{
    const size_t grown = capacity == 0 ? 4096 : capacity * 2;
    void* const moved = realloc(array, grown * elementSize);
    if (moved == nullptr) {
        fprintf(stderr, "fuzz: out of host memory\n");
        abort();
    }
    capacity = grown;
    return moved;
}

void appendBlock(void* block, void* context)
{
    SBlockList& list = *static_cast<SBlockList*>(context);
    if (list.count == list.capacity) {
        list.blocks = static_cast<void**>(growHostArray(list.blocks, list.capacity, sizeof(void*)));
    }
    list.blocks[list.count++] = block;
}

// Sorted, so the lookups do not hang on how the arenas were placed.
void listGeneralHeapBlocks(SBlockList& list)
{
    list.count = 0;
    mspace_visit_used(gDLMem1Base, appendBlock, &list);
    mspace_visit_used(gDLMem2Base, appendBlock, &list);
    std::sort(list.blocks, list.blocks + list.count);
}

bool inList(const SBlockList& list, void* block)
{
    return std::binary_search(list.blocks, list.blocks + list.count, block);
}

// In use before the current input, and not a block kept after an earlier stop: such blocks outlive
// the input whatever it did.
bool outlivesInput(void* block)
{
    void** const end = sBlocksAtStart.blocks + sBlocksAtStart.count;
    void** const found = std::lower_bound(sBlocksAtStart.blocks, end, block);
    return found != end && *found == block &&
           sSizesAtStart[found - sBlocksAtStart.blocks] == mspace_usable_size(block) && !inList(sKeptAfterStop, block);
}

// The blocks a stopped input took, with whether anything that outlives the input still points at them.
struct SNewBlock {
    uintptr_t start;
    uintptr_t end;
    bool reached;
};
SNewBlock* sNewBlocks = nullptr;
size_t sNewBlockCount = 0;
size_t sNewBlockCapacity = 0;
size_t* sToScan = nullptr;
size_t sToScanCount = 0;
size_t sToScanCapacity = 0;

void markReached(size_t index)
{
    if (sNewBlocks[index].reached) {
        return;
    }
    sNewBlocks[index].reached = true;
    if (sToScanCount == sToScanCapacity) {
        sToScan = static_cast<size_t*>(growHostArray(sToScan, sToScanCapacity, sizeof(size_t)));
    }
    sToScan[sToScanCount++] = index;
}

// Every word that could be an address inside one of the new blocks marks it. Reads whatever lies in
// the range, the sanitizer's own markings included, so it is not checked.
__attribute__((no_sanitize("address"))) void scanForNewBlocks(const void* begin, const void* end)
{
    if (sNewBlockCount == 0) {
        return;
    }
    const uintptr_t lowest = sNewBlocks[0].start;
    const uintptr_t highest = sNewBlocks[sNewBlockCount - 1].end;
    const uintptr_t first = (reinterpret_cast<uintptr_t>(begin) + sizeof(uintptr_t) - 1) & ~(sizeof(uintptr_t) - 1);
    for (const uintptr_t* word = reinterpret_cast<const uintptr_t*>(first);
         reinterpret_cast<uintptr_t>(word) + sizeof(uintptr_t) <= reinterpret_cast<uintptr_t>(end); ++word) {
        const uintptr_t value = *word;
        if (value < lowest || value >= highest) {
            continue;
        }
        size_t low = 0;
        size_t high = sNewBlockCount;
        while (high - low > 1) {
            const size_t middle = (low + high) / 2;
            if (sNewBlocks[middle].start <= value) {
                low = middle;
            } else {
                high = middle;
            }
        }
        if (value >= sNewBlocks[low].start && value < sNewBlocks[low].end) {
            markReached(low);
        }
    }
}

// Also clears whatever lies there, the sanitizer's own markings included.
__attribute__((no_sanitize("address"))) void clearUnchecked(void* begin, size_t size)
{
    volatile char* const bytes = static_cast<volatile char*>(begin);
    for (size_t i = 0; i < size; ++i) {
        bytes[i] = 0;
    }
}

void scanBlock(void* block, void*)
{
    scanForNewBlocks(block, static_cast<const char*>(block) + mspace_usable_size(block));
}

void scanOldBlock(void* block, void*)
{
    if (outlivesInput(block)) {
        scanBlock(block, nullptr);
    }
}

// libFuzzer's tables of recent comparisons keep both operands, among them the addresses of blocks a
// stopped load compared with null. Read as roots they would keep those blocks for ever, so they are
// not roots. Empty when libFuzzer is not linked in.
uintptr_t sFuzzerTablesBegin = 0;
uintptr_t sFuzzerTablesEnd = 0;

int takeProgramBase(dl_phdr_info* info, size_t, void* base)
{
    *static_cast<uintptr_t*>(base) = info->dlpi_addr;
    return 1;
}

bool readAt(FILE* file, size_t offset, void* out, size_t size)
{
    return fseek(file, static_cast<long>(offset), SEEK_SET) == 0 && fread(out, 1, size, file) == size;
}

// The extent of the named object from the program's own symbol table.
void findProgramObject(const char* name, uintptr_t& begin, uintptr_t& end)
{
    FILE* file = fopen("/proc/self/exe", "rb");
    if (file == nullptr) {
        return;
    }
    ElfW(Ehdr) header;
    std::vector<ElfW(Shdr)> sections;
    if (readAt(file, 0, &header, sizeof header) && header.e_shentsize == sizeof(ElfW(Shdr))) {
        sections.resize(header.e_shnum);
        if (!readAt(file, header.e_shoff, sections.data(), sections.size() * sizeof(ElfW(Shdr)))) {
            sections.clear();
        }
    }
    uintptr_t base = 0;
    dl_iterate_phdr(takeProgramBase, &base);
    for (const ElfW(Shdr)& section : sections) {
        if (section.sh_type != SHT_SYMTAB || section.sh_entsize != sizeof(ElfW(Sym)) || section.sh_link >= sections.size()) {
            continue;
        }
        const ElfW(Shdr)& strings = sections[section.sh_link];
        std::vector<char> names(strings.sh_size + 1, '\0');
        std::vector<ElfW(Sym)> symbols(section.sh_size / sizeof(ElfW(Sym)));
        if (!readAt(file, strings.sh_offset, names.data(), strings.sh_size) ||
            !readAt(file, section.sh_offset, symbols.data(), symbols.size() * sizeof(ElfW(Sym)))) {
            continue;
        }
        for (const ElfW(Sym)& symbol : symbols) {
            if (symbol.st_name < strings.sh_size && strcmp(&names[symbol.st_name], name) == 0) {
                begin = base + symbol.st_value;
                end = begin + symbol.st_size;
            }
        }
    }
    fclose(file);
}

void scanRoots(const char* begin, const char* end)
{
    const char* const tablesBegin = reinterpret_cast<const char*>(sFuzzerTablesBegin);
    const char* const tablesEnd = reinterpret_cast<const char*>(sFuzzerTablesEnd);
    if (tablesBegin < end && tablesEnd > begin) {
        scanForNewBlocks(begin, std::max(begin, tablesBegin));
        scanForNewBlocks(std::min(end, tablesEnd), end);
        return;
    }
    scanForNewBlocks(begin, end);
}

int scanWritableSegments(dl_phdr_info* info, size_t, void*)
{
    for (int i = 0; i < info->dlpi_phnum; ++i) {
        const ElfW(Phdr)& header = info->dlpi_phdr[i];
        if (header.p_type == PT_LOAD && (header.p_flags & PF_W) != 0) {
            const char* const begin = reinterpret_cast<const char*>(info->dlpi_addr + header.p_vaddr);
            scanRoots(begin, begin + header.p_memsz);
        }
    }
    return 0;
}

// A stop skips the destructors of everything the load had on the stack (readers, streams, strings,
// half-built tables), but the input may also have grown tables that outlive it (the drive's file
// names, a container's storage moved on growth). So a block the input took is freed only when
// nothing that outlives the input can reach it: the program's globals, the blocks in use before the
// input, the space static initialisation used, the render packet region, and what those reach, read
// as possible addresses. Blocks kept after earlier stops are weighed again with the input's own.
// The stack the input ran on is gone; what the targets keep between inputs was let go of first.
void freeBlocksSinceStart()
{
    listGeneralHeapBlocks(sBlocksNow);
    sNewBlockCount = 0;
    sToScanCount = 0;
    for (size_t i = 0; i < sBlocksNow.count; ++i) {
        void* const block = sBlocksNow.blocks[i];
        if (outlivesInput(block)) {
            continue;
        }
        if (sNewBlockCount == sNewBlockCapacity) {
            sNewBlocks = static_cast<SNewBlock*>(growHostArray(sNewBlocks, sNewBlockCapacity, sizeof(SNewBlock)));
        }
        const uintptr_t start = reinterpret_cast<uintptr_t>(block);
        sNewBlocks[sNewBlockCount++] = {start, start + mspace_usable_size(block), false};
    }
    if (sNewBlockCount == 0) {
        sKeptAfterStop.count = 0;
        return;
    }
    dl_iterate_phdr(scanWritableSegments, nullptr);
    mspace_visit_used(hostAllocationSpace(), scanBlock, nullptr);
    if (mem1rphp != 0) {
        const char* const packets = reinterpret_cast<const char*>(mem1rphp);
        scanForNewBlocks(packets, packets + kRenderPacketRegionSize);
    }
    mspace_visit_used(gDLMem1Base, scanOldBlock, nullptr);
    mspace_visit_used(gDLMem2Base, scanOldBlock, nullptr);
    while (sToScanCount > 0) {
        const SNewBlock& block = sNewBlocks[sToScan[--sToScanCount]];
        scanForNewBlocks(reinterpret_cast<const void*>(block.start), reinterpret_cast<const void*>(block.end));
    }
    sKeptAfterStop.count = 0;
    for (size_t i = 0; i < sNewBlockCount; ++i) {
        if (!sNewBlocks[i].reached) {
            dlmalloc_free(reinterpret_cast<void*>(sNewBlocks[i].start));
        } else {
            appendBlock(reinterpret_cast<void*>(sNewBlocks[i].start), &sKeptAfterStop);
        }
    }
}

// The first process-end hook: a fatal stop while a target runs goes back to the harness.
void unwindFatalStop()
{
    if (sRunning) {
        sRunning = false;
        siglongjmp(sFatalReturn, 1);
    }
}

void writeDiscFile(const char* name, const uint8_t* data, size_t size)
{
    const std::string path = sDiscRoot + "/" + name;
    FILE* file = fopen(path.c_str(), "wb");
    if (file == nullptr) {
        fprintf(stderr, "fuzz: cannot write %s\n", path.c_str());
        abort();
    }
    if (size > 0 && fwrite(data, 1, size, file) != size) {
        fprintf(stderr, "fuzz: cannot write %s\n", path.c_str());
        abort();
    }
    fclose(file);
}

std::string asText(const uint8_t* data, size_t size)
{
    return std::string(reinterpret_cast<const char*>(data), size);
}

// Reads a whole stream through the loaders' own reading path, as a caller of an archive entry does.
void drainStream(CInStream& in)
{
    char piece[4096];
    int total = 0;
    for (int got = in.read(piece, sizeof piece); got > 0 && total < kLargestDecodedOutput;
         got = in.read(piece, sizeof piece)) {
        total += got;
    }
}

// Archives: mounted by name (every entry then found by its name and read through its decoder) and by
// hash.
void fuzzPod(const uint8_t* data, size_t size)
{
    writeDiscFile("fuzz.pod", data, size);
    for (const bool hashMode : {false, true}) {
        CPodFile pod;
        char error[kPodErrorLength] = "";
        if (!pod.mount("fuzz.pod", error, hashMode)) {
            continue;
        }
        for (int i = 0; i < pod.getEntryCount(); ++i) {
            if (!hashMode) {
                pod.find(pod.getEntry(i).name);
            }
            SFileInfo info;
            pod.fillFileInfo(i, &info);
            CInStreamFile in;
            if (in.open(info, kFileModeBinary) != 0) {
                drainStream(in);
                in.close();
            }
        }
    }
}

void startRenderer();

// The game's chunk handlers, as at start-up, with the caches they fill: a package then reaches the
// table of contents, the reads ahead it turns on, and every chunk kind the game loads.
void startPackageHandlers()
{
    static bool sStarted = false;
    if (sStarted) {
        return;
    }
    sStarted = true;
    startRenderer();
    CSubtitleCache::init();
    CGameBase::registerPackageLoadHandlers();
}

// What a package left in the caches is nobody's: the next input starts from the stock entries again.
void releasePackageChunks()
{
    CModelCache::removeUnused();
    CMaterialCache::removeUnused();
    CSubtitleCache::removeUnused(false);
    clearAsyncPackageToc();
}

// A package as a level's load reads it: with the package heap up, a table of contents switches the rest
// to reads ahead; without it (a package read on its own), the chunks are read in turn.
void loadPackageInput(const uint8_t* data, size_t size, bool async)
{
    startPackageHandlers();
    writeDiscFile("package/fuzz.pkg", data, size);
    SFileInfo info;
    if (!info.setName("package", "fuzz.pkg") || !getFileInfo(&info)) {
        return;
    }
    char error[kPackageErrorLength] = "";
    if (async) {
        loadPackagesStart();
    }
    loadPackageStream(info, error);
    if (async) {
        loadPackagesDone();
    }
    releasePackageChunks();
}

void fuzzPackageStream(const uint8_t* data, size_t size)
{
    loadPackageInput(data, size, false);
}

void fuzzPackageAsync(const uint8_t* data, size_t size)
{
    loadPackageInput(data, size, true);
}

void fuzzMessageTable(const uint8_t* data, size_t size)
{
    CInStreamMemory in(data, static_cast<int>(size));
    DynamicString error;
    if (loadBinary(in, error)) {
        messageLookup("Hello");
        getMessageCount();
    }
    killMessage();
}

// Walks every block and property, reading each value, as a loader of unknown properties would.
void fuzzTextProperties(const uint8_t* data, size_t size)
{
    CInStreamMemory in(data, static_cast<int>(size));
    CReader reader(in);
    DynamicString name;
    DynamicString error;
    for (int steps = 0; steps < 100000; ++steps) {
        const int item = reader.peek(name, error);
        if (item == CReader::kItemBlockStart) {
            if (!reader.beginBlock(name, error)) {
                return;
            }
        } else if (item == CReader::kItemBlockEnd) {
            if (!reader.endBlock(error)) {
                return;
            }
        } else if (item == CReader::kItemProperty) {
            DynamicString value;
            if (!reader.read_String(nullptr, &value, error)) {
                return;
            }
        } else {
            return;
        }
    }
}

void fuzzIniFile(const uint8_t* data, size_t size)
{
    writeDiscFile("fuzz.ini", data, size);
    char value[256];
    for (const char* section : {"General", "Video", ""}) {
        for (const char* key : {"Name", "Language", "x"}) {
            GetPrivateProfileString(section, key, "none", value, sizeof value, "fuzz.ini");
        }
    }
}

void idleNative(void*) {}

void fuzzScriptObject(const uint8_t* data, size_t size)
{
    TalvoVirtualMachine::init();
    TalvoVirtualMachine::exportNativeFunction(nullptr, "void idle()", idleNative);
    DynamicString error;
    TalvoProgram* program = TalvoVirtualMachine::createProgram("fuzz", nullptr, error);
    if (program != nullptr) {
        CInStreamMemory in(data, static_cast<int>(size));
        // Scripts address memory directly by design: the file's own code is not this loader's input.
        program->readObjectFile(in, "fuzz.talvo", error);
        TalvoVirtualMachine::unloadProgramByName("fuzz");
    }
    TalvoVirtualMachine::kill();
}

// The machine's tables came from the input's init; its own teardown clears the pointers to them.
void releaseScriptMachine()
{
    TalvoVirtualMachine::kill();
}

void fuzzDialogDatabase(const uint8_t* data, size_t size)
{
    CDialogDatabase database;
    CInStreamMemory in(data, static_cast<int>(size));
    DynamicString error;
    if (database.loadBinary(in, error)) {
        for (int i = 0; i < database.getEntryCount(); ++i) {
            database.find(static_cast<const char*>(database.getEntry(i)->tag));
        }
    }
}

void fuzzSubtitles(const uint8_t* data, size_t size)
{
    CSubtitleSet set;
    CInStreamMemory in(data, static_cast<int>(size));
    DynamicString error;
    set.loadBinary(in, error);
}

void fuzzSkyBlock(const uint8_t* data, size_t size)
{
    CInStreamMemory in(data, static_cast<int>(size));
    DynamicString error;
    CStrList dependencies;
    gSkyBox->LoadBinary(in, error, dependencies);
    gSkyBox->reset();
}

void fuzzWater(const uint8_t* data, size_t size)
{
    CInStreamMemory in(data, static_cast<int>(size));
    DynamicString error;
    if (gWater->loadBinary(in, error)) {
        const CVector points[] = {CVector(-2.4f, 0.0f, 7.5f), CVector(1000.0f, 0.0f, -3000.0f)};
        for (const CVector& point : points) {
            gWater->getDynamicHeight(&point);
        }
    }
    gWater->kill();
}

void releaseSkyBlock()
{
    gSkyBox->reset();
}

void releaseWater()
{
    gWater->kill();
}

void fuzzBitFont(const uint8_t* data, size_t size)
{
    CBitFont font;
    CInStreamMemory in(data, static_cast<int>(size));
    DynamicString error;
    CStrList dependencies;
    if (font.loadFnt(in, "fuzz.fnt", error, dependencies)) {
        font.getTextWidth("Crack two eggs\ninto the bowl \xC3\xA9\xE2\x82\xAC");
        font.getTextHeight("Crack two eggs\ninto the bowl");
    }
}

void fuzzTaggedText(const uint8_t* data, size_t size)
{
    const std::string text = asText(data, size);
    CTaggedTextParser parser;
    char error[256] = "";
    parser.parse(text.c_str(), 640, error);
}

// The input as the save file read into the image, then opened for reading as the game does: the
// check sums the image itself, so a stream beside it could never pass.
void fuzzSaveImage(const uint8_t* data, size_t size)
{
    static CSaveGameFileData sSave;
    memset(sSave.image, 0, sizeof sSave.image);
    memcpy(sSave.image, data, std::min(size, sizeof sSave.image));
    int error = 0;
    CSaveGameInStream in = sSave.lockForReading(error);
    if (error == 0) {
        drainStream(in);
        in.close();
    }
}

// The save banner's pictures: the input stands as both of the disc's ".tga" images, and the banner is made
// from them as before the first save.
void fuzzSaveBanner(const uint8_t* data, size_t size)
{
    writeDiscFile("banner.tga", data, size);
    writeDiscFile("icon.tga", data, size);
    NANDBanner* banner = createBannerInMemory();
    dlmalloc_free(banner);
}

// The first byte picks the compression type; the rest is decoded in small pieces into a small output,
// as a streaming reader does, so every stage's resumption is exercised.
void fuzzCodecs(const uint8_t* data, size_t size)
{
    if (size < 1) {
        return;
    }
    const ECompressionType type = static_cast<ECompressionType>(data[0] % kCompressionTypeCount);
    const uint8_t* input = data + 1;
    const int inputSize = static_cast<int>(size - 1);
    CCodec* codec = getCompressor(type, false);
    codec->start();
    u8 room[512];
    int consumed = 0;
    int produced = 0;
    int idle = 0;
    bool ending = false;
    while (idle < 1000 && produced < kLargestDecodedOutput) {
        COutStreamMemory out(room, sizeof room);
        int result = 0;
        if (!ending) {
            const int offered = inputSize - consumed < 97 ? inputSize - consumed : 97;
            CInStreamMemory in(input + consumed, offered);
            result = codec->convertData(in, out);
            consumed += in.tell();
            idle = in.tell() > 0 || out.tell() > 0 ? 0 : idle + 1;
        } else {
            result = codec->end(out);
            idle = out.tell() > 0 ? 0 : idle + 1;
        }
        produced += out.tell();
        if (result == 0) {
            break;
        }
        if (result == 2) {
            continue;
        }
        if (ending) {
            break;
        }
        if (consumed == inputSize) {
            ending = true;
        }
    }
    releaseCodec(codec);
}

void fuzzInputRecording(const uint8_t* data, size_t size)
{
    const std::string text = asText(data, size);
    std::vector<sdk::pad::InputEvent> events;
    std::string error;
    if (!sdk::pad::parseInputRecording(text.c_str(), events, error)) {
        return;
    }
    sdk::pad::RemoteState state[4] = {};
    for (const sdk::pad::InputEvent& event : events) {
        sdk::pad::applyInputEvent(event, state[static_cast<unsigned>(event.channel) % 4u]);
    }
}

// The set file as the level loop reads it, then the queries a level runs against what was read:
// rooms of points, a ray through the BSP and the trees, and the set tree's leaf list.
CPortalSet sSet;

void startRenderer();

void fuzzSet(const uint8_t* data, size_t size)
{
    // The level loop reads sets with the material cache up: a stopped load's half-read material is
    // purged from it as between levels.
    startRenderer();
    CPortalSet& set = sSet;
    CInStreamMemory in(data, static_cast<int>(size));
    DynamicString error;
    if (set.loadBst(in, static_cast<int>(size), error)) {
        const CBoundingBox3D& bounds = set.bounds;
        set.findRoomForPoint(bounds.center());
        int rooms[8];
        set.findRoomsForBoundingBox(bounds, rooms, 8);
        CCollisionInfo query;
        SCollisionResult results[4];
        query.setResultList(results, 0, 4);
        query.setupRay(bounds.min, bounds.max);
        set.collisionDetection(query);
        if (CBoundingVolumeNode::root != nullptr) {
            CBoundingVolumeNode* leaves[CBoundingVolumeNode::kMaxLeafList];
            CBoundingVolumeNode::root->intersectAABBCreateTriListList(bounds, leaves);
        }
    }
    set.unload();
}

void releaseSet()
{
    sSet.unload();
    CMaterialCache::removeUnused();
}

// One tree block, as a room or a model carries it, then a ray and a box walk through it.
CBoundingVolumeTree sTree;

void fuzzBoundingVolumeTree(const uint8_t* data, size_t size)
{
    CBoundingVolumeTree& tree = sTree;
    tree.free();
    CInStreamMemory in(data, static_cast<int>(size));
    tree.loadBinary(in, nullptr);
    if (tree.root == nullptr) {
        return;
    }
    CCollisionInfo query;
    SCollisionResult results[4];
    query.setResultList(results, 0, 4);
    query.setupRay(tree.root->box.min, tree.root->box.max);
    query.intersectBVT(tree.root);
    CBoundingVolumeNode* leaves[CBoundingVolumeNode::kMaxLeafList];
    tree.root->intersectAABBCreateTriListList(tree.root->box, leaves);
}

void releaseTree()
{
    sTree.free();
}

void makeDiscFolder(const char* name)
{
    const std::string path = sDiscRoot + "/" + name;
    if (mkdir(path.c_str(), 0700) != 0 && errno != EEXIST) {
        fprintf(stderr, "fuzz: cannot make %s\n", path.c_str());
        abort();
    }
}

void writeDiscText(const std::string& name, const std::string& bytes)
{
    writeDiscFile(name.c_str(), reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size());
}

// Once, before the first input of a target that needs it: the renderer bound to the back end, the
// texture cache, and the material cache with the stock materials and their textures from the disc.
void startRenderer()
{
    static bool sStarted = false;
    if (sStarted) {
        return;
    }
    sStarted = true;
    for (const char* folder : {"art", "art/swf", "materials", "materials/stock", "models"}) {
        makeDiscFolder(folder);
    }
    std::string error;
    for (const auto& texture : {std::make_pair("art/white.tex", 0xFFFFFFFFu), std::make_pair("art/_swatch_gray_000.tex", 0xFF000000u)}) {
        std::string bytes;
        if (!buildTexFile(solidTexture(kTextureTypeGC32Bit, 8, 8, 0, texture.second), bytes, error)) {
            fprintf(stderr, "fuzz: %s\n", error.c_str());
            abort();
        }
        writeDiscText(texture.first, bytes);
    }
    for (int i = 0; i < CMaterialCache::kStockMaterialCount; ++i) {
        writeDiscText(stockMaterialFilePath(i), buildMaterialFile(stockMaterial(i)));
    }
    CMini3D::init();
    initTexture(256);
    DynamicString reason;
    if (!CMini3D::setAcceleration(reason)) {
        fprintf(stderr, "fuzz: %s\n", static_cast<const char*>(reason));
        abort();
    }
    CMini3D::cache2DTextures();
    initScratchMemory();
    CMaterialCache::init();
    CMaterialCache::cacheStockMaterials();
    CModelCache::init();
}

// A material file, then its textures made resident, as a model or a set that names it does.
void fuzzMaterial(const uint8_t* data, size_t size)
{
    startRenderer();
    CMaterial material;
    CInStreamMemory in(data, static_cast<int>(size));
    DynamicString error;
    if (material.loadBinary(in, error)) {
        CStrList dependencies;
        material.cache(error, dependencies);
    }
}

// The model outlives the input, so that after a stop its own teardown gives back the materials it
// took from the cache: slots held by stopped loads add up until the cache is full and refuses all.
CModel sModel;

// A model's header and render data, as the model cache reads "models\<name>.smb".
void fuzzModel(const uint8_t* data, size_t size)
{
    startRenderer();
    CModel& model = sModel;
    CInStreamMemory in(data, static_cast<int>(size));
    DynamicString error;
    if (model.loadHeader(in, error)) {
        model.loadRenderData(in);
    }
    model.freeMemory();
}

void releaseModel()
{
    sModel.freeMemory();
    CMaterialCache::removeUnused();
}

// The skeleton and animation-file caches and the scratch stack, once, and the animation file the
// skeleton seeds name ("walk.anm": a rotation and a translation channel on each of four bones), so their
// records bind it and sampling walks real channels.
void startSkeletalSystem()
{
    static bool sStarted = false;
    if (sStarted) {
        return;
    }
    sStarted = true;
    initScratchMemory();
    initSkeletalSystem();
    makeDiscFolder("animations");
    SAnimationFileDesc walk;
    walk.frameCount = 12;
    for (int bone = 0; bone < 4; ++bone) {
        const std::string name = "bone" + std::to_string(bone);
        SKeyListDesc rotation;
        rotation.kind = 5 + bone % 4;
        rotation.keys = {{0, {1000, 2000, 3000, 0}}, {11, {-31000, 500, 30000, 0}}};
        SKeyListDesc translation;
        translation.keys = {{0, {0, 1, 0, 0}}, {11, {1, 1, 4, 0}}};
        walk.channels.push_back({name, rotation});
        walk.channels.push_back({name, translation});
    }
    walk.rootTranslation.keys = {{0, {0, 0, 0, 0}}, {11, {0, 0, 6, 0}}};
    walk.rootRotation.keys = {{0, {0, 0, 0, 0}}, {11, {8000, 0, 0, 0}}};
    writeDiscText("animations/walk.anm", buildAnimationFile(walk));
}

// Samples every list of an animation file at a few frames, its tags and its root motion.
void sampleAnimationFile(const CSkeletalAnimationFile& file)
{
    const float frames[] = {-1.0f, 0.0f, 2.5f, static_cast<float>(file.getFrameCount()) + 3.0f};
    for (const float frame : frames) {
        for (int i = 0; i < file.getChannelCount(); ++i) {
            const SKeyFrameList& list = file.getChannel(i).list;
            if (list.hasKeys()) {
                list.quat(frame);
                if (list.kind == kKeyTranslation || list.kind == kKeyScale) {
                    list.vector(frame);
                }
            }
        }
        for (int i = 0; i < file.getTagCount(); ++i) {
            file.getTag(i).getTagToBoneMatrixForFrame(frame, i % 2 == 1);
        }
        CVector movement;
        CQuat turn;
        file.sumCanceledMovement(0.0f, frame, &movement, &turn);
    }
}

CSkeletalAnimationFile sAnimationFile;

// An animation file as the animation-file cache reads "animations\<name>", then sampled.
void fuzzAnimationFile(const uint8_t* data, size_t size)
{
    startSkeletalSystem();
    CInStreamMemory in(data, static_cast<int>(size));
    DynamicString error;
    if (sAnimationFile.loadStreamBinary(in, error)) {
        sampleAnimationFile(sAnimationFile);
    }
    sAnimationFile.freeMemory();
}

void releaseAnimationFile()
{
    sAnimationFile.freeMemory();
}

// Kept between inputs like the model, so a stopped load's references go with its own teardown.
CSkeleton sSkeleton;

// A skeleton as the skeleton cache reads "skeletal\<name>.skb", then every animation posed (blend nodes
// with and without variables), its rate and root motion.
void fuzzSkeleton(const uint8_t* data, size_t size)
{
    startSkeletalSystem();
    CInStreamMemory in(data, static_cast<int>(size));
    DynamicString error;
    if (sSkeleton.loadStreamBinary(in, "fuzz.skb", error)) {
        SPoseBone pose[MAX_BONES];
        for (SPoseBone& bone : pose) {
            bone.setHome();
        }
        CAnimationVarContext context;
        context.setValue(0, 0.6f);
        for (int i = 0; i < sSkeleton.getAnimationCount(); ++i) {
            for (const CAnimationVarContext* variables : {static_cast<const CAnimationVarContext*>(nullptr),
                                                          static_cast<const CAnimationVarContext*>(&context)}) {
                SGetPoseInfo info = {i, 2.5f, i % 2 == 1, nullptr, pose, 0, variables};
                sSkeleton.getPoseFrame(info);
                const CSkeletalAnimation& animation = sSkeleton.getAnimation(i);
                animation.getFPS(variables, sSkeleton);
                CVector movement;
                CQuat turn;
                animation.sumCanceledMovement(0.0f, 3.0f, &movement, &turn, false, variables, sSkeleton);
            }
        }
        CXForm matrices[MAX_BONES];
        sSkeleton.computeMatricesForPose(matrices, pose);
    }
    sSkeleton.freeMemory();
    CSkeletalAnimationFileCache::removeUnused();
}

void releaseSkeleton()
{
    sSkeleton.freeMemory();
    CSkeletalAnimationFileCache::removeUnused();
}

// Kept between inputs like the model, so a stopped load's references go with its own teardown.
CDeformableModel sSkinnedModel;

// A skinned model as the model cache reads "skeletal\<name>.bfm", bound to the two-bone rig the seeds
// name ("rig.skl"), then bounded, queried and drawn at rest with every part shown.
void fuzzSkinnedModel(const uint8_t* data, size_t size)
{
    startRenderer();
    startSkeletalSystem();
    static bool sRigWritten = false;
    if (!sRigWritten) {
        sRigWritten = true;
        makeDiscFolder("skeletal");
        writeDiscText("skeletal/rig.skb", buildSkeletonFile(twoBoneSkeleton()));
    }
    CInStreamMemory in(data, static_cast<int>(size));
    DynamicString error;
    CStrList dependencies;
    if (sSkinnedModel.loadHeader(in, "fuzz.dfm", error)) {
        sSkinnedModel.loadData(in);
        if (sSkinnedModel.cache(error, dependencies)) {
            static CXForm matrices[MAX_BONES];
            bool shown[CDeformableModel::kMaxParts];
            for (int b = 0; b < MAX_BONES; ++b) {
                matrices[b].identity();
                matrices[b].setTranslation(CVector(0.0f, static_cast<float>(b), 20.0f));
            }
            for (bool& part : shown) {
                part = true;
            }
            CBoundingBox3D box;
            sSkinnedModel.calcBoundingBox(&box, matrices, shown);
            sSkinnedModel.approxFindDistanceToPoint(CVector(1.0f, 2.0f, 3.0f), matrices, shown, nullptr);
            sSkinnedModel.approxRayTrace(CVector(0.0f, 1.0f, -5.0f), CVector(0.0f, 0.0f, 40.0f), matrices, shown);
            SDeformableModelRenderOptions options;
            options.setDefaults();
            sSkinnedModel.render(matrices, shown, nullptr, options);
        }
    }
    sSkinnedModel.freeMemory();
    CSkeletonCache::removeUnused();
    CMaterialCache::removeUnused();
}

void releaseSkinnedModel()
{
    sSkinnedModel.freeMemory();
    CSkeletonCache::removeUnused();
    CMaterialCache::removeUnused();
}

// One input read three ways: as a bone-chain text, as a soft-body text and as a package's "_jug" chunk
// body, whose text is then parsed from the cache as both kinds.
CClothSim* sCloth = nullptr;
CSoftBodySim* sSoftBody = nullptr;

void fuzzSkeletalSim(const uint8_t* data, size_t size)
{
    if (sCloth == nullptr) {
        sCloth = new CClothSim;
        sSoftBody = new CSoftBodySim;
    }
    DynamicString error;
    CInStreamMemory text(data, static_cast<int>(size));
    sCloth->load(text, error, "fuzz.jug");
    CInStreamMemory soft(data, static_cast<int>(size));
    sSoftBody->load(soft, error, "fuzz.sbs");
    CInStreamMemory chunk(data, static_cast<int>(size));
    CSkeletalSimFileCache::packageHandler__jug(0, "fuzz", chunk);
    sCloth->load("fuzz", error);
    sSoftBody->load("fuzz", error);
    CSkeletalSimFileCache::reset();
}

void releaseSkeletalSim()
{
    if (sCloth != nullptr) {
        sCloth->reset();
        sSoftBody->reset();
    }
    CSkeletalSimFileCache::reset();
}

// A ".tex" image into a texture slot, as a package's texture chunk is.
void fuzzTexture(const uint8_t* data, size_t size)
{
    startRenderer();
    CInStreamMemory in(data, static_cast<int>(size));
    cacheOptimizedTexture("fuzz", false, in);
}

// An interface movie and its ".data" companion, as the movie manager loads "art\swf\<name>.trf":
// the input is the movie's length (4 bytes, little-endian), the movie, then the companion. A loaded
// movie is drawn, pointed at and asked for a variable.
void fuzzSwfMovie(const uint8_t* data, size_t size)
{
    startRenderer();
    size_t movieSize = 0;
    if (size >= 4) {
        movieSize = static_cast<size_t>(data[0]) | static_cast<size_t>(data[1]) << 8 |
                    static_cast<size_t>(data[2]) << 16 | static_cast<size_t>(data[3]) << 24;
        data += 4;
        size -= 4;
    }
    movieSize = std::min(movieSize, size);
    writeDiscFile("art/swf/fuzz.trf", data, movieSize);
    writeDiscFile("art/swf/fuzz.trf.data", data + movieSize, size - movieSize);
    DynamicString error;
    gameswf::root* const movie = gSWFManager.loadMovie("fuzz.swf", false, error);
    if (movie != nullptr) {
        movie->display();
        movie->notify_mouse_state(10, 10, 1);
        gameswf::as_value value;
        movie->get_variable("score", &value);
    }
    gSWFManager.reset();
}

void releaseSwfMovies()
{
    gSWFManager.reset();
}

// A movie opened from the disc and every frame decoded (at most a few hundred), as the player does.
void fuzzMovie(const uint8_t* data, size_t size)
{
    static bool sMemoryGiven = false;
    if (!sMemoryGiven) {
        BinkSetMemory(binkMalloc, binkFree);
        sMemoryGiven = true;
    }
    writeDiscFile("fuzz.bik", data, size);
    HBINK movie = BinkOpen("fuzz.bik", 0);
    if (movie == nullptr) {
        return;
    }
    BINKFRAMEBUFFERS buffers;
    BinkGetFrameBuffersInfo(movie, &buffers);
    buffers.frame = mspace_memalign(gDLMem2Base, 32, buffers.bytes);
    if (buffers.frame != nullptr) {
        BinkRegisterFrameBuffers(movie, &buffers);
        static u16 sScreen[64 * 48];
        for (u32 frame = 0; frame < movie->Frames && frame < 300 && movie->ReadError == 0; ++frame) {
            BinkDoFrame(movie);
            const u32 width = movie->Width < 64 ? movie->Width : 64;
            const u32 height = movie->Height < 48 ? movie->Height : 48;
            BinkCopyToBufferRect(movie, sScreen, 64 * 2, 48, 0, 0, 0, 0, width, height, 0);
            BinkNextFrame(movie);
        }
    }
    BinkClose(movie);
    mspace_free(gDLMem2Base, buffers.frame);
}

// The item database as the game reads it at start-up, then a lookup of each kind of id.
cItemDatabase* sItems = nullptr;

void fuzzItemDatabase(const uint8_t* data, size_t size)
{
    makeDiscFolder("data");
    makeDiscFolder("data/ItemDefinitions");
    writeDiscFile("data/ItemDefinitions/ItemDatabase.xdb", data, size);
    sItems = new cItemDatabase;
    if (sItems->loadDatabase()) {
        for (const char* name : {"Whisk", "empty", ""}) {
            sItems->GetItemDefinition(cItemDatabase::ItemIDFromName(name));
        }
    }
    delete sItems;
    sItems = nullptr;
}

void releaseItems()
{
    delete sItems;
    sItems = nullptr;
}

// The level meta data as the game reads it, then the walks the menus make: levels in play order
// and the collectable totals up and down each one's parent chain.
cQVLevelMetaDatabase* sLevels = nullptr;

void fuzzLevelMetaDatabase(const uint8_t* data, size_t size)
{
    makeDiscFolder("data");
    makeDiscFolder("data/LevelMetaData");
    writeDiscFile("data/LevelMetaData/LevelMetaData.mxb", data, size);
    sLevels = new cQVLevelMetaDatabase;
    sLevels->vLoadDatabase();
    const int highest = std::min(sLevels->GetHighestLevelOrderIndex(), 16);
    for (int order = 0; order <= highest; ++order) {
        const sLevelMetaData* const level = sLevels->FindLevelByOrderIndex(order);
        if (level == nullptr) {
            continue;
        }
        sLevels->GetChildLevel(level);
        sLevels->GetParentLevel(level);
        int totals[4];
        for (const auto kind : {cQVLevelMetaDatabase::eMDT_TotalsLevelOnly, cQVLevelMetaDatabase::eMDT_TotalsWithChildren,
                                cQVLevelMetaDatabase::eMDT_TotalsWithParents}) {
            sLevels->GetSpecialQueryTotals(level, kind, totals[0], totals[1], totals[2], totals[3]);
        }
    }
    delete sLevels;
    sLevels = nullptr;
}

void releaseLevels()
{
    delete sLevels;
    sLevels = nullptr;
}

// A bank's ".wwl" event lengths, read whole as the sound engine does, then looked up.
void fuzzSoundLengths(const uint8_t* data, size_t size)
{
    cAudioExtendedInfo table;
    char error[128];
    if (table.readImage(data, static_cast<int>(size), error, sizeof error)) {
        u32 milliseconds = 0;
        table.find("sizzle", milliseconds);
    }
}

void ignoreSoundNotice(AkCallbackType, AkCallbackInfo*) {}

// A sound bank as the sound engine loads its global banks: the input stands as the disc's "Init.bnk"
// beside two small banks of its own, then an event of it is played for an audio frame and stopped.
void fuzzSoundBank(const uint8_t* data, size_t size)
{
    static bool sStarted = false;
    if (!sStarted) {
        makeDiscFolder("sound");
        makeDiscFolder("sound/Wii");
        writeDiscText("sound/Wii/Player.bnk", std::string(kits::sound::kBankHeader) + "\nevent Say_Hello 100\n");
        writeDiscText("sound/Wii/Global.bnk", std::string(kits::sound::kBankHeader) + "\nevent Play_Sizzle 300\n");
        CSoundEngine::InitSDM();
        CSoundEngine::PostFilesystemLoad();
        gSound->init(nullptr, false);
        sStarted = true;
    }
    writeDiscFile("sound/Wii/Init.bnk", data, size);
    gSound->ResetSoundBanks();
    gSound->LoadGlobalSoundBanks();
    AK::SoundEngine::PostEvent(u"Play_Init", kSound2DObject, AK_EndOfEvent | AK_Marker, ignoreSoundNotice, nullptr);
    AK::SoundEngine::RenderAudio();
    AK::SoundEngine::StopAll();
    AK::SoundEngine::RenderAudio();
    // The kit logs every call for the tests; over millions of inputs the log would fill memory.
    kits::sound::clearCalls();
}

// The tweak file read over persistent variables of each kind.
void fuzzTweakFile(const uint8_t* data, size_t size)
{
    static int sInt = 3;
    static float sFloat = 0.5f;
    static bool sBool = false;
    static bool sRegistered = false;
    if (!sRegistered) {
        gGVars->insertPersistentInt("Camera", "Speed", &sInt, -10, 10, 1);
        gGVars->insertPersistentFloat("Camera", "Height", &sFloat, 0.0f, 2.0f, 0.1f);
        gGVars->insertPersistentBool("Kitchen", "Steam", &sBool);
        sRegistered = true;
    }
    CInStreamMemory in(data, static_cast<int>(size));
    gGVars->loadIni(in);
}

}  // namespace

const SFuzzTarget kFuzzTargets[] = {
    {"pod", fuzzPod, nullptr},
    {"package_stream", fuzzPackageStream, releasePackageChunks},
    {"package_async", fuzzPackageAsync, releasePackageChunks},
    {"message_table", fuzzMessageTable, nullptr},
    {"text_properties", fuzzTextProperties, nullptr},
    {"ini_file", fuzzIniFile, nullptr},
    {"script_object", fuzzScriptObject, releaseScriptMachine},
    {"dialog_database", fuzzDialogDatabase, nullptr},
    {"subtitles", fuzzSubtitles, nullptr},
    {"bit_font", fuzzBitFont, nullptr},
    {"sky_block", fuzzSkyBlock, releaseSkyBlock},
    {"water", fuzzWater, releaseWater},
    {"tagged_text", fuzzTaggedText, nullptr},
    {"save_image", fuzzSaveImage, nullptr},
    {"save_banner", fuzzSaveBanner, nullptr},
    {"codecs", fuzzCodecs, nullptr},
    {"input_recording", fuzzInputRecording, nullptr},
    {"set", fuzzSet, releaseSet},
    {"bounding_volume_tree", fuzzBoundingVolumeTree, releaseTree},
    {"material", fuzzMaterial, nullptr},
    {"model", fuzzModel, releaseModel},
    {"animation_file", fuzzAnimationFile, releaseAnimationFile},
    {"skeleton", fuzzSkeleton, releaseSkeleton},
    {"skinned_model", fuzzSkinnedModel, releaseSkinnedModel},
    {"skeletal_sim", fuzzSkeletalSim, releaseSkeletalSim},
    {"texture", fuzzTexture, nullptr},
    {"movie", fuzzMovie, nullptr},
    {"item_database", fuzzItemDatabase, releaseItems},
    {"level_meta_database", fuzzLevelMetaDatabase, releaseLevels},
    {"sound_lengths", fuzzSoundLengths, nullptr},
    {"sound_bank", fuzzSoundBank, nullptr},
    {"tweak_file", fuzzTweakFile, nullptr},
    {"swf_movie", fuzzSwfMovie, releaseSwfMovies},
};
const int kFuzzTargetCount = static_cast<int>(sizeof kFuzzTargets / sizeof kFuzzTargets[0]);

const SFuzzTarget* findFuzzTarget(const char* name)
{
    for (const SFuzzTarget& target : kFuzzTargets) {
        if (strcmp(target.name, name) == 0) {
            return &target;
        }
    }
    return nullptr;
}

void startFuzzing()
{
    const char* tmp = getenv("TMPDIR");
    std::string pattern = std::string(tmp != nullptr && tmp[0] != '\0' ? tmp : "/tmp") + "/sizzlebrook-fuzz-XXXXXX";
    if (mkdtemp(pattern.data()) == nullptr) {
        fprintf(stderr, "fuzz: cannot make a temporary folder\n");
        abort();
    }
    sDiscRoot = pattern + "/disc";
    const std::string packageFolder = sDiscRoot + "/package";
    const std::string out = pattern + "/out";
    for (const std::string& folder : {sDiscRoot, packageFolder, out}) {
        if (mkdir(folder.c_str(), 0700) != 0) {
            fprintf(stderr, "fuzz: cannot make %s\n", folder.c_str());
            abort();
        }
    }
    findProgramObject("_ZN6fuzzer3TPCE", sFuzzerTablesBegin, sFuzzerTablesEnd);
    sdk::dvd::setDiscRoot(sDiscRoot.c_str());
    sdk::dvd::setOutputRoot(out.c_str());
    sdk::dvd::resetDrive();
    sdk::os::addProcessEndHook(unwindFatalStop);
    sdk::os::setExitOnFatal(true);
    overrideCurrentLanguage(kLanguageEnglish);
    resetGetFileInfoHooks();
    addGetFileInfoHook(getFileInfoPod);
    addGetFileInfoHook(getLocalFileInfo);
    initAsyncIO();
}

// A stop unwinds past the closes and destructors of the load it ended; what the program keeps in
// tables of its own must not run out over many refused inputs.
void reclaimAfterFatalStop(const SFuzzTarget& target)
{
    rearmFatalStop();
    if (target.releaseAfterStop != nullptr) {
        target.releaseAfterStop();
    }
    // A read the stopped load queued would land in a buffer that is about to be freed.
    sdk::dvd::resetDrive();
    for (int i = 0; i < kMaxRawFiles; ++i) {
        if (fileStructInUse[i]) {
            DVDClose(&fileStructList[i]);
            fileStructInUse[i] = false;
        }
    }
    if (g_bPkgLoad_Active) {
        loadPackagesDone();
    }
    clearAsyncPackageToc();
    killMessage();
    // Streams, read buffers and codec work areas live only while a load runs: a stream heap that was
    // empty before the run holds only what the stop cut off.
    if (sStreamBlocksBefore == 0) {
        bufferHeap.reset();
        // The dead streams there still name the buffers they read into: they must not keep them.
        if (bufferHeapMemory != nullptr) {
            clearUnchecked(bufferHeapMemory, kStreamHeapAllocation);
            ASAN_UNPOISON_MEMORY_REGION(bufferHeapMemory, kStreamHeapAllocation);
        }
    }
    freeBlocksSinceStart();
}

bool runFuzzInput(const SFuzzTarget& target, const uint8_t* data, size_t size)
{
    if (size > kLargestInput) {
        return false;
    }
    sStreamBlocksBefore = bufferHeap.getUsedBlocks();
    listGeneralHeapBlocks(sBlocksAtStart);
    while (sSizesCapacity < sBlocksAtStart.count) {
        sSizesAtStart = static_cast<size_t*>(growHostArray(sSizesAtStart, sSizesCapacity, sizeof(size_t)));
    }
    for (size_t i = 0; i < sBlocksAtStart.count; ++i) {
        sSizesAtStart[i] = mspace_usable_size(sBlocksAtStart.blocks[i]);
    }
    // A kept block the program has freed since is no longer the stop's to weigh.
    sKeptAfterStop.count = static_cast<size_t>(
        std::remove_if(sKeptAfterStop.blocks, sKeptAfterStop.blocks + sKeptAfterStop.count,
                       [](void* block) { return !inList(sBlocksAtStart, block); }) -
        sKeptAfterStop.blocks);
    if (sigsetjmp(sFatalReturn, 0) != 0) {
        reclaimAfterFatalStop(target);
        return true;
    }
    sRunning = true;
    target.run(data, size);
    sRunning = false;
    return false;
}
