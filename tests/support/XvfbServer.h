// A private X display for a test program: starts Xvfb on the first free
// display number (the server picks it and reports it through a pipe), points
// DISPLAY at it and stops it again.
#pragma once

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <string>

class XvfbServer {
public:
    ~XvfbServer() { stop(); }

    // Answers false with a reason when the server does not come up.
    bool start(std::string& error, const char* screen = "1600x1200x24") {
        int fds[2];
        if (pipe(fds) != 0) return fail(error, "no pipe");
        pid = fork();
        if (pid < 0) return fail(error, "cannot fork");
        if (pid == 0) {
            close(fds[0]);
            int null = open("/dev/null", O_WRONLY);
            if (null >= 0) dup2(null, STDERR_FILENO);
            std::string fd = std::to_string(fds[1]);
            execlp("Xvfb", "Xvfb", "-displayfd", fd.c_str(), "-screen", "0", screen, "-nolisten", "tcp", nullptr);
            _exit(127);
        }
        close(fds[1]);
        std::string number;
        pollfd ready{fds[0], POLLIN, 0};
        char c;
        while (poll(&ready, 1, 15000) > 0 && read(fds[0], &c, 1) == 1 && c != '\n') number += c;
        close(fds[0]);
        if (number.empty()) {
            stop();
            return fail(error, "Xvfb did not start (is the xvfb package installed?)");
        }
        display = ":" + number;
        setenv("DISPLAY", display.c_str(), 1);
        return true;
    }

    void stop() {
        if (pid <= 0) return;
        kill(pid, SIGTERM);
        waitpid(pid, nullptr, 0);
        pid = -1;
    }

    std::string display;

private:
    static bool fail(std::string& error, const char* why) {
        error = why;
        return false;
    }
    pid_t pid = -1;
};
