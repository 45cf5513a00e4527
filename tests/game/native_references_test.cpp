// What the game's natives take from a script: a reference must name a live object of the class the
// native expects, a call without a frame reads no arguments, and a function handed over to be called
// back is a script function or a native of the callback's own type. Each refusal fails the script; the
// game goes on.
#include "entity/prop.h"
#include "game/engine_hooks.h"
#include "game/main_program.h"
#include "script/events/data_bag.h"
#include "script/events/event_manager.h"
#include "script/events/script_event_manager.h"
#include "script/tweaks/global_var_table.h"
#include "tests/script/talvo_test_support.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>

namespace native_references_test {

// Data: the two texts at 0 and 4, a bag the script builds at 16.
const char* const kHeader = ".program t\n.string \"Ping\"\n.string \"nobank\"\n.data 1024\n.init init\n"
                            ".export C \"void main()\" main\ninit:\n ret\nmain:\n";
// The cases reach this place both through the constant and as a literal data+16, so moving the bag
// means changing those listings as well.
const int kBagOffset = 16;

// Writes a 32-bit value as an immediate operand of the listing: 0x20000 becomes "#0x20000/32".
std::string word(u32 value)
{
    char text[32];
    snprintf(text, sizeof text, "#0x%X/32", value);
    return text;
}

// Each case is a small listing that run() loads, executes as main and unloads, while the objects
// made in SetUp live on across the cases. Damage that a refused call did to one of them can
// therefore show in the checks at the end of the test.
class NativeReferencesTest : public talvo_test::TalvoTest {
protected:
    void SetUp() override
    {
        TalvoVirtualMachine::init();
        // If this fails, gtest skips the test body but still runs TearDown, which then deletes the
        // null pointers the members start with.
        ASSERT_TRUE(CEntityClassTypeRegistry::InitSDM());
        initScriptBindings();
        registerEngineHooks();
        bus = new cEventManager;
        scriptEvents = new cScriptEventManager;
        // "Ping" is the text at data+0, so the event cases that pass [data+0] name a registered
        // type and what is refused is the bag or the callback.
        scriptEvents->RegisterScriptEventType("Ping");
        prop = new ::CProp;
    }

    void TearDown() override
    {
        delete prop;
        delete scriptEvents;
        delete bus;
        CEntityClassTypeRegistry::ClearSDM();
        TalvoVirtualMachine::kill();
    }

    // The result and the error of running the body as the program's main function.
    static std::pair<int, std::string> run(const std::string& body)
    {
        // The body follows the main label directly and gets its ret here, so it must end with a
        // line break and needs no ret of its own.
        TalvoProgram* const program = loadListing("t", kHeader + body + " ret\n");
        if (program == nullptr) {
            // -100 is neither of the results the cases expect (-10 and 1), so a listing that does
            // not load cannot pass for a refusal.
            return {-100, "does not load"};
        }
        std::string error;
        const int result = runMain(program, &error);
        TalvoVirtualMachine::unloadAllUserPrograms();
        return {result, error};
    }

    // Finds a native by the full text of its signature. A key that is not exported fails the test
    // and gives 0, but does not end the test there.
    static u32 nativeAddress(const char* key)
    {
        const TalvoExport* const found = TalvoVirtualMachine::findExport(key);
        EXPECT_NE(found, nullptr) << key;
        return found != nullptr ? static_cast<u32>(found->value) : 0u;
    }

