// fuzzseed FOLDER [TARGET]: writes the seed corpus of every fuzz target (or of the one named) into
// FOLDER/<target>/, well-formed files of each loader's format built with the same writers the sample
// disc and the tests use, so the fuzzers start from inputs that reach deep into each loader.
#include "cooking/progress/cooking_save_game_data.h"
#include "foundation/codecs/codec.h"
#include "foundation/streams/memory_stream.h"
#include "foundation/strings/engine_string.h"
#include "foundation/text/text_writer.h"
#include "kits/keyboard/keyboard_kit_host.h"
#include "kits/sound/sound_kit_host.h"
#include "platform/save/nand_storage.h"
#include "platform/save/save_game.h"
#include "render/texture_format.h"
#include "script/subtitles/subtitles.h"
#include "tools/fuzzseed/longest_names.h"
#include "tools/lib/anim/bfm_writer.h"
#include "tools/lib/anim/cib_writer.h"
#include "tools/lib/anim/skeletal_sim_writer.h"
#include "tools/lib/anim/skeleton_writer.h"
#include "tools/lib/archives/message_table_writer.h"
#include "tools/lib/archives/package_writer.h"
#include "tools/lib/archives/pod_writer.h"
#include "tools/lib/databases/database_writers.h"
#include "tools/lib/dialogue/dialogue_source.h"
#include "tools/lib/effect/effect_writer.h"
#include "tools/lib/font/truetype_writer.h"
#include "tools/lib/home_button/home_button_files.h"
#include "tools/lib/cinemat/cinemat_writer.h"
#include "tools/lib/level/level_writer.h"
#include "tools/lib/material/material_writer.h"
#include "tools/lib/model/smb_writer.h"
#include "tools/lib/movie/movie_writer.h"
#include "tools/lib/physics/phys_writer.h"
#include "tools/lib/set/bst_writer.h"
#include "tools/lib/set/sky_writer.h"
#include "tools/lib/set/wdf_writer.h"
#include "tools/lib/source/command_line.h"
#include "tools/lib/swf/action_listing.h"
#include "tools/lib/swf/trf_writer.h"
#include "tools/lib/talvo_asm/talvo_assembler.h"
#include "tools/lib/texture/tex_writer.h"
#include "tools/lib/tree/tree_writer.h"

#include <cstdio>
#include <algorithm>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

