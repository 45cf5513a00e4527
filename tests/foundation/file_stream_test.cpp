/*
 * Checks the file streams from opening to closing: text translation, raw reads of part of a file,
 * recovery from drive errors, output files, and messages that name the file being read. Input
 * files are written to a temporary disc folder and opened by name or through a resolved SFileInfo;
 * output goes to a separate folder, from which it is read back. The streams answer -1 at the end
 * of the data and -2 when they are closed, and the cases rely on that difference. Limits and stops
 * that end the process are tested in a child process.
 */
#include "foundation/core/fatal.h"
#include "foundation/files/file_being_read.h"
#include "foundation/files/file_info.h"
#include "foundation/files/file_stream.h"
#include "foundation/files/out_file_stream.h"
#include "foundation/files/raw_file.h"
#include "foundation/streams/memory_stream.h"
#include "foundation/strings/engine_string.h"
#include "sdk/dvd/dvd.h"
#include "sdk/os/os_host.h"
#include "tests/support/disc_folder.h"

#include <sys/resource.h>

#include <gtest/gtest.h>

#include <csignal>
#include <cstdlib>
#include <memory>
#include <string>

namespace {

class FileStreamTest : public testing::Test {
protected:
    void SetUp() override
    {
        resetGetFileInfoHooks();
        gShouldNotHitTheDisk = false;
        gUseStagingArea = false;
    }

    // Uses EXPECT rather than ASSERT, because gtest's ASSERT macros cannot be used in a function
    // that returns a value. After a failed lookup the caller still gets the info and goes on.
    static SFileInfo resolved(const char* name)
    {
        SFileInfo info;
        EXPECT_TRUE(info.setName(nullptr, name));
        EXPECT_TRUE(getFileInfo(&info)) << name;
        return info;
    }

    // Stops at the first negative result, so an error in the middle shows up as a text that is too
    // short.
    static std::string readAll(CInStream& in)
    {
        std::string text;
        for (int c = in.getChar(); c >= 0; c = in.getChar()) {
            text += static_cast<char>(c);
        }
        return text;
    }

