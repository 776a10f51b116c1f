// tessaly-upgrade-password: sets the program's upgrade password. Reads the new password
// twice without echo and replaces the hash file beside the program atomically (mode
// 0600, the folder synced after the rename, temporary files of killed runs removed).
//
//   tessaly-upgrade-password [FILE]     FILE: another hash file (default: beside the program)
//
// Without a terminal on standard input the two lines are read from it as they come.
#include <cstdio>
#include <iostream>
#include <string>
#include <termios.h>
#include <unistd.h>

#include "console/UpgradePassword.h"
#include "platform/sys/Library.h"

namespace {

// One line from standard input, echo off while a terminal reads it. False at the end of input.
bool ReadSecretLine(const char* prompt, std::string& line)
{
    const bool terminal = ::isatty(STDIN_FILENO) != 0;
    termios saved{};
    if (terminal) {
        std::fputs(prompt, stderr);
        std::fflush(stderr);
        if (::tcgetattr(STDIN_FILENO, &saved) == 0) {
            termios quiet = saved;
            quiet.c_lflag &= static_cast<tcflag_t>(~ECHO);
            quiet.c_lflag |= ECHONL;
            ::tcsetattr(STDIN_FILENO, TCSAFLUSH, &quiet);
        }
    }
    line.clear();
    bool got = false;
    for (int c; (c = std::getchar()) != EOF;) {
        got = true;
        if (c == '\n')
            break;
        line.push_back(static_cast<char>(c));
    }
    if (!line.empty() && line.back() == '\r')
        line.pop_back();
    if (terminal)
        ::tcsetattr(STDIN_FILENO, TCSAFLUSH, &saved);
    return got;
}

} // namespace

int main(int argc, char** argv)
{
    if (argc > 2 || (argc == 2 && argv[1][0] == '-')) {
        std::fprintf(stderr, "usage: %s [FILE]\n", argv[0]);
        return 2;
    }
    const std::string path = argc == 2 ? std::string(argv[1]) : console::UpgradePasswordPathIn(platform::ProgramDirectory());
    std::string first, second;
    const bool read = ReadSecretLine("New upgrade password: ", first) &&
                      ReadSecretLine("The same again: ", second);
    int status = 0;
    std::string error;
    if (!read) {
        std::fprintf(stderr, "no password read; nothing changed\n");
        status = 1;
    } else if (first.empty()) {
        std::fprintf(stderr, "an empty password is not allowed; nothing changed\n");
        status = 1;
    } else if (first != second) {
        std::fprintf(stderr, "the two entries differ; nothing changed\n");
        status = 1;
    } else if (!console::WriteUpgradePassword(path, first, error)) {
        std::fprintf(stderr, "%s\n", error.c_str());
        status = 1;
    } else {
        std::fprintf(stderr, "upgrade password changed (%s)\n", path.c_str());
    }
    console::WipeText(first);
    console::WipeText(second);
    return status;
}