    cEventManager* bus = nullptr;
    cScriptEventManager* scriptEvents = nullptr;
    ::CProp* prop = nullptr;
};

TEST_F(NativeReferencesTest, EveryRefusalFailsTheScriptAndLeavesTheGameAsItWas)
{
    const std::string actor = word(toAddress32(prop));
    const std::string unmapped = word(0x20000);
    // Sets the word at [12], the second of a frame that starts at [8], to the address data+16.
    // Unless brokenBag has run first no bag is built there, and the native meets plain program
    // data.
    const std::string bag = "addr [12], [data+" + std::to_string(kBagOffset) + "]\n";
    // Its type, int(string), matches none of the callback types in the cases: void(bool), void(),
    // bool(@CDataBag) and void(@CActor,@SDamageInfo). One address therefore serves all four.
    const u32 startSfx = nativeAddress("int startSfx(string)");
    const std::string native = word(startSfx);
    char otherType[64];
    snprintf(otherType, sizeof otherType, "Native function %08X is not of the callback's type", startSfx);
    const std::string invalid = "Script object at an invalid address";
    // A bag whose entry count the script wrote past the entries it has.
    const int countOffset = 256 + 32 * static_cast<int>(sizeof(CDataBag::sHashOffsetEntry));
    // Constructs a real bag first, so that only the count is wrong afterwards. The offset steps
    // over 256 bytes and 32 entries from the bag's start, and the 200 written there is more than
    // 32.
    const std::string brokenBag = " addr [8], [data+16]\n call #N\"void CDataBag::constructor{@CDataBag}()\", _, #8\n"
                                  " mov [data+" + std::to_string(kBagOffset + countOffset) + "], #200\n";

    // The last operand of a call says where its frame starts. From #8, a native that returns a
    // value has its result word at [8] and its arguments from [12]; a void one has its object or
    // first argument at [8]. So getSize finds its bag at [12], and setInt at [8]. The calls
    // without a frame use #-8.
    const struct {
        const char* what;
        std::string body;
        // -10 when the native failed the script, 1 when the script ran to its end.
        int result;
        // Compared whole, because -10 alone would not tell the intended refusal from another
        // failure.
        std::string error;
    } cases[] = {
        // Made-up references.
        {"a bag nowhere", " mov [8], _\n mov [12], " + unmapped + "\n call #N\"int CDataBag::getSize{@CDataBag}()\", _, #8\n",
         -10, invalid},
        {"a bag over an actor", " mov [8], " + actor + "\n mov [12], [data+0]\n mov [16], #41\n"
         " call #N\"void CDataBag::setInt{@CDataBag}(string,int)\", _, #8\n", -10, invalid},
        {"a bag built over an actor", " mov [8], " + actor + "\n call #N\"void CDataBag::constructor{@CDataBag}()\", _, #8\n",
         -10, invalid},
        {"a script's bag with a broken count", brokenBag + " mov [8], _\n " + bag +
         " call #N\"int CDataBag::getSize{@CDataBag}()\", _, #8\n", -10, invalid},
        {"an event raised from no bag", " mov [8], _\n mov [12], [data+0]\n mov [16], " + unmapped + "\n"
         " call #N\"bool triggerEvent(string,@CDataBag)\", _, #8\n", -10, invalid},
        {"a sound on a bag", " mov [8], _\n " + bag + " mov [16], [data+0]\n"
         " call #N\"int startSfxOnActor(@CActor,string)\", _, #8\n", -10, invalid},
        {"a parameter on no actor", " mov [8], " + unmapped + "\n mov [12], [data+0]\n mov [16], #0.5f\n"
         " call #N\"void SetRTPCValueOnActor(@CActor,string,float)\", _, #8\n", -10, invalid},
        {"totals written nowhere", " mov [8], _\n mov [12], " + unmapped + "\n mov [16], " + unmapped + "\n mov [20], " +
         unmapped + "\n mov [24], " + unmapped + "\n"
         " call #N\"void getLevelTotalsWithChildren(int,@int,@int,@int,@int)\", _, #8\n", -10, invalid},
        {"editor tools nowhere", " mov [8], " + unmapped + "\n"
         " call #N\"void CEditorTools::queueSphere{@CEditorTools}(Vector,float,String,int,int,int,int,int)\", _, #8\n",
         -10, invalid},
        {"an actor that is a bag", " addr [8], [data+16]\n mov [12], one\n"
         " call #N\"void CActorBase::enable{@CActorBase}(bool)\", _, #8\n", -10, invalid},
        {"a group that is script data", " mov [8], _\n " + bag + " call #N\"int CActorGroup::n{@CActorGroup}()\", _, #8\n",
         -10, invalid},
        {"a tweak of an actor", " mov [8], [data+0]\n mov [12], " + actor + "\n mov [16], _\n mov [20], #9\n mov [24], one\n"
         " call #N\"void insertTweakVarInt(string,@int,int,int,int)\", _, #8\n", -10,
         "Tweak variable outside the program's data"},
        // No frame: a method has no object, a function reads zeros and gives no result.
        {"a bag's size without a frame", " call #N\"int CDataBag::getSize{@CDataBag}()\", _, #-8\n", -10,
         "CDataBag::getSize - called on NULL object"},
        {"a sphere without a frame",
         " call #N\"void CEditorTools::queueSphere{@CEditorTools}(Vector,float,String,int,int,int,int,int)\", _, #-8\n",
         -10, "CEditorTools::talvo_queueSphere - called on NULL object"},
        {"a group without a frame", " call #N\"void CActorGroup::removeAll{@CActorGroup}()\", _, #-8\n", -10,
         "CActorGroup::removeAll - called on NULL object"},
        {"a parameter without a frame", " call #N\"void SetRTPCValueOnActor(@CActor,string,float)\", _, #-8\n", 1, ""},
        {"a listener question without a frame", " call #N\"bool isEventListener((bool(@CDataBag)))\", _, #-8\n", 1, ""},
        // A native as a callback.
        {"a bank's callback", " mov [8], [data+4]\n mov [12], " + native + "\n"
         " call #N\"void LoadSoundBankAsync(String,(void(bool)))\", _, #8\n", -10, otherType},
        {"an unload's callback", " mov [8], [data+4]\n mov [12], " + native + "\n"
         " call #N\"void UnloadSoundBankAsync(String,(void()))\", _, #8\n", -10, otherType},
        {"a listener", " mov [8], [data+0]\n mov [12], " + native + "\n"
         " call #N\"void addEventListener(String,(bool(@CDataBag)))\", _, #8\n", -10, otherType},
        {"a damage filter", " mov [8], " + actor + "\n mov [12], " + native + "\n"
         " call #N\"void CActorBase::setDamageFilterEvent{@CActorBase}((void(@CActor,@SDamageInfo)))\", _, #8\n", -10,
         otherType},
        {"a made-up function", " mov [8], [data+4]\n mov [12], " + word(0x4ABCDEF0) + "\n"
         " call #N\"void LoadSoundBankAsync(String,(void(bool)))\", _, #8\n", -10,
         "Call of unknown native function 4ABCDEF0"},
    };
    for (const auto& entry : cases) {
        const std::pair<int, std::string> outcome = run(entry.body);
        EXPECT_EQ(outcome.first, entry.result) << entry.what;
        EXPECT_EQ(outcome.second, entry.error) << entry.what;
    }
    // Three cases aimed a bag's setInt, a bag's constructor and a tweak variable at this prop's
    // address.
    EXPECT_TRUE(CEntity::isOfTypeHash(prop, ::CProp::registryEntry.nameHash)) << "the actor is whole";
    EXPECT_EQ(prop->damageFilterEvent.getKind(), CEventBase::eKind_Unbound);
    // The refused insertTweakVarInt must not have left its variable behind.
    EXPECT_EQ(gGVars->getCategoryMemberCount("Talvo"), 0);
    // The listener is looked up by the same address that addEventListener was given, so one added
    // before its type was checked would be found here.
    EXPECT_FALSE(scriptEvents->IsEventListener(static_cast<int>(startSfx)));
}

}  // namespace native_references_test