namespace {

typedef std::vector<std::string> Seeds;

const std::string kRecipe =
    "Whisk two eggs with a pinch of salt, melt the butter until it foams, pour, and fold the omelette "
    "over itself once the edges set. Whisk, melt, pour, fold; whisk, melt, pour, fold.";

void appendLittleFloat(std::string& bytes, float value)
{
    unsigned bits = 0;
    memcpy(&bits, &value, sizeof bits);
    appendLittle32(bytes, bits);
}

// A string and its terminator, padded with zeros to a whole word.
void appendPaddedText(std::string& bytes, const std::string& text)
{
    bytes += text;
    bytes += '\0';
    while (bytes.size() % 4 != 0) {
        bytes += '\0';
    }
}

bool podSeeds(Seeds& seeds, std::string& error)
{
    const std::vector<SPodEntrySource> entries = {
        {"data\\recipe.txt", kRecipe, 0},
        {"data\\packed.lzw", kRecipe, 1},
        {"data\\packed.fib", kRecipe, 5},
        {"data\\packed.zlib", kRecipe, 8},
        {"art\\empty.tga", "", 0},
    };
    for (const int version : {3, 4, 5}) {
        SPodOptions options;
        options.version = version;
        options.text1 = "fuzz seed";
        options.nextArchive = version == 5 ? "next.pod" : "";
        std::vector<SPodEntrySource> kept;
        for (const SPodEntrySource& entry : entries) {
            if (version != 3 || entry.compressionType == 0) {
                kept.push_back(entry);
            }
        }
        std::string archive;
        if (!buildPod(kept, options, archive, error)) {
            return false;
        }
        seeds.push_back(archive);
    }
    return true;
}

// A set of two lines, each in every language, behind a list of two dependencies.
std::string subtitleFile()
{
    std::string bytes;
    appendLittle32(bytes, kSubtitleVersion);
    for (const char* dependency : {"art\\intro.tga", "sound\\intro.bnk"}) {
        bytes += std::string(16, '\x11') + dependency + '\0';
    }
    bytes += std::string(16, '\x22') + '\0';
    while (bytes.size() % 4 != 0) {
        bytes += '\0';
    }
    appendLittle32(bytes, 2);
    for (const char* prefix : {"Hello in ", "Goodbye in "}) {
        for (int language = 0; language < kSubtitleLanguages; ++language) {
            appendPaddedText(bytes, prefix + std::to_string(language));
        }
        appendLittleFloat(bytes, 1.5f);
        appendLittleFloat(bytes, 3.0f);
    }
    return bytes;
}

// A package of the chunks, behind a table of contents in front.
bool pushPackage(Seeds& seeds, const std::vector<SPackageChunk>& chunks, std::string& error)
{
    SPackageOptions options;
    options.withToc = true;
    std::string package;
    if (!buildPackage(chunks, options, package, error)) {
        return false;
    }
    seeds.push_back(package);
    return true;
}

// The skeletal chunks in the order a level's package holds them: the two-bone rig ("rig.skl") and the
// animation its records name, a skinned model on it by header first and then whole (so the cache
// binds it to the rig), a character definition on that model, bone-chain and soft-body texts; each
// kind also packed.
bool skeletalPackageSeeds(Seeds& seeds, std::string& error)
{
    SSkeletonDesc rig = twoBoneSkeleton();
    SAnimationRecordDesc wave;
    wave.name = "wave";
    wave.fileName = "wave.anm";
    rig.animations.push_back(wave);
    const std::string skeleton = buildSkeletonFile(rig);
    SAnimationFileDesc waving;
    waving.frameCount = 6;
    SKeyListDesc turn;
    turn.kind = 5;
    turn.keys = {{0, {0, 0, 0, 0}}, {5, {4000, 0, 0, 0}}};
    waving.channels.push_back({"arm", turn});
    const std::string animation = buildAnimationFile(waving);
    const std::string model = buildBfmFile(skinnedQuad(0xFF8000FF));
    SJugDesc chain;
    chain.bones.resize(1);
    chain.bones[0].name = "arm";
    SSbsDesc soft;
    soft.bones.resize(2);
    soft.bones[0].name = "root";
    soft.bones[1].name = "arm";
    soft.pairs = {{"root", "arm"}};
    const std::string chainText = buildJugText(chain);
    const std::string softText = buildSbsText(soft);
    std::string packedSkeleton;
    std::string packedAnimation;
    std::string packedModel;
    std::string packedChain;
    std::string packedSoft;
    SPackageChunk definition;
    SPackageChunk packedDefinition;
    const SCibDesc chef = characterDefinition("chef.cit", {"apron"}, "quad.dfm");
    if (!buildTezPayload(skeleton, packedSkeleton, error) || !buildTezPayload(animation, packedAnimation, error) ||
        !buildTezPayload(model, packedModel, error) ||
        !buildSkeletalSimChunkCompressed(chainText, packedChain, error) ||
        !buildSkeletalSimChunkCompressed(softText, packedSoft, error) ||
        !buildCibChunk("chef.cit", chef, false, definition, error) ||
        !buildCibChunk("cook.cit", chef, true, packedDefinition, error)) {
        return false;
    }
    const std::vector<SPackageChunk> plain = {
        {"_ani", "wave.anm", animation},
        {"_skl", "rig.skl", skeleton},
        {"sdfm", "quad.dfm", buildBfmHeader(skinnedQuad(0xFF8000FF))},
        {"_dfm", "quad.dfm", model},
        {"_dfm", "plain.dfm", model},
        definition,
        {"_jug", "quad.jug", buildSkeletalSimChunk(chainText)},
        {"_sbs", "quad.sbs", buildSkeletalSimChunk(softText)},
    };
    const std::vector<SPackageChunk> packed = {
        {"_anz", "wave.anm", packedAnimation},
        {"_skz", "rig.skl", packedSkeleton},
        {"_dfz", "quad.dfm", packedModel},
        packedDefinition,
        {"_jgz", "quad.jug", packedChain},
        {"_sbz", "quad.sbs", packedSoft},
    };
    return pushPackage(seeds, plain, error) && pushPackage(seeds, packed, error);
}

// The sample definition on the model the harness's disc holds ("potmodel"), plain and packed.
bool physicsPackageSeeds(Seeds& seeds, std::string& error)
{
    const SPhysFileDesc crate = samplePhysFile("potmodel");
    std::string packed;
    if (!buildPhyzPayload(crate, packed, error)) {
        return false;
    }
    return pushPackage(seeds, {{"phy2", "crate", buildPhysFile(crate)}, {"phyz", "pot", packed}}, error);
}

// An effect of a particle system with an emitter and a quad renderer on variables and frames of each
// kind, plain and packed.
bool effectPackageSeeds(Seeds& seeds, std::string& error)
{
    SEffectFileDesc effect;
    SEffectVariableDesc offset;
    offset.type = 13;
    offset.vectors[0][2] = 1.0f;
    SEffectVariableDesc turn;
    turn.type = 23;
    turn.vectors[0][1] = 0.5f;
    effect.variables = {offset, turn};
    effect.frames = {SEffectFrameDesc{3, {}}, SEffectFrameDesc{4, {0, 2, 0, 1}}, SEffectFrameDesc{5, {-2, 1, 1}}};
    effect.duration = 2.0f;
    SEffectModuleDesc system;
    system.type = 1;
    system.body = buildParticleSystemBody(0, {});
    SEffectModuleDesc emitter;
    emitter.type = 2;
    emitter.record.frame = 0;
    emitter.body = buildEmitterBody(SEmitterDesc{});
    SQuadRendererDesc quads;
    quads.texture = "";
    SEffectModuleDesc renderer;
    renderer.type = 16;
    renderer.record.frame = 0;
    renderer.body = buildQuadRendererBody(quads);
    system.record.children = {1, 2};
    effect.modules = {system, emitter, renderer};
    effect.root.children = {0};
    const std::string bytes = buildEffectFile(effect);
    std::string packed;
    if (!buildTezPayload(bytes, packed, error)) {
        return false;
    }
    return pushPackage(seeds, {{"_vxa", "steam.vxb", bytes}, {"_vxz", "smoke.vxb", packed}}, error);
}

// A chunk of each kind the game loads, plain and packed, behind a table of contents in front, in the
// middle or none; and one chunk of a kind nobody loads.
bool packageSeeds(Seeds& seeds, std::string& error)
{
    std::string texture;
    if (!buildTexFile(solidTexture(kTextureTypeGC32Bit, 8, 8, 1, 0x80FF8040u), texture, error)) {
        return false;
    }
    const std::string material = buildMaterialFile(stockMaterial(1));
    const std::string model = buildModelFile(squareModel(0xF800));
    std::string packedTexture;
    std::string packedMaterial;
    std::string packedModel;
    if (!buildTezPayload(texture, packedTexture, error) || !buildTezPayload(material, packedMaterial, error) ||
        !buildTezPayload(model, packedModel, error)) {
        return false;
    }
    const std::vector<SPackageChunk> chunks = {
        {"1tex", "art\\pan", texture},
        {"1tez", "art\\lid", packedTexture},
        {"_mat", "materials\\Pan.mtb", material},
        {"_mtz", "materials\\Lid.mtb", packedMaterial},
        {"ssmf", "models\\pot.smb", model},
        {"_smf", "models\\pot.smb", model},
        {"_smz", "models\\lid.smb", packedModel},
        {"_sub", "intro", subtitleFile()},
    };
    for (const int toc : {-1, 0, 4}) {
        SPackageOptions options;
        options.withToc = toc >= 0;
        options.tocPosition = toc >= 0 ? static_cast<size_t>(toc) : 0;
        std::string package;
        if (!buildPackage(chunks, options, package, error)) {
            return false;
        }
        seeds.push_back(package);
    }
    std::string unknown;
    if (!buildPackage({{"_sub", "outro", subtitleFile()}, {"fail", "unknown", kRecipe}}, SPackageOptions(), unknown, error)) {
        return false;
    }
    seeds.push_back(unknown);
    return skeletalPackageSeeds(seeds, error) && physicsPackageSeeds(seeds, error) &&
           effectPackageSeeds(seeds, error);
}

bool messageTableSeeds(Seeds& seeds, std::string& error)
{
    MessageList messages;
    if (!parseMessageText("Hello\tHello there\nStart\tPress Start\nEggs\tCrack two eggs\\nthen whisk\n", messages, error)) {
        return false;
    }
    std::string table;
    if (!buildMessageTable(messages, 0, table, error)) {
        return false;
    }
    seeds.push_back(table);
    return true;
}

bool textPropertySeeds(Seeds& seeds, std::string& error)
{
    char buffer[4096];
    COutStreamMemory out(buffer, sizeof buffer);
    CWriter writer(out);
    DynamicString message;
    const int count = 3;
    const float heat = 180.5f;
    const bool covered = true;
    DynamicString name;
    name = "Omelette <folded>\nwith \"cheese\"";
    const bool written = writer.beginBlock("Recipe", message) && writer.write_int("count", &count, message) &&
                         writer.write_float("heat", &heat, message) && writer.beginBlock("Pan", message) &&
                         writer.write_bool("covered", &covered, message) &&
                         writer.write_String("name", &name, message) && writer.endBlock(message) &&
                         writer.endBlock(message);
    if (!written || writer.hasFailed()) {
        error = "text property writer: " + std::string(static_cast<const char*>(message));
        return false;
    }
    seeds.push_back(std::string(buffer, static_cast<size_t>(out.tell())));
    return true;
}

bool scriptObjectSeeds(Seeds& seeds, std::string& error)
{
    const std::string listing = ".program fuzz\n.data 16\n.init init\n.export C \"void main()\" main\n"
                                "init:\n mov [data+4], #77\n ret\nmain:\n call #N\"void idle()\", _, #0\n ret\n";
    std::string object;
    if (!assembleTalvo(listing, object, error)) {
        return false;
    }
    seeds.push_back(object);
    return true;
}

// Programs that run: strings, vectors, arithmetic, loops that idle, calls of script functions and of
// the built-ins with argument frames, threads, destructors and a handler that catches a failure.
// Programs calling each family of the game's natives the script run registers: bags and events, sound,
// level meta data with the game base's tweaks, editor tools with actor groups, and natives handed over
// as callbacks.
bool scriptFamilySeeds(Seeds& seeds, std::string& error)
{
    const char* const head =
        ".program fuzz\n.data 1024\n.string \"Ping\"\n.string \"Play_Sizzle\"\n.string \"Kitchen\"\n.string \"eggs\"\n"
        ".string \"UIButtonPress\"\n.string \"Player\"\n.string \"Button\"\n.init init\n"
        ".export C \"void main()\" main\n.export C \"bool onPing(@CDataBag)\" onPing\n"
        ".export C \"void onBank(bool)\" onBank\n.export C \"void onUnload()\" onUnload\ninit:\n ret\n"
        "onPing:\n mov [8], _\n mov [12], [-4]\n call #N\"int CDataBag::getSize{@CDataBag}()\", _, #8\n"
        " mov [-8], one\n ret\nonBank:\n mov [data+40], [-4]\n ret\nonUnload:\n ret\n";
    const char* const bodies[] = {
        // A bag filled, read and raised as a script event and as an input event, with a listener.
        "main:\n addr [8], [data+64]\n call #N\"void CDataBag::constructor{@CDataBag}()\", _, #8\n"
        " addr [8], [data+64]\n mov [12], [data+20]\n mov [16], one\n"
        " call #N\"void CDataBag::setInt{@CDataBag}(string,int)\", _, #8\n"
        " addr [8], [data+64]\n mov [12], [data+24]\n mov [16], [data+8]\n"
        " call #N\"void CDataBag::setString{@CDataBag}(string,string)\", _, #8\n"
        " mov [8], _\n addr [12], [data+64]\n mov [16], [data+20]\n"
        " call #N\"int CDataBag::getInt{@CDataBag}(string)\", _, #8\n mov [data+32], [8]\n"
        " mov [8], [data+0]\n call #N\"void registerScriptEventType(String)\", _, #8\n"
        " mov [8], [data+0]\n mov [12], #C\"bool onPing(@CDataBag)\"\n"
        " call #N\"void addEventListener(String,(bool(@CDataBag)))\", _, #8\n"
        " mov [8], _\n mov [12], [data+0]\n addr [16], [data+64]\n call #N\"bool triggerEvent(string,@CDataBag)\", _, #8\n"
        " mov [8], _\n mov [12], [data+16]\n addr [16], [data+64]\n call #N\"bool triggerEvent(string,@CDataBag)\", _, #8\n"
        " mov [8], #C\"bool onPing(@CDataBag)\"\n call #N\"void removeEventListener((bool(@CDataBag)))\", _, #8\n"
        " addr [8], [data+64]\n call #N\"void CDataBag::freeze{@CDataBag}()\", _, #8\n"
        " addr [8], [data+64]\n call #N\"void CDataBag::destructor{@CDataBag}()\", _, #8\n ret\n",
        // Sounds and banks, with script callbacks and then a native one.
        "main:\n mov [8], [data+4]\n mov [12], #C\"void onBank(bool)\"\n"
        " call #N\"void LoadSoundBankAsync(String,(void(bool)))\", _, #8\n"
        " mov [8], _\n mov [12], [data+4]\n call #N\"int startSfx(string)\", _, #8\n mov [data+36], [8]\n"
        " mov [8], _\n mov [12], _\n mov [16], [data+4]\n call #N\"int startSfxOnActor(@CActor,string)\", _, #8\n"
        " mov [8], _\n mov [12], [data+4]\n mov [16], #2\n call #N\"int startControllerSfx(string,int)\", _, #8\n"
        " mov [8], [data+36]\n call #N\"void killSfx(int)\", _, #8\n"
        " mov [8], [data+4]\n mov [12], #C\"void onUnload()\"\n"
        " call #N\"void UnloadSoundBankAsync(String,(void()))\", _, #8\n"
        " mov [8], [data+4]\n mov [12], #N\"int startSfx(string)\"\n"
        " call #N\"void LoadSoundBankAsync(String,(void(bool)))\", _, #8\n ret\n",
        // Level totals into the program's data, a tracked stat, the save point and a tweak.
        "main:\n mov [8], #0\n addr [12], [data+100]\n addr [16], [data+104]\n addr [20], [data+108]\n"
        " addr [24], [data+112]\n call #N\"void getLevelTotalsWithChildren(int,@int,@int,@int,@int)\", _, #8\n"
        " mov [8], _\n mov [12], [data+12]\n mov [16], [data+8]\n"
        " call #N\"int getTrackedIntStatValue(string,string)\", _, #8\n mov [data+116], [8]\n"
        " mov [8], [data+12]\n mov [12], #5\n mov [16], [data+8]\n"
        " call #N\"void setTrackedIntStatValue(string,int,string)\", _, #8\n"
        " mov [8], _\n call #N\"int getCurrentSavePoint()\", _, #8\n"
        " mov [8], [data+12]\n addr [12], [data+120]\n mov [16], _\n mov [20], #9\n mov [24], one\n"
        " call #N\"void insertTweakVarInt(string,@int,int,int,int)\", _, #8\n"
        " mov [8], [data+12]\n call #N\"void removeTweakVar(string)\", _, #8\n"
        " mov [8], _\n mov [12], [data+8]\n call #N\"@CActor findActorByName(string)\", _, #8\n ret\n",
        // The display and message globals, the time factor, a delayed call and a rim light, with numbers
        // fit to take (2143289344 is the bits of a NaN, for a mutation to move elsewhere).
        "main:\n mov [8], #0\n mov [12], #0.5f\n mov [16], #2.0f\n mov [20], #-1.0f\n"
        " call #N\"void setDisplayColor(int,float,float,float)\", _, #8\n"
        " mov [8], #0\n mov [12], #320\n mov [16], #240\n mov [20], #2\n"
        " call #N\"void setDisplayPosition(int,int,int,ETextAlignX)\", _, #8\n"
        " mov [8], #0\n mov [12], #1.5f\n call #N\"void setDisplaySize(int,float)\", _, #8\n"
        " mov [8], #0\n mov [12], #200.0f\n call #N\"void setDisplayMaxWidth(int,float)\", _, #8\n"
        " mov [8], #0\n mov [12], #2\n call #N\"void setDisplayLines(int,int)\", _, #8\n"
        " mov [8], [data+8]\n mov [12], #2.0f\n mov [16], #1\n call #N\"void display(string,float,int)\", _, #8\n"
        " mov [8], #0.5f\n mov [12], #1.0f\n call #N\"void rampTimeFactor(float,float)\", _, #8\n"
        " mov [8], #1.0f\n mov [12], #0.0f\n call #N\"void setTimeFactor(float,float)\", _, #8\n"
        " mov [8], #C\"void onUnload()\"\n mov [12], #0.5f\n"
        " call #N\"void enqueDelayedFuncall((void()),float)\", _, #8\n"
        " mov [8], #1.0f\n mov [12], #0.5f\n mov [16], #0.5f\n mov [20], #0.25f\n"
        " call #N\"void LIGHTING_setRimLight1RGB(float,float,float,float)\", _, #8\n"
        " mov [8], #0.5f\n mov [12], #-0.2f\n mov [16], #0.0f\n"
        " call #N\"void LIGHTING_setRimLight2Orientation(float,float,float)\", _, #8\n"
        " mov [8], #0\n mov [12], #2143289344\n call #N\"void setDisplaySize(int,float)\", _, #8\n ret\n",
        // A scoring run with its HUD, and the metronome.
        "main:\n mov [8], #0\n mov [12], [data+8]\n mov [16], #10\n mov [20], #5\n mov [24], #2.0f\n mov [28], #300\n"
        " mov [32], _\n call #N\"void ScoreMgr_StartScoring(int,string,int,int,float,int,@CActor)\", _, #8\n"
        " mov [8], _\n mov [12], #0\n call #N\"int ScoreMgr_AddToScore(int)\", _, #8\n"
        " mov [8], #0\n mov [12], _\n call #N\"void ScoreMgr_ResetSpeedWindow(int,@CActor)\", _, #8\n"
        " mov [8], _\n mov [12], #0\n call #N\"float ScoreMgr_StopScoring(int)\", _, #8\n"
        " mov [8], #0\n mov [12], #100\n mov [16], [data+8]\n mov [20], _\n mov [24], _\n"
        " call #N\"void HUD_AddScore(int,int,string,bool,@CActor)\", _, #8\n"
        " mov [8], _\n mov [12], #0\n mov [16], [data+8]\n call #N\"int HUD_GetCurrentStep(int,string)\", _, #8\n"
        " mov [8], #120\n mov [12], #4\n call #N\"void startMetronome(int,int)\", _, #8\n"
        " mov [8], _\n call #N\"bool isMetronomeRunning()\", _, #8\n"
        " call #N\"void stopMetronome()\", _, _\n ret\n",
        // A cooking clock's time, on no clock the script has.
        "main:\n mov [8], _\n mov [12], #90.5f\n call #N\"void CClock::SetCurrTime{@CClock}(float)\", _, #8\n ret\n",
        // A cooking meter's weight, on no meter the script has.
        "main:\n mov [8], _\n mov [12], #0.5f\n call #N\"void CCookingMeter::SetWeight{@CCookingMeter}(float)\", _, #8\n"
        " ret\n",
        // A character's fade, on no character the script has.
        "main:\n mov [8], _\n mov [12], #0.5f\n mov [16], #2.0f\n"
        " call #N\"void CCharacter::setFadeTarget{@CCharacter}(float,float)\", _, #8\n ret\n",
        // The editor's queued sphere and a group the script builds, fills and ends.
        "main:\n mov [8], #D\"CEditorTools editorTools\"\n mov [12], #1.0f\n mov [16], #2.0f\n mov [20], #3.0f\n"
        " mov [24], #0.5f\n mov [28], [data+0]\n mov [32], #60\n mov [36], #255\n mov [40], #255\n"
        " mov [44], #255\n mov [48], #255\n"
        " call #N\"void CEditorTools::queueSphere{@CEditorTools}(Vector,float,String,int,int,int,int,int)\", _, #8\n"
        " addr [8], [data+200]\n call #N\"void CActorGroup::constructor{@CActorGroup}()\", _, #8\n"
        " mov [8], _\n addr [12], [data+200]\n mov [16], _\n call #N\"int CActorGroup::add{@CActorGroup}(@CActor)\", _, #8\n"
        " mov [8], _\n addr [12], [data+200]\n call #N\"int CActorGroup::n{@CActorGroup}()\", _, #8\n"
        " addr [8], [data+200]\n call #N\"void CActorGroup::destructor{@CActorGroup}()\", _, #8\n ret\n",
    };
    for (const char* body : bodies) {
        std::string object;
        if (!assembleTalvo(std::string(head) + body, object, error)) {
            return false;
        }
        seeds.push_back(object);
    }
    return true;
}

bool scriptRunSeeds(Seeds& seeds, std::string& error)
{
    const char* const head = ".program fuzz\n.data 128\n.string \"abc\"\n.string \"ABC\"\n.init init\n"
                             ".export C \"void main()\" main\n.export C \"void worker()\" worker\n"
                             ".export C \"void twice(int)\" twice\ninit:\n mov [data+8], #77\n ret\n";
    const char* const bodies[] = {
        // Strings and their destructors, on the stack and in the data segment.
        "main:\n reserve #64\n ctrs [data+12]\n ctrs [16]\n itos [data+12], #-42\n cat [16], [data+0], [data+4]\n"
        " seqs [data+16], [data+0], [data+4]\n movs [data+12], [16]\n vtos [16], [data+32]\n"
        " call #N\"void idle()\", _, _\n destroys [16]\n destroys [data+12]\n ret\n"
        "worker:\n ret\ntwice:\n ret\n",
        // Arithmetic and a loop that idles each round.
        "main:\n reserve #32\n mov [8], #10\nloop:\n addi [data+20], [data+20], [8]\n muli [12], [8], #3\n"
        " divi [16], [12], #2\n modi [20], [16], #7\n itof [24], [20]\n mulf [data+24], [24], #1.5f\n"
        " ftoi [data+28], [data+24]\n addv [data+32], [data+32], [data+44]\n dot [data+56], [data+32], [data+44]\n"
        " call #N\"void idle()\", _, _\n subi [8], [8], one\n blti _, [8], loop\n ret\n"
        "worker:\n ret\ntwice:\n ret\n",
        // Script calls, built-ins with frames, threads and a handler.
        "main:\n reserve #96\n mov [40], #21\n call #C\"void twice(int)\", #44, _\n"
        " mov [8], _\n mov [12], #1\n mov [16], #6\n call #N\"int iRand(int,int)\", _, #8\n mov [data+60], [8]\n"
        " mov [8], _\n mov [12], #2.25f\n call #N\"float sqrt(float)\", _, #8\n mov [data+64], [8]\n"
        " mov [12], #C\"void worker()\"\n mov [16], _\n call #N\"int beginThread((void()),bool)\", _, #8\n"
        " mov [data+68], [8]\n allocthread [24], #C\"void worker()\", _\n ctr [32], _, #C\"void twice(int)\"\n"
        " destroy [32]\n try handler\n divi [36], one, _\n endtry handler\nhandler:\n ret\n"
        "worker:\n call #N\"void idle()\", _, _\n jmp worker\ntwice:\n addi [data+72], [-4], [-4]\n ret\n",
    };
    for (const char* body : bodies) {
        std::string object;
        if (!assembleTalvo(std::string(head) + body, object, error)) {
            return false;
        }
        seeds.push_back(object);
    }
    return scriptFamilySeeds(seeds, error) && scriptObjectSeeds(seeds, error);
}

// Lines as the disc build's dialogue step writes them, one of them long.
bool dialogDatabaseSeeds(Seeds& seeds, std::string&)
{
    seeds.push_back(buildDialogueDatabaseFile({{"Say_Hello", "Hello there", 1},
                                               {"Stir_Pot", "Keep stirring!", 2},
                                               {"Zed_Line", kRecipe, 3}}));
    return true;
}

bool skySeeds(Seeds& seeds, std::string&)
{
    SSkyDesc sky;
    for (s32 kind = 1; kind <= 5; ++kind) {
        SSkyLayerDesc layer;
        layer.kind = kind;
        layer.texture = "cloud";
        sky.layers.push_back(layer);
        sky.groups[kind - 1] = kind % 2;
    }
    seeds.push_back(buildSkyBlock(sky));
    seeds.push_back(buildSkyBlock(SSkyDesc()));
    return true;
}

bool cinematTextSeeds(Seeds& seeds, std::string&)
{
    seeds.push_back("<properties>\nskipSubroutine = void skipped()\nduration = 2.5\nnumEvents = 2\n</properties>\n"
                    "<CCinematEventScript>\nfunction = void mark()\n</CCinematEventScript>\n"
                    "<CCinematEventScript>\n</CCinematEventScript>\n</Intro>\n");
    return true;
}

bool streamingCinematSeeds(Seeds& seeds, std::string&)
{
    for (int version : {8, 10}) {
        SCinematDesc desc;
        desc.version = version;
        desc.elements.push_back(SCinematElementDesc{"Chef", {{1, 2}}, {}, ""});
        desc.elements.push_back(SCinematElementDesc{"camera", {}, {}, ""});
        seeds.push_back(writeCinemat(desc));
    }
    return true;
}

bool waterSeeds(Seeds& seeds, std::string&)
{
    SWaterFileDesc water;
    water.frames = 3;
    water.size = 8;
    for (int i = 0; i < 3 * 8 * 8; ++i) {
        water.heights.push_back(static_cast<s8>(i * 7));
    }
    seeds.push_back(buildWaterFile(water));
    return true;
}

bool subtitleSeeds(Seeds& seeds, std::string&)
{
    seeds.push_back(subtitleFile());
    return true;
}

bool bitFontSeeds(Seeds& seeds, std::string&)
{
    seeds.push_back("Old font\n1\nspacing\n1,12,2,1,1\nrange\n65,67\n0,0, 6,10, 0, 0,0, 0.1,0.1\n"
                    "6,0, 6,10, 1, 0.1,0,0.2,0.1\n12,0, 6,10, 0, 0.2,0,0.3,0.1\n");
    seeds.push_back("Ascii font\n2\nspacing\n1,12,2,1,1\nA 0, 0, 6, 10, 0\nB 6, 0, 6, 10, 1\n");
    seeds.push_back("Test font\n3\nspacing,line height,line spacing,shadow,largest\n1,20,2,2,1,18,12\n"
                    "glyphs\n3\n20,0,0,0, 0, 0,0, 6,10, 0\n41,0,0,0, 0, 10,0, 12,18, 2\n"
                    "c3,a9,0,0, 1, 0,0, 12,18, 0\n");
    return true;
}

bool taggedTextSeeds(Seeds& seeds, std::string&)
{
    seeds.push_back("Press @@nl@@ Start");
    seeds.push_back("@@color=FF0000@@Hot!@@color@@ Flip the @@b@@pancake@@b@@ now @@icon=A@@");
    seeds.push_back(kRecipe);
    return true;
}

bool saveImageSeeds(Seeds& seeds, std::string&)
{
    static CSaveGameFileData save;
    {
        CSaveGameOutStream out = save.lockForWriting(0.5f, "Sizzlebrook - Chapter 2", "Chapter 2");
        out.write(kRecipe.data(), static_cast<int>(kRecipe.size()));
    }
    seeds.push_back(std::string(reinterpret_cast<const char*>(save.image), sizeof save.image));
    return true;
}

// A packed staging file behind its ".kvz" wrapper, in each of the coders the pods use, and one stored as is.
bool kvzWrapperSeeds(Seeds& seeds, std::string& error)
{
    for (const int type : {0, 1, 5, 8}) {
        std::string packed = kRecipe;
        if (type != 0 && !packBytes(type, kRecipe, packed, error)) {
            return false;
        }
        std::string seed("kvz\0", 4);
        seed += std::string(2, '\0');
        seed += static_cast<char>(type);
        seed += '\0';
        appendLittle32(seed, static_cast<unsigned>(kRecipe.size()));
        seeds.push_back(seed + packed);
    }
    return true;
}

// Small faces of outline glyphs: letters of one and two contours and a blank space, in each of
// the character map's ranges the fuzz target asks for.
bool glyphFaceSeeds(Seeds& seeds, std::string& error)
{
    const STrueTypeGlyph square = {'A', 700, {{{100, 0}, {100, 700}, {600, 700}, {600, 0}}}};
    const STrueTypeGlyph ring = {'b', 650, {{{50, 0}, {50, 500}, {550, 500}, {550, 0}}, {{150, 100}, {450, 100}, {450, 400}, {150, 400}}}};
    const STrueTypeGlyph space = {' ', 300, {}};
    const STrueTypeGlyph accent = {0xE9, 600, {{{100, 0}, {300, 800}, {500, 0}}}};
    const STrueTypeGlyph euro = {0x20AC, 600, {{{0, 200}, {300, 600}, {600, 200}}}};
    for (const std::vector<STrueTypeGlyph>& glyphs :
         {std::vector<STrueTypeGlyph>{square, ring, space}, std::vector<STrueTypeGlyph>{square, space, accent, euro}}) {
        std::string face;
        if (!buildTrueTypeFace(glyphs, face, error)) {
            return false;
        }
        seeds.push_back(face);
    }
    return true;
}

// Levels of the engine's own actor classes that can be made: a camera path with its keys, waypoints
// with properties, the character, a group, a hero and a cinematic. (A section file would have to be on the
// disc beside it.)
bool levelSeeds(Seeds& seeds, std::string& error)
{
    const char* const sources[] = {
        "version 19\n"
        "set-filename Kitchen\n"
        "actor-version CCameraPathActor 1\n"
        "actor-version CWayPoint 3\n"
        "actor Camera CCameraPathActor\n"
        "  loopType = 1\n"
        "  <Keys>\n"
        "  KeyCount = 2\n"
        "  <Key_0>\n"
        "  Position = -7, 6, -9\n"
        "  Orient = 24, 13, 0\n"
        "  duration = 3\n"
        "  </Key_0>\n"
        "  <Key_1>\n"
        "  Position = 7, 6, -9\n"
        "  Orient = -24, 13, 0\n"
        "  duration = 3\n"
        "  </Key_1>\n"
        "  </Keys>\n"
        "actor Counter CWayPoint\n"
        "  Position = 0, 1, 2\n"
        "actor Stove CWayPoint\n"
        "hero 0 Camera\n"
        "group Kitchen Counter Stove\n"
        "cinemat Intro\n",
        "version 8\n"
        "actor Cook CDARirovedev\n"
        "actor Door CWayPoint\n",
        "version 19\n"
        "actor-version CTrigger 35\n"
        "actor-version CEmitter 32\n"
        "actor-version CSign 4\n"
        "actor Burner CTrigger\n"
        "  activationType = 4\n"
        "  triggerSize = 4, 2, 4\n"
        "  allowedActorClasses = CSign | CEmitter\n"
        "  actorEnterUpStreamEvent = void onUp(@CTrigger,@CActor) ;\n"
        "actor Steam CEmitter\n"
        "  emitterActiveType = 1\n"
        "  wavName = hiss\n"
        "actor Menu CSign\n"
        "  message = Pancakes\n"
        "  m_HorizAdjustment = 2\n",
    };
    for (const char* source : sources) {
        SLevelDesc level;
        if (!parseLevelSource(source, level, error)) {
            return false;
        }
        seeds.push_back(buildLevelFile(level));
    }
    return true;
}

// Pages of paths below the built-in page, one with every kind of line the reader meets.
bool devMenuPageSeeds(Seeds& seeds, std::string&)
{
    seeds.push_back("version = 1\n"
                    "nodes = <\n"
                    "\tActorTypes\\\\CActor\n"
                    "\tActorTypes\n"
                    "\n"
                    "\tActors\\\\Stove\n"
                    "\tActorTypes\\\\Missing\\\\Deeper\n"
                    ">\n");
    seeds.push_back("version = 2\nnodes = ActorTypes\n");
    return true;
}

// A picture of the banner's size and one of the icon's: the TGA header, a block before the texture block
// so the walk along the chain is taken, and the texture's bytes.
bool saveBannerSeeds(Seeds& seeds, std::string&)
{
    const struct {
        unsigned width;
        unsigned height;
    } sizes[] = {{192, 64}, {48, 48}};
    for (const auto& picture : sizes) {
        std::string bytes(34, '\0');
        bytes[2] = 2;
        bytes[12] = static_cast<char>(picture.width & 0xFF);
        bytes[13] = static_cast<char>(picture.width >> 8);
        bytes[14] = static_cast<char>(picture.height & 0xFF);
        bytes[15] = static_cast<char>(picture.height >> 8);
        bytes[16] = 16;
        appendBig32(bytes, 38);
        const std::string note = "Sizzlebrook banner";
        bytes += "nw4r_lbl";
        appendBig32(bytes, static_cast<unsigned>(12 + note.size()));
        bytes += note;
        const unsigned texels = picture.width * picture.height * 2;
        bytes += "nw4r_txd";
        appendBig32(bytes, 12 + texels);
        for (unsigned i = 0; i < texels; ++i) {
            bytes += static_cast<char>(kRecipe[i % kRecipe.size()]);
        }
        seeds.push_back(bytes);
    }
    return true;
}

// Each compression type's encoding of the sample, behind the type byte the target reads first.
bool codecSeeds(Seeds& seeds, std::string& error)
{
    // Whole units of the widest run-length coder.
    const std::string sample = kRecipe.substr(0, kRecipe.size() / 4 * 4);
    for (int type = 0; type < kCompressionTypeCount; ++type) {
        CCodec* codec = getCompressor(static_cast<ECompressionType>(type), true);
        std::vector<u8> room(sample.size() * 4 + 4096);
        CInStreamMemory in(sample.data(), static_cast<int>(sample.size()));
        COutStreamMemory out(room.data(), static_cast<int>(room.size()));
        codec->start();
        const bool encoded = codec->convertData(in, out) == 1 && in.tell() == static_cast<int>(sample.size()) &&
                             codec->end(out) == 1;
        releaseCodec(codec);
        if (!encoded) {
            error = "cannot encode with compression type " + std::to_string(type);
            return false;
        }
        std::string seed(1, static_cast<char>(type));
        seed.append(reinterpret_cast<const char*>(room.data()), static_cast<size_t>(out.tell()));
        seeds.push_back(seed);
    }
    return true;
}

bool inputRecordingSeeds(Seeds& seeds, std::string&)
{
    seeds.push_back("# a Nunchuk remote on channel 1\n"
                    "0 1 connect=nunchuk stick=0.5,-1 buttons=A battery=3\n"
                    "0 0 connect=core pointer=320,240\n"
                    "1 1 buttons=A+Home\n"
                    "1 1 sample acc=0.1,0,1\n"
                    "1 1 sample acc=0.3,0,1 gyro=0,2,0\n"
                    "3 1 connect=off\n");
    return true;
}

// A floor of n by n one-foot squares at height y, two triangles a square, in collision part 0.
std::vector<STreeTriangle> floorTriangles(float x0, float y, int n)
{
    std::vector<STreeTriangle> triangles;
    for (int i = 0; i < n; ++i) {
        for (int j = 0; j < n; ++j) {
            const float x = x0 + static_cast<float>(i);
            const float z = static_cast<float>(j);
            STreeTriangle a;
            a.corners[0] = {x, y, z};
            a.corners[1] = {x, y, z + 1};
            a.corners[2] = {x + 1, y, z};
            STreeTriangle b = a;
            b.corners[0] = {x + 1, y, z + 1};
            b.corners[1] = {x + 1, y, z};
            b.corners[2] = {x, y, z + 1};
            triangles.push_back(a);
            triangles.push_back(b);
        }
    }
    return triangles;
}

bool treeSeeds(Seeds& seeds, std::string&)
{
    seeds.push_back(buildTreeBlock(STreeDesc()));
    seeds.push_back(buildTreeBlock(buildTree(floorTriangles(0.0f, 0.0f, 1))));
    seeds.push_back(buildTreeBlock(buildTree(floorTriangles(0.0f, 0.0f, 6))));
    return true;
}

// Two rooms side by side with floors in their trees, a doorway, a light, a probe, a breaker whose
// collision part is the second floor, and (in the later seeds) sky layers and a navigation block, the
// last a mesh of two parts.
bool setSeeds(Seeds& seeds, std::string&)
{
    SSetDesc set;
    set.materials.push_back(buildInlineMaterialRecord(stockMaterial(0)));
    for (int r = 0; r < 2; ++r) {
        const float x = 4.0f * static_cast<float>(r);
        SSetRoomDesc room;
        room.name = "Room" + std::to_string(r);
        const float box[6] = {x, 0, 0, x + 4, 4, 4};
        std::copy(box, box + 6, room.box);
        SSetRenderPartDesc floor;
        floor.name = "floor";
        floor.materialIndex = 0;
        floor.mesh = buildSetMesh({{x, 0, 0}, {x + 4, 0, 0}, {x, 0, 4}}, 0xF800);
        room.renderParts.push_back(floor);
        SSetCollisionPartDesc part;
        part.name = "ground";
        std::copy(box, box + 6, part.box);
        room.collisionParts.push_back(part);
        room.tree = buildTree(floorTriangles(x, 0.0f, 4));
        room.adjacentRooms = {1 - r};
        room.adjacency = {1 - r};
        room.lights = {0};
        room.probes = {0};
        set.rooms.push_back(room);
    }
    SSetLightDesc light;
    light.name = "lamp";
    light.rooms = {0, 1};
    set.lights.push_back(light);
    SSetProbeDesc probe;
    probe.cubeMap = "cube";
    probe.environment = "env";
    set.probes.push_back(probe);
    SSetDoorwayDesc doorway;
    doorway.outline = {{4, 0, 1}, {4, 0, 3}, {4, 3, 3}, {4, 3, 1}};
    doorway.rooms[0] = 0;
    doorway.rooms[1] = 1;
    set.doorways.push_back(doorway);
    SBreakerDesc crate;
    crate.name = "Crate";
    crate.parts.resize(2);
    crate.parts[1].kind = 4;
    crate.entries = {{0, 1, static_cast<s16>(0x8000)}, {1, 1, 0}};
    set.breakers.push_back(buildBreakerBlock(crate));
    seeds.push_back(buildSetFile(set));
    set.sky.layers = {SSkyLayerDesc()};
    set.navigation = buildSmallNavigationBlock();
    seeds.push_back(buildSetFile(set));
    // Two walkable squares side by side, each its own part, joined by one edge.
    SNavDesc nav;
    nav.vertices = {{0, 0, 0}, {0, 0, 4}, {4, 0, 0}, {4, 0, 4}, {8, 0, 0}, {8, 0, 4}};
    for (int q = 0; q < 2; ++q) {
        SNavPolyDesc poly;
        poly.vertices = {2 * q, 2 * q + 1, 2 * q + 3, 2 * q + 2};
        poly.neighbours = {q == 1 ? 0 : -1, -1, q == 0 ? 1 : -1, -1};
        poly.edges = {0, 1, 0, 1};
        poly.part = q;
        nav.polygons.push_back(poly);
        SNavPartDesc part;
        part.name = q == 0 ? "left" : "right";
        nav.parts.push_back(part);
    }
    nav.edges.assign(2, std::vector<float>(7, 1.0f));
    set.navigation = buildNavigationBlock(nav);
    seeds.push_back(buildSetFile(set));
    return true;
}

bool materialSeeds(Seeds& seeds, std::string&)
{
    for (int i = 0; i < 3; ++i) {
        seeds.push_back(buildMaterialFile(stockMaterial(i)));
    }
    return true;
}

bool modelSeeds(Seeds& seeds, std::string&)
{
    seeds.push_back(buildModelFile(squareModel(0xF800)));
    SModelDesc model = squareModel(0x07E0, 2.0f);
    model.tags = {"Handle"};
    seeds.push_back(buildModelFile(model));
    return true;
}

// A file with a channel of every key kind, a root track and a tag, in each version.
bool animationFileSeeds(Seeds& seeds, std::string&)
{
    SAnimationFileDesc file;
    file.frameCount = 12;
    for (s32 kind = 0; kind <= 10; ++kind) {
        SKeyListDesc list;
        list.kind = kind;
        for (s32 frame : {0, 5, 11}) {
            SAnimKeyDesc key = kind == 10 ? keyFromQuat3(frame, 0.5f, 0.5f, 0.5f, 0.5f) : SAnimKeyDesc();
            key.frame = frame;
            if (kind != 10) {
                key.values[0] = static_cast<float>(frame * 1000);
                key.values[1] = kind == 9 ? 10000.0f : 2.0f;
            }
            list.keys.push_back(key);
        }
        file.channels.push_back({"bone" + std::to_string(kind % 4), list});
    }
    file.rootTranslation.keys = {{0, {0, 0, 0, 0}}, {11, {0, 0, 5, 0}}};
    file.rootRotation.keys = {{0, {0, 0, 0, 0}}, {11, {8192, 0, 0, 0}}};
    SAnimTagDesc tag;
    tag.name = "grip";
    tag.bone = "bone1";
    tag.translation.keys = {{0, {1, 2, 3, 0}}};
    tag.rotation.keys = {{0, {100, 200, 300, 0}}};
    tag.scale.keys = {{0, {1, 1, 1, 0}}};
    file.tags.push_back(tag);
    for (s32 version = 3; version <= 7; ++version) {
        file.version = version;
        seeds.push_back(buildAnimationFile(file));
    }
    return true;
}

// A skeleton whose records carry events, ranges and blend nodes of every kind.
bool skeletonSeeds(Seeds& seeds, std::string&)
{
    SSkeletonDesc skeleton;
    skeleton.bones = {{"bone0"}, {"bone1", 0, 2}, {"bone2", 0, 1}, {"bone3", 2}};
    skeleton.ranges = {"idle"};
    skeleton.variables = {{"speed", 0.5f, {0, 0}, 0.0f, 1.0f}};
    SAnimationRecordDesc walk;
    walk.name = "walk";
    walk.fileName = "walk.anm";
    walk.soundEvents = {{"Play_Step", 1.0f, 0, "", 0}};
    walk.effectEvents = {{"dust", 1.0f, 1, ""}};
    walk.events = {{2, 1, 0, ""}, {4, 2, 0, ""}, {6, 3, 42, userDataList({{"strength", 3}})}};
    walk.ranges = {{0, 1.0f, 5.0f, ""}};
    walk.indices = {1, 2};
    SAnimationRecordDesc run = walk;
    run.name = "run";
    run.flags = 0x3;
    skeleton.animations = {placeholderRecord(), walk, run};
    for (s32 kind = 1; kind <= 4; ++kind) {
        SAnimationRecordDesc blend;
        blend.name = "blend" + std::to_string(kind);
        blend.blend = true;
        blend.blendKind = kind;
        blend.blendVariable = 0;
        blend.frameCount = 10;
        const s32 inputs[] = {1, 2, 1};
        for (int i = 0; i < 3; ++i) {
            blend.blendAnimations[i] = inputs[i];
        }
        skeleton.animations.push_back(blend);
    }
    skeleton.headBone = 3;
    seeds.push_back(buildSkeletonFile(skeleton));
    return true;
}

// The rig's quad, and one with tags, morph names, a second palette and a packet hidden by a part.
bool skinnedModelSeeds(Seeds& seeds, std::string&)
{
    seeds.push_back(buildBfmFile(skinnedQuad(0xFF0000FF)));
    SBfmDesc model = skinnedQuad(0x00FF00FF, 2.0f);
    model.morphNames = {"smile", "blink"};
    model.palettes.push_back({1});
    SBfmPacketDesc second = model.packets[0];
    second.palette = 1;
    second.parts = {1};
    second.hidingParts = {0};
    model.packets.push_back(second);
    seeds.push_back(buildBfmFile(model));
    return true;
}

// A definition of two variants with parts, rules of every kind and sound names, and one without variants.
bool characterInfoSeeds(Seeds& seeds, std::string&)
{
    SCibDesc info;
    info.name = "chef.cit";
    SCibVariantDesc apron;
    apron.modelName = "chef";
    apron.variantName = "apron";
    apron.parts = {{2, {-1, -1, 0, 0}, "head"}, {0, {-1, -1, 0, 0}, "hat"}, {2, {-1, -1, 0, 0}, "tie"}};
    apron.strings[2] = "jaw";
    apron.materials = {{"", "skin"}};
    apron.decals = {{"", "scar"}};
    for (s32 kind = 1; kind <= 4; ++kind) {
        SCibRuleDesc rule;
        rule.kind = kind;
        rule.parts = {0, 1, 2};
        rule.controllingPart = 0;
        apron.rules.push_back(rule);
    }
    apron.soundNames = {"sizzle", "chop", "yelp"};
    SCibVariantDesc bib = apron;
    bib.variantName = "bib";
    bib.rules.clear();
    info.variants = {apron, bib};
    seeds.push_back(buildCibFile(info));
    SCibDesc empty;
    empty.name = "empty.cit";
    seeds.push_back(buildCibFile(empty));
    return true;
}

// Bone-chain texts of the oldest, a middle and the newest layout, soft-body texts of a row layout and of
// the newest, and one of them as a "_jug" chunk body.
bool skeletalSimSeeds(Seeds& seeds, std::string&)
{
    SJugDesc jug;
    jug.bones.resize(2);
    jug.bones[0].name = "bone0";
    jug.bones[1].name = "bone1";
    jug.collides = {{"bone2", 0.5f, 0.25f, {0, 1, 0}, 0.1f, 0.2f, 0.3f, 1}};
    jug.links = {{0, 1, "bone0", "bone1", 1}};
    for (const int version : {1, 9, 17}) {
        jug.version = version;
        seeds.push_back(buildJugText(jug));
    }
    SSbsDesc sbs;
    sbs.bones.resize(2);
    sbs.bones[0].name = "bone0";
    sbs.bones[1].name = "bone1";
    sbs.pairs = {{"bone0", "bone1"}};
    for (const int version : {5, 13}) {
        sbs.version = version;
        seeds.push_back(buildSbsText(sbs));
    }
    seeds.push_back(buildSkeletalSimChunk(buildSbsText(sbs)));
    return true;
}

// Bone chains on the cloth rig's bones: a chain, two linked flaps in both step forms, a leg to collide
// with, angle limits; by index (7), by position links (12) and by names (17).
bool clothSimSeeds(Seeds& seeds, std::string&)
{
    SJugDesc cloth;
    cloth.bones.resize(4);
    const char* const names[] = {"chain1", "chain2", "flapA", "flapB"};
    for (int b = 0; b < 4; ++b) {
        cloth.bones[b].name = names[b];
        cloth.bones[b].boneIndex = b + 1;
        cloth.bones[b].tip[2] = 1;
        cloth.bones[b].collide = 1;
        cloth.bones[b].collideMidpoints = b % 2;
        cloth.bones[b].verlet = b / 2;
        cloth.bones[b].limitAngles = 1;
        cloth.bones[b].pitchMax = 0.5f;
    }
    cloth.collides = {{"legL", 0.3f, 0.25f, {0, 0, 0}, 0, 0, 0, 0}};
    cloth.links = {{2, 3, "flapA", "flapB", 0}};
    for (const int version : {7, 12, 17}) {
        cloth.version = version;
        seeds.push_back(buildJugText(cloth));
    }
    return true;
}

// Each of the console's tiled types and the linear one, small and with a level below.
bool textureSeeds(Seeds& seeds, std::string& error)
{
    for (const s32 type : {kTextureTypeGC32Bit, kTextureTypeGCCompressed, kTextureTypeGCPaletted24,
                           kTextureTypeGCPaletted32, kTextureType32Bit}) {
        std::string bytes;
        if (!buildTexFile(solidTexture(type, 8, 8, 1, 0x80FF8040u), bytes, error)) {
            return false;
        }
        seeds.push_back(bytes);
    }
    return true;
}

bool movieSeeds(Seeds& seeds, std::string& error)
{
    std::string bytes;
    if (!buildMovie(solidColourMovie(16, 16, 30, {0xFF0000u, 0x00FF00u, 0x0000FFu}), bytes, error)) {
        return false;
    }
    seeds.push_back(bytes);
    return true;
}

// Point values as the game's data holds them, one of each kind of value, and a file broken part way.
bool pointValueSeeds(Seeds& seeds, std::string&)
{
    seeds.push_back("<Gesture>100</Gesture>\n<GestureGreatWindow>0.5</GestureGreatWindow>\n"
                    "<EggsGold>1500</EggsGold>\n<Empty></Empty>\n");
    seeds.push_back("<Perfect>500</Perfect><Multitask>50</Multi");
    return true;
}

// The save record at its defaults with the hosts' high scores and one used token.
bool cookingSaveRecordSeeds(Seeds& seeds, std::string&)
{
    static SCookingSaveRecord record;
    CookingSaveGameData::MakeDefaults(record, true);
    strcpy(record.tokens[2].Name, "Pip");
    record.tokens[2].challenges[4].scores[0] = 900;
    record.tokens[2].challenges[4].flags = 0x6;
    static u8 bytes[SCookingSaveRecord::kStoredSize];
    record.write(bytes);
    seeds.push_back(std::string(reinterpret_cast<const char*>(bytes), sizeof bytes));
    return true;
}

bool itemDatabaseSeeds(Seeds& seeds, std::string&)
{
    SItemDesc whisk;
    whisk.name = "Whisk";
    whisk.assetFileName = "models\\whisk.smb";
    whisk.iconName = "whisk_icon";
    whisk.prerequisites = {{"Bowl", "Needs a bowl"}};
    whisk.weaponModes.resize(2);
    whisk.weaponModeCount = 3;
    whisk.weaponModes[0].soundNames[0] = "whisk_swish";
    whisk.ammoEffectNames[0] = "froth";
    whisk.vectorPairs.resize(2);
    whisk.vectorPairs[0].a[0] = 3.0f;
    whisk.soundName = "whisk_tap";
    SItemDesc empty;
    empty.name = "empty";
    seeds.push_back(buildItemDatabaseFile({whisk, empty}));
    return true;
}

bool levelMetaDatabaseSeeds(Seeds& seeds, std::string&)
{
    std::vector<SLevelMetaRecordDesc> records = sampleLevelMetaRecords();
    SLevelMetaRecordDesc menu;
    menu.name = "Menu";
    menu.isMenu = true;
    records.push_back(menu);
    seeds.push_back(buildLevelMetaDataFile(records));
    return true;
}

// Events of the lengths a bank's table gives them, as the disc build writes it beside the bank.
std::vector<SBankEventDesc> seedEvents()
{
    SBankEventDesc marked;
    marked.name = "Play_Init";
    marked.lengthMs = 1000;
    marked.markers = {{500u, "Half"}};
    SBankEventDesc endless;
    endless.name = "Play_Loop";
    endless.markers = {{20u, "Start"}};
    SBankEventDesc sizzle;
    sizzle.name = "Sizzle";
    sizzle.lengthMs = 1500;
    SBankEventDesc shortest;
    shortest.name = "a";
    shortest.lengthMs = 7;
    return {marked, endless, sizzle, shortest};
}

bool soundLengthSeeds(Seeds& seeds, std::string&)
{
    seeds.push_back(buildSoundLengthFile(seedEvents()));
    return true;
}

// Effects with every frame kind and variables that frames name, a particle system, a region over
// shape modules, a module carrying each kind of shape, and a particle system with every particle
// module the effect core builds.
bool effectSeeds(Seeds& seeds, std::string&)
{
    SEffectFileDesc effect;
    seeds.push_back(buildEffectFile(effect));
    SEffectVariableDesc offset;
    offset.type = 13;
    offset.vectors[0][2] = 1.0f;
    SEffectVariableDesc turn;
    turn.type = 23;
    turn.vectors[0][1] = 0.5f;
    effect.variables = {offset, turn};
    effect.frames = {SEffectFrameDesc{3, {}}, SEffectFrameDesc{4, {0, 2, 0, 1}}, SEffectFrameDesc{5, {-2, 1, 1}}};
    effect.duration = 3.0f;
    effect.root.frame = 1;
    seeds.push_back(buildEffectFile(effect));
    effect.root.fields = 3;
    seeds.push_back(buildEffectFile(effect));

    SEffectFileDesc shaped;
    SEffectModuleDesc system;
    system.type = 1;
    system.body = buildParticleSystemBody(28, {0, 12, -1, -1, 24});
    SEffectModuleDesc region;
    region.type = 26;
    region.record.children = {2, 3, 4, 5};
    shaped.modules = {system, region};
    for (s32 kind = 3; kind <= 7; ++kind) {
        SEffectShapeDesc shape;
        shape.kind = kind;
        shape.surface = kind & 1;
        shape.thickness = 0.25f;
        if (kind != 6) {
            SEffectModuleDesc module;
            module.type = kind == 3 ? 27 : kind == 4 ? 28 : kind == 5 ? 29 : 30;
            module.record.frame = 0;
            module.body = buildEffectShape(shape);
            shaped.modules.push_back(module);
        }
        // The common record of the root carries one shape of each kind in turn.
        shaped.root.shapeType = kind;
        shaped.root.shape = buildEffectShape(shape);
        shaped.root.children = {0, 1};
        seeds.push_back(buildEffectFile(shaped));
    }

    // A particle system under every emitter, initial-value, over-life, collision and child-effect module
    // and every renderer; no texture, material, model or effect name, so caching reaches no cache.
    SEffectFileDesc particles;
    particles.variables = {offset, turn};
    SEffectModuleDesc owner;
    owner.type = 1;
    owner.body = buildParticleSystemBody(0, {});
    particles.modules = {owner};
    SEmitterDesc bursts;
    bursts.burstMode = 1;
    SOrderedMeshEmitterDesc mesh;
    mesh.ints[4] = 2;
    SQuadRendererDesc quads;
    quads.texture = "";
    quads.flipUChance = 50.0f;
    quads.sortMode = 1;
    quads.alignmentMode = 1;
    quads.pivotOffset = 0;
    SStripRendererDesc strip;
    strip.texture = "";
    strip.widthMode = 2;
    strip.textureOffset = 0;
    SSurfaceResponseDesc killing;
    killing.killOnHit = 1;
    killing.separateFactors = 1;
    killing.tangentFactor = 0;
    SColorTrackDesc fade;
    fade.mode = 2;
    fade.keys = {{0.0f, 1.0f, 2.0f, 0.5f, 0.0f}, {1.0f, 0.0f, 1.0f, 1.0f, 1.0f}};
    const std::pair<s32, std::string> kinds[] = {
        {2, buildEmitterBody(SEmitterDesc{})},
        {2, buildEmitterBody(bursts)},
        {25, buildSkeletalEmitterBody({{1, 1.0f, 2.0f}, {0, 1.0f, 1.0f}})},
        {31, buildOrderedMeshEmitterBody(mesh)},
        {3, buildInitialVelocityBody(0)},
        {4, buildInitialSizeBody(0, -3, -3, -3)},
        {5, buildInitialOrientationBody(1, 2)},
        {6, buildInitialRotationRateBody(1)},
        {7, buildInitialColorBody(-6)},
        {8, buildLifetimeBody(-3)},
        {9, buildAccelerationBody(0)},
        {10, buildDragBody(-3, 1)},
        {11, buildAttractionBody(-3, 2)},
        {12, buildSizeMultiplierBody(-3, -3, -3)},
        {13, buildColorModuleBody(fade, 1)},
        {14, buildAnimatedTextureBody(2, 1.0f, 0, 1, -2)},
        {15, ""},
        {16, buildQuadRendererBody(quads)},
        {17, buildStripRendererBody(strip)},
        {18, buildMetaEffectBody("", 0)},
        {18, buildMetaEffectBody("", -2, -1)},
        {19, buildCollisionPlaneBody(1, 0.5f, SSurfaceResponseDesc{})},
        {20, buildModelRendererBody("", 1, 1)},
        {21, buildDeformableModelRendererBody("", "NULL", -4, 0)},
        {24, buildCollisionBody("bounce", killing)},
    };
    for (const auto& [type, body] : kinds) {
        SEffectModuleDesc child;
        child.type = type;
        child.record.frame = 0;
        child.body = body;
        particles.modules[0].record.children.push_back(static_cast<s32>(particles.modules.size()));
        particles.modules.push_back(child);
    }
    particles.root.children = {0};
    seeds.push_back(buildEffectFile(particles));
    return true;
}

// Banks of the silent kit: events with and without a length, a marker, a comment and a blank line.
bool soundBankSeeds(Seeds& seeds, std::string&)
{
    const std::string header = std::string(kits::sound::kBankHeader) + "\n";
    seeds.push_back(buildSoundBankFile(seedEvents()));
    // A comment and a blank line, which the kit skips and the disc build never writes.
    seeds.push_back(header + "\n# the pan\nevent Play_Loop\nmarker 20 Start\n");
    seeds.push_back(header);
    return true;
}

// A movie with a shape of each fill kind, both bitmap kinds the writer makes, a text field with a font, a
// button and a sprite of three frames with a function on the first frame, plain and compressed, each behind its length and followed
// by its companion.
bool swfMovieSeeds(Seeds& seeds, std::string& error)
{
    STrfMovie movie;
    movie.width = 64;
    movie.height = 48;
    STrfBitmap lossless;
    lossless.id = 1;
    lossless.width = 2;
    lossless.height = 2;
    lossless.pixels = {0xFFFF0000u, 0xFF00FF00u, 0xFF0000FFu, 0x80FFFFFFu};
    STrfBitmap jpeg = lossless;
    jpeg.id = 2;
    jpeg.kind = STrfBitmap::kJpeg;
    movie.bitmaps = {lossless, jpeg};
    movie.shapes.push_back(trfFilledRectangle(3, 0, 0, 400, 300, 0xFFFF8000u));
    STrfShape textured = trfFilledRectangle(4, 0, 0, 200, 200, 0xFFFFFFFFu);
    textured.layers[0].fills[0].kind = STrfFill::kBitmap;
    textured.layers[0].fills[0].bitmapId = 1;
    textured.layers[0].lines.push_back(STrfLine());
    STrfStyles gradient;
    STrfFill fill;
    fill.kind = STrfFill::kLinearGradient;
    fill.gradientColours = {0xFF000000u, 0xFFFFFFFFu};
    gradient.fills.push_back(fill);
    textured.layers.push_back(gradient);
    movie.shapes.push_back(textured);
    STrfFont font;
    font.id = 5;
    font.name = "Sans";
    movie.fonts.push_back(font);
    STrfEditText text;
    text.id = 6;
    text.xMax = 600;
    text.yMax = 300;
    text.fontId = 5;
    text.align = 2;
    text.variable = "score";
    text.hasText = true;
    text.text = "Flip!";
    movie.texts.push_back(text);
    STrfButton button;
    button.id = 7;
    STrfButtonRecord record;
    record.character = 3;
    button.records.push_back(record);
    STrfArgument command;
    command.text = "ButtonPress";
    STrfArgument player;
    player.isNumber = true;
    button.actions.push_back(STrfButtonAction{0x0008, trfExternalCallActions({command, player})});
    movie.buttons.push_back(button);
    STrfSprite sprite;
    sprite.id = 8;
    sprite.places.push_back(STrfPlace());
    sprite.places[0].character = 4;
    // Three frames the sprite's own function sends it to, and an export to attach it by.
    STrfPlace moved;
    moved.move = true;
    moved.matrix.scaleX = 0.5f;
    sprite.laterFrames = {{moved}, {}};
    std::string code;
    if (!assembleActions("function Go\npush 2 1 \"this\"\ngetvar\npush \"gotoAndStop\"\ncallmethod\nreturn\nend\n",
                         code, error)) {
        return false;
    }
    sprite.actions.push_back(code);
    movie.sprites.push_back(sprite);
    movie.exports.push_back(STrfExport{8, "Thing"});
    for (const u16 character : {3, 6, 7, 8}) {
        STrfPlace place;
        place.depth = character;
        place.character = character;
        place.name = "item" + std::to_string(character);
        place.hasCxform = character == 8;
        movie.places.push_back(place);
    }
    std::string texture;
    if (!buildTexFile(solidTexture(kTextureType32Bit, 2, 2, 0, 0xFF808080u), texture, error)) {
        return false;
    }
    for (const bool compressed : {false, true}) {
        movie.compressed = compressed;
        std::string bytes;
        if (!buildTrf(movie, bytes, error)) {
            return false;
        }
        std::string seed;
        appendLittle32(seed, static_cast<unsigned>(bytes.size()));
        seed += bytes;
        seed += buildCompanion(companionFor(movie, {texture, texture}));
        seeds.push_back(seed);
    }
    return true;
}

// A save file as the flash memory holds it: the 2,560-byte file header (the payload's length, big-endian,
// and the header's check) in front of a sealed save image; and one cut inside the image.
bool saveFileSeeds(Seeds& seeds, std::string& error)
{
    Seeds images;
    if (!saveImageSeeds(images, error)) {
        return false;
    }
    std::string file(kFileHeaderSize, '\0');
    const unsigned length = static_cast<unsigned>(images[0].size());
    for (int i = 0; i < 4; ++i) {
        file[kFileHeaderLengthOffset + i] = static_cast<char>(length >> (24 - 8 * i));
    }
    SConsoleSaveFileCrc crc;
    crc.begin();
    crc.update(file.data(), kFileHeaderCrcOffset);
    crc.end();
    for (int i = 0; i < 4; ++i) {
        file[kFileHeaderCrcOffset + i] = static_cast<char>(crc.crc >> (24 - 8 * i));
    }
    file += images[0];
    seeds.push_back(file);
    seeds.push_back(file.substr(0, kFileHeaderSize + 1000));
    return true;
}

// Frame records of every element kind the target's level resolves (an actor with parts, the breaker
// and the camera), in each version, with a room mask in the header and in the camera's frames.
bool cinematFrameSeeds(Seeds& seeds, std::string&)
{
    for (const int version : {8, 9, 10}) {
        SCinematDesc desc;
        desc.version = version;
        desc.frameCount = 8;
        desc.roomMask[0] = 0x05;
        desc.frameRoomMask[0] = 0x02;
        desc.elements.push_back(SCinematElementDesc{"Chef", {{1, 2}, {3, 4}}, {}, ""});
        desc.elements.push_back(SCinematElementDesc{"Window", {}, {}, ""});
        desc.elements.push_back(SCinematElementDesc{"camera", {}, {}, ""});
        seeds.push_back(writeCinemat(desc));
    }
    return true;
}

// Section files: actors with their blocks, a group over them and the level's own actor, a hero, and one
// section that names a further section and itself.
bool levelSectionSeeds(Seeds& seeds, std::string& error)
{
    const char* const sources[] = {
        "version none\n"
        "actor-version CWayPoint 3\n"
        "actor Stove CWayPoint\n"
        "  Position = 0, 1, 2\n"
        "actor Sink CWayPoint\n"
        "hero 1 Stove\n"
        "group Counter Stove Sink Door\n",
        "version none\n"
        "actor Oven CWayPoint\n"
        "section fuzz\n"
        "section pantry\n",
    };
    for (const char* source : sources) {
        SLevelDesc level;
        if (!parseLevelSource(source, level, error)) {
            return false;
        }
        seeds.push_back(buildLevelFile(level));
    }
    return true;
}

bool homeMenuFileSeeds(Seeds& seeds, std::string&)
{
    for (const auto& file : homeButtonFiles()) {
        seeds.push_back(file.second);
    }
    return true;
}

// The keyboard stand-in's archive (first byte even) and font (odd), and each of them cut inside its
// first bytes.
bool keyboardFileSeeds(Seeds& seeds, std::string&)
{
    const std::string archive = std::string(kits::keyboard::kArchiveMagic, 8) + " layouts of the keys";
    const std::string font = std::string(kits::keyboard::kFontMagic, 8) + " glyphs";
    seeds.push_back('\0' + archive);
    seeds.push_back('\1' + font);
    seeds.push_back('\0' + archive.substr(0, 5));
    seeds.push_back('\1' + font.substr(0, 5));
    return true;
}

// Pictures of both sizes the fallback takes (192 x 64 and 48 x 48, four bytes a pixel), in gradients.
bool saveBannerRawSeeds(Seeds& seeds, std::string&)
{
    for (const auto& [width, height] : {std::make_pair(192, 64), std::make_pair(48, 48)}) {
        std::string pixels;
        for (int y = 0; y < height; ++y) {
            for (int x = 0; x < width; ++x) {
                pixels += static_cast<char>(x * 255 / width);
                pixels += static_cast<char>(y * 255 / height);
                pixels += static_cast<char>(128);
                pixels += static_cast<char>(x % 2 == 0 ? 255 : 96);
            }
        }
        seeds.push_back(pixels);
    }
    return true;
}

struct STargetSeeds {
    const char* target;
    bool (*build)(Seeds& seeds, std::string& error);
};

const STargetSeeds kTargets[] = {
    {"pod", podSeeds},
    {"package_stream", packageSeeds},
    {"package_async", packageSeeds},
    {"message_table", messageTableSeeds},
    {"text_properties", textPropertySeeds},
    {"ini_file",
     [](Seeds& seeds, std::string&) {
         seeds.push_back("; settings\n[General]\nName=Sizzlebrook\nLanguage = en\n\n[Video]\nx=640\n");
         return true;
     }},
    {"script_object", scriptObjectSeeds},
    {"script_run", scriptRunSeeds},
    {"dialog_database", dialogDatabaseSeeds},
    {"subtitles", subtitleSeeds},
    {"bit_font", bitFontSeeds},
    {"sky_block", skySeeds},
    {"water", waterSeeds},
    {"tagged_text", taggedTextSeeds},
    {"save_image", saveImageSeeds},
    {"save_banner", saveBannerSeeds},
    {"save_user_data", saveImageSeeds},
    {"kvz_wrapper", kvzWrapperSeeds},
    {"dev_menu_page", devMenuPageSeeds},
    {"codecs", codecSeeds},
    {"input_recording", inputRecordingSeeds},
    {"set", setSeeds},
    {"bounding_volume_tree", treeSeeds},
    {"material", materialSeeds},
    {"model", modelSeeds},
    {"animation_file", animationFileSeeds},
    {"skeleton", skeletonSeeds},
    {"skinned_model", skinnedModelSeeds},
    {"skeletal_sim", skeletalSimSeeds},
    {"character_info", characterInfoSeeds},
    {"cloth_sim", clothSimSeeds},
    {"texture", textureSeeds},
    {"movie", movieSeeds},
    {"item_database", itemDatabaseSeeds},
    {"point_values", pointValueSeeds},
    {"cooking_save_record", cookingSaveRecordSeeds},
    {"level_meta_database", levelMetaDatabaseSeeds},
    {"sound_lengths", soundLengthSeeds},
    {"sound_bank", soundBankSeeds},
    {"tweak_file",
     [](Seeds& seeds, std::string&) {
         seeds.push_back("[Camera]\nSpeed=4\nHeight = 1.25\n\n[Kitchen]\nSteam=1\n[Unknown]\nx=2\n");
         return true;
     }},
    {"swf_movie", swfMovieSeeds},
    {"effect", effectSeeds},
    {"glyph_face", glyphFaceSeeds},
    {"level", levelSeeds},
    {"level_list",
     [](Seeds& seeds, std::string&) {
         seeds.push_back("kitchen.lvl\r\n\r\n0bakery.lvl\nmissing.lvl\n");
         seeds.push_back(std::string(600, 'k') + "\nkitchen.lvl\n");
         return true;
     }},
    {"physics_file",
     [](Seeds& seeds, std::string&) {
         // The model "potmodel" is on the target's disc.
         seeds.push_back(buildPhysFile(samplePhysFile("potmodel")));
         SPhysFileDesc shapesOnly = samplePhysFile("potmodel");
         shapesOnly.models.clear();
         shapesOnly.gibSets.clear();
         for (SPhysDefinitionDesc& definition : shapesOnly.definitions) {
             definition.renderParts.clear();
             definition.gibSetIndex = -1;
             if (definition.collisionParts.size() > 1) {
                 definition.collisionParts.pop_back();
             }
             for (SPhysComponentDesc& component : definition.components) {
                 component.gibSetIndex = -1;
             }
         }
         seeds.push_back(buildPhysFile(shapesOnly));
         return true;
     }},
    {"autorun",
     [](Seeds& seeds, std::string&) {
         seeds.push_back("// smoke\r\nloadLevel(levelname=MainMenuAlpha.lvl)\nwait(time=1)\n"
                         "setGlobalVariable(category=\"Camera, Push\", label=Speed, value=3)\n"
                         "call(prototype=\"void f(@CActor a)\")\nskipFirstMIP(value=0)\nunloadLevel\n"
                         "dumpMemoryReport(filename=fuzz.txt)\ndumpProfile\nexitGame()\n");
         seeds.push_back("wait(time=\"2\"\n");
         return true;
     }},
    {"cinemat_text", cinematTextSeeds},
    {"streaming_cinemat", streamingCinematSeeds},
    {"save_file", saveFileSeeds},
    {"cinemat_frames", cinematFrameSeeds},
    {"level_section", levelSectionSeeds},
    {"home_menu_files", homeMenuFileSeeds},
    {"keyboard_files", keyboardFileSeeds},
    {"save_banner_raw", saveBannerRawSeeds},
};

}  // namespace