    TempDiscFolder folder;
};

TEST_F(FileStreamTest, TextModeReadsCarriageReturnsAsLineFeeds)
{
    folder.write("text.txt", "a\r\nb\rc");
    CInStreamFile text("text.txt", kFileModeText);
    // The size counts stored bytes: 6 here, although text mode gives only 5 characters.
    EXPECT_EQ(text.getFileSize(), 6);
    EXPECT_EQ(text.getChar(), 'a');
    EXPECT_EQ(text.peek(), '\n');
    EXPECT_EQ(text.getChar(), '\n');
    EXPECT_EQ(text.ungetChar('\n'), 1) << "a line feed read from CR LF goes back with its CR";
    // Reading the line feed had moved the position from 1 to 3; putting it back undoes both bytes,
    // not one.
    EXPECT_EQ(text.tell(), 1);
    EXPECT_EQ(readAll(text), "\nb\nc");
    EXPECT_EQ(text.getCharAt(1), '\r') << "positional reads are untranslated";
    // 300 does not fit in a byte, so it is refused.
    EXPECT_EQ(text.ungetChar(300), 0);

    CInStreamFile binary("text.txt", kFileModeBinary);
    EXPECT_EQ(readAll(binary), std::string("a\r\nb\rc"));
    EXPECT_EQ(binary.eof(), 1);
    EXPECT_EQ(binary.close(), 1);
    EXPECT_EQ(binary.getChar(), -2);
    EXPECT_EQ(binary.tell(), -2);
    EXPECT_EQ(binary.ok(), 0);
}

TEST_F(FileStreamTest, OpeningAMissingFileFailsOrStops)
{
    CInStreamFile file;
    EXPECT_EQ(file.open("data", "missing.txt", kFileModeBinary), 0);
    EXPECT_EQ(file.getFileSize(), -1);
    // The constructor has no result to return, so a missing file ends the program here, while open
    // gives 0.
    EXPECT_EXIT(CInStreamFile("missing.txt", kFileModeText), testing::ExitedWithCode(sdk::os::kFatalExitCode),
                "Can't open 'missing.txt' for reading");
}

// Whatever stops a load, and whatever a loader says when a file will not load, names the file it was
// reading: the innermost one open, once.
TEST_F(FileStreamTest, StopsAndLoadErrorsNameTheFileBeingRead)
{
    folder.write("models/pan.smb", "bytes");
    CInStreamFile outer;
    ASSERT_EQ(outer.open("models", "pan.smb", kFileModeBinary), 1);
    // The dot in "models.pan.smb" is a regular expression's any character and stands for the
    // backslash in the name.
    EXPECT_EXIT(GTFO("Render packet data is cut short: %d bytes expected", 1344),
                testing::ExitedWithCode(sdk::os::kFatalExitCode),
                "Fatal error: Render packet data is cut short: 1344 bytes expected \\(reading models.pan.smb\\) "
                "\\(file_stream_test.cpp:[0-9]+\\)");
    struct Case {
        const char* text;
        const char* named;
    };
    // The file's name is appended to the message but ahead of trailing line feeds, as the second
    // row shows.
    const Case cases[] = {
        {"The model data is cut short.", "The model data is cut short. (reading models\\pan.smb)"},
        {"Couldn't open cached data file\n\n", "Couldn't open cached data file (reading models\\pan.smb)\n\n"},
        // Named already, by its own name in any case, or by the file an inner read failed in.
        {"Can't load 'PAN.smb': Corrupt header", "Can't load 'PAN.smb': Corrupt header"},
        {"Bad version 0 (reading art\\pan.tex)", "Bad version 0 (reading art\\pan.tex)"},
    };
    for (const Case& c : cases) {
        DynamicString text(c.text);
        nameFileBeingRead(text);
        EXPECT_STREQ(text, c.named);
    }
    {
        // The inner name counts only while this object lives; at the closing brace the outer file
        // is the one being read again.
        const CFileBeingRead inner("materials", "pan.mtb");
        EXPECT_STREQ(fileBeingRead(), "materials\\pan.mtb");
        DynamicString error("Wrong version");
        // Hands back the success flag it was given and changes the text only when that flag is
        // false.
        EXPECT_FALSE(nameFileIfFailed(false, error));
        EXPECT_STREQ(error, "Wrong version (reading materials\\pan.mtb)");
    }
    EXPECT_STREQ(fileBeingRead(), "models\\pan.smb");
    outer.close();
    EXPECT_EQ(fileBeingRead(), nullptr);
    DynamicString error("Wrong version");
    EXPECT_TRUE(nameFileIfFailed(true, error));
    // With no file open there is no name to add, so the text stays as it was.
    nameFileBeingRead(error);
    EXPECT_STREQ(error, "Wrong version");
}

TEST_F(FileStreamTest, RawFileWindowsReadAcrossBufferFills)
{
    const std::string bytes = TempDiscFolder::pattern(100000);
    folder.write("big.bin", bytes);
    SFileInfo info = resolved("big.bin");
    // The window covers file bytes 5 to 70004, so position p in it is byte p + 5 of the file.
    info.offset = 5;
    info.physicalSize = 70000;
    CInStreamRawFile raw;
    ASSERT_EQ(raw.open(info), 1);
    EXPECT_EQ(raw.getChar(), bytes[5]) << "an unaligned window starts at its first byte";
    std::string window(70000, '\0');
    // One byte has been taken already, so the request for 80000 is cut to the 69999 left, which is
    // exactly the room after the first element.
    EXPECT_EQ(raw.read(window.data() + 1, 80000), 69999);
    window[0] = bytes[5];
    EXPECT_EQ(window, bytes.substr(5, 70000));
    EXPECT_EQ(raw.read(window.data(), 1), -1);
    EXPECT_EQ(raw.eof(), 1);
    // One byte before the window's end is position 69999, which is byte 70004 of the file.
    EXPECT_EQ(raw.seek(-1, 2), 1);
    EXPECT_EQ(raw.getChar(), static_cast<u8>(bytes[70004]));
    EXPECT_EQ(raw.getCharAt(40000), static_cast<u8>(bytes[40005]));
    EXPECT_EQ(raw.getCharAt(70000), -1);
    // Seeking past the end is refused: 70001 lies beyond the window's 70000 bytes.
    EXPECT_EQ(raw.seek(70001, 0), 0);
    EXPECT_EQ(raw.close(), 1);
    EXPECT_EQ(raw.getChar(), -2);

    // With the offset still 5 the window would end at byte 100005 of a file that holds 100000.
    info.physicalSize = 100000;
    EXPECT_EQ(raw.open(info), 0) << "a window that runs past the file is refused";
}

TEST_F(FileStreamTest, InjectedDiscErrorIsRecoveredDuringARead)
{
    const std::string bytes = TempDiscFolder::pattern(5000);
    folder.write("level.bin", bytes);
    CInStreamRawFile raw;
    ASSERT_EQ(raw.open("level.bin"), 1);
    // Taken after the open, so that only the reads of the call under test are counted.
    const int issued = sdk::dvd::readsIssued();
    sdk::dvd::injectDriveError(DVD_STATE_COVER_OPEN, 1);
    sdk::dvd::injectDriveError(DVD_STATE_NO_DISK, 3);
    std::string read(5000, '\0');
    EXPECT_EQ(raw.read(read.data(), 5000), 5000);
    EXPECT_EQ(read, bytes);
    // The read that failed and the one issued again make two. Both injected states belong to one
    // interruption and cause a single reissue.
    EXPECT_EQ(sdk::dvd::readsIssued(), issued + 2) << "the read was issued again after the disc came back";
}

TEST_F(FileStreamTest, ShortReadIsAFailureNotAnEndlessRetry)
{
    folder.write("file.bin", TempDiscFolder::pattern(3000));
    CInStreamRawFile raw;
    ASSERT_EQ(raw.open("file.bin"), 1);
    // The drive delivers fewer bytes than were asked for. getChar reports that as -1 and a block
    // read as -2, and neither may loop waiting for the rest.
    sdk::dvd::injectReadResult(64);
    EXPECT_EQ(raw.getChar(), -1);
    sdk::dvd::injectReadResult(0);
    char buffer[16];
    EXPECT_EQ(raw.read(buffer, sizeof buffer), -2);
    // The 0 is a byte of the file; failures are negative.
    EXPECT_EQ(raw.getChar(), 0) << "the next read works again";
}

TEST_F(FileStreamTest, RawFileLimits)
{
    folder.write("file.bin", "x");
    auto whileLevelPlays = [] {
        // Set inside the child only, so the parent can go on opening files.
        gShouldNotHitTheDisk = true;
        CInStreamRawFile raw;
        raw.open("file.bin");
    };
    EXPECT_EXIT(whileLevelPlays(), testing::ExitedWithCode(sdk::os::kFatalExitCode),
                "Opening file file.bin synchronously!");
    auto eleven = [] {
        // The array keeps every file open while the next one is opened, which is what uses up the
        // limit.
        static CInStreamRawFile files[11];
        for (CInStreamRawFile& file : files) {
            file.open("file.bin");
        }
    };
    EXPECT_EXIT(eleven(), testing::ExitedWithCode(sdk::os::kFatalExitCode), "Too many files open, can't open file.bin");
}

TEST_F(FileStreamTest, MakeMemoryStreamReadsTheWholeFile)
{
    const std::string bytes = TempDiscFolder::pattern(40000);
    folder.write("asset.bin", bytes);
    CInStreamFile file("asset.bin", kFileModeBinary);
    // The returned stream belongs to the caller, so it is held in a unique_ptr.
    std::unique_ptr<CInStreamMemory> memory(MakeMemoryStream(file));
    ASSERT_NE(memory, nullptr);
    ASSERT_EQ(memory->getSize(), 40000);
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(memory->getData()), 40000), bytes);
    EXPECT_EQ(MakeMemoryStream(file), nullptr) << "nothing is left to read";
}

