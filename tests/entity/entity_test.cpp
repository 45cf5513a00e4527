// The object model: class lookup and creation, class-type expressions, property tables, property
// text and weak handles.
#include "tests/entity/test_classes.h"

#include "entity/entity_handle.h"
#include "entity/gizmo.h"
#include "foundation/core/address.h"
#include "foundation/math/vector.h"
#include "foundation/streams/memory_stream.h"
#include "foundation/strings/engine_string.h"
#include "foundation/strings/string_utils.h"
#include "foundation/text/text_reader.h"
#include "foundation/text/text_writer.h"
#include "game/game_base.h"
#include "platform/sound/dialog_database.h"
#include "script/event_calls/event_call.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

namespace {

// ---------------------------------------------------------------------------------------------
// Lookup and creation

TEST_F(EntityRegistryTest, ClassNamesMatchIgnoringCaseAndPunctuationUpTo32Characters)
{
    // "CActorBase" has 10 characters, so 22 underscores bring the name to 32 and one more makes
    // 33. With punctuation ignored both spell the same class, so the different results expected
    // below can only come from the length.
    const std::string padded32 = "CActorBase" + std::string(22, '_');
    const std::string padded33 = padded32 + "_";
    ASSERT_EQ(padded32.size(), 32u);
    const struct {
        std::string name;
        const CEntityClassType* expected;
    } cases[] = {
        {"CActorBase", &CActorBase::registryEntry},
        {"cactorbase", &CActorBase::registryEntry},
        {"C_Actor_Base", &CActorBase::registryEntry},
        {"c-actor base", &CActorBase::registryEntry},
        {padded32, &CActorBase::registryEntry},
        {padded33, nullptr},
        {"CActorBas", nullptr},
        {"", nullptr},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(gActorClassRegistry->findByClassName(c.name.c_str()), c.expected) << c.name;
    }
    // The hash is taken from the record itself, so this check holds however the hash is computed.
    EXPECT_EQ(gActorClassRegistry->findByHash(CActor::registryEntry.nameHash), &CActor::registryEntry);
    EXPECT_EQ(gActorClassRegistry->findByClassName(nullptr), nullptr);

    DynamicString error;
    // A name that is too long is reported as unknown, and the message quotes all 33 characters of
    // it instead of the part that would have matched.
    EXPECT_EQ(gActorClassRegistry->createByClassName(padded33.c_str(), error), nullptr);
    EXPECT_EQ(std::string(error), "Can't create entity of unknown class type: " + padded33);
}

// One error string serves all the refusals. Because each comparison is with the whole text, it
// also shows that a new message replaces the previous one and is not appended to it.
TEST_F(EntityRegistryTest, CreationReportsUnknownAbstractAndUnallocatableClasses)
{
    DynamicString error;
    EXPECT_EQ(gActorClassRegistry->createByClassName("CNoSuchThing", error), nullptr);
    EXPECT_STREQ(error, "Can't create entity of unknown class type: CNoSuchThing");
    EXPECT_EQ(gActorClassRegistry->createByClassName("CActorBase", error), nullptr);
    EXPECT_STREQ(error, "Can't create instance of abstract type CActorBase");
    EXPECT_EQ(gActorClassRegistry->createByClassName("CActor", error), nullptr);
    EXPECT_STREQ(error, "Can't create instance of abstract type CActor");
    EXPECT_EQ(gActorClassRegistry->createByClassName("CHungryActor", error), nullptr);
    EXPECT_STREQ(error, "Not enough memory to create an instance of CHungryActor");

    // The lookup accepts the loose spelling "c_prop", but the object answers with the name held by
    // its class. The new object belongs to the caller, which has to delete it.
    CEntity* const prop = gActorClassRegistry->createByClassName("c_prop", error);
    ASSERT_NE(prop, nullptr);
    EXPECT_STREQ(prop->getClassName(), "CProp");
    EXPECT_EQ(prop->getMemorySizeInBytes(), static_cast<int>(sizeof(CProp)));
    delete prop;

    // The message is cut to the caller's buffer and always terminated.
    char small[16];
    // Filling the buffer with 'x' makes sure that a terminator found later was written by the
    // call. Of the 16 bytes one goes to the terminator, which leaves the 15 characters of "Can't
    // create en".
    memset(small, 'x', sizeof small);
    EXPECT_EQ(createActorOfType("CNoSuchThing", small, sizeof small), nullptr);
    EXPECT_STREQ(small, "Can't create en");
    // The buffer still holds the cut message from the failed call, so the empty text checked below
    // has to be written by the successful one.
    CActor* const actor = createActorOfType("CTrigger", small, sizeof small);
    ASSERT_NE(actor, nullptr);
    EXPECT_STREQ(small, "") << "a success leaves no error text";
    EXPECT_STREQ(actor->getName(), "");
    // A new actor is linked into no list yet, so the test can delete it directly.
    EXPECT_EQ(actor->nextInList, nullptr);
    delete actor;
}

// A CProp counts as a CActor because the test climbs from its own class to the parents. CTrigger
// and CWaypoint lie on other branches, so a cast to them gives null instead of a wrongly typed
// pointer.
TEST_F(EntityRegistryTest, TypeTestsAndCastsFollowTheClassChain)
{
    CProp prop;
    const u32 actorHash = CActor::registryEntry.nameHash;
    EXPECT_TRUE(prop.isOfTypeHash(actorHash));
    EXPECT_FALSE(prop.isOfTypeHash(CTrigger::registryEntry.nameHash));
    // The static forms take the object as an argument, so a null can be answered without calling a
    // method on it. Null belongs to no class, not even to "*", which matches both real classes in
    // the expression test.
    EXPECT_FALSE(CEntity::isOfTypeHash(nullptr, actorHash));
    EXPECT_EQ(CEntity::cast(&prop, actorHash), &prop);
    EXPECT_EQ(CEntity::cast(&prop, CWaypoint::registryEntry.nameHash), nullptr);
    EXPECT_EQ(CEntity::cast(static_cast<CEntity*>(nullptr), actorHash), nullptr);
    EXPECT_FALSE(CEntity::isOfType(nullptr, "*"));
}

TEST_F(EntityRegistryTest, ClassTypeExpressions)
{
    CProp prop;
    CWaypoint waypoint;
    // Nesting is allowed to 64 levels, for parentheses and for negations alike. The 65th is an
    // error (-1), not a plain mismatch. 64 negations cancel out in pairs, so the expression at the
    // limit still matches a CProp.
    const std::string deep64 = std::string(64, '(') + "CProp" + std::string(64, ')');
    const std::string deep65 = std::string(65, '(') + "CProp" + std::string(65, ')');
    const std::string not64 = std::string(64, '!') + "CProp";
    const std::string not65 = std::string(65, '!') + "CProp";
    // An expression gives 1 for a match, 0 for none and -1 when it is malformed. Operators run
    // from left to right with equal rank: for a CWaypoint, "CWaypoint | CProp & CTrigger" is (1 |
    // 0) & 0 = 0, where a stronger & would give 1. Two names side by side count as an "or", and a
    // stray closing parenthesis ends the expression without an error.
    const struct {
        std::string expression;
        int onProp;
        int onWaypoint;
    } cases[] = {
        {"*", 1, 1},
        {"", 0, 0},
        {"CProp", 1, 0},
        {"cprop", 1, 0},
        {"CProp | CTrigger & CActor", 1, 0},
        {"CWaypoint | CProp & CTrigger", 0, 0},
        {"CActor & !CProp", 0, 1},
        {"CActor && ~CProp", 0, 1},
        {"CTrigger CWaypoint", 0, 1},
        {"CTrigger || CProp", 1, 0},
        {" ( CProp | CWaypoint ) & CActorBase ", 1, 1},
        {"(CProp", -1, -1},
        {"CProp)", 1, 0},
        {"CProp | ", -1, -1},
        {"CProp $", -1, -1},
        {"&", -1, -1},
        {deep64, 1, 0},
        {deep65, -1, -1},
        {not64, 1, 0},
        {not65, -1, -1},
    };
    for (const auto& c : cases) {
        const char* cursor = c.expression.c_str();
        EXPECT_EQ(CEntityClassTypeRegistry::isOfTypeExp(&CProp::registryEntry, cursor), c.onProp) << c.expression;
        // The cursor goes back to the start so that the second class is tested against the whole
        // expression, whatever the first call did to the pointer.
        cursor = c.expression.c_str();
        EXPECT_EQ(CEntityClassTypeRegistry::isOfTypeExp(&CWaypoint::registryEntry, cursor), c.onWaypoint)
            << c.expression;
        // isOfType has only two answers, so a malformed expression looks the same as a mismatch
        // here. Callers that need to tell them apart must use isValidClassTypeExp.
        EXPECT_EQ(prop.isOfType(c.expression.c_str()), c.onProp == 1) << c.expression;
        // The empty expression is the special case: evaluating it gives 0 and not -1, yet it does
        // not count as valid.
        EXPECT_EQ(CEntityClassTypeRegistry::isValidClassTypeExp(c.expression.c_str()),
                  c.onProp != -1 && !c.expression.empty())
            << c.expression;
    }
    EXPECT_FALSE(prop.isOfType(nullptr));
    EXPECT_FALSE(CEntityClassTypeRegistry::isValidClassTypeExp(nullptr));
}

// ---------------------------------------------------------------------------------------------
// Class records

TEST_F(EntityRegistryTest, ChildrenInheritTheParentsTableAndDeprecation)
{
    // CActorBase holds the first 9 entries, CActor adds 11 to reach 20, and CProp adds none of its
    // own. Inherited entries come first and in the parent's order, so an index valid for a parent
    // names the same property in its children.
    const CEntityClassType& prop = CProp::registryEntry;
    ASSERT_EQ(CActorBase::registryEntry.propertyCount, 9);
    ASSERT_EQ(prop.propertyCount, CActor::registryEntry.propertyCount);
    ASSERT_EQ(prop.propertyCount, 20);
    const char* const tags[] = {"name", "levelSection", "createStatus", "pos", "orient", "CActorBase_CRPC_warpTo",
                                "processRadius", "damageFilterEvent", "restOnActorValid", "onlyCollideWithClasses",
                                "onlyCollideWithActors", "neverCollideWithClasses", "neverCollideWithActors",
                                "mCurrentAlpha", "useAlphaBias", "alphaSortBias", "alphaSortRadius",
                                "m_fCustomAmbientRed", "m_fCustomAmbientGreen", "m_fCustomAmbientBlue"};
    for (int i = 0; i < prop.propertyCount; ++i) {
        EXPECT_STREQ(prop.getPropertyByIndex(i)->tag, tags[i]);
        EXPECT_EQ(prop.getPropertyByIndex(i)->index, i);
    }
    EXPECT_EQ(prop.findPropertyByTag("PROCESSRADIUS"), prop.getPropertyByIndex(6));
    // These constants must agree with the places of "pos" and "CActorBase_CRPC_warpTo" in the
    // table. Inserting a property ahead of either one in CActorBase shifts its index.
    EXPECT_EQ(CActorBase::CNetVar_pos::propertyIndex, 3);
    EXPECT_EQ(CActorBase::CRPC_warpTo::propertyIndex, 5);

    // CTrigger is hung under a deprecated parent for a moment and initialised again, which shows
    // that the flag is handed down during initClass. It is not looked up through the parent later.
    CWaypoint::registryEntry.flags |= CEntityClassType::kFlagDeprecated;
    CTrigger::registryEntry.parent = &CWaypoint::registryEntry;
    CTrigger::initClass(gActorClassRegistry);
    EXPECT_NE(CTrigger::registryEntry.flags & CEntityClassType::kFlagDeprecated, 0u);
    // The class records are static and outlive the test, so the parent and the flags are put back.
    // Otherwise later tests would see CTrigger as a deprecated child of CWaypoint.
    CTrigger::registryEntry.parent = &CActor::registryEntry;
    CTrigger::registryEntry.flags = 0;
    CWaypoint::registryEntry.flags = 0;
}

TEST_F(EntityRegistryTest, VersionsGoBackToOne)
{
    // Both versions are set to something other than 1 first, so that the reset has a visible
    // effect on them.
    CActorBase::fileVersion = 8;
    CProp::fileVersion = 3;
    gActorClassRegistry->goOriginalFileVersions();
    EXPECT_EQ(CActorBase::fileVersion, 1);
    EXPECT_EQ(CProp::fileVersion, 1);
    EXPECT_EQ(CEntity::fileVersion, 1);
    // File versions are statics shared by all tests in the process, so the values from before the
    // reset are set again.
    CActorBase::fileVersion = 8;
    CProp::fileVersion = 3;
}

TEST(EntityClassTypeDeathTest, LimitsAreFatal)
{
    // The death test runs its block in a child process, so the fatal error does not end the test
    // program. The loop uses <= and so adds kMaxProperties + 1 entries, one more than the table
    // takes. Repeating the same tag is no obstacle, so the count alone triggers the error.
    EXPECT_DEATH(
        {
            CEntityClassType record("CFull", nullptr, nullptr, 1, &CEntity::registryEntry, 0);
            for (int i = 0; i <= CEntityClassType::kMaxProperties; ++i) {
                record.add(CEntityProperty::eType_int, "Value", "value", 0, true, 4);
            }
        },
        "CEntityClassType::addMember - Too many entity properties!");
    // With one property only index 0 exists, and 1 is the first index out of bounds. The message
    // carries the name of the class, which tells whose table was misused.
    EXPECT_DEATH(
        {
            CEntityClassType record("CFew", nullptr, nullptr, 1, &CEntity::registryEntry, 0);
            record.add(CEntityProperty::eType_int, "Value", "value", 0, true, 4);
            record.getPropertyByIndex(1);
        },
        "CFew Property Index 1 Out of Bounds");
}

TEST(EntityRegistryCapacityTest, AFullRegistryDropsTheRecord)
{
    // A registry of its own with room for one record leaves the global registry alone. Unlike a
    // full property table, a full registry is not fatal: the second record is dropped, and the
    // class is later reported as unknown.
    CEntityClassTypeRegistry registry(1);
    registry.registerEntityClassType(&CProp::registryEntry);
    registry.registerEntityClassType(&CTrigger::registryEntry);
    EXPECT_EQ(registry.findByClassName("CProp"), &CProp::registryEntry);
    EXPECT_EQ(registry.findByClassName("CTrigger"), nullptr);
    DynamicString error;
    EXPECT_EQ(registry.createByClassName("CTrigger", error), nullptr);
    EXPECT_STREQ(error, "Can't create entity of unknown class type: CTrigger");
}

TEST(EntityPropertyTest, AddressesOfMembersAndStatics)
{
    // The fifth argument of add decides how the fourth is read. With true it is an offset, added
    // to the object passed to getAs_void. With false it is the address of a static, and the object
    // plays no part in the result.
    static int staticValue = 5;
    CEntityClassType record("CAddresses", nullptr, nullptr, 1, &CEntity::registryEntry, 0);
    const CEntityProperty* const member =
        record.add(CEntityProperty::eType_int, "Member", "member", ENTITY_MEMBER_OFFSET(CActorBase, levelSection), true, 4);
    const CEntityProperty* const global =
        record.add(CEntityProperty::eType_int, "Static", "static", toAddress32(&staticValue), false, 4);
    CProp prop;
    EXPECT_EQ(member->getAs_void(&prop), &prop.levelSection);
    EXPECT_EQ(global->getAs_void(&prop), &staticValue);
    // The tag was given in lower case and is hashed here in upper case. Equal hashes are what let
    // a tag be found whatever its case.
    EXPECT_EQ(member->tagHash, computeStringHashIgnoreCase("MEMBER", 0));
}

// ---------------------------------------------------------------------------------------------
// Property text

// One property of every value type with a text form, and two that never have one.
class CValues : public CEntity {
public:
    // The array has no initialiser, unlike the plain fields below, so it is cleared here.
    // Otherwise a value that was never set would hold indeterminate characters when it is written
    // as text.
    CValues() : command("void <actor>_run(@CActor actor)", 4) { memset(label, 0, sizeof label); }

