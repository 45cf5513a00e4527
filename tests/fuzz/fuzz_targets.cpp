// One fuzz target per file loader. Inputs reach each loader the way the program's files do: files of a
// disc folder of the harness's own, or a memory stream for loaders the program hands a read payload.
#include "tests/fuzz/fuzz_targets.h"

#include "anim/animation_file_cache.h"
#include "anim/animation_var_context.h"
#include "anim/bonesim.h"
#include "anim/character.h"
#include "anim/character_info.h"
#include "anim/character_info_manager.h"
#include "anim/da_rirovedev.h"
#include "anim/deformable_model.h"
#include "anim/deformable_model_cache.h"
#include "anim/deformable_model_instance.h"
#include "anim/skeletal_animation.h"
#include "anim/skeletal_animation_file.h"
#include "anim/skeletal_sim_file_cache.h"
#include "anim/skeletal_system.h"
#include "anim/skeleton.h"
#include "anim/skeleton_cache.h"
#include "anim/softbody.h"
#include "collision/bounding_volume_tree.h"
#include "collision/collision_info.h"
#include "cooking/gestures/scoring_manager.h"
#include "cooking/interaction/input_events.h"
#include "cooking/progress/cooking_save_game_data.h"
#include "cooking/progress/item_database.h"
#include "cooking/progress/level_meta_database.h"
#include "cooking/progress/level_meta_globals.h"
#include "cooking/progress/progress_game_hooks.h"
#include "cooking/stations/clock.h"
#include "cooking/stations/cooking_meter.h"
#include "effects/particle_fx.h"
#include "effects/vortexa.h"
#include "effects/vortexa_effect.h"
#include "entity/actor.h"
#include "entity/actor_group.h"
#include "entity/camera_path_actor.h"
#include "entity/character_base.h"
#include "entity/cinemat.h"
#include "entity/emitter.h"
#include "entity/physics_file.h"
#include "entity/prop.h"
#include "entity/sign.h"
#include "entity/spline_path.h"
#include "entity/water_actor_base.h"
#include "entity/waypoint.h"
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
#include "foundation/memory/remote_heap.h"
#include "foundation/memory/scratch_memory.h"
#include "foundation/streams/memory_stream.h"
#include "foundation/streams/stream_heap.h"
#include "foundation/strings/engine_string.h"
#include "foundation/strings/str_list.h"
#include "foundation/text/message_table.h"
#include "foundation/text/text_reader.h"
#include "game/cinemat_stream.h"
#include "game/game_base.h"
#include "game/game_base_bindings.h"
#include "game/game_globals.h"
#include "game/menus/select_level_menu.h"
#include "game/talvo_bindings.h"
#include "kits/alloc/mspace.h"
#include "kits/alloc/mspace_host.h"
#include "kits/keyboard/keyboard_kit_host.h"
#include "kits/movie/bink.h"
#include "kits/sound/ak_sound_engine.h"
#include "kits/sound/sound_kit_host.h"
#include "kits/swf/gameswf.h"
#include "kits/swf/gameswf_host.h"
#include "platform/save/nand_storage.h"
#include "platform/save/save_banner.h"
#include "platform/save/save_game.h"
#include "platform/sound/dialog_database.h"
#include "platform/sound/sound_front_end.h"
#include "render/bit_font.h"
#include "render/gx/home_menu.h"
#include "render/gx/movie_player.h"
#include "render/material.h"
#include "render/mini3d.h"
#include "render/model.h"
#include "render/model_cache.h"
#include "render/post_process_fx.h"
#include "render/tagged_text.h"
#include "render/texture_cache.h"
#include "script/builtins/talvo_builtins.h"
#include "script/devmenu/dev_menu.h"
#include "script/editor/editor_tools.h"
#include "script/event_calls/event_call.h"
#include "script/events/common_events.h"
#include "script/events/data_bag.h"
#include "script/events/event_manager.h"
#include "script/events/script_event_manager.h"
#include "script/metronome/metronome.h"
#include "script/sound/sound_script.h"
#include "script/subtitles/subtitles.h"
#include "script/talvo/talvo_program.h"
#include "script/talvo/talvo_strings.h"
#include "script/talvo/talvo_virtual_machine.h"
#include "script/time_factor/time_factor.h"
#include "script/tweaks/global_var_table.h"
#include "sdk/dvd/dvd_host.h"
#include "sdk/hbm/hbm.h"
#include "sdk/nand/nand_host.h"
#include "sdk/sc/sc.h"
#include "sdk/sc/sc_host.h"
#include "sdk/os/os_host.h"
#include "sdk/pad/input_recording.h"
#include "tools/lib/anim/bfm_writer.h"
#include "tools/lib/anim/skeleton_writer.h"
#include "tools/lib/databases/database_writers.h"
#include "tools/lib/home_button/home_button_files.h"
#include "tools/lib/level/level_writer.h"
#include "tools/lib/material/material_writer.h"
#include "tools/lib/model/smb_writer.h"
#include "tools/lib/physics/phys_writer.h"
#include "tools/lib/texture/tex_writer.h"
#include "ui/screens/software_keyboard_screen.h"
#include "ui/swf/game_swf_manager.h"
#include "ui/swf/gameswf_freetype.h"
#include "ui/swf/render_handler_mini3d.h"
#include "world/breaker.h"
#include "world/nav_mesh.h"
#include "world/portal_set.h"
#include "world/trigger.h"

#include <sys/stat.h>
#include <unistd.h>

#include "render/sky_box.h"
#include "world/water.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <csetjmp>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <system_error>
#include <vector>