TEST_F(FileStreamTest, OutputFilesAreWrittenToTheOutputFolderAndReadBack)
{
    {
        COutStreamFile out("data\\tweak.txt", "wt");
        // printf returns the 16 characters before translation, while the position counts the 18
        // bytes written, with a CR added for each of the two line feeds.
        EXPECT_EQ(out.printf("[Camera]\nfov=%g\n", 60.0), 16);
        EXPECT_EQ(out.tell(), 18) << "each line feed is written as CR LF";
    }
    EXPECT_EQ(TempDiscFolder::readFile(folder.out() + "/data/tweak.txt"), "[Camera]\r\nfov=60\r\n");
    {
        COutStreamFile more;
        ASSERT_EQ(more.open("data", "tweak.txt", "at"), 1);
        // Appending starts at the end of the existing file, so the position is 18 before anything
        // is written.
        EXPECT_EQ(more.tell(), 18);
        more.printf("x=1\n");
    }
    // Found in the output folder although the name is in another case. Text mode turns each CR LF
    // back into a line feed.
    CInStreamFile back("DATA\\TWEAK.TXT", kFileModeText);
    EXPECT_EQ(readAll(back), "[Camera]\nfov=60\nx=1\n");

    COutStreamFile binary("report.bin", "wb");
    const std::string big(700, 'b');
    EXPECT_EQ(binary.write("head", 4), 4);
    EXPECT_EQ(binary.write(big.data(), 700), 700);
    EXPECT_EQ(binary.seek(1, 0), 1);
    // Overwrites the second byte of "head" in place, and the length stays at 4 + 700 = 704.
    EXPECT_EQ(binary.putChar('E'), 0);
    EXPECT_EQ(binary.seek(0, 2), 1);
    EXPECT_EQ(binary.tell(), 704);
    EXPECT_EQ(binary.close(), 1);
    EXPECT_EQ(TempDiscFolder::readFile(folder.out() + "/report.bin"), "hEad" + big);
}