    CEntityClassType* getClassType() const override { return &registryEntry; }
    // The nothrow form returns null when memory runs out instead of throwing, so the caller has to
    // be ready for a null result.
    static CEntity* create() { return new (std::nothrow) CValues; }

    static void initClass(CEntityClassTypeRegistry* registry)
    {
        CEntityClassType& type = registryEntry;
        // Inheriting comes before the first add, so whatever is taken from the parent stands ahead
        // of the entries of this class.
        type.registerAndInherit(registry);
        type.add(CEntityProperty::eType_int, "Count", "count", ENTITY_MEMBER_OFFSET(CValues, count), true, 4);
        type.add(CEntityProperty::eType_unsigned, "Mask", "mask", ENTITY_MEMBER_OFFSET(CValues, mask), true, 4);
        type.add(CEntityProperty::eType_float, "Ratio", "ratio", ENTITY_MEMBER_OFFSET(CValues, ratio), true, 4);
        type.add(CEntityProperty::eType_float, "Tiny", "tiny", ENTITY_MEMBER_OFFSET(CValues, tiny), true, 4);
        type.add(CEntityProperty::eType_bool, "On", "on", ENTITY_MEMBER_OFFSET(CValues, on), true, 1);
        // The 32 is the size of the label array and also sets the reading limit of 31 characters
        // plus the terminator. The two must change together, or a long value could run past the
        // array.
        type.add(CEntityProperty::eType_cstring, "Label", "label", ENTITY_MEMBER_OFFSET(CValues, label), true, 32);
        type.add(CEntityProperty::eType_HActor, "Target", "target", ENTITY_MEMBER_OFFSET(CValues, target), true, 4);
        type.add(CEntityProperty::eType_String, "Note", "note", ENTITY_MEMBER_OFFSET(CValues, note), true, 4);
        type.add(CEntityProperty::eType_CVector, "Where", "where", ENTITY_MEMBER_OFFSET(CValues, where), true, 12);
        type.add(CEntityProperty::eType_CEulerAngles, "Turn", "turn", ENTITY_MEMBER_OFFSET(CValues, turn), true, 12);
        type.add(CEntityProperty::eType_CEventCommand, "Command", "command", ENTITY_MEMBER_OFFSET(CValues, command),
                 true, 20);
        // The property stays in the table like the others; only the flag keeps it out of the
        // written text.
        type.add(CEntityProperty::eType_int, "Hidden", "hidden", ENTITY_MEMBER_OFFSET(CValues, hidden), true, 4)
            ->setFlag(CEntityProperty::eFlagNoText, true);
        // This entry borrows the offset of hidden because it has no value of its own. Its type
        // alone is enough to leave it out of the text, without the flag set above.
        type.add(CEntityProperty::eType_RPC, "None", "remote", ENTITY_MEMBER_OFFSET(CValues, hidden), true, 4);
    }

