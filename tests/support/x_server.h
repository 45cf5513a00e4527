// An X server of a test's own (Xvfb, a virtual screen in memory) on a display it picks itself, for as long
// as the object lives: the window is played on it with real X events. Shared by the tests and the benchmarks.
#pragma once

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <string>

// The program on PATH, or empty.
inline std::string onPath(const char* name)
{
    const char* path = getenv("PATH");
    const std::string folders = path != nullptr ? path : "/usr/bin:/bin";
    size_t start = 0;
    for (;;) {
        const size_t colon = folders.find(':', start);
        const std::string candidate =
            folders.substr(start, colon == std::string::npos ? std::string::npos : colon - start) + "/" + name;
        if (access(candidate.c_str(), X_OK) == 0) {
            return candidate;
        }
        if (colon == std::string::npos) {
            return "";
        }
        start = colon + 1;
    }
}

class XServer {
public:
    XServer()
    {
        const std::string program = onPath("Xvfb");
        if (program.empty()) {
            m_problem = "Xvfb is not installed (scripts/setup installs the package xvfb)";
            return;
        }
        int pipe[2];
        if (::pipe(pipe) != 0) {
            m_problem = "no pipe for Xvfb to name its display";
            return;
        }
        m_pid = fork();
        if (m_pid == 0) {
            close(pipe[0]);
            const int quiet = open("/dev/null", O_WRONLY);
            dup2(quiet, 1);
            dup2(quiet, 2);
            const std::string fd = std::to_string(pipe[1]);
            // Without -noreset the server starts over each time its last client leaves, and a client that
            // connects meanwhile is refused: the program's own check of the display is such a client.
            execl(program.c_str(), "Xvfb", "-displayfd", fd.c_str(), "-screen", "0", "1024x768x24", "-nolisten", "tcp",
                  "-noreset", static_cast<char*>(nullptr));
            _exit(127);
        }
        close(pipe[1]);
        // Xvfb writes its display's number once it takes connections.
        std::string number;
        pollfd wait = {pipe[0], POLLIN, 0};
        char c = 0;
        while (poll(&wait, 1, 30000) == 1 && read(pipe[0], &c, 1) == 1 && c != '\n') {
            number += c;
        }
        close(pipe[0]);
        if (number.empty()) {
            m_problem = "Xvfb did not start";
            return;
        }
        m_display = ":" + number;
    }

    ~XServer()
    {
        if (m_pid > 0) {
            kill(m_pid, SIGTERM);
            waitpid(m_pid, nullptr, 0);
        }
    }

    XServer(const XServer&) = delete;
    XServer& operator=(const XServer&) = delete;

    // Empty when no server could be started; then problem() says why.
    const std::string& display() const { return m_display; }
    const std::string& problem() const { return m_problem; }

private:
    pid_t m_pid = -1;
    std::string m_display;
    std::string m_problem;
};
