// Runs a built program of the project as a child process and keeps its exit code and output.
#pragma once

#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

struct ProgramRun {
    int exitCode = -1;
    std::string out;
    std::string err;

    static std::string firstLine(const std::string& text) { return text.substr(0, text.find('\n')); }
};

// In a forked child: becomes program with the arguments, or ends with 127 when it cannot.
[[noreturn]] inline void execProgram(const std::string& program, const std::vector<std::string>& arguments)
{
    std::vector<char*> argv{const_cast<char*>(program.c_str())};
    for (const std::string& argument : arguments) {
        argv.push_back(const_cast<char*>(argument.c_str()));
    }
    argv.push_back(nullptr);
    execv(program.c_str(), argv.data());
    _exit(127);
}

// Runs program with the arguments, with extra environment settings ("NAME=value") on top of ours.
inline ProgramRun runProgram(const std::string& program, const std::vector<std::string>& arguments,
                             const std::vector<std::string>& environment = {})
{
    ProgramRun run;
    const char* tmp = getenv("TMPDIR");
    const std::string folder = tmp != nullptr && tmp[0] != '\0' ? tmp : "/tmp";
    std::string outName = folder + "/sizzlebrook-run-out-XXXXXX";
    std::string errName = folder + "/sizzlebrook-run-err-XXXXXX";
    const int outFile = mkstemp(outName.data());
    const int errFile = mkstemp(errName.data());
    if (outFile < 0 || errFile < 0) {
        ADD_FAILURE() << "cannot make the output files of a child process";
        return run;
    }
    const pid_t child = fork();
    if (child == 0) {
        // A test program stopped mid-test (its time ran out) takes the run with it.
        prctl(PR_SET_PDEATHSIG, SIGKILL);
        dup2(outFile, 1);
        dup2(errFile, 2);
        for (const std::string& setting : environment) {
            putenv(const_cast<char*>(setting.c_str()));
        }
        execProgram(program, arguments);
    }
    int status = 0;
    waitpid(child, &status, 0);
    run.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    close(outFile);
    close(errFile);
    auto slurp = [](const std::string& name) {
        std::ifstream file(name, std::ios::binary);
        std::string text((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
        unlink(name.c_str());
        return text;
    };
    run.out = slurp(outName);
    run.err = slurp(errName);
    return run;
}

// The line (from 1) of a listing that holds the marker comment "; <-": where a test's listing expects a
// script stop to name.
inline int markedLine(const std::string& listing)
{
    const size_t at = listing.find("; <-");
    EXPECT_NE(at, std::string::npos);
    int line = 1;
    for (size_t i = 0; i < at && i < listing.size(); ++i) {
        line += listing[i] == '\n' ? 1 : 0;
    }
    return line;
}