    static CEntityClassType registryEntry;

    int count = 0;
    u32 mask = 0;
    float ratio = 0.0f;
    float tiny = 0.0f;
    bool on = false;
    char label[32];
    HActor target;
    DynamicString note;
    CVector where{0.0f, 0.0f, 0.0f};
    CEulerAngles turn{0.0f, 0.0f, 0.0f};
    CEventCommand command;
    int hidden = 0;
};

CEntityClassType CValues::registryEntry("CValues", &CValues::create, nullptr, 1, &CEntity::registryEntry,
                                        sizeof(CValues));

class PropertyTextTest : public EntityRegistryTest {
protected:
    void SetUp() override
    {
        EntityRegistryTest::SetUp();
        CValues::initClass(gActorClassRegistry);
    }

    // The block is named "CValues" whatever class the entity has, so a CProp or a gizmo can be
    // passed too. read() expects the same name, which keeps the two helpers a matching pair.
    std::string write(CEntity& entity)
    {
        COutStreamMemory out;
        CWriter writer(out);
        DynamicString error;
        EXPECT_TRUE(writer.beginBlock("CValues", error));
        EXPECT_TRUE(entity.writeText(writer, error)) << static_cast<const char*>(error);
        EXPECT_TRUE(writer.endBlock(error));
        // The length is passed on because the text is taken as raw stream bytes, without relying
        // on a terminator.
        return std::string(reinterpret_cast<const char*>(out.getData()), static_cast<size_t>(out.getLength()));
    }

