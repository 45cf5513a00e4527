// One fuzz target per file loader. Inputs reach each loader the way the program's files do: files of a
// disc folder of the harness's own, or a memory stream for loaders the program hands a read payload.
#include "tests/fuzz/fuzz_targets.h"

#include "foundation/archives/package.h"
#include "foundation/archives/pod.h"
#include "foundation/codecs/codec.h"
#include "foundation/core/fatal.h"
#include "foundation/files/file_info.h"
#include "foundation/files/file_stream.h"
#include "foundation/files/ini_file.h"
#include "foundation/files/raw_file.h"
#include "foundation/streams/memory_stream.h"
#include "foundation/streams/stream_heap.h"
#include "foundation/strings/engine_string.h"
#include "foundation/strings/str_list.h"
#include "foundation/text/dialog_database.h"
#include "foundation/text/message_table.h"
#include "foundation/text/text_reader.h"
#include "platform/disc/async_io.h"
#include "platform/save/save_game.h"
#include "render/bit_font.h"
#include "script/subtitles/subtitles.h"
#include "script/tagged_text/tagged_text.h"
#include "script/talvo/talvo_program.h"
#include "script/talvo/talvo_virtual_machine.h"
#include "sdk/dvd/dvd_host.h"
#include "sdk/os/os_host.h"
#include "sdk/pad/input_recording.h"
#include "collision/collision_info.h"
#include "world/bounding_volume_tree.h"
#include "world/portal_set.h"

#include <sys/stat.h>

#include "render/sky_box.h"
#include "render/water.h"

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

void loadPackageInput(const uint8_t* data, size_t size, bool async)
{
    writeDiscFile("package/fuzz.pkg", data, size);
    SFileInfo info;
    if (!info.setName("package", "fuzz.pkg") || !getFileInfo(&info)) {
        return;
    }
    char error[kPackageErrorLength] = "";
    if (async) {
        loadPackagesStart();
        loadPackageAsync(info, error);
        loadPackagesDone();
    } else {
        loadPackageStream(info, error);
    }
    clearAsyncPackageToc();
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

void fuzzSaveImage(const uint8_t* data, size_t size)
{
    CSaveGameFileData save;
    CInStreamMemory in(data, static_cast<int>(size));
    save.LoadBinary(in);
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
void fuzzSet(const uint8_t* data, size_t size)
{
    static CPortalSet set;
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

// One tree block, as a room or a model carries it, then a ray and a box walk through it.
void fuzzBoundingVolumeTree(const uint8_t* data, size_t size)
{
    static CBoundingVolumeTree tree;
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

}  // namespace

const SFuzzTarget kFuzzTargets[] = {
    {"pod", fuzzPod},
    {"package_stream", fuzzPackageStream},
    {"package_async", fuzzPackageAsync},
    {"message_table", fuzzMessageTable},
    {"text_properties", fuzzTextProperties},
    {"ini_file", fuzzIniFile},
    {"script_object", fuzzScriptObject},
    {"dialog_database", fuzzDialogDatabase},
    {"subtitles", fuzzSubtitles},
    {"bit_font", fuzzBitFont},
    {"sky_block", fuzzSkyBlock},
    {"water", fuzzWater},
    {"tagged_text", fuzzTaggedText},
    {"save_image", fuzzSaveImage},
    {"codecs", fuzzCodecs},
    {"input_recording", fuzzInputRecording},
    {"set", fuzzSet},
    {"bounding_volume_tree", fuzzBoundingVolumeTree},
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
void reclaimAfterFatalStop()
{
    rearmFatalStop();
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
    }
}

bool runFuzzInput(const SFuzzTarget& target, const uint8_t* data, size_t size)
{
    if (size > kLargestInput) {
        return false;
    }
    sStreamBlocksBefore = bufferHeap.getUsedBlocks();
    if (sigsetjmp(sFatalReturn, 0) != 0) {
        reclaimAfterFatalStop();
        return true;
    }
    sRunning = true;
    target.run(data, size);
    sRunning = false;
    return false;
}
