// The character as level files and level scripts see it: its class record and property text, the script
// class with its walk request and enumerations, and what assembled programs get from its methods,
// including the texts of calls on a null character and the settings that stop the program.
#include "tests/anim/anim_fixture.h"
#include "tests/foundation/ddb_bytes.h"
#include "tests/entity/test_classes.h"
#include "tests/platform/sound_test_support.h"
#include "tests/script/talvo_test_support.h"

#include "anim/character.h"
#include "foundation/core/address.h"
#include "foundation/math/math_utils.h"
#include "foundation/streams/memory_stream.h"
#include "foundation/text/text_reader.h"
#include "foundation/text/text_writer.h"
#include "platform/sound/dialog_database.h"
#include "script/builtins/script_requests.h"
#include "platform/time/clock.h"
#include "tools/lib/anim/bfm_writer.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <string>
#include <vector>

namespace {

// The concrete character these tests create. Both collision hooks have empty bodies, so neither
// can alter a move or a position, and the places the tests expect follow from the calls alone. It
// reports a registry record of its own, which is also the name its block carries in level text.
class CScriptedCharacter : public CCharacter {
public:
    void handleCollisionDetection(float /*dt*/, bool /*noGravity*/) override {}
    void collisionDetection(CVector& /*move*/, float /*dt*/) override {}
    CEntityClassType* getClassType() const override { return &registryEntry; }
    static CEntityClassType registryEntry;
};
// Both function pointers are null, so nothing can be made through this record; the fixtures use
// new instead. The parent pointer names CCharacter's record, whose property table is copied when
// registerAndInherit runs, so CCharacter::initClass has to come first.
CEntityClassType CScriptedCharacter::registryEntry("CScriptedCharacter", nullptr, nullptr, 1, &CCharacter::registryEntry,
                                                   sizeof(CScriptedCharacter));

// An actor that is not a character, for the places where a script passes a plain @CActor: the
// walk's destination, the look target, the object picked up and the holder of a name already
// taken.
TEST_ACTOR_CLASS(CCrate, CActor);

// The script machine's helpers, for fixtures that are not script tests themselves.
struct Script : talvo_test::TalvoTest {
    using TalvoTest::loadListing;
    using TalvoTest::readFloat;
    using TalvoTest::readInt;
    using TalvoTest::runMain;
    using TalvoTest::writeFloat;
    using TalvoTest::writeInt;
};

// The methods in the order the class exports them.
const char* const kMethodKeys[] = {
    "void CCharacter::setScriptAnimationControl{@CCharacter}(bool)",
    "void CCharacter::setAnimation{@CCharacter}(String,bool)",
    "void CCharacter::setDefaultAnimation{@CCharacter}()",
    "float CCharacter::getAnimationLength{@CCharacter}(String)",
    "void CCharacter::startSyncingAnimation{@CCharacter}(@CCharacter,String)",
    "void CCharacter::stopSyncingAnimation{@CCharacter}()",
    "void CCharacter::warpToStartPosAndOrientForSyncing{@CCharacter}(@CCharacter,String)",
    "void CCharacter::beginWalkTo{@CCharacter}(@SScriptWalkInfo)",
    "void CCharacter::queueWalkTo{@CCharacter}(@SScriptWalkInfo)",
    "void CCharacter::setFollowSplineInfo{@CCharacter}(@SScriptWalkInfo,bool)",
    "void CCharacter::lookAt{@CCharacter}(@CActor)",
    "int CCharacter::canSeeActor{@CCharacter}(@CActor)",
    "int CCharacter::isPlayingTurnAni{@CCharacter}()",
    "float CCharacter::startTalking{@CCharacter}(String)",
    "bool CCharacter::isTalking{@CCharacter}()",
    "void CCharacter::stopTalking{@CCharacter}(bool)",
    "void CCharacter::setVictim{@CCharacter}(@CActor)",
    "void CCharacter::setVictimDisable{@CCharacter}()",
    "void CCharacter::setVictimDefault{@CCharacter}()",
    "void CCharacter::setInvulnerableFlag{@CCharacter}(bool)",
    "void CCharacter::restoreHitPointsToMax{@CCharacter}()",
    "float CCharacter::getHitPoints{@CCharacter}()",
    "float CCharacter::getMaxHitPoints{@CCharacter}()",
    "void CCharacter::setHitPoints{@CCharacter}(float)",
    "void CCharacter::setMaxHitPoints{@CCharacter}(float)",
    "float CCharacter::getHitPointsPct{@CCharacter}()",
    "bool CCharacter::isDead{@CCharacter}()",
    "void CCharacter::setDeathEvent{@CCharacter}((void(@CCharacter)))",
    "void CCharacter::pickup{@CCharacter}(@CActor)",
    "void CCharacter::setFollowActor{@CCharacter}(@CActor)",
    "void CCharacter::clearFollowActor{@CCharacter}()",
    "void CCharacter::setNewSpawnName{@CCharacter}(String)",
    "void CCharacter::startControllingActor{@CCharacter}(@CActor)",
    "void CCharacter::stopControllingActor{@CCharacter}()",
    "void CCharacter::setSimEnable{@CCharacter}(int)",
    "void CCharacter::setSightRange{@CCharacter}(float)",
    "void CCharacter::setAwareRange{@CCharacter}(float)",
    "void CCharacter::setAggressiveRange{@CCharacter}(float)",
    "void CCharacter::setAwareTime{@CCharacter}(float)",
    "void CCharacter::setHorConstraint{@CCharacter}(float)",
    "void CCharacter::setVertConstraintMin{@CCharacter}(float)",
    "void CCharacter::setVertConstraintMax{@CCharacter}(float)",
    "void CCharacter::freezeAI{@CCharacter}(bool)",
    "void CCharacter::setScriptAiControl{@CCharacter}(bool)",
    "void CCharacter::setCommandIdle{@CCharacter}()",
    "void CCharacter::setCommandGoToPoint{@CCharacter}(@SScriptWalkInfo,ECommandPosture)",
    "void CCharacter::setCommandFollowActor{@CCharacter}(@CActor,ECommandPosture,float,float,int,int,int)",
    "void CCharacter::setCommandMeleeAttackActor{@CCharacter}(@CActor,ECommandPosture,float,int)",
    "void CCharacter::setCommandRangedAttackActor{@CCharacter}(@CActor,ECommandPosture,float)",
    "void CCharacter::setCombatFailureTolerance{@CCharacter}(float)",
    "void CCharacter::setCombatInvalidWait{@CCharacter}(float)",
    "void CCharacter::clearCommand{@CCharacter}()",
    "bool CCharacter::setShadowEnabled{@CCharacter}(bool)",
    "void CCharacter::setShadowParameters{@CCharacter}(float,float,float,int)",
    "bool CCharacter::setCustomRimLightEnabled{@CCharacter}(bool)",
    "bool CCharacter::getDynamicGlowEnabled{@CCharacter}()",
    "int CCharacter::getDynamicGlowStrength{@CCharacter}()",
    "void CCharacter::setDynamicGlowEnabled{@CCharacter}(bool)",
    "void CCharacter::setDynamicGlowStrength{@CCharacter}(int)",
    "void CCharacter::enableFading{@CCharacter}(bool)",
    "void CCharacter::setFadeLevel{@CCharacter}(float)",
    "void CCharacter::setFadeTarget{@CCharacter}(float,float)",
    "void CCharacter::setFadeFromTo{@CCharacter}(float,float,float)",
    "bool CCharacter::setAlphaSortBiasEnabled{@CCharacter}(bool)",
    "float CCharacter::setAlphaSortBiasValue{@CCharacter}(float)",
    "float CCharacter::setAlphaSortRadiusValue{@CCharacter}(float)",
};

// Moves the operands into the argument frame at fp + 8 and calls the native of the key.
std::string call(const std::string& key, const std::vector<std::string>& arguments)
{
    // Operands are the words of the frame in order, 4 bytes apart. A method with a result has its
    // result slot first and the character second: {"#9", "[data+0]", "#1"} puts 9 at [8], the
    // character at [12] and 1 at [16], and the result is read back from [8]. A void method has the
    // character at [8]. The operand "_" arrives as zero, which the tests use for null actors,
    // false and 0.
    std::string text;
    for (size_t i = 0; i < arguments.size(); ++i) {
        text += " mov [" + std::to_string(8 + 4 * i) + "], " + arguments[i] + "\n";
    }
    return text + " call #N\"" + key + "\", _, #8\n";
}

// Stores the actor's address in the program's data.
std::string store(int offset, const CActor* actor)
{
    // The address goes in as a 32-bit immediate, the width of a pointer in a program's data. It is
    // fixed when the listing is built, so the actor must outlive the run.
    return " mov [data+" + std::to_string(offset) + "], #" + std::to_string(toAddress32(actor)) + "/32\n";
}

// Builds the export key, in which the result type is part of the name: method("isDead", "",
// "bool") gives "bool CCharacter::isDead{@CCharacter}()". Leaving the result at its default for a
// method that returns something names a different export.
std::string method(const std::string& name, const std::string& signature, const char* result = "void")
{
    return std::string(result) + " CCharacter::" + name + "{@CCharacter}(" + signature + ")";
}

// What one run leaves behind. A null program means the listing did not load; result then stays 0
// and error stays empty, so a test checks program before it reads data or trusts the other two.
struct SRun {
    TalvoProgram* program = nullptr;
    int result = 0;
    std::string error;
};

// Runs "void main()" of a program named t, which first stores the given address in its data (at 0, or
// where the string constants leave room); the program stays loaded for its data until the next run.
SRun run(u32 first, const std::string& body, int dataBytes = 64, const std::string& extra = "", int at = 0)
{
    // All runs share the name t, so the previous program has to go before the next can load. The
    // program pointer in an earlier SRun is dead from here on; read its data before calling run
    // again.
    TalvoVirtualMachine::unloadProgramByName("t");
    // The extra text stands before the code because it holds directives such as .string and
    // .assume. String constants occupy the data from 0, one 4-byte word each, so five of them fill
    // 0 to 16 and the address must be stored clear of them: tests with strings pass 60, the last
    // word of the default 64 bytes. The store comes before the body, so the body can already use
    // it.
    const std::string listing = ".program t\n.data " + std::to_string(dataBytes) + "\n" + extra +
                                "\n.init init\n.export C \"void main()\" main\ninit:\n ret\nmain:\n mov [data+" +
                                std::to_string(at) + "], #" + std::to_string(first) + "/32\n" + body + " ret\n";
    SRun outcome;
    outcome.program = Script::loadListing("t", listing);
    if (outcome.program != nullptr) {
        outcome.result = Script::runMain(outcome.program, &outcome.error);
    }
    return outcome;
}

// Takes an actor in place of an address. A null actor becomes address 0, which is how a test runs
// a program whose character is null.
SRun run(const CActor* first, const std::string& body, int dataBytes = 64, const std::string& extra = "", int at = 0)
{
    return run(first != nullptr ? toAddress32(first) : 0u, body, dataBytes, extra, at);
}

// Registers the classes for each test and owns the actors made through make and crate. Tests run
// assembled programs against those actors and then look at the members directly.
class CharacterScriptTest : public AnimTest {
protected:
    // Parents are registered before children, because a child copies its parent's property table.
    // The export count is taken between CCharacterBase and CCharacter, so the difference seen
    // later belongs to CCharacter together with the two test classes registered after it.
    void SetUp() override
    {
        AnimTest::SetUp();
        ASSERT_TRUE(registerEngineBaseClasses());
        CCharacterBase::initClass(gActorClassRegistry);
        exportsBefore = TalvoVirtualMachine::exportCount;
        CCharacter::initClass(gActorClassRegistry);
        CScriptedCharacter::registryEntry.registerAndInherit(gActorClassRegistry);
        CCrate::initClass(gActorClassRegistry);
    }