    // Reads the items of a block holding the text; false with the message on failure.
    bool read(CEntity& entity, const std::string& items, std::string* message = nullptr)
    {
        // The items must end with a line break, since the closing tag is appended directly after
        // them and needs a line of its own.
        const std::string text = "<CValues>\n" + items + "</CValues>\n";
        CInStreamMemory in(text.data(), static_cast<int>(text.size()));
        CReader reader(in);
        DynamicString error;
        EXPECT_TRUE(reader.beginBlock("CValues", error));
        // The result is returned instead of being checked here, because several tests expect the
        // reading to fail and then compare the message.
        const bool result = entity.readText(reader, error);
        if (message != nullptr) {
            *message = static_cast<const char*>(error);
        }
        return result;
    }

    // Holds the list of actors in which a name such as the one in "target = Chef" is looked up.
    CGameBase game;
};

TEST_F(PropertyTextTest, ValueFormsAndABlockReadBack)
{
    CProp chef;
    chef.setName("Chef");
    // A handle is written as the name of its actor and resolved by that name on reading. Without
    // this entry in the list, the text could be written but the target would not be found again.
    game.addActorToList(&chef);

    CValues values;
    values.count = -12;
    // Larger than 2147483647, the highest signed value, so it would come out negative if the
    // unsigned type were written like an int.
    values.mask = 4000000000u;
    // Floats are written with at most two decimals: 0.127 becomes 0.13, and the -0.001 of tiny
    // becomes 0 without a minus sign.
    values.ratio = 0.127f;
    values.tiny = -0.001f;
    values.on = true;
    strcpy(values.label, "left shelf");
    values.target = HActor(&chef);
    values.note = "two words";
    values.where = CVector(1.5f, -2.0f, 100.0f);
    // The constructor takes the heading second and in radians, while the text puts it first and in
    // degrees. A heading of kHalfPi is therefore written as "90, 0, 0".
    values.turn = CEulerAngles(0.0f, kHalfPi, 0.0f);
    values.command.setData("ringBell");
    // A value other than zero, so that its absence from the text cannot be put down to skipping
    // defaults.
    values.hidden = 7;

    const std::string text = write(values);
    EXPECT_NE(text.find("count = -12\n"), std::string::npos) << text;
    EXPECT_NE(text.find("mask = 4000000000\n"), std::string::npos) << text;
    EXPECT_NE(text.find("ratio = 0.13\n"), std::string::npos) << text;
    EXPECT_NE(text.find("tiny = 0\n"), std::string::npos) << text;
    EXPECT_NE(text.find("on = 1\n"), std::string::npos) << text;
    EXPECT_NE(text.find("target = Chef\n"), std::string::npos) << text;
    EXPECT_NE(text.find("where = 1.5, -2, 100\n"), std::string::npos) << text;
    EXPECT_NE(text.find("turn = 90, 0, 0\n"), std::string::npos) << text;
    EXPECT_NE(text.find("command = ringBell\n"), std::string::npos) << text;
    EXPECT_EQ(text.find("hidden"), std::string::npos) << text;
    EXPECT_EQ(text.find("remote"), std::string::npos) << text;

    CValues copy;
    CInStreamMemory in(text.data(), static_cast<int>(text.size()));
    CReader reader(in);
    DynamicString error;
    ASSERT_TRUE(reader.beginBlock("CValues", error));
    ASSERT_TRUE(copy.readText(reader, error)) << static_cast<const char*>(error);
    EXPECT_EQ(copy.count, -12);
    EXPECT_EQ(copy.mask, 4000000000u);
    // Writing rounds, so the value that comes back is 0.13 and not the original 0.127. A float
    // does not survive the trip through text exactly.
    EXPECT_FLOAT_EQ(copy.ratio, 0.13f);
    EXPECT_TRUE(copy.on);
    EXPECT_STREQ(copy.label, "left shelf");
    EXPECT_EQ(copy.target.ptr(), &chef);
    EXPECT_STREQ(copy.note, "two words");
    EXPECT_EQ(copy.where, CVector(1.5f, -2.0f, 100.0f));
    EXPECT_NEAR(copy.turn.heading, kHalfPi, 1e-6f);
    EXPECT_STREQ(copy.command.getName(), "ringBell");
    // The source held 7, but the text never carried it, so the copy keeps its initial value.
    EXPECT_EQ(copy.hidden, 0);
}

TEST_F(PropertyTextTest, ReadingEdgesAndMessages)
{
    CValues values;
    std::string message;
    const std::string label31(31, 'a');
    EXPECT_TRUE(read(values, "label = " + label31 + "\n"));
    EXPECT_EQ(std::string(values.label), label31);
    // One character more makes 32, which leaves no room for the terminator. The value is refused
    // as a whole and not cut to fit.
    EXPECT_FALSE(read(values, "label = " + label31 + "b\n", &message));
    EXPECT_EQ(message, "Input value is too long. 31 characters allowed (property label = \"" + label31 +
                           "b\", of type cstring)");

    EXPECT_FALSE(read(values, "target = Nobody\n", &message));
    EXPECT_EQ(message, "Failed to find actor (Nobody) (property target = \"Nobody\", of type HActor)");
    CProp previous;
    // The handle points at a live actor first, so the null found afterwards can only come from
    // reading the empty value. An empty name clears the target, while an unknown name is an error.
    values.target = HActor(&previous);
    EXPECT_TRUE(read(values, "target = \"\"\n", &message)) << message;
    EXPECT_EQ(values.target.ptr(), nullptr);

    // 270 degrees comes back as -90: angles read from text are brought to the equivalent turn
    // around zero, so a heading may differ from the number in the file.
    EXPECT_TRUE(read(values, "turn = 270, 0, 0\n"));
    EXPECT_NEAR(values.turn.heading, -kHalfPi, 1e-5f);

    // Undeclared tags and nested blocks are stepped over; tags match whatever their case.
    values.count = 3;
    // COUNT stands after the nested blocks on purpose. Reading 9 in place of the 3 set before
    // shows that the inner </Deeper> was not taken for the end of <Keys>, and that reading went on
    // behind both.
    EXPECT_TRUE(read(values, "unknownThing = 4\n<Keys>\nkey = 1\n<Deeper>\nx = 2\n</Deeper>\n</Keys>\nCOUNT = 9\n"));
    EXPECT_EQ(values.count, 9);

    // A failure names the property, its value and its type after the reader's own message.
    EXPECT_FALSE(read(values, "where = 1, 2\n", &message));
    EXPECT_EQ(message, "Failed to read from input stream (property where = \"1, 2\", of type CVector)");
    // A vector without its third number fails while reading, whereas a word in place of a number
    // fails while parsing, hence the two different messages.
    EXPECT_FALSE(read(values, "count = many\n", &message));
    EXPECT_EQ(message, "Failed to parse input string (property count = \"many\", of type int)");
}

TEST_F(PropertyTextTest, CreateStatusTextForm)
{
    CProp prop;
    std::string message;
    EXPECT_TRUE(read(prop, "CREATESTATUS = 0\nprocessRadius = 12.5\nlevelSection = 3\n"));
    EXPECT_EQ(prop.createStatus, kCreateStatusDisabled);
    EXPECT_FLOAT_EQ(prop.processRadius, 12.5f);
    EXPECT_EQ(prop.levelSection, 3);
    // Anything but 0 enables: 7 is stored as kCreateStatusEnabled and written again as 1, so the
    // original number is lost. A word that is not a number is refused.
    EXPECT_TRUE(read(prop, "createStatus = 7\n"));
    EXPECT_EQ(prop.createStatus, kCreateStatusEnabled);
    EXPECT_FALSE(read(prop, "createStatus = yes\n", &message));
    EXPECT_EQ(message, "Failed to read the value (property createStatus = \"yes\", of type int)");

    prop.setName("Shelf");
    const std::string text = write(prop);
    EXPECT_NE(text.find("name = Shelf\n"), std::string::npos) << text;
    EXPECT_NE(text.find("createStatus = 1\n"), std::string::npos) << text;
    EXPECT_NE(text.find("restOnActorValid = 1\n"), std::string::npos) << text;
    // levelSection was read as 3 above, so it is not missing for being unset: the property is
    // accepted from text but not written to it.
    EXPECT_EQ(text.find("levelSection"), std::string::npos) << text;
    EXPECT_EQ(text.find("CActorBase_CRPC_warpTo"), std::string::npos) << text;
}

// ---------------------------------------------------------------------------------------------
// Handles

TEST(EntityHandleTest, SlotsAreReusedLastInFirstOutWithNewIds)
{
    // Both entities exist before either is deleted, so they occupy two different slots. Deleting
    // first and then second leaves the slot of second at the head of the free list, and the next
    // entity takes it.
    CProp* first = new CProp;
    CProp* second = new CProp;
    const CEntityHandle<CProp> firstHandle(first);
    const u16 firstSlot = first->handleSlot;
    const u16 secondSlot = second->handleSlot;
    delete first;
    delete second;
    EXPECT_EQ(firstHandle.ptr(), nullptr);

    CProp takesSecond;
    CProp takesFirst;
    EXPECT_EQ(takesSecond.handleSlot, secondSlot);
    EXPECT_EQ(takesFirst.handleSlot, firstSlot);
    // The slot number is the same again but the id is not. That difference keeps an old handle
    // from resolving to the new occupant of its slot.
    EXPECT_NE(takesFirst.uniqueId, firstHandle.uniqueId);
    EXPECT_EQ(firstHandle.ptr(), nullptr);
    EXPECT_EQ(CEntityHandle<CProp>(&takesFirst).ptr(), &takesFirst);

    CEntityHandleBase damaged;
    // The first number past the table, paired with the id of a live entity, so the slot has to be
    // rejected for its range. 0xFFFF, the largest value a u16 holds, is tried next.
    damaged.slot = kMaxEntitySlotEntries;
    damaged.uniqueId = takesFirst.uniqueId;
    EXPECT_EQ(damaged.ptr(), nullptr);
    damaged.slot = 0xFFFF;
    EXPECT_EQ(damaged.ptr(), nullptr);
}

TEST(EntityHandleTest, UniqueIdsWrapToOne)
{
    // Ids are 16 bits wide, so 70000 creations are enough to reach 65535 from any starting point.
    // Each entity is destroyed at the end of its pass, so the table does not fill up while the ids
    // advance.
    for (int i = 0; i < 70000; ++i) {
        CProp entity;
        ASSERT_NE(entity.uniqueId, 0);
        if (entity.uniqueId == 0xFFFF) {
            // Created while the entity with the last id is still alive. The counter goes from
            // 65535 to 1, because 0 is not given to any entity.
            CProp next;
            EXPECT_EQ(next.uniqueId, 1);
            return;
        }
    }
    FAIL() << "no id reached 65535";
}

TEST(EntityHandleDeathTest, TheTableHolds7999LiveEntities)
{
    // Every free slot can be taken; the next registration is fatal.
    EXPECT_DEATH(
        {
            int live = 0;
            for (u16 slot = CEntityHandleBase::sNextAvailableSlot; slot < kMaxEntitySlotEntries;
                 slot = static_cast<u16>(static_cast<s32>(CEntityHandleBase::sCollSlotEntries[slot]) >> 1)) {
                // Counts the free slots by walking the free list. A free entry is odd and holds
                // the number of the next free slot above its lowest bit: 11, for instance, leads
                // to slot 5 (11 >> 1). The walk ends at the first number outside the table.
                ++live;
            }
            for (int i = 0; i < live; ++i) {
                // The entities are kept alive on purpose, because deleting one would free its slot
                // again. The memory goes with the child process of the death test.
                new CProp;
            }
            if (CEntityHandleBase::sCollSlotEntries[kMaxEntitySlotEntries - 1] % 2 == 0) {
                // An even entry means the slot is occupied. Printing this before the final
                // creation lets the expected output prove the order: the last slot could still be
                // used, and only the entity after it was fatal.
                fprintf(stderr, "last slot taken\n");
            }
            new CProp;
        },
        "last slot taken\n.*Out of handle slots - increase kMaxEntitySlotEntries");
}

}  // namespace

