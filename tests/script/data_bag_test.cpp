// Data bags: packing, limits and their messages, keys, positions, and the script class.
#include "script/events/data_bag.h"
#include "tests/script/event_test_support.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

namespace {

using event_test::EventScriptTest;
using event_test::literally;

// Fills bags from native code and from scripts, and checks what they hold, how many bytes they use
// and how they refuse. Misuse from native code ends the process with a message, so such a
// statement runs in a death test's child process and must build its own bag there. Misuse from a
// script fails only the calling instruction. The script tests run the same class through its
// exports on a bag inside the program's data block, or on a native bag lent to a listener.
void expectStop(void (*statement)(), const std::string& message)
{
    EXPECT_EXIT(statement(), testing::ExitedWithCode(sdk::os::kFatalExitCode), literally(message));
}

// There are two separate limits, the number of values and their total bytes, and each is filled
// exactly before a further value is tried. Names do not count towards the bytes: 31 bools use 31.
TEST(DataBagTest, HoldsThirtyOneValuesOf255BytesAtMost)
{
    CDataBag bag;
    for (int i = 0; i < 31; ++i) {
        bag.setBool(("b" + std::to_string(i)).c_str(), true);
    }
    EXPECT_EQ(bag.getSize(), 31);
    EXPECT_EQ(bag.getUsedBytes(), 31);
    // Names start at b0, so b31 is the thirty-second value. The message gives the name as the
    // caller wrote it, without the type prefix.
    expectStop(
        [] {
            CDataBag full;
            for (int i = 0; i < 32; ++i) {
                full.setBool(("b" + std::to_string(i)).c_str(), true);
            }
        },
        "DataBag set value (b31) failed");

    CDataBag bytes;
    bytes.setString("s", std::string(250, 'x').c_str());
    bytes.setInt("i", 1);
    // A string counts with its terminating zero: 250 + 1 for the text and 4 for the int make 255.
    EXPECT_EQ(bytes.getUsedBytes(), 255);
    expectStop(
        [] {
            CDataBag over;
            over.setString("s", std::string(250, 'x').c_str());
            over.setInt("i", 1);
            // One more byte would make 256, so this fails although the bag holds only two values.
            over.setBool("b", true);
        },
        "DataBag set value (b) failed");
    // A rewrite that would grow the total to 256 bytes fails the same way.
    expectStop(
        [] {
            CDataBag over;
            over.setString("s", std::string(250, 'x').c_str());
            over.setInt("i", 1);
            // The old 251 bytes are given back before the check: 255 - 251 + 252 = 256, still one
            // too many.
            over.setString("s", std::string(251, 'x').c_str());
        },
        "DataBag set value (s) failed");
}

// The type is part of the key, so an int and a float may share a name and neither is found as the
// other.
TEST(DataBagTest, KeysJoinTypeAndNameIgnoringCase)
{
    CDataBag bag;
    bag.setInt("Score", 3);
    bag.setFloat("Score", 2.5f);
    EXPECT_EQ(bag.getSize(), 2);
    EXPECT_EQ(bag.getInt("SCORE"), 3);
    EXPECT_EQ(bag.getFloat("score"), 2.5f);
    EXPECT_FALSE(bag.containsInt("Other"));
    bag.setFloat("OnlyFloat", 1.0f);
    EXPECT_FALSE(bag.containsInt("OnlyFloat"));
    EXPECT_TRUE(bag.containsFloat("ONLYFLOAT"));

    // The prefixed name may take 126 characters.
    const std::string longest(122, 'n');
    // The prefix of an int takes four characters, so 122 + 4 = 126 is the longest that fits, and
    // 123 is the first to stop the process.
    bag.setInt(longest.c_str(), 5);
    EXPECT_EQ(bag.getInt(longest.c_str()), 5);
    expectStop(
        [] {
            CDataBag other;
            other.setInt(std::string(123, 'n').c_str(), 5);
        },
        "Buffer overflow in CDataBag prefixing.");
    // Reading a name that is not there stops the process and returns no default. Code that is
    // unsure must ask the matching contains method first.
    expectStop([] { CDataBag().getInt("nope"); }, "Read value (nope) from databag failed");
}

// Stores one value of each type in the same bag, so a wrong size or offset for one would show up
// in its neighbours.
TEST(DataBagTest, EveryTypeRoundTrips)
{
    CDataBag bag;
    static int actorStandIn;
    static int characterStandIn;
    // Only the address matters here: the bag keeps the pointer and hands it back, and the test
    // never uses the object behind it.
    CActor* const actor = reinterpret_cast<CActor*>(&actorStandIn);
    CDARirovedev* const character = reinterpret_cast<CDARirovedev*>(&characterStandIn);
    bag.setVector("v", CVector(1.0f, -2.0f, 3.5f));
    bag.setBool("b", true);
    bag.setInt("i", -7);
    bag.setFloat("f", 0.25f);
    bag.setDARirovedev("c", character);
    bag.setActor("a", actor);
    bag.setString("s", "text");
    const CVector v = bag.getVector("v");
    EXPECT_EQ(v.x, 1.0f);
    EXPECT_EQ(v.y, -2.0f);
    EXPECT_EQ(v.z, 3.5f);
    EXPECT_TRUE(bag.getBool("b"));
    EXPECT_EQ(bag.getInt("i"), -7);
    EXPECT_EQ(bag.getFloat("f"), 0.25f);
    EXPECT_EQ(bag.getDARirovedev("c"), character);
    EXPECT_EQ(bag.getActor("a"), actor);
    EXPECT_STREQ(bag.getString("s"), "text");
    // In the order they were set: vector, bool, int, float, two pointers of four bytes each, and
    // "text" with its terminating zero, 34 in all.
    EXPECT_EQ(bag.getUsedBytes(), 12 + 1 + 4 + 4 + 4 + 4 + 5);
    // A copy is the whole block.
    const CDataBag copy = bag;
    EXPECT_STREQ(copy.getString("s"), "text");
    EXPECT_EQ(copy.getSize(), 7);
}

// A value has a position, which callers count by, and a place for its bytes, which may move.
// Rewriting keeps the position, and removing a value shifts the later positions down by one.
TEST(DataBagTest, RewritesKeepPositionsAndRemovalsCloseGaps)
{
    CDataBag bag;
    bag.setString("first", "abc");
    bag.setInt("second", 0x01020304);
    bag.setString("third", "xyz");
    // getString returns a pointer into the bag itself. It stays good across a rewrite of the same
    // length, as checked next, but not across one that moves the bytes.
    const char* where = bag.getString("first");
    bag.setString("first", "ABC");
    EXPECT_EQ(bag.getString("first"), where);
    // A new length moves the bytes to the end; the value keeps its position.
    bag.setString("first", "longer text");
    char text[256];
    bag.readStringAt(0, text);
    EXPECT_STREQ(text, "longer text");
    EXPECT_STREQ(bag.getString("third"), "xyz");
    EXPECT_EQ(bag.getInt("second"), 0x01020304);
    // "longer text" takes 11 + 1 bytes, the int 4 and "xyz" 4. The old four bytes of "abc" are
    // gone, so moving a value leaves no hole.
    EXPECT_EQ(bag.getUsedBytes(), 12 + 4 + 4);
    // A text taken from the bag itself survives the move.
    bag.setString("third", bag.getString("first"));
    EXPECT_STREQ(bag.getString("third"), "longer text");

    bag.removeValue(CDataBag::kPrefixString, "first");
    EXPECT_EQ(bag.getSize(), 2);
    int second;
    // With "first" removed, "second" has moved from position 1 to 0.
    bag.readValueAt(0, &second, sizeof second);
    EXPECT_EQ(second, 0x01020304);
    EXPECT_STREQ(bag.getString("third"), "longer text");
    // Removing a name that is not there does nothing, unlike reading one.
    bag.removeValue(CDataBag::kPrefixInt, "missing");
    EXPECT_EQ(bag.getSize(), 2);

    // Freezing blocks setting only; values can still be removed and read.
    bag.freeze();
    bag.removeValue(CDataBag::kPrefixInt, "second");
    EXPECT_EQ(bag.getSize(), 1);
    EXPECT_TRUE(bag.containsString("third"));
    expectStop(
        [] {
            CDataBag frozen;
            frozen.freeze();
            frozen.setInt("late", 1);
        },
        "Attempted set value (late) on frozen databag");
}

// Reading by position does not look at the type stored there, so the caller must know what it is
// asking for.
TEST(DataBagTest, ReadsByPositionTakeTheBytesAsTheyAre)
{
    CDataBag bag;
    bag.setInt("i", 0x40490FDB);
    bag.setString("s", "BCD");
    float asFloat;
    bag.readValueAt(0, &asFloat, sizeof asFloat);
    const s32 bits = 0x40490FDB;
    float expected;
    memcpy(&expected, &bits, sizeof expected);
    EXPECT_EQ(asFloat, expected);
    // An int read as a text stays inside its own four bytes, though it has no terminating zero.
    CDataBag letters;
    letters.setInt("i", 0x41414141);
    letters.setString("s", "BCD");
    // 256 bytes hold any text in a bag, since its values total at most 255 bytes, and leave room
    // for the zero that is added here.
    char text[256];
    // The string stored next is there to show an overrun, which would give "AAAABCD" and a larger
    // count.
    EXPECT_EQ(letters.readStringAt(0, text), 4);
    EXPECT_STREQ(text, "AAAA");
    // The index is checked before the destination is touched, so the null pointer is never written
    // to.
    expectStop([] { CDataBag().readValueAt(-1, nullptr, 0); }, "DataBag index out of range");
    expectStop(
        [] {
            CDataBag one;
            one.setInt("i", 1);
            int value;
            // The size is the first index out of range; valid ones run from 0 to size - 1.
            one.readValueAt(one.getSize(), &value, sizeof value);
        },
        "DataBag index out of range");
}

// The script class, driven by a small program: data 0..3 hold the names, 16 the bag.
using DataBagScriptTest = EventScriptTest;

// Ends with the main label, so the text a test appends becomes the body of main. The three names
// take data words 0, 4 and 8. A bag built at 16 must end before 680, where results are kept, which
// leaves it 664 bytes.
const char* const kBagProgramHeader =
    ".program t\n.string \"count\"\n.string \"name\"\n.string \"flag\"\n.data 720\n.init init\n"
    ".export C \"void main()\" main\ninit:\n ret\nmain:\n";

// The script builds the bag in its own data, and the same bytes are then read as a native
// CDataBag, so both sides must agree on the layout.
TEST_F(DataBagScriptTest, ScriptsCreateFillAndReadBags)
{
    const std::string body =
        // constructor, then setInt("count", 41), setString("name", "flag"), setBool("flag", 0x100)
        " addr [8], [data+16]\n call #N\"void CDataBag::constructor{@CDataBag}()\", _, #8\n"
        " addr [8], [data+16]\n mov [12], [data+0]\n mov [16], #41\n"
        " call #N\"void CDataBag::setInt{@CDataBag}(string,int)\", _, #8\n"
        " addr [8], [data+16]\n mov [12], [data+4]\n mov [16], [data+8]\n"
        " call #N\"void CDataBag::setString{@CDataBag}(string,string)\", _, #8\n"
        " addr [8], [data+16]\n mov [12], [data+8]\n mov [16], #0x100\n"
        " call #N\"void CDataBag::setBool{@CDataBag}(string,bool)\", _, #8\n"
        // getInt("count") to data 12, getSize to data 680, getIdxString(1) to data 684, getBool to 688
        " addr [12], [data+16]\n mov [16], [data+0]\n"
        " call #N\"int CDataBag::getInt{@CDataBag}(string)\", _, #8\n mov [data+12], [8]\n"
        " addr [12], [data+16]\n call #N\"int CDataBag::getSize{@CDataBag}()\", _, #8\n mov [data+680], [8]\n"
        " mov [8], _\n addr [12], [data+16]\n mov [16], one\n"
        " call #N\"string CDataBag::getIdxString{@CDataBag}(int)\", _, #8\n mov [data+684], [8]\n"
        " mov [8], #7\n addr [12], [data+16]\n mov [16], [data+8]\n"
        " call #N\"bool CDataBag::getBool{@CDataBag}(string)\", _, #8\n mov [data+688], [8]\n"
        " ret\n";
    TalvoProgram* program = loadListing("t", std::string(kBagProgramHeader) + body);
    ASSERT_NE(program, nullptr);
    std::string error;
    ASSERT_EQ(runMain(program, &error), eProcessTick_Finished) << error;
    const CDataBag* bag = reinterpret_cast<const CDataBag*>(dataOf(program) + 16);
    EXPECT_EQ(bag->getInt("count"), 41);
    // The value is the third program string, "flag", which is also the name of the bool set after
    // it.
    EXPECT_STREQ(bag->getString("name"), "flag");
    // Only the low byte of a script bool counts.
    EXPECT_FALSE(bag->getBool("flag"));
    EXPECT_EQ(readInt(program, 12), 41);
    // Positions follow the order of setting: count 0, name 1, flag 2. So getIdxString(1) gives the
    // text of "name".
    EXPECT_EQ(readInt(program, 680), 3);
    EXPECT_EQ(readString(program, 684), "flag");
    // The result word held 7 before the call, so the 0 shows that the whole word was written and
    // not just its low byte.
    EXPECT_EQ(readInt(program, 688), 0);
    // The returned string carries a reference that readString leaves in place, so it is released
    // here.
    talvoReleaseString(static_cast<u32>(readInt(program, 684)));
}

// The call must fail before it writes a result: the -5 put in the result word stays, and the store
// after the call never runs.
TEST_F(DataBagScriptTest, MethodsOnANullBagFailTheCallingInstruction)
{
    const std::string body =
        " mov [8], #-5\n mov [12], _\n mov [16], [data+0]\n"
        " call #N\"int CDataBag::getInt{@CDataBag}(string)\", _, #8\n mov [data+12], #1\n ret\n";
    TalvoProgram* program = loadListing("t", std::string(kBagProgramHeader) + body);
    ASSERT_NE(program, nullptr);
    // Started by hand and not through runMain, because the slot number is needed to look at the
    // thread's stack afterwards.
    const int slot = start("void main()", program);
    std::string error;
    EXPECT_EQ(runSlot(slot, &error), eProcessTick_NativeFailure);
    EXPECT_EQ(error, "CDataBag::getInt - called on NULL object");
    EXPECT_EQ(readInt(program, 12), 0);
    s32 untouched;
    // The frame of main begins at the bottom of the stack, so its [8] lies at byte 8.
    memcpy(&untouched, TalvoVirtualMachine::threadList[slot].stack + 8, sizeof untouched);
    EXPECT_EQ(untouched, -5);
    EXPECT_NE(TalvoVirtualMachine::findExport("sizeof(CDataBag)"), nullptr);
    // A script reserves this many bytes for a bag that native code then fills in place, so the two
    // sizes must match.
    EXPECT_EQ(TalvoVirtualMachine::findExport("sizeof(CDataBag)")->value, static_cast<s32>(sizeof(CDataBag)));
}

// A bag of native code is a script's only while it is lent: an event's bag while the script listener
// runs. A reference kept past it names no bag. One the script builds must lie in its own memory.
TEST_F(DataBagScriptTest, ANativeBagIsAScriptsOnlyWhileLentAndOneIsBuiltOnlyInScriptMemory)
{
    // onPing gets the bag's address at [-4], saves it in data word 12 and calls getSize while the
    // loan lasts. main makes the same call later with the saved address.
    const std::string body =
        " mov [8], _\n mov [12], [data+12]\n call #N\"int CDataBag::getSize{@CDataBag}()\", _, #8\n ret\n"
        "onPing:\n mov [data+12], [-4]\n mov [8], _\n mov [12], [-4]\n"
        " call #N\"int CDataBag::getSize{@CDataBag}()\", _, #8\n mov [data+16], [8]\n ret\n";
    std::string header = kBagProgramHeader;
    // The listener's export goes in among the header's other directives, ahead of the code.
    header.insert(header.find(".init"), ".export C \"bool onPing(@CDataBag)\" onPing\n");
    TalvoProgram* program = loadListing("t", header + body);
    ASSERT_NE(program, nullptr);
    scriptEvents->RegisterScriptEventType("Ping");
    const TalvoExport* const listener = TalvoVirtualMachine::findExport("bool onPing(@CDataBag)");
    ASSERT_NE(listener, nullptr);
    scriptEvents->AddEventListener("Ping", listener->value, false, false);
    CDataBag event;
    event.setInt("one", 1);
    scriptEvents->TriggerFromBag(cHashedString<0>("Ping"), event, nullptr);
    // Read straight after the trigger, so the listener must have run inside it.
    EXPECT_EQ(readInt(program, 16), 1) << "the listener reached the event's bag";
    // The script was given the address of the event's bag itself and not a copy.
    EXPECT_EQ(static_cast<u32>(readInt(program, 12)), toAddress32(&event));
    std::string error;
    // The event is still alive here, so the refusal comes from the loan having ended and not from
    // the memory being gone.
    EXPECT_EQ(runMain(program, &error), eProcessTick_NativeFailure);
    EXPECT_EQ(error, "Script object at an invalid address") << "the loan ended with the listener";

    // The script class's constructor builds no bag outside script memory.
    static u8 elsewhere[sizeof(CDataBag)];
    // Filled with 0xFF because an empty bag has a count of 0, so a constructor that ran would
    // change the byte checked below.
    memset(elsewhere, 0xFF, sizeof elsewhere);
    u32 frame[1] = {toAddress32(elsewhere)};
    const TalvoExport* const constructor = TalvoVirtualMachine::findExport("void CDataBag::constructor{@CDataBag}()");
    ASSERT_NE(constructor, nullptr);
    reinterpret_cast<TalvoNativeFunction>(fromAddress32(static_cast<u32>(constructor->value)))(frame);
    // The count lies behind 256 bytes of values and the 32 entries of the table.
    const int countOffset = 256 + 32 * static_cast<int>(sizeof(CDataBag::sHashOffsetEntry));
    EXPECT_EQ(elsewhere[countOffset], 0xFF) << "no bag was built outside script memory";
    EXPECT_STREQ(TalvoVirtualMachine::nativeFunctionExceptionMessage, "Script object at an invalid address");
    // A native function records its failure in the machine's shared fields. No thread made this
    // call to collect it, so the code is reset here, or it would still be set for whatever runs
    // next.
    TalvoVirtualMachine::nativeFunctionExceptionCode = 0;
    TalvoVirtualMachine::nativeFunctionExceptionMessage.empty();
}

}  // namespace