// A log or report that could not be written is said with its file and the host's reason, never left as
// an empty file without a word. A file size limit stands in for a full disk.
TEST_F(FileStreamTest, AnOutputFileThatCannotBeWrittenIsSaidWithItsReason)
{
    // Writing a file inside it makes autorun.log a folder, so opening it as a log must fail.
    TempDiscFolder::writeFile(folder.out() + "/automation/autorun.log/inside", "");
    const auto writeUnderALimit = [] {
        // By default SIGXFSZ kills the process. Ignored, it lets the write past the limit fail
        // with an error that the stream can report.
        signal(SIGXFSZ, SIG_IGN);
        // Room for what the test reads of standard error, which the limit holds to as well.
        const rlimit limit{2000, 2000};
        setrlimit(RLIMIT_FSIZE, &limit);
        COutStreamFile report;
        if (report.open("automation\\mem_report.txt", "wt") == 0) {
            // A code of its own, to tell a report that never opened from one whose failure went
            // unnoticed.
            exit(2);
        }
        const std::string text(5000, 'r');
        report.write(text.data(), static_cast<int>(text.size()));
        // The 5000 bytes do not fit under the limit of 2000, and close returns 0 to say that the
        // data did not all reach the file.
        const int closed = report.close();
        COutStreamFile log;
        exit(closed == 0 && log.open("automation\\autorun.log", "at") == 0 ? 0 : 1);
    };
    EXPECT_EXIT(writeUnderALimit(), testing::ExitedWithCode(0),
                "cannot write \"[^\"]*/out/automation/mem_report.txt\": File too large\n"
                ".*cannot write \"[^\"]*/out/automation/autorun.log\": Is a directory");
}

TEST_F(FileStreamTest, OutputFileLimits)
{
    // Each open output file holds a write buffer, and these four take them all. Closing one frees
    // its buffer for the fifth.
    COutStreamFile files[4];
    for (int i = 0; i < 4; ++i) {
        EXPECT_EQ(files[i].open(("log" + std::to_string(i) + ".txt").c_str(), "w"), 1);
    }
    COutStreamFile fifth;
    EXPECT_EQ(fifth.open("log4.txt", "w"), 0) << "no free write buffer";
    EXPECT_EQ(fifth.putChar('x'), -2);
    files[0].close();
    EXPECT_EQ(fifth.open("log4.txt", "w"), 1);
    EXPECT_EQ(fifth.open("..\\escape.txt", "w"), 0);

    // A mode with a plus ends the program, unlike a refused name or a missing buffer, for which
    // open returns 0.
    auto plusMode = [] {
        COutStreamFile file;
        file.open("x.txt", "r+");
    };
    EXPECT_EXIT(plusMode(), testing::ExitedWithCode(sdk::os::kFatalExitCode), "'\\+' mode specifier not supported");
}

}  // namespace