int main(int argc, char** argv)
{
    startTool();
    const char* const usage = "usage: fuzzseed FOLDER [TARGET]\n"
                              "Writes the seed corpus of every fuzz target, or of the one named, into FOLDER/TARGET/:\n"
                              "well-formed files of each loader's format. The targets:\n";
    if (askedForHelp(argc, argv)) {
        fputs(usage, stdout);
        for (const STargetSeeds& target : kTargets) {
            printf("  %s\n", target.target);
        }
        return 0;
    }
    // It takes no options: a word that looks like one is a mistake, not a folder to fill (./-x names one).
    for (int i = 1; i < argc; ++i) {
        if (argv[i][0] == '-') {
            return commandLineMistake("fuzzseed", std::string("unknown option ") + argv[i], usage);
        }
    }
    if (argc < 2 || argc > 3) {
        return commandLineMistake("fuzzseed", "expected FOLDER and at most one TARGET", usage);
    }
    bool known = argc == 2;
    for (const STargetSeeds& target : kTargets) {
        known = known || strcmp(argv[2], target.target) == 0;
    }
    if (!known) {
        return commandLineMistake("fuzzseed", std::string("no target ") + argv[2] + " (fuzzseed --help lists them)",
                                  usage);
    }
    const std::filesystem::path folder = argv[1];
    for (const STargetSeeds& target : kTargets) {
        if (argc == 3 && strcmp(argv[2], target.target) != 0) {
            continue;
        }
        Seeds seeds;
        std::string error;
        if (!target.build(seeds, error) || !addLongestNameSeeds(target.target, seeds, error)) {
            fprintf(stderr, "fuzzseed: %s: %s\n", target.target, error.c_str());
            return 1;
        }
        const std::filesystem::path targetFolder = folder / target.target;
        std::error_code made;
        std::filesystem::create_directories(targetFolder, made);
        if (made) {
            fprintf(stderr, "fuzzseed: cannot make %s: %s\n", targetFolder.c_str(), made.message().c_str());
            return 1;
        }
        for (size_t i = 0; i < seeds.size(); ++i) {
            const std::string path = (targetFolder / ("seed-" + std::to_string(i))).string();
            if (!writeHostFile(path, seeds[i])) {
                fprintf(stderr, "fuzzseed: %s\n", hostFailure("cannot write", path).c_str());
                return 1;
            }
        }
    }
    return 0;
}