    // Actors are deleted first, while the class registry, the script machine and the base fixture
    // are still there for their destructors. Clearing the registry or killing the machine earlier
    // would leave the destructors without them.
    void TearDown() override
    {
        for (CActor* actor : made) {
            delete actor;
        }
        CEntityClassTypeRegistry::ClearSDM();
        TalvoVirtualMachine::kill();
        AnimTest::TearDown();
    }

    // The fixture keeps the character and deletes it in TearDown, so a test must not delete it.
    // The status is set to enabled by hand, since no level creates the actor here.
    CScriptedCharacter* make(const char* name)
    {
        CScriptedCharacter* const character = new CScriptedCharacter;
        made.push_back(character);
        character->setName(name);
        character->createStatus = kCreateStatusEnabled;
        return character;
    }

    // Also owned by the fixture. Only a position is given; the null stands where the angles would
    // go. Unlike make, it sets neither a name nor a create status.
    CCrate* crate(const CVector& at = CVector(0, 0, 0))
    {
        CCrate* const actor = new CCrate;
        made.push_back(actor);
        actor->setPosEulerAngles(&at, nullptr);
        return actor;
    }

    // The export count just before CCharacter registers, the base for the total checked in the
    // export test.
    int exportsBefore = 0;
    // Owns its actors, deleted in the order they were made.
    std::vector<CActor*> made;
};

// ---------------------------------------------------------------------------------------------
// Class record, properties and exports

TEST_F(CharacterScriptTest, TheClassExportsItsMethodsWalkRequestAndEnumerations)
{
    // ASSERT rather than EXPECT for the lookup, since the next line reads through the pointer. The
    // key in the message tells which entry failed.
    for (const char* key : kMethodKeys) {
        const TalvoExport* const found = TalvoVirtualMachine::findExport(key);
        ASSERT_NE(found, nullptr) << key;
        EXPECT_EQ(found->kind, TalvoExport::eKind_Native) << key;
    }
    const TalvoExport* const size = TalvoVirtualMachine::findExport("sizeof(SScriptWalkInfo)");
    ASSERT_NE(size, nullptr);
    // The offsets below add up to this size: two vectors of 12 bytes, the actor at 24, three
    // floats from 28, the function at 40 and a one-byte flag at 44, which is padded to the next
    // multiple of 4, giving 48. Compiled programs carry these numbers, so a moved member breaks
    // them.
    EXPECT_EQ(size->value, 48);
    EXPECT_NE(TalvoVirtualMachine::findExport("void SScriptWalkInfo::constructor{@SScriptWalkInfo}()"), nullptr);
    const struct {
        const char* key;
        int value;
        TalvoExport::EKind kind;
    } others[] = {
        {"Vector SScriptWalkInfo::wDest", 0, TalvoExport::eKind_Member},
        {"Vector SScriptWalkInfo::orient", 12, TalvoExport::eKind_Member},
        {"@CActor SScriptWalkInfo::destActor", 24, TalvoExport::eKind_Member},
        {"float SScriptWalkInfo::atDestTol", 28, TalvoExport::eKind_Member},
        {"float SScriptWalkInfo::runDistTol", 32, TalvoExport::eKind_Member},
        {"float SScriptWalkInfo::facingTol", 36, TalvoExport::eKind_Member},
        {"(void(@CCharacter,String)) SScriptWalkInfo::eventFunction", 40, TalvoExport::eKind_Member},
        {"bool SScriptWalkInfo::cancelScriptControl", 44, TalvoExport::eKind_Member},
        {"EInvSlot HAND_RIGHT", 0, TalvoExport::eKind_Integer},
        {"EInvSlot HAND_LEFT", 1, TalvoExport::eKind_Integer},
        {"EWeaponType eWeaponTypeNonGun", 0, TalvoExport::eKind_Integer},
        {"EWeaponType eWeaponTypeAK47", 2, TalvoExport::eKind_Integer},
        {"ECommandPosture eCommandPostureStand", 0, TalvoExport::eKind_Integer},
        {"ECommandPosture eCommandPostureCrouch", 1, TalvoExport::eKind_Integer},
        {"ECommandPosture eCommandPostureProne", 2, TalvoExport::eKind_Integer},
    };
    // For a member the exported value is its byte offset, for an enumeration entry its integer
    // value; the kind tells the two apart.
    for (const auto& other : others) {
        const TalvoExport* const found = TalvoVirtualMachine::findExport(other.key);
        ASSERT_NE(found, nullptr) << other.key;
        EXPECT_EQ(found->value, other.value) << other.key;
        EXPECT_EQ(found->kind, other.kind) << other.key;
    }
    // And nothing more: the table is kept by hash, so the count is what remains of the order.
    const int methods = static_cast<int>(sizeof kMethodKeys / sizeof kMethodKeys[0]);
    // The literal guards the list itself: a key dropped from kMethodKeys would otherwise lower the
    // expected total without a sign of which side changed.
    EXPECT_EQ(methods, 66);
    // Beside the methods come the size and the constructor (2), the request's members (8) and the
    // enumeration entries (7), so 66 + 17 = 83. An export added to the class fails here even if
    // all the listed keys are found.
    EXPECT_EQ(TalvoVirtualMachine::exportCount - exportsBefore, methods + 2 + 8 + 7);
}

TEST_F(CharacterScriptTest, TheClassRecordHoldsTheTwentySevenPropertiesInOrder)
{
    const CEntityClassType& type = CCharacter::registryEntry;
    EXPECT_EQ(type.version, 1);
    EXPECT_EQ(type.createFunction, nullptr);
    EXPECT_EQ(type.parent, &CCharacterBase::registryEntry);
    // Inherited properties stand at the front of the table, so the class's own begin at this
    // index. Taking it from the parent's record keeps the test valid when the parent gains a
    // property.
    const int first = CCharacterBase::registryEntry.propertyCount;
    const struct {
        const char* tag;
        CEntityProperty::EDataType type;
    } expected[] = {
        {"modelInstance", CEntityProperty::eType_CDFMInstance},
        {"charInfoFilename", CEntityProperty::eType_String},
        {"fadeEnabled", CEntityProperty::eType_bool},
        {"fadeLevel", CEntityProperty::eType_float},
        {"hitPoints", CEntityProperty::eType_float},
        {"maxHitPoints", CEntityProperty::eType_float},
        {"useCitMaxHitPoints", CEntityProperty::eType_int},
        {"useCitShadowControls", CEntityProperty::eType_int},
        {"shadowEnabled", CEntityProperty::eType_bool},
        {"shadowMinSize", CEntityProperty::eType_float},
        {"shadowMaxSize", CEntityProperty::eType_float},
        {"shadowIntensity", CEntityProperty::eType_float},
        {"shadowType", CEntityProperty::eType_int},
        {"useCITAlphaBiasControl", CEntityProperty::eType_bool},
        {"bCustomRimLightEnabled", CEntityProperty::eType_bool},
        {"modelScale", CEntityProperty::eType_float},
        {"entryTweenTime", CEntityProperty::eType_float},
        {"editorOnlyRender", CEntityProperty::eType_bool},
        {"useCitForEditorOnlyRenderControl", CEntityProperty::eType_bool},
        {"glowIsCITControlled", CEntityProperty::eType_bool},
        {"glowIsDynamic", CEntityProperty::eType_bool},
        {"glowStrength", CEntityProperty::eType_int},
        {"invulnerableFlag", CEntityProperty::eType_int},
        {"deathEvent", CEntityProperty::eType_CEventCommand},
        {"requestDialogEvent", CEntityProperty::eType_CEventCommand},
        {"spawnType", CEntityProperty::eType_int},
        {"modelNetData", CEntityProperty::eType_rawBytes},
    };
    // Fatal on a mismatch, because the loop below indexes 27 entries past first and would read
    // outside a shorter table.
    ASSERT_EQ(type.propertyCount, first + 27);
    for (int i = 0; i < 27; ++i) {
        EXPECT_STREQ(type.properties[first + i].tag, expected[i].tag) << i;
        EXPECT_EQ(type.properties[first + i].type, expected[i].type) << expected[i].tag;
    }
    // The derived class copies the finished table.
    EXPECT_EQ(CScriptedCharacter::registryEntry.propertyCount, type.propertyCount);

    // The networked model state is never text and keeps its history inside the character.
    const CEntityProperty& net = type.properties[first + 26];
    EXPECT_EQ(net.flags, static_cast<u32>(CEntityProperty::eFlagMember | CEntityProperty::eFlagNoText |
                                          CEntityProperty::eFlagNetworked));
    // A live object is needed here: the property resolves to an address inside a given character,
    // and the test compares that with the addresses of the members themselves.
    CScriptedCharacter* const cook = make("Cook");
    EXPECT_EQ(net.getAs_void(cook), &cook->modelNetData);
    CEntityNetHistoryBase* const history = static_cast<CEntityNetHistoryBase*>(net.getAs_networkHistory(cook));
    ASSERT_EQ(history, &cook->modelNetDataHistory);
    EXPECT_EQ(history->getHistory(3), cook->modelNetDataHistory.values);
    // The history is used through its base type, which does not know the element type. Moving the
    // index to 2 and expecting &values[2] shows that the step between entries is the real size of
    // the networked state.
    history->currentIndex = 2;
    EXPECT_EQ(history->getCurrentHistory(), &cook->modelNetDataHistory.values[2]);
}

TEST_F(CharacterScriptTest, AFreshCharactersPropertiesAsTextAndALevelsLinesReadBack)
{
    CScriptedCharacter* const cook = make("Cook");
    COutStreamMemory out;
    CWriter writer(out);
    DynamicString error;
    ASSERT_TRUE(cook->writeText(writer, error)) << static_cast<const char*>(error);
    const std::string written = text(out);
    // The text before modelInstance comes from the parent classes. Cutting it off keeps the
    // comparison to the properties CCharacter adds, in the order of its table.
    const size_t start = written.find("modelInstance");
    ASSERT_NE(start, std::string::npos) << written;
    // These are the defaults of a new character, and other tests lean on them, for example on
    // shadowType = 2. The lines do not match the table one to one: modelNetData is missing because
    // it is flagged as having no text, while charInfoVariantName is not in the table and is
    // written after it.
    EXPECT_EQ(written.substr(start),
              "modelInstance = \"\"\ncharInfoFilename = \"\"\nfadeEnabled = 0\nfadeLevel = 1\nhitPoints = 100\n"
              "maxHitPoints = 100\nuseCitMaxHitPoints = 0\nuseCitShadowControls = 1\nshadowEnabled = 0\n"
              "shadowMinSize = 0\nshadowMaxSize = 0\nshadowIntensity = 32\nshadowType = 2\n"
              "useCITAlphaBiasControl = 0\nbCustomRimLightEnabled = 0\nmodelScale = 1\nentryTweenTime = -1\n"
              "editorOnlyRender = 0\nuseCitForEditorOnlyRenderControl = 1\nglowIsCITControlled = 1\n"
              "glowIsDynamic = 0\nglowStrength = 255\ninvulnerableFlag = 0\ndeathEvent = \"\"\n"
              "requestDialogEvent = \"\"\nspawnType = 2\ncharInfoVariantName = Random\n");

    // The lines are deliberately a subset and out of table order: glowStrength stands before
    // shadowIntensity, though the table has them the other way round. Reading must therefore go by
    // tag, and a property with no line is no error.
    const std::string level = "<CScriptedCharacter>\ncharInfoFilename = \"cook\"\nmodelScale = 2.5\nglowStrength = 7\n"
                              "useCitForEditorOnlyRenderControl = 0\nshadowIntensity = 200\n"
                              "deathEvent = \"Cook_onDeath\"\n</CScriptedCharacter>\n";
    CInStreamMemory in(level.data(), static_cast<int>(level.size()));
    CReader reader(in);
    // The block's opening tag has to be consumed first, as readText starts at the lines inside the
    // block.
    ASSERT_TRUE(reader.beginBlock("CScriptedCharacter", error));
    ASSERT_TRUE(cook->readText(reader, error)) << static_cast<const char*>(error);
    EXPECT_STREQ(cook->charInfoFilename, "cook");
    EXPECT_FLOAT_EQ(cook->modelScale, 2.5f);
    EXPECT_EQ(cook->glowStrength, 7);
    EXPECT_FALSE(cook->useCitForEditorOnlyRenderControl);
    EXPECT_FLOAT_EQ(cook->shadowIntensity, 200.0f);
    EXPECT_STREQ(cook->deathEvent.getName(), "Cook_onDeath");
}

// ---------------------------------------------------------------------------------------------
// From assembled programs

TEST_F(CharacterScriptTest, CallsOnANullCharacterRaiseTheirTextsWithCodeMinusTen)
{
    // The null is not always the character. With onCook set, the character is valid and the null
    // is the "_" passed as the other actor, so these cases reach the checks on the arguments.
    // canSeeActor appears both ways and gives a different text for each.
    CScriptedCharacter* const cook = make("Cook");
    const struct {
        std::string key;
        // Words of the frame, the character's among them as [data+0] (which holds null or the cook).
        std::vector<std::string> frame;
        bool onCook;
        const char* text;
    } cases[] = {
        {method("setAnimation", "String,bool"), {"[data+0]", "_", "_"}, false,
         "CCharacter::setAnimation - called on a NULL object"},
        {method("setCommandMeleeAttackActor", "@CActor,ECommandPosture,float,int"),
         {"[data+0]", "_", "_", "_", "_"}, false, "CCharacter::setCommandMeleeAttackActor - called on a NULL object!"},
        {method("setFadeLevel", "float"), {"[data+0]", "#0.5f"}, false, "CCharacter::setFadeLevel - called on NULL object"},
        {method("setInvulnerableFlag", "bool"), {"[data+0]", "#1"}, false,
         "CCharacter::setInvulnerable - called on a NULL object"},
        {method("canSeeActor", "@CActor", "int"), {"_", "[data+0]", "_"}, false,
         "CCharacter::canSeeActor: called on NULL ptr"},
        {method("canSeeActor", "@CActor", "int"), {"_", "[data+0]", "_"}, true, "CCharacter::canSeeActor: actorToSee is NULL"},
        {method("startSyncingAnimation", "@CCharacter,String"), {"[data+0]", "_", "_"}, true,
         "CCharacter::startSyncingAnimation - called on a NULL object"},
        {method("warpToStartPosAndOrientForSyncing", "@CCharacter,String"), {"[data+0]", "_", "_"}, true,
         "CCharacter::warpToStartPosAndOrientForSyncing - called on a NULL object"},
    };
    // The texts are compared whole, and they are not uniform: one ends in an exclamation mark, one
    // lacks the article before NULL, and setInvulnerableFlag reports itself as setInvulnerable.
    // Tidying the wording in the class would fail here.
    for (const auto& c : cases) {
        // The store after the call is a marker. It runs only if main continues past the native, so
        // a 0 at data+4 proves that the program ended at the call.
        const SRun outcome = run(c.onCook ? cook : nullptr, call(c.key, c.frame) + " mov [data+4], #1\n");
        ASSERT_NE(outcome.program, nullptr) << c.key;
        EXPECT_EQ(outcome.result, eProcessTick_NativeFailure) << c.key;
        EXPECT_EQ(outcome.error, c.text) << c.key;
        EXPECT_EQ(Script::readInt(outcome.program, 4), 0) << "the program stops at the call: " << c.key;
    }
    // The cook was not in the frame when setInvulnerableFlag ran with 1, so its own flag must
    // still be 0.
    EXPECT_EQ(cook->invulnerableFlag, 0);
}

TEST_F(CharacterScriptTest, GettersMarkedForNullLeaveZeroAndTheOthersLeaveTheSlot)
{
    // Two kinds of getter on a null character: the first five write a zero result, the last four
    // raise the failure and leave the result slot as the caller had it. A script that reads such a
    // slot sees the old value, here 0x7777.
    const struct {
        std::string key;
        u32 expected;
    } cases[] = {
        {method("getHitPoints", "", "float"), 0u},
        {method("getMaxHitPoints", "", "float"), 0u},
        {method("getHitPointsPct", "", "float"), 0u},
        {method("isTalking", "", "bool"), 0u},
        {method("isDead", "", "bool"), 0u},
        {method("getAnimationLength", "String", "float"), 0x7777u},
        {method("getDynamicGlowStrength", "", "int"), 0x7777u},
        {method("isPlayingTurnAni", "", "int"), 0x7777u},
        {method("startTalking", "String", "float"), 0x7777u},
    };
    for (const auto& c : cases) {
        const TalvoExport* const found = TalvoVirtualMachine::findExport(c.key.c_str());
        ASSERT_NE(found, nullptr) << c.key;
        // The native is called directly, without the machine, so the slot can be inspected after
        // the failure. The words are the result slot with its marker, the null character and room
        // for one argument, which is the most these signatures take.
        u32 frame[3] = {0x7777u, 0u, 0u};
        // An export keeps the native as a 32-bit address, which is widened back to a pointer
        // before the call.
        reinterpret_cast<TalvoNativeFunction>(fromAddress32(static_cast<u32>(found->value)))(frame);
        EXPECT_EQ(TalvoVirtualMachine::nativeFunctionExceptionCode, eProcessTick_NativeFailure) << c.key;
        // The code is global and stays set until someone clears it. Without this reset the next
        // case would pass its check on the failure left by this one.
        TalvoVirtualMachine::nativeFunctionExceptionCode = 0;
        EXPECT_EQ(frame[0], c.expected) << c.key;
    }
}

TEST_F(CharacterScriptTest, AWalkRequestBuiltByTheScriptReachesTheQueueAndItsConstructorSetsTheDefaults)
{
    CScriptedCharacter* const cook = make("Cook");
    CCrate* const stove = crate(CVector(30, 0, 0));
    // The program's object file holds the offsets; the loader checks them against the exports.
    const std::string assumptions =
        ".assume S \"sizeof(SScriptWalkInfo)\" 48\n"
        ".assume M \"@CActor SScriptWalkInfo::destActor\" 24\n"
        ".assume M \"float SScriptWalkInfo::atDestTol\" 28\n"
        ".assume M \"float SScriptWalkInfo::facingTol\" 36\n"
        ".assume M \"bool SScriptWalkInfo::cancelScriptControl\" 44\n";
    // Data: the cook at 0, the stove at 4, a request at 8 and one left as its constructor made it at 56.
    const std::string construct = " addr [40], [data+8]\n" +
                                  call("void SScriptWalkInfo::constructor{@SScriptWalkInfo}()", {"[40]"}) +
                                  " addr [44], [data+56]\n" +
                                  call("void SScriptWalkInfo::constructor{@SScriptWalkInfo}()", {"[44]"});
    // Runs after the constructor, which would overwrite these values. [40] and [44] hold the
    // addresses of the two requests and lie above the argument words that the calls here write at
    // [8] and [12], so they survive from one call to the next. The 4.0 goes to offset 0, the x of
    // the destination.
    const std::string fill = " mov [[40]+24], [data+4]\n mov [[40]+28], #2.5f\n mov [[40]+36], #90.0f\n"
                             " mov [[40]+44], #1\n mov [[40]+0], #4.0f\n";
    // The constructor must write every default: the untouched request starts out all ones.
    std::string ones;
    // Twelve words from 56 up to 100, the 48 bytes of the second request. Without this, a default
    // of zero could not be told from a field that was never written.
    for (int offset = 56; offset < 104; offset += 4) {
        ones += " mov [data+" + std::to_string(offset) + "], #-1/32\n";
    }
    // The order matters: the ones go in before the constructors run, and the request is filled
    // before beginWalkTo reads it. The data size of 112 leaves room for the second request, which
    // ends at 104.
    const std::string body = " mov [data+4], #" + std::to_string(toAddress32(stove)) + "/32\n" + ones + construct +
                             fill + call(method("beginWalkTo", "@SScriptWalkInfo"), {"[data+0]", "[40]"});
    const SRun outcome = run(cook, body, 112, assumptions);
    ASSERT_NE(outcome.program, nullptr);
    EXPECT_EQ(outcome.result, eProcessTick_Finished) << outcome.error;

    const SScriptWalkInfo& queued = cook->walkQueue[0];
    EXPECT_EQ(static_cast<CActor*>(queued.destActor), stove);
    EXPECT_FLOAT_EQ(queued.atDestTol, 2.5f);
    EXPECT_NEAR(queued.facingTol, kPi / 2.0f, 1e-5f) << "degrees become radians in the queue";
    EXPECT_TRUE(queued.cancelScriptControl);
    EXPECT_EQ(queued.wDest, CVector(4.0f, 0.0f, 0.0f));
    // The script never set this field, so the value is the constructor's default carried through
    // the queue unchanged.
    EXPECT_EQ(queued.runDistTol, 1e30f);
    EXPECT_EQ(queued.eventFunction, 0);
    // One request takes one place; the second entry of the queue stays empty.
    EXPECT_EQ(cook->walkQueue[1].destActor, nullptr);
    EXPECT_EQ(cook->walkMode, 2);

    const int at = 56;
    // These are the three words of the destination, the three of the orientation, the actor at 24
    // and the event function at 40. The three tolerances between them have defaults other than
    // zero and are checked below.
    for (int offset : {0, 4, 8, 12, 16, 20, 24, 40}) {
        EXPECT_EQ(Script::readInt(outcome.program, at + offset), 0) << offset;
    }
    EXPECT_FLOAT_EQ(Script::readFloat(outcome.program, at + 28), 3.0f);
    EXPECT_EQ(Script::readFloat(outcome.program, at + 32), 1e30f);
    EXPECT_EQ(Script::readFloat(outcome.program, at + 36), 1e30f);
    // The flag is one byte in a 4-byte word. The three bytes after it are padding that may still
    // hold the ones written earlier, so only the low byte is compared.
    EXPECT_EQ(Script::readInt(outcome.program, at + 44) & 0xFF, 0);
}

TEST_F(CharacterScriptTest, FadesClampAndTimeAndSortSettingsKeepValuesOutOfRange)
{
    CScriptedCharacter* const cook = make("Cook");
    // 1.5 is clamped to 1. Setting a level also sets the target to the same value and zeroes the
    // start and duration, so no timed fade is left to run. A new character has fading off, so the
    // enabled flag comes from this call.
    SRun outcome = run(cook, call(method("setFadeLevel", "float"), {"[data+0]", "#1.5f"}));
    EXPECT_EQ(outcome.result, eProcessTick_Finished) << outcome.error;
    EXPECT_TRUE(cook->fadeEnabled);
    EXPECT_EQ(cook->fadeLevel, 1.0f);
    EXPECT_EQ(cook->fadeTarget, 1.0f);
    EXPECT_EQ(cook->fadeStartMs, 0);
    EXPECT_EQ(cook->fadeDurationMs, 0);

    // Switched off again, so that the flag seen below must have been set by setFadeTarget itself.
    cook->fadeEnabled = false;
    // The start time cannot be known exactly, so it is bracketed between this reading and one
    // taken after the run.
    const u32 before = getTimeMs();
    // Only the target and the timing change: -0.5 is clamped to 0, 2.0 seconds become 2000
    // milliseconds, and the level stays at 1, from where the fade begins.
    outcome = run(cook, call(method("setFadeTarget", "float,float"), {"[data+0]", "#-0.5f", "#2.0f"}));
    EXPECT_EQ(outcome.result, eProcessTick_Finished) << outcome.error;
    EXPECT_TRUE(cook->fadeEnabled);
    EXPECT_EQ(cook->fadeLevel, 1.0f);
    EXPECT_EQ(cook->fadeTarget, 0.0f);
    EXPECT_EQ(cook->fadeDurationMs, 2000);
    EXPECT_GE(static_cast<u32>(cook->fadeStartMs), before);
    EXPECT_LE(static_cast<u32>(cook->fadeStartMs), getTimeMs());

    // 0.0015 seconds are 1.5 milliseconds, and the fraction is dropped, not rounded up to 2.
    outcome = run(cook, call(method("setFadeFromTo", "float,float,float"), {"[data+0]", "#0.25f", "#0.75f", "#0.0015f"}));
    EXPECT_EQ(cook->fadeLevel, 0.25f);
    EXPECT_EQ(cook->fadeTarget, 0.75f);
    EXPECT_EQ(cook->fadeDurationMs, 1) << "truncated to whole milliseconds";

    // Data: the three previous values at 4, 8 and 12.
    cook->useAlphaBias = false;
    cook->alphaSortBias = 5.0f;
    cook->alphaSortRadius = 3.0f;
    // Each setter returns the value that stood before the call. The flag's slot starts at 9, so
    // the 0 found at data+4 was written by the native. A refused value still returns the current
    // one: 2000000 leaves the bias at 5 and returns 5, and a radius of 0 leaves it at 3 and
    // returns 3. The last call then shows that the bias can still be set.
    const std::string body = call(method("setAlphaSortBiasEnabled", "bool", "bool"), {"#9", "[data+0]", "#1"}) +
                             " mov [data+4], [8]\n" +
                             call(method("setAlphaSortBiasValue", "float", "float"), {"_", "[data+0]", "#2000000.0f"}) +
                             " mov [data+8], [8]\n" +
                             call(method("setAlphaSortRadiusValue", "float", "float"), {"_", "[data+0]", "#0.0f"}) +
                             " mov [data+12], [8]\n" +
                             call(method("setAlphaSortBiasValue", "float", "float"), {"_", "[data+0]", "#-999999.0f"});
    outcome = run(cook, body);
    EXPECT_EQ(outcome.result, eProcessTick_Finished) << outcome.error;
    EXPECT_EQ(Script::readInt(outcome.program, 4), 0);
    EXPECT_TRUE(cook->useAlphaBias);
    EXPECT_EQ(Script::readFloat(outcome.program, 8), 5.0f);
    EXPECT_EQ(Script::readFloat(outcome.program, 12), 3.0f);
    EXPECT_EQ(cook->alphaSortRadius, 3.0f);
    EXPECT_EQ(cook->alphaSortBias, -999999.0f) << "2000000 was kept out, a value inside the range is taken";
}

TEST_F(CharacterScriptTest, ShadowTypeThreeIsTakenButNotKeptAndGlowValuesAreStored)
{
    CScriptedCharacter* const cook = make("Cook");
    const std::string body =
        call(method("setShadowParameters", "float,float,float,int"), {"[data+0]", "#1.5f", "#6.0f", "#255.0f", "#3"}) +
        call(method("setShadowEnabled", "bool", "bool"), {"#9", "[data+0]", "#1"}) + " mov [data+4], [8]\n" +
        call(method("setDynamicGlowStrength", "int"), {"[data+0]", "#255"}) +
        call(method("setDynamicGlowEnabled", "bool"), {"[data+0]", "#1"}) +
        call(method("getDynamicGlowEnabled", "", "bool"), {"_", "[data+0]"}) + " mov [data+8], [8]\n" +
        call(method("setCustomRimLightEnabled", "bool", "bool"), {"#9", "[data+0]", "#1"}) + " mov [data+12], [8]\n";
    // Intensity and glow strength are both given as 255, the top of their range, to show that the
    // limit itself is accepted.
    const SRun outcome = run(cook, body);
    EXPECT_EQ(outcome.result, eProcessTick_Finished) << outcome.error;
    EXPECT_EQ(cook->shadowMinSize, 1.5f);
    EXPECT_EQ(cook->shadowMaxSize, 6.0f);
    EXPECT_EQ(cook->shadowIntensity, 255.0f);
    // 2 is the value a new character starts with. Type 3 does not stop the program, yet the type
    // stays as it was, while the sizes and the intensity of the same call are stored.
    EXPECT_EQ(cook->shadowType, 2);
    // As with the sort flag, the result is the previous state, so switching shadows on for the
    // first time returns 0. The rim light at data+12 follows the same rule.
    EXPECT_EQ(Script::readInt(outcome.program, 4), 0);
    EXPECT_TRUE(cook->shadowEnabled);
    EXPECT_EQ(cook->glowStrength, 255);
    EXPECT_EQ(Script::readInt(outcome.program, 8), 1);
    EXPECT_EQ(Script::readInt(outcome.program, 12), 0);
    EXPECT_TRUE(cook->bCustomRimLightEnabled);
}

using CharacterScriptDeathTest = CharacterScriptTest;

// A suite name ending in DeathTest makes GoogleTest run it ahead of the ordinary suites.
// EXPECT_DEATH runs each program in a child process, so the cook in this process is not touched by
// any of them.
TEST_F(CharacterScriptDeathTest, ShadowAndGlowValuesOutOfRangeStopTheGame)
{
    CScriptedCharacter* const cook = make("Cook");
    const std::string shadow = method("setShadowParameters", "float,float,float,int");
    // Each call breaks one rule only, so the message can be tied to its check: type 4 comes with a
    // valid intensity, and intensity 256 with a valid type. 256 and -1 lie one step outside the
    // range of 0 to 255.
    EXPECT_DEATH(run(cook, call(shadow, {"[data+0]", "#1.0f", "#2.0f", "#32.0f", "#4"})), "Illegal shadow type");
    // The expected text is a regular expression, so the two dots are escaped.
    EXPECT_DEATH(run(cook, call(shadow, {"[data+0]", "#1.0f", "#2.0f", "#256.0f", "#0"})),
                 "shadow intensity must be 0\\.\\.255");
    EXPECT_DEATH(run(cook, call(method("setDynamicGlowStrength", "int"), {"[data+0]", "#-1/32"})),
                 "dynamic glow strength must be between 0 and 255");
}

TEST_F(CharacterScriptTest, LookingTalkingAndHealthFromAProgram)
{
    CScriptedCharacter* const cook = make("Cook");
    CCrate* const pot = crate();
    // The target is set beforehand because the test passes null to lookAt; only a target that was
    // already there can show that null does not clear it.
    cook->lookAtTarget = pot;
    // 80 and 20 are chosen so that the percentage call gives a fraction, 20 / 80 = 0.25, and not a
    // number out of 100. It runs before setHitPoints lowers the value.
    cook->maxHitPoints = 80.0f;
    cook->hitPoints = 20.0f;
    // Data: the tag nobody wrote at 0, the talk result at 4, the health percentage at 8, the dead flag at
    // 12, the cook at 60.
    const std::string body = call(method("lookAt", "@CActor"), {"[data+60]", "_"}) +
                             call(method("startTalking", "String", "float"), {"#7.0f", "[data+60]", "[data+0]"}) +
                             " mov [data+4], [8]\n" +
                             call(method("getHitPointsPct", "", "float"), {"_", "[data+60]"}) + " mov [data+8], [8]\n" +
                             call(method("setInvulnerableFlag", "bool"), {"[data+60]", "#5"}) +
                             call(method("setSimEnable", "int"), {"[data+60]", "_"}) +
                             call(method("setHitPoints", "float"), {"[data+60]", "#-3.0f"}) +
                             call(method("isDead", "", "bool"), {"#9", "[data+60]"}) + " mov [data+12], [8]\n";
    // Clears what has been told before the run, so that the message expected on stderr does not
    // depend on requests from earlier tests.
    forgetToldScriptRequests();
    testing::internal::CaptureStderr();
    const SRun outcome = run(cook, body, 64, ".string \"NOBODY_SAYS_THIS\"\n", 60);
    const std::string said = testing::internal::GetCapturedStderr();
    ASSERT_NE(outcome.program, nullptr);
    EXPECT_EQ(outcome.result, eProcessTick_Finished) << outcome.error;
    EXPECT_EQ(cook->lookAtTarget.ptr(), pot) << "null keeps the target";
    EXPECT_EQ(Script::readFloat(outcome.program, 4), 0.0f) << "a tag the database lacks gives 0.0";
    EXPECT_NE(said.find("startTalking(\"NOBODY_SAYS_THIS\"): no dialogue database of the loaded programs holds the "
                        "line, so Cook says nothing (script t at "),
              std::string::npos)
        << said;
    EXPECT_EQ(Script::readFloat(outcome.program, 8), 0.25f);
    // The script passed 5; the flag is stored as 1, like any other true value.
    EXPECT_EQ(cook->invulnerableFlag, 1);
    // setSimEnable was given "_", that is 0, which locks the physics.
    EXPECT_EQ(cook->physicsMode, ePhysicsModeLocked);
    // -3 is raised to the floor of 0.
    EXPECT_EQ(cook->hitPoints, 0.0f);
    // The result slot started at 9, so the 0 was written by isDead. Reaching zero hit points
    // through the setter does not kill the character; the death test calls dieNow for that.
    EXPECT_EQ(Script::readInt(outcome.program, 12), 0) << "no hit points is not dead yet";
}

// Where the native below leaves what it heard. A native gets only its frame and has no other way
// to reach the running test, so the test that reads these resets the counter first.
u32 gDeathWord = 0;
int gDeaths = 0;

// The bound function returns nothing, so its frame begins with its argument, the 32-bit address of
// the character. The copy avoids reading untyped memory through a u32 pointer.
void onDeathProxy(void* frame)
{
    memcpy(&gDeathWord, frame, sizeof gDeathWord);
    ++gDeaths;
}

// A host rig: "bow" plays a file whose body tag "sync" stands 1 to the side and 2 ahead; "wave" plays
// one without tags. Both run 11 frames at 10 a second.
void writeHostRig(TempDiscFolder& folder)
{
    // Eleven frames make ten steps, so at 10 a second both moving animations last 1.0 second. The
    // tag's only key sits at frame 0 and has no rotation, so a guest warped to it faces the way
    // the host does.
    SAnimationFileDesc tagged;
    tagged.frameCount = 11;
    tagged.channels.push_back({"spine", keyList(0, {key(0, 0, 0, 0)})});
    SAnimTagDesc sync;
    sync.name = "sync";
    sync.translation = keyList(0, {key(0, 1, 0, 2)});
    tagged.tags.push_back(sync);
    folder.write("animations/tagged.anm", buildAnimationFile(tagged));
    SAnimationFileDesc plain;
    plain.frameCount = 11;
    plain.channels.push_back({"spine", keyList(0, {key(0, 0, 0, 0)})});
    folder.write("animations/plain.anm", buildAnimationFile(plain));

    // The order of the records fixes their indices: the placeholder is 0, then bow 1, wave 2,
    // still 3 and pose 4. The animation test compares with 2 for wave, so a record put in earlier
    // would shift it.
    SSkeletonDesc skeleton;
    skeleton.bones = {{"root"}, {"spine", 0}};
    skeleton.animations.push_back(placeholderRecord());
    // Held poses ("still", "pose") have a rate of 0, over the eleven frames of their file and over the one
    // of a record whose file is not there.
    struct SRecord {
        const char* name;
        const char* file;
        s32 frames;
        float rate;
        float tweenIn;
    };
    // The two moving animations have no tween, while the held poses keep the description's
    // default. The frame count of "still" says 1 although its file has 11, which lets the test
    // show that a rate of 0 gives length 0 whatever the count.
    const SRecord records[] = {{"bow", "tagged.anm", 11, 10, 0},
                               {"wave", "plain.anm", 11, 10, 0},
                               {"still", "plain.anm", 1, 0, SAnimationRecordDesc().tweenInTime},
                               {"pose", "absent.anm", 1, 0, SAnimationRecordDesc().tweenInTime}};
    for (const SRecord& named : records) {
        SAnimationRecordDesc record;
        record.name = named.name;
        record.fileName = named.file;
        record.frameCount = named.frames;
        record.framesPerSecond = named.rate;
        record.tweenInTime = named.tweenIn;
        skeleton.animations.push_back(record);
    }
    folder.write("skeletal/host.skb", buildSkeletonFile(skeleton));
    SBfmDesc model;
    // The rig needs bones and no drawable levels; the two bones match the skeleton's root and
    // spine. References use other endings than the files: the model names host.skl and is itself
    // asked for as host.dfm, while the folder holds host.skb and host.bfm.
    model.lodCount = 0;
    model.skeletonName = "host.skl";
    model.bones.resize(2);
    folder.write("skeletal/host.bfm", buildBfmFile(model));
}

TEST_F(CharacterScriptTest, ABoundDeathFunctionHearsOfTheDeathAndPickupFillsTheRightHand)
{
    // Exported before the program is loaded, since the listing refers to it by key. That key has
    // no parameter name: the declaration says "@CCharacter character", the program writes
    // "cookDied(@CCharacter)".
    TalvoVirtualMachine::exportNativeFunction(nullptr, "void cookDied(@CCharacter character)", onDeathProxy);
    // Holding needs a model to hold at.
    writeHostRig(folder);
    CScriptedCharacter* const cook = make("Cook");
    cook->modelInstance.setModelName("host.dfm");
    DynamicString error;
    CStrList warnings;
    ASSERT_TRUE(cook->modelInstance.cache(error, warnings, true)) << static_cast<const char*>(error);
    // Two hands have to exist before pickup can fill one. The object goes to index 0, the value
    // exported as HAND_RIGHT, and index 1 stays empty.
    cook->allocCarryHandList(2);
    CCrate* const ladle = crate();
    // The function is handed over as a reference to the exported native and is only stored here;
    // it runs when the character dies. The maximum is lowered from 100 to 40 before the restore,
    // so the 40 read back shows that restoring sets hit points to the new maximum.
    const std::string body = call(method("setDeathEvent", "(void(@CCharacter))"),
                                  {"[data+0]", "#N\"void cookDied(@CCharacter)\""}) +
                             store(4, ladle) + call(method("pickup", "@CActor"), {"[data+0]", "[data+4]"}) +
                             call(method("setMaxHitPoints", "float"), {"[data+0]", "#40.0f"}) +
                             call(method("restoreHitPointsToMax", ""), {"[data+0]"}) +
                             call(method("getHitPoints", "", "float"), {"_", "[data+0]"}) + " mov [data+8], [8]\n";
    const SRun outcome = run(cook, body);
    ASSERT_NE(outcome.program, nullptr);
    EXPECT_EQ(outcome.result, eProcessTick_Finished) << outcome.error;
    EXPECT_EQ(cook->carryHands[0].actor.ptr(), ladle);
    EXPECT_EQ(cook->carryHands[1].actor.ptr(), nullptr);
    EXPECT_EQ(Script::readFloat(outcome.program, 8), 40.0f);

    // Dying is triggered from C++ after the program has finished, so the binding has to outlast
    // the run that made it. The count shows that one death calls the function exactly once.
    gDeaths = 0;
    cook->dieNow();
    EXPECT_EQ(gDeaths, 1);
    EXPECT_EQ(gDeathWord, toAddress32(cook));
    // Empties the hand before TearDown, which deletes the cook first and the ladle after it.
    cook->dropObjectNow(0, nullptr);
}

// The commands are exported so that programs can call them, but have no effect on the character.
// They do still refuse a null one, as the setCommandMeleeAttackActor case among the null calls
// shows.
TEST_F(CharacterScriptTest, TheTwentyEmptyCommandsAcceptAnyArgumentsAndChangeNothing)
{
    CScriptedCharacter* const cook = make("Cook");
    const struct {
        const char* name;
        const char* signature;
    } commands[] = {
        {"setVictim", "@CActor"},
        {"setVictimDisable", ""},
        {"setVictimDefault", ""},
        {"setSightRange", "float"},
        {"setAwareRange", "float"},
        {"setAggressiveRange", "float"},
        {"setAwareTime", "float"},
        {"setHorConstraint", "float"},
        {"setVertConstraintMin", "float"},
        {"setVertConstraintMax", "float"},
        {"freezeAI", "bool"},
        {"setScriptAiControl", "bool"},
        {"setCommandIdle", ""},
        {"setCommandGoToPoint", "@SScriptWalkInfo,ECommandPosture"},
        {"setCommandFollowActor", "@CActor,ECommandPosture,float,float,int,int,int"},
        {"setCommandMeleeAttackActor", "@CActor,ECommandPosture,float,int"},
        {"setCommandRangedAttackActor", "@CActor,ECommandPosture,float"},
        {"setCombatFailureTolerance", "float"},
        {"setCombatInvalidWait", "float"},
        {"clearCommand", ""},
    };
    std::string body;
    for (const auto& command : commands) {
        // Eight words cover the longest signature, setCommandFollowActor with its character and
        // seven arguments; shorter ones ignore the rest. 12345 stands where some of them expect an
        // actor, an address that would fault if a command followed it.
        body += call(method(command.name, command.signature),
                     {"[data+0]", "#12345/32", "#-1/32", "#3.5f", "#99", "#1", "#2", "#3"});
    }
    // A raw copy of the object, padding included, so a change to any member shows. It does not
    // cover memory the character merely points to, and nothing but the run may touch the cook
    // before the comparison.
    const std::vector<u8> before(reinterpret_cast<const u8*>(cook), reinterpret_cast<const u8*>(cook) + sizeof *cook);
    const SRun outcome = run(cook, body);
    EXPECT_EQ(outcome.result, eProcessTick_Finished) << outcome.error;
    EXPECT_EQ(memcmp(before.data(), cook, sizeof *cook), 0);
}

// ---------------------------------------------------------------------------------------------
// Animations by name and the warp to a host's sync tag

TEST_F(CharacterScriptTest, AnimationsByNameAndTheWarpToWhereTheHostsSyncTagStands)
{
    writeHostRig(folder);
    CScriptedCharacter* const host = make("Host");
    host->modelInstance.setModelName("host.dfm");
    DynamicString error;
    CStrList warnings;
    ASSERT_TRUE(host->modelInstance.cache(error, warnings, true)) << static_cast<const char*>(error);
    // A position away from the origin and a quarter turn make the tag's offset, the host's place
    // and its heading all visible in the result; with a host at rest at the origin an ignored
    // rotation could pass.
    const CVector hostAt(10, 0, 0);
    const CEulerAngles quarterTurn(0.0f, kPi / 2.0f, 0.0f);
    host->setPosEulerAngles(&hostAt, &quarterTurn);
    CScriptedCharacter* const guest = make("Guest");

    // Data: the names "bow", "wave", "nothing", "still" and "pose" at 0 to 16, the lengths of all but
    // "wave" at 40 to 52, the host at 60.
    std::string lengths;
    // The index is mapped past "wave": 0, 1, 2 and 3 read the names at 0, 8, 12 and 16, and the
    // results go to 40, 44, 48 and 52. The slot starts at 7.0, so a length of 0.0 must have been
    // written.
    for (int i = 0; i < 4; ++i) {
        const std::string name = "[data+" + std::to_string(i == 0 ? 0 : 4 + 4 * i) + "]";
        lengths += call(method("getAnimationLength", "String", "float"), {"#7.0f", "[data+60]", name}) +
                   " mov [data+" + std::to_string(40 + 4 * i) + "], [8]\n";
    }
    lengths += call(method("setAnimation", "String,bool"), {"[data+60]", "[data+4]", "_"}) +
               call(method("setAnimation", "String,bool"), {"[data+60]", "[data+8]", "_"});
    SRun outcome = run(host, lengths, 64,
                       ".string \"bow\"\n.string \"wave\"\n.string \"nothing\"\n.string \"still\"\n.string \"pose\"\n", 60);
    ASSERT_NE(outcome.program, nullptr);
    EXPECT_EQ(outcome.result, eProcessTick_Finished) << outcome.error;
    EXPECT_FLOAT_EQ(Script::readFloat(outcome.program, 40), 1.0f);
    EXPECT_EQ(Script::readFloat(outcome.program, 44), 0.0f) << "an unknown name lasts nothing";
    EXPECT_EQ(Script::readFloat(outcome.program, 48), 0.0f) << "a held pose of eleven frames";
    EXPECT_EQ(Script::readFloat(outcome.program, 52), 0.0f) << "a held pose of one frame";
    // The second setAnimation names an unknown animation and must leave the first in place; 2 is
    // the index of "wave" in the rig's record order.
    EXPECT_EQ(host->modelInstance.getChannel(0).animation, 2) << "wave plays, nothing changes nothing";
    EXPECT_EQ(host->scriptAnimation, 2);
    // The default is marked by -1, meaning that no animation is set by script.
    outcome = run(host, call(method("setDefaultAnimation", ""), {"[data+0]"}));
    EXPECT_EQ(host->scriptAnimation, -1);

    // Data: the name at 0, the guest at 60, the host at 56.
    const std::string warp = store(56, host) + call(method("warpToStartPosAndOrientForSyncing", "@CCharacter,String"),
                                                    {"[data+60]", "[data+56]", "[data+0]"});
    const struct {
        const char* name;
        const char* error;
    } refusals[] = {
        {"nothing", "CCharacter::warpToStartPosAndOrientForSyncing: animation not found"},
        {"wave", "CCharacter::warpToStartPosAndOrientForSyncing: tag sync not found"},
    };
    // The two refusals stand for two successive lookups: "nothing" has no animation at all, "wave"
    // has one whose file carries no tag. Both must leave the guest at the origin, so the move
    // happens only after both lookups succeed.
    for (const auto& refusal : refusals) {
        outcome = run(guest, warp, 64, ".string \"" + std::string(refusal.name) + "\"\n", 60);
        ASSERT_NE(outcome.program, nullptr);
        EXPECT_EQ(outcome.result, eProcessTick_NativeFailure) << refusal.name;
        EXPECT_EQ(outcome.error, refusal.error);
        EXPECT_EQ(guest->pos, CVector(0, 0, 0));
    }
    // The tag's place in the host's frame, turned a quarter: 2 ahead is +x, 1 to the side is -z.
    outcome = run(guest, warp, 64, ".string \"bow\"\n", 60);
    EXPECT_EQ(outcome.result, eProcessTick_Finished) << outcome.error;
    EXPECT_NEAR(guest->pos.x, 12.0f, 1e-4f);
    EXPECT_NEAR(guest->pos.y, 0.0f, 1e-4f);
    EXPECT_NEAR(guest->pos.z, -1.0f, 1e-4f);
    // The heading is the host's, as the tag adds no turn of its own.
    EXPECT_NEAR(guest->orient.heading, kPi / 2.0f, 1e-4f);
    EXPECT_NEAR(guest->orient.pitch, 0.0f, 1e-4f);
    EXPECT_NEAR(guest->orient.bank, 0.0f, 1e-4f);

    // A host drawn at twice its size draws the tag twice as far out, and the guest stands there.
    host->modelInstance.setModelScale(2.0f);
    outcome = run(guest, warp, 64, ".string \"bow\"\n", 60);
    EXPECT_EQ(outcome.result, eProcessTick_Finished) << outcome.error;
    EXPECT_NEAR(guest->pos.x, 14.0f, 1e-4f);
    EXPECT_NEAR(guest->pos.y, 0.0f, 1e-4f);
    EXPECT_NEAR(guest->pos.z, -2.0f, 1e-4f);
    EXPECT_NEAR(guest->orient.heading, kPi / 2.0f, 1e-4f);
}

// ---------------------------------------------------------------------------------------------
// Lines over the sound front end

class CharacterScriptVoiceTest : public sound_test::SoundTest {
protected:
    // The bank and the length file must be on the disc before startWithGlobalBanks loads them. The
    // bank spells the event Say_Line while the length file lists it in lower case, and both give
    // 2000 milliseconds.
    void SetUp() override
    {
        sound_test::SoundTest::SetUp();
        ASSERT_TRUE(registerEngineBaseClasses());
        CCharacterBase::initClass(gActorClassRegistry);
        CCharacter::initClass(gActorClassRegistry);
        CScriptedCharacter::registryEntry.registerAndInherit(gActorClassRegistry);
        folder.write("sound/Wii/Global.bnk", sound_test::bankFile("event Say_Line 2000\n"));
        folder.write("sound/Wii/Global.wwl", sound_test::lengthFile({{"say_line", 2000}}));
        startWithGlobalBanks();
        ASSERT_TRUE(line.cache("Say_Line", false));
        cook = new CScriptedCharacter;
        cook->createStatus = kCreateStatusEnabled;
    }

