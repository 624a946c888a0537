// rezu-sim: a simulated Rezu board on a pseudo-terminal, for trying the app without hardware.
// Prints the device path to type into the hardware panel as the first line on stdout, then
// serves until SIGINT or SIGTERM.
//
//   rezu-sim [--log FILE]
//
// With --log, every request is appended to FILE as one line: command name, command code,
// sequence number and payload in hex ("-" when empty).

#include "SimBoard.h"

#include <csignal>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iostream>
#include <map>
#include <pthread.h>

namespace
{
std::string commandName(int code)
{
    static const std::map<int, std::string> names{ { 1, "identify" },     { 2, "readStatus" },
                                                   { 3, "writeParam" },   { 5, "lineInStart" },
                                                   { 6, "lineInStop" },   { 9, "readMain" },
                                                   { 11, "readExpanded" } };
    const auto found = names.find(code);
    return found != names.end() ? found->second : "unknown";
}

std::string hex(const std::vector<uint8_t>& bytes)
{
    if (bytes.empty())
        return "-";

    std::string text;

    for (const auto b : bytes)
    {
        char pair[3];
        std::snprintf(pair, sizeof pair, "%02X", b);
        text += pair;
    }

    return text;
}

int usage()
{
    std::cerr << "usage: rezu-sim [--log FILE]\n";
    return 2;
}
} // namespace

int main(int argc, char** argv)
{
    const char* logPath = nullptr;

    for (int i = 1; i < argc; ++i)
    {
        if (std::strcmp(argv[i], "--log") == 0 && i + 1 < argc)
            logPath = argv[++i];
        else
            return usage();
    }

    // Blocked before the board's thread starts, so that only sigwait below sees them. A shell
    // starts background jobs with SIGINT ignored, and an ignored signal never reaches sigwait.
    std::signal(SIGINT, SIG_DFL);
    std::signal(SIGTERM, SIG_DFL);

    sigset_t stopSignals;
    sigemptyset(&stopSignals);
    sigaddset(&stopSignals, SIGINT);
    sigaddset(&stopSignals, SIGTERM);
    pthread_sigmask(SIG_BLOCK, &stopSignals, nullptr);

    std::ofstream log;

    if (logPath != nullptr)
    {
        log.open(logPath, std::ios::out | std::ios::trunc);

        if (!log)
        {
            std::cerr << "rezu-sim: cannot write " << logPath << "\n";
            return 1;
        }
    }

    try
    {
        rezu::SimBoard board;

        if (log.is_open())
            board.onRequest(
                [&log](const rezu::SimBoard::Request& r)
                {
                    log << commandName(r.command) << ' ' << r.command << ' ' << r.sequence << ' '
                        << hex(r.payload) << std::endl;
                });

        std::cout << board.path() << std::endl;
        std::cerr << "rezu-sim: simulated Rezu board on " << board.path() << "; Ctrl-C stops it\n";

        int signal = 0;
        sigwait(&stopSignals, &signal);
    }
    catch (const std::exception& e)
    {
        std::cerr << "rezu-sim: " << e.what() << "\n";
        return 1;
    }

    return 0;
}