TEST_F(PropertyTextTest, AMirrorGizmosSizeTravelsAsItsOwnTag)
{
    CMirrorGizmo mirror;
    // These numbers differ from the default of (2, 2, 0.5) checked at the end, so an equal size in
    // the copy must have come from the text.
    mirror.size = CVector(3.0f, 4.0f, 0.25f);
    const std::string text = write(mirror);
    EXPECT_NE(text.find("size"), std::string::npos) << text;
    // Cuts off the opening line and the closing tag that write() put around the items, because
    // read() adds its own pair.
    const size_t start = text.find('\n') + 1;
    const size_t end = text.rfind("</CValues>");
    CMirrorGizmo copy;
    ASSERT_TRUE(read(copy, text.substr(start, end - start)));
    EXPECT_EQ(copy.size, mirror.size);
    EXPECT_EQ(CMirrorGizmo().size, CVector(2.0f, 2.0f, 0.5f));
}

TEST(RTTGizmoTest, OnlyTheFirstViewerRegistersACameraSoOneSwitchedOffStaysOut)
{
    CActor first;
    CActor second;
    CActor third;
    {
        // The camera has a scope of its own so that it is destroyed while the three actors still
        // exist, and the list can be checked afterwards.
        CRTTGizmo camera;
        camera.addActorReference(&first);
        ASSERT_EQ(gRTTGizmoManager.count, 1);
        EXPECT_EQ(gRTTGizmoManager.gizmos[0], &camera);
        camera.addActorReference(&first);
        EXPECT_EQ(camera.referenceCount, 1) << "a viewer is held once";
        camera.onEnabled(false);
        EXPECT_EQ(gRTTGizmoManager.count, 0);
        // Registration is tied to the step from no viewer to one. This actor raises the count from
        // 1 to 2, so the camera stays off the list until onEnabled(true) puts it back.
        camera.addActorReference(&second);
        EXPECT_EQ(camera.referenceCount, 2);
        EXPECT_EQ(gRTTGizmoManager.count, 0) << "a further viewer does not bring a switched-off camera back";
        camera.onEnabled(true);
        EXPECT_EQ(gRTTGizmoManager.count, 1);
        // The camera is already listed, so a third viewer must not enter it a second time.
        camera.addActorReference(&third);
        EXPECT_EQ(gRTTGizmoManager.count, 1);
    }
    EXPECT_EQ(gRTTGizmoManager.count, 0) << "a destroyed camera leaves the list";
}