    // GoogleTest calls this even when SetUp stopped at a failed assertion. The cook is then still
    // null and deleting it does nothing, which is why the member starts as nullptr.
    void TearDown() override
    {
        delete cook;
        CEntityClassTypeRegistry::ClearSDM();
        TalvoVirtualMachine::kill();
        sound_test::SoundTest::TearDown();
    }

    // The line cached in SetUp, for a test that starts talking from C++ and not by tag.
    HSound line;
    CScriptedCharacter* cook = nullptr;
};

// A line a script starts is timed by its whole tag, however long: a sound handle keeps 63 characters of
// it and a kit string 128, and a line cut to either was posted or timed by a name no bank lists.
TEST_F(CharacterScriptVoiceTest, ALineIsTimedByItsWholeTagWhateverItsLength)
{
    // The lengths sit on both sides of each limit: 63 and 64 for the handle, 127 and 128 for the
    // kit string, with 200 well beyond both.
    for (const size_t length : {63u, 64u, 127u, 128u, 200u}) {
        SCOPED_TRACE(length);
        const std::string tag = "Say_" + std::string(length - 4, 'x');
        // Each pass replaces both files with a line of the new length. The banks already loaded
        // must then be reset and loaded again, or the new tag would not be found.
        folder.write("sound/Wii/Global.bnk", sound_test::bankFile("event " + tag + " 1500\n"));
        folder.write("sound/Wii/Global.wwl", sound_test::lengthFile({{"say_" + std::string(length - 4, 'x'), 1500}}));
        gSound->ResetSoundBanks();
        gSound->LoadGlobalSoundBanks();
        // The program from the previous pass has the same name and holds the previous tag, so it
        // is unloaded before a new one is created.
        TalvoVirtualMachine::unloadProgramByName("lines");
        DynamicString error;
        TalvoProgram* const lines = TalvoVirtualMachine::createProgram("lines", nullptr, error);
        ASSERT_NE(lines, nullptr) << static_cast<const char*>(error);
        // startTalking says nothing for a tag that no loaded database holds, so the tag has to be
        // listed. The database belongs to "lines" while the call comes from program t, so the
        // search covers programs other than the caller.
        const std::string database = ddbBytes({{tag, "Hello"}});
        CInStreamMemory in(database.data(), static_cast<int>(database.size()));
        ASSERT_TRUE(lines->dialogDatabase->loadBinary(in, error));
        // Data: the tag at 0, the talk's length at 4, isTalking at 8, the cook at 60.
        const std::string body = call(method("startTalking", "String", "float"), {"_", "[data+60]", "[data+0]"}) +
                                 " mov [data+4], [8]\n" + call(method("isTalking", "", "bool"), {"_", "[data+60]"}) +
                                 " mov [data+8], [8]\n";
        const SRun outcome = run(cook, body, 64, ".string \"" + tag + "\"\n", 60);
        ASSERT_NE(outcome.program, nullptr);
        EXPECT_EQ(outcome.result, eProcessTick_Finished) << outcome.error;
        // The 1500 milliseconds of the length file come back in seconds. They differ from the 2000
        // of the line in SetUp, so a stale bank would show here.
        EXPECT_FLOAT_EQ(Script::readFloat(outcome.program, 4), 1.5f);
        EXPECT_EQ(Script::readInt(outcome.program, 8), 1);
        EXPECT_TRUE(kits::sound::isPlaying(cook->voiceInstance.getPlayingID())) << "posted by the whole tag";
    }
}

TEST_F(CharacterScriptVoiceTest, StoppingALineWithoutNowStillStopsItAtOnce)
{
    // Started from C++ with the cached handle, so that the program only has to stop the line. The
    // length is 2000 milliseconds, so the line cannot have run out by itself within the short
    // test.
    ASSERT_FLOAT_EQ(cook->startTalking(line), 2.0f);
    // The ID is kept now because the voice instance no longer holds an active sound after the
    // stop, and the test still needs to ask whether this sound plays.
    const u32 playing = cook->voiceInstance.getPlayingID();
    ASSERT_TRUE(kits::sound::isPlaying(playing));
    // Data: isTalking before and after at 4 and 8.
    const std::string body = call(method("isTalking", "", "bool"), {"_", "[data+0]"}) + " mov [data+4], [8]\n" +
                             call(method("stopTalking", "bool"), {"[data+0]", "_"}) +
                             call(method("isTalking", "", "bool"), {"#1", "[data+0]"}) + " mov [data+8], [8]\n";
    // stopTalking gets "_", that is false for its only flag. The second isTalking slot starts at
    // 1, so the 0 read afterwards was written by the native.
    const SRun outcome = run(cook, body);
    ASSERT_NE(outcome.program, nullptr);
    EXPECT_EQ(outcome.result, eProcessTick_Finished) << outcome.error;
    EXPECT_EQ(Script::readInt(outcome.program, 4), 1);
    EXPECT_EQ(Script::readInt(outcome.program, 8), 0);
    EXPECT_FALSE(kits::sound::isPlaying(playing));
    EXPECT_FALSE(cook->voiceInstance.isActive());
    EXPECT_EQ(cook->talkTimeLeft, 0.0f);
    EXPECT_EQ(cook->processRadius, 250.0f);
}

TEST_F(CharacterScriptTest, RenamingTakesTheGamesUniqueNameMadeFromTheNewOne)
{
    // A local game, destroyed when the test ends and so before TearDown deletes the cook. Unique
    // names are sought among the actors in its list.
    CGameBase game;
    CScriptedCharacter* const cook = make("Cook");
    // Made with new and not through crate, because it must be deleted while the game it was added
    // to still exists. Adding it to the fixture's list as well would delete it twice.
    CCrate* const other = new CCrate;
    other->setName("Chef0");
    game.addActorToList(other);
    const SRun outcome = run(cook, call(method("setNewSpawnName", "String"), {"[data+60]", "[data+0]"}), 64,
                             ".string \"Chef\"\n", 60);
    EXPECT_EQ(outcome.result, eProcessTick_Finished) << outcome.error;
    // The script asks for "Chef" and the game appends a number: Chef0 is held by the other actor,
    // so the cook becomes Chef1.
    EXPECT_STREQ(cook->getName(), "Chef1");
    delete other;
}

}  // namespace