namespace {

// Fuzzers grow inputs without end; loaders of real files never see more than this from one input.
constexpr size_t kLargestInput = 1u << 20;
// A decoder may expand its input a long way; the run stops reading output past this.
constexpr int kLargestDecodedOutput = 4 << 20;

sigjmp_buf sFatalReturn;
bool sRunning = false;
// The process's own folder, holding the disc and output folders the inputs are written into; gone
// when the process ends, so no run leaves it behind.
std::string sWorkRoot;
pid_t sWorkOwner = 0;
std::string sDiscRoot;
int sStreamBlocksBefore = 0;

// The blocks the current input took from the general heaps and still holds, told by the heaps
// themselves as it takes and gives them back: after a stop exactly these are freed, whatever the
// program's globals or the dead stack still hold. An open-addressed table of addresses (0 marks a free
// slot) in the host's own memory, so keeping it changes nothing in the heaps it describes.
struct STakenBlocks {
    uintptr_t* slots = nullptr;
    size_t capacity = 0;
    size_t count = 0;
};
STakenBlocks sTaken;
bool sWatching = false;
// Another thread may take a block from the other heap at the same moment: each heap has its own lock.
std::atomic_flag sTakenLock = ATOMIC_FLAG_INIT;

size_t homeSlot(uintptr_t block, size_t capacity)
{
    uint64_t mixed = block >> 4;
    mixed ^= mixed >> 17;
    mixed *= 0x9E3779B97F4A7C15ull;
    mixed ^= mixed >> 29;
    return static_cast<size_t>(mixed) & (capacity - 1);
}

void insertTaken(uintptr_t block);

void growTaken()
{
    const uintptr_t* const old = sTaken.slots;
    const size_t oldCapacity = sTaken.capacity;
    sTaken.capacity = oldCapacity == 0 ? 4096 : oldCapacity * 2;
    sTaken.slots = static_cast<uintptr_t*>(calloc(sTaken.capacity, sizeof(uintptr_t)));
    if (sTaken.slots == nullptr) {
        fprintf(stderr, "fuzz: out of host memory\n");
        abort();
    }
    sTaken.count = 0;
    for (size_t i = 0; i < oldCapacity; ++i) {
        if (old[i] != 0) {
            insertTaken(old[i]);
        }
    }
    free(const_cast<uintptr_t*>(old));
}

void insertTaken(uintptr_t block)
{
    if ((sTaken.count + 1) * 2 > sTaken.capacity) {
        growTaken();
    }
    const size_t mask = sTaken.capacity - 1;
    size_t slot = homeSlot(block, sTaken.capacity);
    while (sTaken.slots[slot] != 0) {
        slot = (slot + 1) & mask;
    }
    sTaken.slots[slot] = block;
    ++sTaken.count;
}

// False when the input did not take the block. The entries after it that it displaced move back, so
// every lookup still ends at the first free slot.
bool eraseTaken(uintptr_t block)
{
    if (sTaken.count == 0) {
        return false;
    }
    const size_t mask = sTaken.capacity - 1;
    size_t slot = homeSlot(block, sTaken.capacity);
    while (sTaken.slots[slot] != block) {
        if (sTaken.slots[slot] == 0) {
            return false;
        }
        slot = (slot + 1) & mask;
    }
    size_t hole = slot;
    for (size_t next = (hole + 1) & mask; sTaken.slots[next] != 0; next = (next + 1) & mask) {
        const size_t home = homeSlot(sTaken.slots[next], sTaken.capacity);
        const bool staysPut = hole <= next ? (hole < home && home <= next) : (hole < home || home <= next);
        if (!staysPut) {
            sTaken.slots[hole] = sTaken.slots[next];
            hole = next;
        }
    }
    sTaken.slots[hole] = 0;
    --sTaken.count;
    return true;
}

void watchGeneralHeap(void* block, bool taken, void*)
{
    if (!sWatching) {
        return;
    }
    while (sTakenLock.test_and_set(std::memory_order_acquire)) {
    }
    // A block in use before the input and given back during it is not the input's to free.
    if (taken) {
        insertTaken(reinterpret_cast<uintptr_t>(block));
    } else {
        eraseTaken(reinterpret_cast<uintptr_t>(block));
    }
    sTakenLock.clear(std::memory_order_release);
}

// Frees every block the stopped input took and still held. What the program keeps between inputs
// that could name them was let go of first, through the targets' and the engine's own teardown.
void freeBlocksTakenByInput()
{
    sWatching = false;
    for (size_t i = 0; i < sTaken.capacity; ++i) {
        void* const block = reinterpret_cast<void*>(sTaken.slots[i]);
        if (block != nullptr) {
            mspace_free(mspace_owns(gDLMem1Base, block) ? gDLMem1Base : gDLMem2Base, block);
            sTaken.slots[i] = 0;
        }
    }
    sTaken.count = 0;
}

// The texture cache's slots as the target's start left them. Inputs name textures of their own (a
// package's texture chunks, a material's, a movie's) and may load one over a slot the start made; a
// slot keeps pointing at its texels after a stop frees them, so after every input the cache is put
// back as it was: slots made since are emptied and slots changed are emptied and loaded again by name.
struct STextureSlotAtStart {
    char name[kMaxTextureNameLength];
    SAPITexture texture;
    s32 handle;
    void* loadedData;
};
STextureSlotAtStart* sTextureSlotsAtStart = nullptr;
s32 sTextureSlotsUsedAtStart = 0;

bool sameTexture(const STextureEntry& entry, const STextureSlotAtStart& start)
{
    return strcmp(entry.name, start.name) == 0 && memcmp(&entry.texture, &start.texture, sizeof start.texture) == 0 &&
           entry.handle == start.handle && entry.loadedData == start.loadedData;
}

void noteTextureSlots()
{
    free(sTextureSlotsAtStart);
    sTextureSlotsAtStart = nullptr;
    sTextureSlotsUsedAtStart = slotList != nullptr ? slotCountUsed : 0;
    if (sTextureSlotsUsedAtStart == 0) {
        return;
    }
    sTextureSlotsAtStart = static_cast<STextureSlotAtStart*>(calloc(sTextureSlotsUsedAtStart, sizeof(STextureSlotAtStart)));
    if (sTextureSlotsAtStart == nullptr) {
        fprintf(stderr, "fuzz: out of host memory\n");
        abort();
    }
    for (s32 i = 0; i < sTextureSlotsUsedAtStart; ++i) {
        const STextureEntry& entry = slotList[i];
        STextureSlotAtStart& start = sTextureSlotsAtStart[i];
        memcpy(start.name, entry.name, sizeof start.name);
        start.texture = entry.texture;
        start.handle = entry.handle;
        start.loadedData = entry.loadedData;
    }
}

void restoreTextureSlots()
{
    if (slotList == nullptr) {
        return;
    }
    bool changed = false;
    for (s32 i = 1; i < slotCountUsed; ++i) {
        STextureEntry& entry = slotList[i];
        if (i < sTextureSlotsUsedAtStart && sameTexture(entry, sTextureSlotsAtStart[i])) {
            continue;
        }
        if (i >= sTextureSlotsUsedAtStart && entry.name[0] == '\0') {
            continue;
        }
        changed = true;
        entry.clear();
        if (i < sTextureSlotsUsedAtStart && sTextureSlotsAtStart[i].name[0] != '\0') {
            memcpy(entry.name, sTextureSlotsAtStart[i].name, sizeof entry.name);
            // Outlives the input: not one of its blocks.
            const bool watching = sWatching;
            sWatching = false;
            DynamicString error;
            entry.cache(error);
            sWatching = watching;
            // The texels are new: the start's record of them is brought up to date.
            sTextureSlotsAtStart[i].texture = entry.texture;
            sTextureSlotsAtStart[i].handle = entry.handle;
            sTextureSlotsAtStart[i].loadedData = entry.loadedData;
        }
    }
    if (slotCountUsed > sTextureSlotsUsedAtStart) {
        slotCountUsed = std::max<s32>(sTextureSlotsUsedAtStart, 1);
    }
    if (changed) {
        CMini3D::invalidateAllTextureStages();
    }
}

// A child forked by a death test ends through the same exit: only the process that made the folder
// takes it away.
void removeWorkFolder()
{
    if (getpid() == sWorkOwner) {
        std::error_code ignored;
        std::filesystem::remove_all(sWorkRoot, ignored);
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
void startSkeletalSystem();
void startPhysicsFile();

// The game's chunk handlers, as at start-up, with the caches they fill: a package then reaches the
// table of contents, the reads ahead it turns on, and every chunk kind the game loads. Without the
// skeletal system or the effect manager their chunks would be passed over unread.
void startPackageHandlers()
{
    // A test program puts the handler table back after each test, so the handlers are registered on
    // every start; the game registers them once however often it is asked.
    CGameBase::registerPackageLoadHandlers();
    static bool sStarted = false;
    if (sStarted) {
        return;
    }
    sStarted = true;
    startRenderer();
    startSkeletalSystem();
    startPhysicsFile();
    CVortexa::InitSDM();
    gVortexa->init();
    CSubtitleCache::init();
}

// What a package left in the caches is nobody's: the next input starts from the stock entries again.
// Holders go before what they hold, as between levels: physics definitions and character
// definitions before models and materials, skinned models before their skeletons, skeletons before
// their animation files. A chunk a stop cut short is still listed where its loader stopped inside
// the entry's own load; its cache's teardown lets go of it before the harness frees its blocks.
void releasePackageChunks()
{
    resetPhysicsManager();
    gFx.resetEffectCache();
    CCharacterInfoManager::reset();
    CDeformableModelCache::removeUnused();
    CSkeletonCache::removeUnused();
    CSkeletalAnimationFileCache::removeUnused();
    CSkeletalSimFileCache::reset();
    CModelCache::removeUnused();
    CMaterialCache::removeUnused();
    CSubtitleCache::removeUnused(false);
    clearAsyncPackageToc();
}

// A package as a level's load reads it: with the package heap up, a table of contents switches the rest
// to reads ahead; without it (a package read on its own), the chunks are read in turn.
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

// The string pool's blocks in use, lowest address first. A script can leave texts behind in its stack or
// in a reference it made up, and a stopped one in its slots: over many inputs the pool would fill, and
// every later input would stop on it. What an input added is freed once the machine is gone.
struct SPoolBlocks {
    void* blocks[String::kFastHeapMaxBlocks];
    int count;
};
SPoolBlocks sPoolBefore;
SPoolBlocks sPoolAfter;

void notePoolBlock(void* block, void* context)
{
    SPoolBlocks& pool = *static_cast<SPoolBlocks*>(context);
    if (pool.count < String::kFastHeapMaxBlocks) {
        pool.blocks[pool.count++] = block;
    }
}

void notePoolBlocks(SPoolBlocks& pool)
{
    pool.count = 0;
    String::getFastHeap().visitAllocated(notePoolBlock, &pool);
}

void freePoolBlocksOfTheInput()
{
    talvoEndStringRecycling();
    notePoolBlocks(sPoolAfter);
    CRemoteHeap& heap = const_cast<CRemoteHeap&>(String::getFastHeap());
    String::lockFastPool();
    int before = 0;
    for (int i = 0; i < sPoolAfter.count; ++i) {
        while (before < sPoolBefore.count && sPoolBefore.blocks[before] < sPoolAfter.blocks[i]) {
            ++before;
        }
        if (before == sPoolBefore.count || sPoolBefore.blocks[before] != sPoolAfter.blocks[i]) {
            heap.freeMemory(sPoolAfter.blocks[i]);
        }
    }
    String::unlockFastPool();
}

// A program that loads is run as a level's script is, with the built-ins every level has and the
// game's script families whose natives take references, frames, callbacks and numbers from it (data
// bags, sound, events, level meta data, the game base with its tweaks, editor tools, actor groups, the
// display and message globals, the score manager, the HUD with the movers and delayed calls, the time
// factor, the metronome, the rim lights, and the classes of the cooking clock, the cooking meter and
// the character): its initialisation, then "void main()" (or, without one, its first code address)
// and the threads it starts, over a few frames of a bounded number of instructions each.
const int kScriptRunFrames = 4;
const int kScriptRunInstructions = 2048;

// The script classes register into a registry of the input's own, as the game's start-up registers
// them into its own: the level targets keep theirs.
CEntityClassTypeRegistry* sScriptRunClasses = nullptr;

void exportScriptRunClasses()
{
    sScriptRunClasses = new CEntityClassTypeRegistry(CEntityClassTypeRegistry::kGlobalCapacity);
    CEntity::initClass(sScriptRunClasses);
    CGlobalEntity::initClass(sScriptRunClasses);
    CActorBase::initClass(sScriptRunClasses);
    CActor::initClass(sScriptRunClasses);
    CProp::initClass(sScriptRunClasses);
    CClock::initClass(sScriptRunClasses);
    CCookingMeter::initClass(sScriptRunClasses);
    CCharacterBase::initClass(sScriptRunClasses);
    CCharacter::initClass(sScriptRunClasses);
}

// The game those natives reach, set up once (startScriptRun), entered for every input and left after
// it; defined with the level targets' game.
void enterScriptRunGame();
void leaveScriptRunGame();

void fuzzScriptRun(const uint8_t* data, size_t size)
{
    notePoolBlocks(sPoolBefore);
    TalvoVirtualMachine::init();
    TalvoGlobals::initClass();
    CDataBag::initClass();
    SoundGlobals::initClass();
    ScriptEventGlobals::initClass();
    LevelMetaDataGlobals::initClass();
    GameBaseGlobals::initClass();
    CEditorTools::initClass();
    CActorGroup::initClass();
    GameGlobals::initClass();
    ScoringManager::initClass();
    GeneralTalvoBindings::initClass();
    TimefactGlobals::initClass();
    MetronomeGlobals::initClass();
    LightingGlobals::initClass();
    exportScriptRunClasses();
    enterScriptRunGame();
    TalvoVirtualMachine::s_talvoInstructionLimit = kScriptRunInstructions;
    DynamicString error;
    TalvoProgram* program = TalvoVirtualMachine::createProgram("fuzz", nullptr, error);
    if (program == nullptr) {
        return;
    }
    CInStreamMemory in(data, static_cast<int>(size));
    if (program->loadFromStream(in, "fuzz.talvo", error)) {
        if (TalvoVirtualMachine::createThread("void main()", 0, program, error) < 0) {
            TalvoVirtualMachine::createThread(program->codeStart, 0, program, error);
        }
        for (int frame = 0; frame < kScriptRunFrames; ++frame) {
            TalvoVirtualMachine::beginTick(1.0f / 60.0f);
            // A failing thread is left selected for the caller to end, as the game shell does.
            if (TalvoVirtualMachine::processTick(error) < 0 && TalvoVirtualMachine::currentThreadIndex >= 0) {
                TalvoVirtualMachine::killThread(TalvoVirtualMachine::currentThreadIndex);
            }
        }
    }
    // Ending the threads and the program runs the destructors they registered, which may stop too: here
    // that counts as the input's own stop.
    TalvoVirtualMachine::killAllThreads();
    TalvoVirtualMachine::unloadProgramByName("fuzz");
}

// Keeps the native destructors of a destructor stack (they let go of strings) and drops the script
// ones, which could stop again outside the input.
void dropScriptDestructors(TalvoDestructorStackEntry* entries, s32& count)
{
    s32 kept = 0;
    for (s32 i = 0; i < count; ++i) {
        if (entries[i].destructor > kTalvoNativeAddressBase || entries[i].dataAddress >= 0xFFFFFFF0u) {
            entries[kept++] = entries[i];
        }
    }
    count = kept;
}

// The machine's tables came from the input's init; its own teardown clears the pointers to them.
void releaseScriptMachine()
{
    TalvoVirtualMachine::kill();
}

// After a stop the machine still holds what the stopped script registered; it is ended without running
// script code.
void releaseScriptRun()
{
    TalvoVirtualMachine::s_talvoInstructionLimit = TalvoVirtualMachine::kDefaultInstructionLimit;
    // A stop inside an event call leaves the call open, and the bag it lent lent.
    CEventBase::eventCallStackPtr = 0;
    CDataBag::takeBackAllFromScripts();
    if (TalvoVirtualMachine::threadList != nullptr) {
        for (int i = 0; i < TalvoVirtualMachine::kMaxThreads; ++i) {
            TalvoThread& thread = TalvoVirtualMachine::threadList[i];
            dropScriptDestructors(thread.destructorStack, thread.destructorCount);
        }
    }
    for (int i = 0; i < TalvoVirtualMachine::programCount; ++i) {
        TalvoProgram* const program = TalvoVirtualMachine::programList[i];
        if (program != nullptr) {
            dropScriptDestructors(program->destructorStack, program->destructorCount);
        }
    }
    releaseScriptMachine();
    delete sScriptRunClasses;
    sScriptRunClasses = nullptr;
    // What the input set for the game's time and score stays with the input.
    gTimeFactor->reset();
    ScoreMgr_ForgetAll();
    leaveScriptRunGame();
    freePoolBlocksOfTheInput();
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

// The input as a save image whose checksum the harness makes right first, so that changes to the
// header's fields and the user data reach the reader instead of failing the check; then read as the game
// opens a save.
void fuzzSaveUserData(const uint8_t* data, size_t size)
{
    static CSaveGameFileData sSave;
    memset(sSave.image, 0, sizeof sSave.image);
    memcpy(sSave.image, data, std::min(size, sizeof sSave.image));
    const u32 crc = sSave.computeCrc();
    u8* const field = sSave.image + CSaveGameFileData::kCrcOffset;
    field[0] = static_cast<u8>(crc >> 24);
    field[1] = static_cast<u8>(crc >> 16);
    field[2] = static_cast<u8>(crc >> 8);
    field[3] = static_cast<u8>(crc);
    int error = 0;
    CSaveGameInStream in = sSave.lockForReading(error);
    if (error == 0) {
        drainStream(in);
        in.close();
    }
}

// A packed staging file's ".kvz" wrapper: the header is read as the staging lookup does, then the
// file read through the decoder the header names.
void fuzzKvzWrapper(const uint8_t* data, size_t size)
{
    writeDiscFile("fuzz.txt.kvz", data, size);
    SFileInfo info;
    if (!info.setName(nullptr, "fuzz.txt") || !getKVZFileInfo(&info, getLocalFileInfo)) {
        return;
    }
    CInStreamFile in;
    if (in.open(info, kFileModeBinary) != 0) {
        drainStream(in);
        in.close();
    }
}

// A developer-menu page as the debug menu builds it when entered, with every node on it entered and
// left again, over the engine's actor classes.
void startDevMenu()
{
    CEntityClassTypeRegistry::InitSDM();
    gActorClassRegistry->registerEntityClassType(&CActorBase::registryEntry);
    gActorClassRegistry->registerEntityClassType(&CActor::registryEntry);
}

void fuzzDevMenuPage(const uint8_t* data, size_t size)
{
    writeDiscFile("fuzz.dvm", data, size);
    CDevMenuNode* const page = gDevMenu->addPage(CDevMenu::static_loadTextPage, "fuzz");
    if (page == nullptr || !gDevMenu->push(page)) {
        return;
    }
    int visited = 0;
    for (CDevMenuNode* node = gDevMenu->getFirstNode(); node != nullptr && visited < 256;
         node = gDevMenu->getNextNode(node), ++visited) {
        if (gDevMenu->push(node)) {
            gDevMenu->pop();
        }
    }
    gDevMenu->pop();
}

void releaseDevMenu()
{
    gDevMenu->deactivate();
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
    CPortalSet& set = sSet;
    // The navigation block is read into the mesh only while the mesh exists.
    CNavMesh::InitSDM();
    CInStreamMemory in(data, static_cast<int>(size));
    DynamicString error;
    if (set.loadBst(in, static_cast<int>(size), error)) {
        const CBoundingBox3D& bounds = set.bounds;
        CNavMesh& mesh = *gNavMesh;
        if (mesh.partCount > 0) {
            mesh.parts[0].enabled = false;
            mesh.changedParts[0] = &mesh.parts[0];
            mesh.changedPartCount = 1;
            mesh.recalculateClearances();
        }
        STerminalEdgeQuery edgeQuery;
        edgeQuery.point = bounds.center();
        edgeQuery.maxDistance = CNavMesh::kClearanceRange;
        edgeQuery.terrainMask = 1;
        mesh.findClosestTerminalEdge(&edgeQuery);
        s32 listSize = 0;
        delete[] mesh.buildFastSearchPolyList(nullptr, &listSize);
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
    // The mesh lives in the heaps that are checked after each input: it goes with the input.
    CNavMesh::ClearSDM();
}

// A stop while the set's tree was being built leaves the tree's root in the engine's global with no
// room linked in to free it with the rooms.
void releaseSet()
{
    CBoundingVolumeNode::freeSetBVT();
    sSet.unload();
    CNavMesh::ClearSDM();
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
void startSkinnedModel()
{
    startRenderer();
    startSkeletalSystem();
    makeDiscFolder("skeletal");
    writeDiscText("skeletal/rig.skb", buildSkeletonFile(twoBoneSkeleton()));
}

void fuzzSkinnedModel(const uint8_t* data, size_t size)
{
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

void startSkeletalSim()
{
    sCloth = new CClothSim;
    sSoftBody = new CSoftBodySim;
}

void fuzzSkeletalSim(const uint8_t* data, size_t size)
{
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

// A bone-chain text set up on the cloth rig (tools' clothRig) and stepped once whole and once in two
// sub-steps; set-up stops on bones the rig lacks.
CClothSim* sRigCloth = nullptr;
CDeformableModelInstance* sClothInstance = nullptr;

void startClothSim()
{
    startSkeletalSystem();
    const std::vector<SRigBoneDesc> rig = clothRig();
    const std::string skb = buildSkeletonFile(rigSkeleton(rig));
    const std::string bfm = buildBfmFile(rigModel(rig, "rig.skl"));
    CInStreamMemory skbIn(skb.data(), static_cast<int>(skb.size()));
    CInStreamMemory bfmIn(bfm.data(), static_cast<int>(bfm.size()));
    DynamicString error;
    CSkeleton* const skeleton = new CSkeleton;
    CDeformableModel* const model = new CDeformableModel;
    if (!skeleton->loadStreamBinary(skbIn, "rig", error) || !model->loadHeader(bfmIn, "rig", error) ||
        !model->setSkeletonPtr(skeleton, error)) {
        GTFO("The cloth rig did not load: %s", static_cast<const char*>(error));
    }
    sClothInstance = new CDeformableModelInstance;
    sClothInstance->setModelPtr(model);
    sRigCloth = new CClothSim;
}

void fuzzClothSim(const uint8_t* data, size_t size)
{
    DynamicString error;
    CInStreamMemory text(data, static_cast<int>(size));
    if (!sRigCloth->load(text, error, "fuzz.jug")) {
        return;
    }
    sClothInstance->poseToHome(nullptr);
    sRigCloth->setup(sClothInstance, error);
    CVector move(0.1f, 0.0f, 0.0f);
    sRigCloth->applyForceToSystem(CVector(1.0f, 0.0f, 2.0f));
    sRigCloth->process(1.0f / 30.0f, sClothInstance, &move, nullptr, nullptr, 1);
    sRigCloth->process(1.0f / 30.0f, 2, sClothInstance, &move, nullptr, nullptr, 1);
}

void releaseClothSim()
{
    if (sRigCloth != nullptr) {
        sRigCloth->reset();
    }
}

// A ".tex" image into a texture slot, as a package's texture chunk is.
void fuzzTexture(const uint8_t* data, size_t size)
{
    CInStreamMemory in(data, static_cast<int>(size));
    cacheOptimizedTexture("fuzz", false, in);
}

// An interface movie and its ".data" companion, as the movie manager loads "art\swf\<name>.trf":
// the input is the movie's length (4 bytes, little-endian), the movie, then the companion. A loaded
// movie is drawn, pointed at, asked for a variable and has the function of its clip "item8" called.
void fuzzSwfMovie(const uint8_t* data, size_t size)
{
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
        movie->call_method("item8.Go", nullptr, 0);
        movie->display();
    }
    gSWFManager.reset();
}

// The movies' glyph cache and the kit's log of what the movies did are the only other things a movie
// leaves; the textures of its companion stay cached under their names, as between the game's screens.
void releaseSwfMovies()
{
    gSWFManager.reset();
    gameswf::clear_glyph_provider();
    kits::swf::clearRecords();
}

// A TrueType face as a movie's text finds it in "art\\swf": opened through the glyph provider and a few
// characters drawn from it at a small and a large size, as text fields do.
void startGlyphProvider()
{
    startRenderer();
    gameswf::create_glyph_provider();
}

void fuzzGlyphFace(const uint8_t* data, size_t size)
{
    writeDiscFile("art/swf/fuzz.ttf", data, size);
    gameswf::freetype_glyph_provider* const provider = gameswf::get_freetype_glyph_provider();
    if (provider == nullptr) {
        return;
    }
    gameswf::rect bounds;
    gameswf::rect uv;
    float advance = 0.0f;
    for (const u16 code : {u16{'A'}, u16{'b'}, u16{' '}, u16{0xE9}, u16{0x20AC}}) {
        for (const int pixels : {12, 48}) {
            provider->get_char_image(code, "fuzz", false, false, pixels, &bounds, &uv, &advance);
        }
    }
}

// Glyph images are textures named after the movie and a count that the next movie's load starts again,
// so that their slots are filled again in place: without a load between inputs they would take a new
// slot per glyph until the texture cache is full.
void releaseGlyphFaces()
{
    gameswf::clear_glyph_provider();
    gSwfTextureCount = 0;
    kits::swf::clearRecords();
}

// A level file as the game loads one, then readied as before play: its actors made by class, their
// property blocks, the groups, heroes and cinematics read and set up, over the engine's actor classes.
// The steps that reach the set, packages, scripts and textures are left out: they have targets of their
// own.
class CFuzzLevelGame : public CGameBase {
public:
    void setupAI() override {}
    void createSpecialTextures() override {}
    void loadLevelPackages() override {}
    bool loadSet(String&, CStrList&) override { return true; }
    bool loadLevelScript(String&) override { return true; }
    bool cache(CStrList&, CStrList&) override { return true; }
};

CFuzzLevelGame* sLevelGame = nullptr;

// --- The script run's game: a game with no level, a level meta database, the sound engine, the event
// bus with the script event manager and the input events, and the entities' reference tests.

CFuzzLevelGame* sScriptRunGame = nullptr;
cQVLevelMetaDatabase* sScriptRunLevels = nullptr;
CGameBase* sGameBeforeScriptRun = nullptr;
cQVLevelMetaDatabase::tCurrentLevelNameSource sLevelNameBeforeScriptRun = nullptr;
cEventManager* sScriptRunBus = nullptr;
cScriptEventManager* sScriptRunEvents = nullptr;

iLevelMetaDatabase* scriptRunLevels()
{
    return sScriptRunLevels;
}

const char* scriptRunLevelName()
{
    return "Kitchen.lvl";
}

bool isLiveEntityOfClass(const void* object, const char* className)
{
    return CEntity::isOfTypeHash(static_cast<const CEntity*>(object), CEntityClassTypeRegistry::computeHash(className));
}

void startSoundEngine();

void startScriptRun()
{
    makeDiscFolder("data");
    makeDiscFolder("data/LevelMetaData");
    writeDiscText("data/LevelMetaData/LevelMetaData.mxb", buildLevelMetaDataFile(sampleLevelMetaRecords()));
    sScriptRunLevels = new cQVLevelMetaDatabase;
    sScriptRunLevels->vLoadDatabase();
    startSoundEngine();
    // The game's constructor makes itself the game base: the script run takes it only while it runs.
    sGameBeforeScriptRun = gGameBase;
    sScriptRunGame = new CFuzzLevelGame;
    gGameBase = sGameBeforeScriptRun;
    TalvoVirtualMachine::entityTypeTest = CEntity::isOfTypeHash;
    TalvoVirtualMachine::entityClassTest = isLiveEntityOfClass;
}

void enterScriptRunGame()
{
    sGameBeforeScriptRun = gGameBase;
    gGameBase = sScriptRunGame;
    gProgressGameHooks.levelMetaDatabase = scriptRunLevels;
    sLevelNameBeforeScriptRun = cQVLevelMetaDatabase::s_currentLevelName;
    cQVLevelMetaDatabase::s_currentLevelName = scriptRunLevelName;
    if (cEventManager::m_Instance == nullptr) {
        sScriptRunBus = new cEventManager;
    }
    sScriptRunEvents = new cScriptEventManager;
    RegisterInputEvents(*sScriptRunEvents);
}

// What an input registered, queued or loaded goes: listeners, script event types, sound requests and
// banks, and the kit's log of calls.
void leaveScriptRunGame()
{
    delete sScriptRunEvents;
    sScriptRunEvents = nullptr;
    delete sScriptRunBus;
    sScriptRunBus = nullptr;
    SoundGlobals::dropCallbacks();
    // The kit serves bank requests and ends sounds on its frames: what the input asked for is done now.
    AK::SoundEngine::StopAll();
    AK::SoundEngine::RenderAudio();
    gSound->ResetSoundBanks();
    kits::sound::clearCalls();
    gProgressGameHooks.levelMetaDatabase = nullptr;
    cQVLevelMetaDatabase::s_currentLevelName = sLevelNameBeforeScriptRun;
    gGameBase = sGameBeforeScriptRun;
}

void startLevels()
{
    // The level files and their sections are read by the same game; other targets make games of
    // their own.
    if (sLevelGame != nullptr) {
        gGameBase = sLevelGame;
        return;
    }
    makeDiscFolder("world");
    // Classes export their script functions as they register: the machine starts first.
    TalvoVirtualMachine::init();
    CEntityClassTypeRegistry::InitSDM();
    CEntity::initClass(gActorClassRegistry);
    CGlobalEntity::initClass(gActorClassRegistry);
    CActorBase::initClass(gActorClassRegistry);
    CActor::initClass(gActorClassRegistry);
    CDARirovedev::initClass(gActorClassRegistry);
    CEmitter::initClass(gActorClassRegistry);
    CSplinePath::initClass(gActorClassRegistry);
    CCameraPathActor::initClass(gActorClassRegistry);
    CSign::initClass(gActorClassRegistry);
    CTrigger::initClass(gActorClassRegistry);
    CWaterActorBase::initClass(gActorClassRegistry);
    CWayPoint::initClass(gActorClassRegistry);
    sLevelGame = new CFuzzLevelGame;
}

// The level chooser's list: names checked against the disc, rows built and one remembered.
void startLevelList()
{
    makeDiscFolder("world");
    for (const char* level : {"world/kitchen.lvl", "world/0bakery.lvl"}) {
        writeDiscFile(level, reinterpret_cast<const uint8_t*>("x"), 1);
    }
}

void fuzzLevelList(const uint8_t* data, size_t size)
{
    writeDiscFile("world/level_list.txt", data, size);
    CSelectLevelMenu menu;
    menu.updateList();
    menu.aboutToClose();
    menu.updateList();
}

void fuzzLevel(const uint8_t* data, size_t size)
{
    writeDiscFile("world/Fuzz.lvl", data, size);
    DynamicString error;
    if (sLevelGame->loadLevel("Fuzz.lvl", error)) {
        CStrList errors;
        CStrList warnings;
        sLevelGame->getReady(errors, warnings);
    }
}

void releaseLevel()
{
    sLevelGame->unloadLevel();
}

// A movie opened from the disc and every frame decoded (at most a few hundred), as the player does.
void startMovies()
{
    BinkSetMemory(binkMalloc, binkFree);
}

void fuzzMovie(const uint8_t* data, size_t size)
{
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

// The point values as the score manager reads them at start-up, then the look-ups the game makes.
void startPointValues()
{
    makeDiscFolder("data");
}

void fuzzPointValues(const uint8_t* data, size_t size)
{
    writeDiscFile("data/pointValues.txt", data, size);
    ScoreMgr_LoadXML();
    for (const char* key : {"Gesture", "gesturegreatwindow", "EggsGold", ""}) {
        ScoreMgr_GetPointValue(key);
        GetFloatPointValue(key);
    }
    ScoreMgr_Unload();
}

// The cooking save record's user data (what is left once the container's checks pass), then every
// getter and menu command over the record it gives.
void fuzzCookingSaveRecord(const uint8_t* data, size_t size)
{
    static u8 bytes[SCookingSaveRecord::kStoredSize];
    memset(bytes, 0, sizeof bytes);
    memcpy(bytes, data, std::min(size, sizeof bytes));
    SCookingSaveRecord& record = *CookingSaveGameData::GetSaveGameData();
    record.read(bytes);
    for (int token = -1; token <= SCookingSaveRecord::kTokenCount; ++token) {
        CDataBag bag;
        CookingSaveGameData::GetPlayerInfo(bag, token);
        for (int challenge = 0; challenge < kChallengeCount; ++challenge) {
            CookingSaveGameData::GetPlayerChallengeInfo(bag, token, challenge, token % 6);
            CookingSaveGameData::GetHighScoreInfo(bag, challenge, token % 6);
        }
    }
    for (int place = 0; place < kHighScorePlaces; ++place) {
        CDataBag entry;
        for (int k = 0; k < 4; ++k) {
            entry.setString(("Name" + std::to_string(k)).c_str(), "Fuzz");
            entry.setInt(("Icon" + std::to_string(k)).c_str(), k);
            entry.setInt(("Score" + std::to_string(k)).c_str(), 0x7FFFFFFF);
        }
        entry.setInt("Date", 1);
        CookingSaveGameData::SetHighScoreInfo(entry, place);
    }
    CookingSaveGameData::Reset();
}

// The item database as the game reads it at start-up, then a lookup of each kind of id.
cItemDatabase* sItems = nullptr;

void startItemDatabase()
{
    makeDiscFolder("data");
    makeDiscFolder("data/ItemDefinitions");
}

void fuzzItemDatabase(const uint8_t* data, size_t size)
{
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

void startLevelMetaDatabase()
{
    makeDiscFolder("data");
    makeDiscFolder("data/LevelMetaData");
}

void fuzzLevelMetaDatabase(const uint8_t* data, size_t size)
{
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
void startSoundEngine()
{
    makeDiscFolder("sound");
    makeDiscFolder("sound/Wii");
    writeDiscText("sound/Wii/Player.bnk", std::string(kits::sound::kBankHeader) + "\nevent Say_Hello 100\n");
    writeDiscText("sound/Wii/Global.bnk", std::string(kits::sound::kBankHeader) + "\nevent Play_Sizzle 300\n");
    // The script run starts the engine too; one engine serves both.
    if (gSound != nullptr) {
        return;
    }
    CSoundEngine::InitSDM();
    CSoundEngine::PostFilesystemLoad();
    gSound->init(nullptr, false);
}

void fuzzSoundBank(const uint8_t* data, size_t size)
{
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
int sTweakInt = 3;
float sTweakFloat = 0.5f;
bool sTweakBool = false;

void startTweaks()
{
    gGVars->insertPersistentInt("Camera", "Speed", &sTweakInt, -10, 10, 1);
    gGVars->insertPersistentFloat("Camera", "Height", &sTweakFloat, 0.0f, 2.0f, 0.1f);
    gGVars->insertPersistentBool("Kitchen", "Steam", &sTweakBool);
}

void fuzzTweakFile(const uint8_t* data, size_t size)
{
    CInStreamMemory in(data, static_cast<int>(size));
    gGVars->loadIni(in);
}

// A cinematic's block of level text, read as the level loader reads it, then set up and freed.
void fuzzCinematText(const uint8_t* data, size_t size)
{
    CInStreamMemory in(data, static_cast<int>(size));
    CReader reader(in);
    CCinemat cinemat;
    cinemat.setName("Intro");
    DynamicString error;
    if (cinemat.readText(reader, error)) {
        CStrList warnings;
        cinemat.setup(error, warnings);
        cinemat.getMemoryUsageReport();
    }
}

// A streamed cinematic's header with no level loaded, so its elements stay unresolved.
void fuzzStreamingCinemat(const uint8_t* data, size_t size)
{
    CInStreamMemory in(data, static_cast<int>(size));
    CStreamingCinemat cinemat;
    DynamicString error;
    if (cinemat.loadHeader(in, error)) {
        cinemat.getDuration();
        cinemat.getFrame();
    }
}

// The built-in constants are named once, at start-up.
void startEffects()
{
    nameVortexaConstantVariables();
}

// An effect stream: loaded, made ready, started once and run for a frame, and let go.
void fuzzEffect(const uint8_t* data, size_t size)
{
    CInStreamMemory in(data, static_cast<int>(size));
    CEffect effect;
    DynamicString error;
    if (!effect.loadBinary(in, error)) {
        return;
    }
    effect.cache();
    CEffectInstance instance;
    // No manager, so no effect heap: the instance works on the general heap.
    instance.useEffectHeap = false;
    instance.effect = &effect;
    instance.state = CEffectInstance::eState_Active;
    if (effect.setupEffectInstance(&instance)) {
        effect.process(0.5f, &instance);
    }
}

// The automation file: the start-up check, then every line run as far as it goes without a level.
CGameBase* sAutorunGame = nullptr;

void startAutorun()
{
    sAutorunGame = new CGameBase;
}

void fuzzAutorun(const uint8_t* data, size_t size)
{
    writeDiscFile("autorun.txt", data, size);
    if (!sAutorunGame->enterAutorunMode()) {
        return;
    }
    for (int i = 0; i < 64 && sAutorunGame->isInAutorunMode(); ++i) {
        sAutorunGame->processAutorunFile();
    }
    sAutorunGame->exitAutorunMode();
}

// A character definition: loaded, its variants picked by name, index and at random, and let go. The
// definition lives between inputs so that a stopped load's variants still release their materials.
CCharacterInfo* sCharacterInfo = nullptr;

void startCharacterInfo()
{
    startRenderer();
    sCharacterInfo = new CCharacterInfo;
}

void fuzzCharacterInfo(const uint8_t* data, size_t size)
{
    CInStreamMemory in(data, static_cast<int>(size));
    DynamicString error;
    if (!sCharacterInfo->loadBinary(in, error)) {
        return;
    }
    for (int i = -1; i < sCharacterInfo->getVariantCount(); ++i) {
        const CCharacterInfoVariant* const variant = sCharacterInfo->getVariant(i);
        if (variant != nullptr) {
            variant->getKeyPart("head", error);
            sCharacterInfo->getVariant(variant->getVariantName());
        }
    }
}

void releaseCharacterInfo()
{
    sCharacterInfo->freeMemory();
    CMaterialCache::removeUnused();
}

// The file lives between inputs so that after a stop its own teardown lets go of what it took.
CPhysicsFile* sPhysicsFile = nullptr;

// The renderer, collision trees for models' collision parts, and the model the seeds name: one mesh
// part and a closed box as its collision part.
void startPhysicsFile()
{
    static bool sStarted = false;
    if (sStarted) {
        return;
    }
    sStarted = true;
    startRenderer();
    CCollisionMesh::treeHooks = {[]() { return new CBoundingVolumeTree; },
                                 [](CBoundingVolumeTree* tree, CInStream& in) { tree->loadBinary(in, nullptr); },
                                 [](CBoundingVolumeTree* tree) { delete tree; }};
    SModelDesc model = squareModel(0xF800);
    SCollisionMeshDesc box;
    box.name = "hull_CONVEX";
    for (int i = 0; i < 8; ++i) {
        box.vertices.push_back({(i & 1) ? 1.0f : -1.0f, (i & 2) ? 1.0f : -1.0f, (i & 4) ? 1.0f : -1.0f});
    }
    box.indices = {0, 4, 6, 0, 6, 2, 1, 3, 7, 1, 7, 5, 0, 1, 5, 0, 5, 4,
                   2, 6, 7, 2, 7, 3, 0, 2, 3, 0, 3, 1, 4, 5, 7, 4, 7, 6};
    model.collisionParts = {box};
    writeDiscText("models/potmodel.smb", buildModelFile(model));
}

// A definition file as the cache reads it, then cached against its models and properties.
void fuzzPhysicsFile(const uint8_t* data, size_t size)
{
    sPhysicsFile = new CPhysicsFile;
    CInStreamMemory in(data, static_cast<int>(size));
    DynamicString error;
    CStrList dependencies;
    if (sPhysicsFile->loadBinary(in, error)) {
        sPhysicsFile->cache(error, dependencies);
    }
}

void releasePhysicsFile()
{
    delete sPhysicsFile;
    sPhysicsFile = nullptr;
    CModelCache::removeUnused();
    CMaterialCache::removeUnused();
}

// The save file as the flash memory holds it (the 2,560-byte file header, then the payload): loaded
// as the game loads its save and read through the container's lock, then a part of the payload read
// as the partial reads take it, once with the header as it comes and once with its check made right so
// that its length field counts.
const char* const kSaveFileName = "save0000.sav";

void startSaveFile()
{
    const std::string folder = sWorkRoot + "/nand";
    if (!sdk::nand::setRoot(folder.c_str())) {
        fprintf(stderr, "fuzz: cannot make %s\n", folder.c_str());
        abort();
    }
    bDisableAllMemunitAccess = false;
    gStorageDeviceId = -1;
    // The flash memory's current directory is kept between inputs.
    enterNandHomeDir();
}

void writeSaveFile(const uint8_t* data, size_t size)
{
    const std::string path = sdk::nand::hostPath((std::string(sdk::nand::homeDir()) + "/" + kSaveFileName).c_str());
    FILE* file = fopen(path.c_str(), "wb");
    if (file == nullptr || (size > 0 && fwrite(data, 1, size, file) != size)) {
        fprintf(stderr, "fuzz: cannot write %s\n", path.c_str());
        abort();
    }
    fclose(file);
}

void readPartOfSaveFile()
{
    static u8 part[96];
    if (loadStorageDeviceFileBegin(0, kSaveFileName, part, 200, sizeof part) == 0) {
        while (storageDeviceFileProcess(nullptr) == 0) {
        }
    }
}

void fuzzSaveFile(const uint8_t* data, size_t size)
{
    writeSaveFile(data, size);
    static CSaveGameFileData sSave;
    sSave = CSaveGameFileData();
    int status = 0;
    if (sSave.load(0, status)) {
        int error = 0;
        CSaveGameInStream in = sSave.lockForReading(error);
        if (error == 0) {
            drainStream(in);
        }
        in.close();
    }
    readPartOfSaveFile();
    if (size < static_cast<size_t>(kFileHeaderSize)) {
        return;
    }
    std::vector<uint8_t> checked(data, data + size);
    SConsoleSaveFileCrc crc;
    crc.begin();
    crc.update(checked.data(), kFileHeaderCrcOffset);
    crc.end();
    for (int i = 0; i < 4; ++i) {
        checked[kFileHeaderCrcOffset + i] = static_cast<uint8_t>(crc.crc >> (24 - 8 * i));
    }
    writeSaveFile(checked.data(), checked.size());
    readPartOfSaveFile();
}

// A streamed cinematic's frame records: the file cached against a level that has an actor "Chef", a
// level-world breaker "Window" and so a camera, then cued and played as level scripts do, from the
// start and from the middle, each time up to its first two frame records, let run out and stopped.
CGameBase* sCinematGame = nullptr;

void startCinematFrames()
{
    makeDiscFolder("cinemats");
    if (sCinematGame == nullptr) {
        sCinematGame = new CGameBase;
        strcpy(sCinematGame->levelName, "kitchen");
        CActor* const chef = new CActor;
        chef->setName("Chef");
        sCinematGame->addActorToList(chef);
    }
    // Other targets make games of their own: the cinematics resolve against this one.
    gGameBase = sCinematGame;
    // The level's set owns its breakers, as when it is read.
    if (gPortalSet.breakers == nullptr) {
        gPortalSet.breakers = new CBreaker[1];
        strcpy(gPortalSet.breakers[0].name, "Window");
        gPortalSet.breakerCount = 1;
    }
}

void fuzzCinematFrames(const uint8_t* data, size_t size)
{
    writeDiscFile("cinemats/fuzz.cinemat", data, size);
    DynamicString error;
    CStreamingCinemat* const cinemat = getStreamingCinemat("fuzz", error);
    if (cinemat == nullptr) {
        return;
    }
    for (const float position : {0.0f, cinemat->getDuration() / 2.0f}) {
        if (cueStreamingCinemat("fuzz", position, error)) {
            playStreamingCinemat("fuzz", error);
            stopStreamingCinemat("fuzz");
        }
        cinemat->stop();
    }
}

// The cache keeps what it loaded for the program's life: here it goes with the input.
void releaseCinematFrames()
{
    freeStreamingCinemats();
}

// A level section (".sec") as a level's section list reads it, in the actors' block of the level
// "Sections.lvl" (an actor of its own, then the section "fuzz"), then readied as before play.
void startLevelSection()
{
    startLevels();
    SLevelDesc level;
    level.setFilename = "Kitchen";
    level.actorVersions = {{"CWayPoint", 3}};
    level.actors = {{"Door", "CWayPoint", {"Position = 1, 0, 2"}}};
    level.sections = {"fuzz"};
    writeDiscText("world/Sections.lvl", buildLevelFile(level));
}

void fuzzLevelSection(const uint8_t* data, size_t size)
{
    writeDiscFile("world/fuzz.sec", data, size);
    DynamicString error;
    if (sLevelGame->loadLevel("Sections.lvl", error)) {
        CStrList errors;
        CStrList warnings;
        sLevelGame->getReady(errors, warnings);
    }
}

// The Home Button Menu's data files: the input stands as every file the menu reads (the layout of
// the console's language, the speaker and menu sounds, the messages and the configuration), read as
// the start-up screens read them, then handed to the menu library as the menu's showing does.
const char* const kHomeMenuFiles[] = {"homeBtn_ENG.arc", "SpeakerSe.arc", "home.csv", "config.txt", "HomeButtonSe.arc"};

// The menu's heap is made once, by the first read of the stock files.
void startHomeMenuFiles()
{
    sdk::sc::setLanguage(SC_LANG_ENGLISH);
    makeDiscFolder(CWiiHomeMenu::kDataFolder);
    for (const auto& [name, bytes] : homeButtonFiles()) {
        writeDiscText(std::string(CWiiHomeMenu::kDataFolder) + "/" + name, bytes);
    }
    if (!CWiiHomeMenu::mInitialized) {
        CWiiHomeMenu::Initialize();
    }
    CWiiHomeMenu::mInitialized = false;
    g_HbmHeap.reset();
}

void fuzzHomeMenuFiles(const uint8_t* data, size_t size)
{
    for (const char* name : kHomeMenuFiles) {
        writeDiscFile((std::string(CWiiHomeMenu::kDataFolder) + "/" + name).c_str(), data, size);
    }
    CWiiHomeMenu::Initialize();
    SHomeMenuData& menu = CWiiHomeMenu::m_HomeData;
    HBMCreate(&menu.info);
    HBMInit();
    HBMCreateSound(menu.soundEffects, menu.soundBuffer, CWiiHomeMenu::kSoundBufferBytes);
    HBMDeleteSound();
    HBMDelete();
}

// The files live in the menu's heap, which holds nothing else.
void releaseHomeMenuFiles()
{
    CWiiHomeMenu::mInitialized = false;
    g_HbmHeap.reset();
}

// The software keyboard's layout archive and font, loaded as the game loads the keyboard: the first
// byte picks which of the two the rest of the input stands as (even the archive, odd the font), the
// other is the disc's own.
cSoftwareKeyboardScreen* sKeyboard = nullptr;

void writeKeyboardFile(const char* name, const std::string& bytes)
{
    writeDiscText(std::string("sys/software_keyboard/") + name, bytes);
}

void startKeyboardFiles()
{
    makeDiscFolder("sys");
    makeDiscFolder("sys/software_keyboard");
    if (sKeyboard == nullptr) {
        // The screen listens for the end of a level, as the game's screens do.
        if (cEventManager::m_Instance == nullptr) {
            new cEventManager;
        }
        sKeyboard = new cSoftwareKeyboardScreen;
    }
}

void fuzzKeyboardFiles(const uint8_t* data, size_t size)
{
    if (size < 1) {
        return;
    }
    const std::string rest = asText(data + 1, size - 1);
    const bool font = (data[0] & 1) != 0;
    writeKeyboardFile("sofkeybd.arc", font ? std::string(kits::keyboard::kArchiveMagic, 8) + " layouts" : rest);
    writeKeyboardFile("WiiBitmapFontType1.brfnt", font ? rest : std::string(kits::keyboard::kFontMagic, 8) + " glyphs");
    CDataBag load;
    load.setBool("load", true);
    sKeyboard->vHandleDataBagMessage(load);
    sKeyboard->HandleLevelExitEvent(cLevelExitEvent());
}

// A stop while the keyboard was made leaves it to the screen's own teardown. The kit logs every call
// for the tests; over millions of inputs the log would fill memory, and after a stop it would name
// freed blocks.
void releaseKeyboardFiles()
{
    sKeyboard->HandleLevelExitEvent(cLevelExitEvent());
    kits::keyboard::reset();
}

// The save banner's raw pictures, which stand in when the disc has no ".tga" images: the input as both
// "banner.raw" and "icon.raw" (a picture of the other's size is refused).
void fuzzSaveBannerRaw(const uint8_t* data, size_t size)
{
    for (const char* picture : {"banner.tga", "icon.tga"}) {
        unlink((sDiscRoot + "/" + picture).c_str());
    }
    writeDiscFile("banner.raw", data, size);
    writeDiscFile("icon.raw", data, size);
    NANDBanner* banner = createBannerInMemory();
    dlmalloc_free(banner);
}

}  // namespace

const SFuzzTarget kFuzzTargets[] = {
    {"pod", fuzzPod, nullptr, nullptr},
    {"package_stream", fuzzPackageStream, startPackageHandlers, releasePackageChunks},
    {"package_async", fuzzPackageAsync, startPackageHandlers, releasePackageChunks},
    {"message_table", fuzzMessageTable, nullptr, nullptr},
    {"text_properties", fuzzTextProperties, nullptr, nullptr},
    {"ini_file", fuzzIniFile, nullptr, nullptr},
    {"script_object", fuzzScriptObject, nullptr, releaseScriptMachine},
    {"script_run", fuzzScriptRun, startScriptRun, releaseScriptRun},
    {"dialog_database", fuzzDialogDatabase, nullptr, nullptr},
    {"subtitles", fuzzSubtitles, nullptr, nullptr},
    {"bit_font", fuzzBitFont, nullptr, nullptr},
    {"sky_block", fuzzSkyBlock, nullptr, releaseSkyBlock},
    {"water", fuzzWater, nullptr, releaseWater},
    {"tagged_text", fuzzTaggedText, nullptr, nullptr},
    {"save_image", fuzzSaveImage, nullptr, nullptr},
    {"save_banner", fuzzSaveBanner, nullptr, nullptr},
    {"save_user_data", fuzzSaveUserData, nullptr, nullptr},
    {"kvz_wrapper", fuzzKvzWrapper, nullptr, nullptr},
    {"dev_menu_page", fuzzDevMenuPage, startDevMenu, releaseDevMenu},
    {"codecs", fuzzCodecs, nullptr, nullptr},
    {"input_recording", fuzzInputRecording, nullptr, nullptr},
    // The level loop reads sets with the material cache up: a stopped load's half-read material is
    // purged from it as between levels.
    {"set", fuzzSet, startRenderer, releaseSet},
    {"bounding_volume_tree", fuzzBoundingVolumeTree, nullptr, releaseTree},
    {"material", fuzzMaterial, startRenderer, nullptr},
    {"model", fuzzModel, startRenderer, releaseModel},
    {"animation_file", fuzzAnimationFile, startSkeletalSystem, releaseAnimationFile},
    {"skeleton", fuzzSkeleton, startSkeletalSystem, releaseSkeleton},
    {"skinned_model", fuzzSkinnedModel, startSkinnedModel, releaseSkinnedModel},
    {"skeletal_sim", fuzzSkeletalSim, startSkeletalSim, releaseSkeletalSim},
    {"cloth_sim", fuzzClothSim, startClothSim, releaseClothSim},
    {"texture", fuzzTexture, startRenderer, nullptr},
    {"movie", fuzzMovie, startMovies, nullptr},
    {"item_database", fuzzItemDatabase, startItemDatabase, releaseItems},
    {"point_values", fuzzPointValues, startPointValues, ScoreMgr_Unload},
    {"cooking_save_record", fuzzCookingSaveRecord, nullptr, CookingSaveGameData::Reset},
    {"level_meta_database", fuzzLevelMetaDatabase, startLevelMetaDatabase, releaseLevels},
    {"sound_lengths", fuzzSoundLengths, nullptr, nullptr},
    {"sound_bank", fuzzSoundBank, startSoundEngine, nullptr},
    {"tweak_file", fuzzTweakFile, startTweaks, nullptr},
    {"swf_movie", fuzzSwfMovie, startRenderer, releaseSwfMovies},
    {"glyph_face", fuzzGlyphFace, startGlyphProvider, releaseGlyphFaces},
    {"level", fuzzLevel, startLevels, releaseLevel},
    {"level_list", fuzzLevelList, startLevelList, nullptr},
    {"cinemat_text", fuzzCinematText, initCinematEventClasses, nullptr},
    {"streaming_cinemat", fuzzStreamingCinemat, nullptr, nullptr},
    {"effect", fuzzEffect, startEffects, nullptr},
    {"character_info", fuzzCharacterInfo, startCharacterInfo, releaseCharacterInfo},
    {"physics_file", fuzzPhysicsFile, startPhysicsFile, releasePhysicsFile},
    {"save_file", fuzzSaveFile, startSaveFile, nullptr},
    {"cinemat_frames", fuzzCinematFrames, startCinematFrames, releaseCinematFrames},
    {"level_section", fuzzLevelSection, startLevelSection, releaseLevel},
    {"home_menu_files", fuzzHomeMenuFiles, startHomeMenuFiles, releaseHomeMenuFiles},
    {"keyboard_files", fuzzKeyboardFiles, startKeyboardFiles, releaseKeyboardFiles},
    {"save_banner_raw", fuzzSaveBannerRaw, nullptr, nullptr},
    // Last: its game object stays the program's game base for the targets run after it.
    {"autorun", fuzzAutorun, startAutorun, nullptr},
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

void startFuzzing(const char* parentFolder)
{
    if (!sWorkRoot.empty()) {
        return;
    }
    std::string pattern = std::string(parentFolder) + "/sizzlebrook-fuzz-XXXXXX";
    if (mkdtemp(pattern.data()) == nullptr) {
        fprintf(stderr, "fuzz: cannot make a folder in %s\n", parentFolder);
        abort();
    }
    sWorkRoot = pattern;
    sWorkOwner = getpid();
    atexit(removeWorkFolder);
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
    // Made on the first string otherwise: inside an input that stops, the harness would free it under
    // the strings' global.
    String::initFastHeap();
    mspace_set_watch(gDLMem1Base, watchGeneralHeap, nullptr);
    mspace_set_watch(gDLMem2Base, watchGeneralHeap, nullptr);
}

void startFuzzTarget(const SFuzzTarget& target)
{
    if (target.start != nullptr) {
        target.start();
    }
    noteTextureSlots();
}

namespace {

// A stop unwinds past the closes and destructors of the load it ended: the tables of the program's own
// that the load could have left naming its blocks are emptied, then its blocks are freed.
void reclaimAfterFatalStop()
{
    rearmFatalStop();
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
    }
}

}  // namespace

namespace {

// True when the input ended in a fatal stop, unwound back here.
bool stoppedRunning(const SFuzzTarget& target, const uint8_t* data, size_t size)
{
    if (sigsetjmp(sFatalReturn, 0) != 0) {
        return true;
    }
    sWatching = true;
    sRunning = true;
    target.run(data, size);
    sRunning = false;
    return false;
}

}  // namespace

bool runFuzzInput(const SFuzzTarget& target, const uint8_t* data, size_t size)
{
    if (size > kLargestInput) {
        return false;
    }
    sStreamBlocksBefore = bufferHeap.getUsedBlocks();
    const bool stopped = stoppedRunning(target, data, size);
    if (stopped) {
        reclaimAfterFatalStop();
    }
    if (target.release != nullptr) {
        target.release();
    }
    restoreTextureSlots();
    if (stopped) {
        freeBlocksTakenByInput();
    }
    sWatching = false;
    if (sTaken.count != 0) {
        // What a load that ended well still holds is the program's now.
        memset(sTaken.slots, 0, sTaken.capacity * sizeof(uintptr_t));
        sTaken.count = 0;
    }
    return stopped;
}
