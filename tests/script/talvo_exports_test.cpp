// The export table: canonical keys, refusals, globals and persistent variables.
#include "tests/script/talvo_test_support.h"

#include "sdk/os/os_host.h"

namespace {

using talvo_test::TalvoTest;

// Fills the virtual machine's export table through its static functions, then looks entries up by
// canonical key and compares kind, value and owning program. A refused export shows up in one of
// two ways: as nullptr with a text in the caller's refusal buffer, or as the end of the process
// with the fatal exit code, which is why those cases run as exit tests. The table and the list of
// persistent variables are static state, so the tests measure counts relative to what they find or
// unload the programs they loaded. Tests of program ownership first load a one-instruction script
// to get an owner.
void nativeA(void*) {}
void nativeB(void*) {}

using TalvoExportTest = TalvoTest;

// Export entries hold 32-bit values, so the function pointer goes through a data pointer before it
// is narrowed the same way as the address stored in the table.
u32 addressOf(TalvoNativeFunction function)
{
    return toAddress32(reinterpret_cast<const void*>(function));
}

TEST_F(TalvoExportTest, NativeDeclarationsKeyByTypesOnly)
{
    // The key keeps the return type, name and argument types, and drops argument names, default
    // values, a const on an argument and a closing semicolon. "int searchStartHandle=0" shrinks to
    // "int". A method also gets its class before the name and its object type in braces, as in
    // "CActorBase::getFloorHeight{@CActorBase}".
    const struct {
        const char* className;
        const char* declaration;
        const char* key;
    } cases[] = {
        {nullptr, "int iRand(int min, int max)", "int iRand(int,int)"},
        {nullptr, "int findThreadByFunction((void()) threadProc, int searchStartHandle=0)",
         "int findThreadByFunction((void()),int)"},
        {nullptr, "void stop();", "void stop()"},
        {nullptr, "bool has(@CActorGroup const val, string name = \"x\")", "bool has(@CActorGroup,string)"},
        {"CActorBase", "float getFloorHeight(vector at)", "float CActorBase::getFloorHeight{@CActorBase}(vector)"},
    };
    for (const auto& entry : cases) {
        // One function goes in under five different keys, so uniqueness holds for keys and not for
        // addresses.
        TalvoVirtualMachine::exportNativeFunction(entry.className, entry.declaration, nativeA);
        const TalvoExport* found = TalvoVirtualMachine::findExport(entry.key);
        ASSERT_NE(found, nullptr) << entry.key;
        EXPECT_EQ(found->kind, TalvoExport::eKind_Native);
        // Natives are exported without a script program, which the entry records as index 0.
        EXPECT_EQ(found->program, 0);
        EXPECT_EQ(static_cast<u32>(found->value), addressOf(nativeA));
        EXPECT_TRUE(TalvoVirtualMachine::isNativeFunction(addressOf(nativeA)));
    }
    // This one was not exported, so the check by address must turn it down although its type
    // matches.
    EXPECT_FALSE(TalvoVirtualMachine::isNativeFunction(addressOf(nativeB)));
    // Keys ignore case, so "Vector" and "vector" name the same type.
    EXPECT_NE(TalvoVirtualMachine::findExport("INT IRAND(INT,INT)"), nullptr);
}

TEST_F(TalvoExportTest, OtherExportsAndTheirKeys)
{
    // The table may already hold entries, so growth is measured from here. Of the six calls below,
    // three add an entry: the size of Spot, its member and the enum value. A class of size 0, the
    // enum itself and a forward declaration add none.
    const int before = TalvoVirtualMachine::exportCount;
    TalvoVirtualMachine::exportClass("Spot", "Base", 12);
    TalvoVirtualMachine::exportClass("Empty", nullptr, 0);
    TalvoVirtualMachine::exportMemberVariable("Spot", "float x", 0);
    TalvoVirtualMachine::exportEnumValue("EColor", "eRed", -3);
    TalvoVirtualMachine::exportEnum("EColor");
    TalvoVirtualMachine::forwardDeclareClass("CActor");
    EXPECT_EQ(TalvoVirtualMachine::exportCount, before + 3);
    // Each kind stores something else in the value: a size of 12, a member offset of 0 or the
    // signed enum value -3. "sizeof(spot)" also finds the class exported as "Spot".
    const struct {
        const char* key;
        char kind;
        s32 value;
    } expected[] = {{"sizeof(spot)", 'S', 12}, {"float Spot::x", 'M', 0}, {"EColor eRed", 'I', -3}};
    for (const auto& entry : expected) {
        const TalvoExport* found = TalvoVirtualMachine::findExport(entry.key);
        ASSERT_NE(found, nullptr) << entry.key;
        EXPECT_EQ(found->kind, entry.kind);
        EXPECT_EQ(found->value, entry.value);
    }
    // The table stays sorted by signed hash, which the binary search relies on.
    for (int i = 1; i < TalvoVirtualMachine::exportCount; ++i) {
        // Strictly less, so two entries with equal hashes fail here as well.
        EXPECT_LT(TalvoVirtualMachine::exportList[i - 1].nameHash, TalvoVirtualMachine::exportList[i].nameHash);
    }
}

TEST_F(TalvoExportTest, BadNativeExportsStopTheProgram)
{
    // The messages are regular expressions, hence the escaped parentheses. The lambdas capture
    // nothing and so convert to plain function pointers that the table can hold.
    const struct {
        const char* what;
        void (*statement)();
        const char* message;
    } cases[] = {
        {"no parenthesis", [] { TalvoVirtualMachine::exportNativeFunction(nullptr, "void idle", nativeA); },
         "Invalid native function declaration 'void idle'"},
        {"text after it", [] { TalvoVirtualMachine::exportNativeFunction(nullptr, "void f() const", nativeA); },
         "Invalid native function declaration 'void f\\(\\) const'"},
        {"argument without name", [] { TalvoVirtualMachine::exportNativeFunction(nullptr, "void f(int)", nativeA); },
         "Invalid native function declaration 'void f\\(int\\)'"},
        {"member offset", [] { TalvoVirtualMachine::exportMemberVariable("Vector", "float y", 2); },
         "Invalid member variable offset 2 for symbol 'float Vector::y'"},
        {"member twice",
         [] {
             // The same export at offset 4 is accepted once. It is the repeat that ends the
             // process.
             TalvoVirtualMachine::exportMemberVariable("Vector", "float y", 4);
             TalvoVirtualMachine::exportMemberVariable("Vector", "float y", 4);
         },
         "TalvoVirtualMachine::addExport - Symbol float Vector::y already exported"},
        {"member declaration", [] { TalvoVirtualMachine::exportMemberVariable("Vector", "float", 4); },
         "Invalid member variable declaration 'float'"},
        {"code address", [] { TalvoVirtualMachine::addExport(1, TalvoExport::eKind_Code, "void f()", 0x40000, nullptr); },
         "Invalid VM code address 0x40000 for symbol 'void f\\(\\)'"},
        {"class size", [] { TalvoVirtualMachine::exportClass("Odd", nullptr, 6); }, "Invalid class size 6 for symbol 'sizeof\\(Odd\\)'"},
        {"data address",
         [] {
             // A refusal buffer does not soften a bad data address: the process still ends, unlike
             // a duplicate or a full table, which a caller with a buffer gets back as nullptr.
             char refusal[256];
             TalvoVirtualMachine::addExport(0, TalvoExport::eKind_Data, "int g", 0x10002, refusal);
         },
         "Invalid data address 0x10002 for symbol 'int g'"},
    };
    for (const auto& entry : cases) {
        // The statement runs in a child process, so neither its exit nor the entries it added
        // reach the table of this one.
        EXPECT_EXIT(entry.statement(), testing::ExitedWithCode(sdk::os::kFatalExitCode), entry.message) << entry.what;
    }
}

TEST_F(TalvoExportTest, FullTableRefusesTheNextExport)
{
    char refusal[256];
    char name[32];
    // Starts at the current count, so the loop adds just as many entries as there is room for and
    // the next export is the first one too many.
    int added = TalvoVirtualMachine::exportCount;
    for (int i = 0; added < TalvoVirtualMachine::kMaxExports; ++i) {
        snprintf(name, sizeof name, "int k%d", i);
        ASSERT_NE(TalvoVirtualMachine::addExport(0, TalvoExport::eKind_Integer, name, i, refusal), nullptr) << refusal;
        ++added;
    }
    EXPECT_EQ(TalvoVirtualMachine::addExport(0, TalvoExport::eKind_Integer, "int kOneTooMany", 1, refusal), nullptr);
    EXPECT_STREQ(refusal, "Export table full.  Need to increase TALVO_MAX_EXPORTS.");
    // With the table full, a known name is still reported as a duplicate, so the name is looked up
    // before the room is checked.
    EXPECT_EQ(TalvoVirtualMachine::addExport(0, TalvoExport::eKind_Integer, "int k0", 1, refusal), nullptr);
    EXPECT_STREQ(refusal, "Symbol int k0 already exported");
    // Looks up an entry from deep inside the full table. The loop must have reached k4000, which
    // takes 4001 free entries, because the result is used without a null check.
    snprintf(name, sizeof name, "int k%d", 4000);
    EXPECT_EQ(TalvoVirtualMachine::findExport(name)->value, 4000);
}

TEST_F(TalvoExportTest, GlobalVariablesAndPersistentOnes)
{
    // The table keeps the addresses of these variables, so they are static and outlive the test
    // body.
    static s32 counter = 0;
    static float volume = 0.0f;
    static s32 other = 0;
    char refusal[256];
    // With no refusal buffer a failure here would end the process instead of returning nullptr.
    TalvoExport* plain = TalvoVirtualMachine::exportGlobalVariable("int gCounter", &counter, nullptr, nullptr);
    ASSERT_NE(plain, nullptr);
    EXPECT_EQ(static_cast<u32>(plain->value), toAddress32(&counter));
    EXPECT_EQ(TalvoVirtualMachine::specialVariableCount, 0);

    // Leading blanks do not hide the word "persistent". The declaration yields two things: the
    // data export and a record that holds the bare name and the type.
    ASSERT_NE(TalvoVirtualMachine::exportGlobalVariable("  persistent float gVolume", &volume, nullptr, refusal), nullptr);
    ASSERT_EQ(TalvoVirtualMachine::specialVariableCount, 1);
    const TalvoSpecialVariable& record = TalvoVirtualMachine::specialVariableList[0];
    EXPECT_STREQ(record.name, "gVolume");
    EXPECT_EQ(record.type, TalvoSpecialVariable::eType_Float);
    EXPECT_TRUE(record.inUse);

    EXPECT_EQ(TalvoVirtualMachine::exportGlobalVariable("int gCounter", &other, nullptr, refusal), nullptr);
    EXPECT_STREQ(refusal, "Symbol int gCounter already exported");
    EXPECT_EQ(TalvoVirtualMachine::exportGlobalVariable("persistent string gName", &other, nullptr, refusal), nullptr);
    EXPECT_STREQ(refusal, "Invalid data type 'string' in Talvo special variable declaration 'persistent string gName'");
    // The upper-case word is still taken as asking for persistence, but its record then fails to
    // parse.
    EXPECT_EQ(TalvoVirtualMachine::exportGlobalVariable("PERSISTENT int gLoud", &other, nullptr, refusal), nullptr);
    EXPECT_STREQ(refusal, "Error parsing persistent value declaration: 'PERSISTENT int gLoud'");
    // The data export stays even when the persistent record is refused.
    EXPECT_NE(TalvoVirtualMachine::findExport("PERSISTENT int gLoud"), nullptr);
    // Only the first word makes a declaration persistent: level objects are exported by their names.
    for (const char* declaration : {"int Persistent", "CActor PersistentSteam", "CRoom steam_persistent"}) {
        EXPECT_NE(TalvoVirtualMachine::exportGlobalVariable(declaration, &other, nullptr, refusal), nullptr)
            << declaration << ": " << refusal;
    }
    // Neither the refused records nor the names that merely contain the word have added to the one
    // for gVolume.
    EXPECT_EQ(TalvoVirtualMachine::specialVariableCount, 1);
    // The clash that gave nullptr above ends the process when no buffer is passed, with the
    // declaration added to the message.
    EXPECT_EXIT(TalvoVirtualMachine::exportGlobalVariable("int gCounter", &other, nullptr, nullptr),
                testing::ExitedWithCode(sdk::os::kFatalExitCode),
                "Error exporting global variable declaration 'int gCounter'\\.  Symbol int gCounter already exported");
}

TEST_F(TalvoExportTest, ANameFromDataThatDiffersOnlyInCaseKeepsTheFirst)
{
    // Two pans of one class, "Pan" and "PAN", name one symbol: the level's script still loads, and
    // the script's Pan is the first, as the level's own name lookup finds it.
    static s32 first = 0;
    static s32 second = 0;
    // The smallest script will do: it is loaded to give both exports the same owner.
    TalvoProgram* program = loadMain(" ret\n");
    ASSERT_NE(program, nullptr);
    // Starts empty because the checks below print it even when nothing was refused.
    char refusal[256] = "";
    TalvoExport* pan = TalvoVirtualMachine::exportNamedGlobal("CProp Pan", &first, program, refusal);
    ASSERT_NE(pan, nullptr);
    // Same key apart from case and same program, so the existing entry comes back and the address
    // of second is dropped.
    EXPECT_EQ(TalvoVirtualMachine::exportNamedGlobal("CProp PAN", &second, program, refusal), pan) << refusal;
    EXPECT_EQ(static_cast<u32>(TalvoVirtualMachine::findExport("CProp pan")->value), toAddress32(&first));
    // Another program's symbol of that name is still a clash.
    EXPECT_EQ(TalvoVirtualMachine::exportNamedGlobal("CProp pan", &second, nullptr, refusal), nullptr);
    // The message quotes the spelling that was offered, not the one in the table.
    EXPECT_STREQ(refusal, "Symbol CProp pan already exported");
}

TEST_F(TalvoExportTest, ProgramGlobalsLeaveWithTheirProgram)
{
    static s32 flag = 0;
    TalvoProgram* program = loadMain(" ret\n");
    ASSERT_NE(program, nullptr);
    char refusal[256];
    ASSERT_NE(TalvoVirtualMachine::exportGlobalVariable("persistent bool gFlag", &flag, program, refusal), nullptr);
    EXPECT_EQ(TalvoVirtualMachine::findExport("persistent bool gFlag")->program, program->index);
    // Unloading must take out both the export and the persistent record, or they would go on
    // naming a variable of a program that is gone.
    TalvoVirtualMachine::unloadAllUserPrograms();
    EXPECT_EQ(TalvoVirtualMachine::findExport("persistent bool gFlag"), nullptr);
    EXPECT_EQ(TalvoVirtualMachine::specialVariableCount, 0);
}

}  // namespace
