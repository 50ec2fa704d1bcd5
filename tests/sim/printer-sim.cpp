// printer-sim: a stand-in printer for trying the tool by hand.
//
//   printer-sim [--model NAME] [--udp PORT] [--silent] [--echo N] [--pace BAUD]
//
// Prints where the tool can reach it (the serial pty, the UDP port and the
// parallel stand-in), then answers until Ctrl-C, logging what it gets.
#include "SimPrinter.h"

#include <QByteArray>
#include <QDateTime>
#include <QString>

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <mutex>
#include <pthread.h>

namespace {

void Usage(FILE* to)
{
    std::fputs("usage: printer-sim [--model NAME] [--udp PORT] [--silent] [--echo N] [--pace BAUD]\n"
               "  --model NAME  model name returned to the model query (up to 8 characters)\n"
               "  --udp PORT    UDP port on 127.0.0.1 (default: any free port)\n"
               "  --silent      never answer (a printer that is switched off)\n"
               "  --echo N      echo the boot wake-up byte from the Nth received byte on\n"
               "  --pace BAUD   pace the serial pty at this rate (10 bits per byte)\n",
               to);
}

// Accepts a whole decimal number from min to max. Empty text (end == text), trailing characters
// ("80x") and values that overflow long are refused, and *out is then left as it was. errno is
// cleared first because strtol does not reset it on success.
bool ToInt(const char* text, int min, int max, int* out)
{
    char* end = nullptr;
    errno = 0;
    const long v = std::strtol(text, &end, 10);
    if (errno != 0 || !end || *end != '\0' || end == text || v < min || v > max) return false;
    *out = int(v);
    return true;
}

}  // namespace

int main(int argc, char** argv)
{
    TSimOptions options;
    TSimBehaviour behaviour;
    int pace = 0;
    for (int i = 1; i < argc; ++i) {
        const char* a = argv[i];
        // Takes the argument after the option and moves i onto it, so the loop's own ++i then
        // steps past it: for "--udp 5000" at i = 1 it returns argv[2] and leaves i at 2, and the
        // next option is read at 3. If nothing follows, the program exits with status 2.
        auto value = [&](const char* name) -> const char* {
            if (i + 1 >= argc) {
                std::fprintf(stderr, "printer-sim: %s needs a value\n", name);
                std::exit(2);
            }
            return argv[++i];
        };
        if (!std::strcmp(a, "--model")) {
            const QByteArray name = QByteArray(value("--model"));
            // size() counts bytes, so a character encoded in several bytes uses up more than one
            // of the 8.
            if (name.isEmpty() || name.size() > 8) {
                std::fprintf(stderr, "printer-sim: the model name must have 1 to 8 characters\n");
                return 2;
            }
            behaviour.Model = name;
        } else if (!std::strcmp(a, "--udp")) {
            if (!ToInt(value("--udp"), 0, 65535, &options.UdpPort)) {
                std::fprintf(stderr, "printer-sim: --udp needs a port number from 0 to 65535\n");
                return 2;
            }
        } else if (!std::strcmp(a, "--silent")) {
            behaviour.SilentAll = true;
        } else if (!std::strcmp(a, "--echo")) {
            // EchoByte stays unset here, so any non-frame byte counts towards N, whatever its
            // value.
            if (!ToInt(value("--echo"), 0, 1000000, &behaviour.EchoFromByte)) {
                std::fprintf(stderr, "printer-sim: --echo needs a count (0 = never)\n");
                return 2;
            }
        } else if (!std::strcmp(a, "--pace")) {
            if (!ToInt(value("--pace"), 0, 4000000, &pace)) {
                std::fprintf(stderr, "printer-sim: --pace needs a baud rate (0 = unpaced)\n");
                return 2;
            }
        } else if (!std::strcmp(a, "--help") || !std::strcmp(a, "-h")) {
            Usage(stdout);
            return 0;
        } else {
            std::fprintf(stderr, "printer-sim: unknown option %s\n", a);
            Usage(stderr);
            return 2;
        }
    }

    // Ctrl-C and kill are taken by sigwait below; block them before the
    // simulator's thread starts so that it inherits the mask.
    sigset_t stopSignals;
    sigemptyset(&stopSignals);
    sigaddset(&stopSignals, SIGINT);
    sigaddset(&stopSignals, SIGTERM);
    sigaddset(&stopSignals, SIGHUP);
    // sigwait needs these signals blocked. Unblocked, their default action would end the process
    // at once, without running the simulator's destructor.
    pthread_sigmask(SIG_BLOCK, &stopSignals, nullptr);

    try {
        TPrinterSim sim(options);
        // Set before the addresses are printed, so a user who connects after reading them meets
        // the requested behaviour and pace, not the defaults.
        sim.SetBehaviour(behaviour);
        if (pace > 0) sim.SetBaudPacing(pace);
        // The logger runs in the simulator's thread while main prints too, so both take this lock.
        // Being static, it can be used by the lambda without a capture, and it outlives sim.
        static std::mutex outLock;
        sim.SetLogger([](const QString& line) {
            std::lock_guard lock(outLock);
            std::printf("%s %s\n", qPrintable(QDateTime::currentDateTime().toString(QStringLiteral("hh:mm:ss.zzz"))),
                        qPrintable(line));
            // Flushed after each line, because stdout is fully buffered when it goes to a pipe or
            // a file and the log would otherwise show up late.
            std::fflush(stdout);
        });
        {
            // The logger is already active at this point; holding the lock over the whole block
            // keeps log lines from landing between the addresses.
            std::lock_guard lock(outLock);
            std::printf("printer-sim: model \"%s\"%s\n", behaviour.Model.constData(), behaviour.SilentAll ? ", silent" : "");
            std::printf("serial port:   %s\n", qPrintable(sim.SlavePath()));
            std::printf("Ethernet:      %s port %d (UDP)\n", qPrintable(sim.UdpAddress()), sim.Port());
            std::printf("parallel (stand-in for tests): %s\n", qPrintable(sim.ParallelPath()));
            std::printf("Ctrl-C ends.\n");
            std::fflush(stdout);
        }
        int sig = 0;
        // Main sleeps here while the simulator's thread does the answering. Any of the three
        // blocked signals ends the wait, including one that arrived earlier and is still pending.
        sigwait(&stopSignals, &sig);
        // The logger is taken away first, as the closing line is printed without outLock. sim is
        // destroyed at the end of the try block.
        sim.SetLogger(nullptr);
        std::printf("printer-sim: stopped\n");
    } catch (const std::exception& e) {
        // Reached when the simulator cannot be set up, for instance when the UDP port is already
        // in use. Status 1 tells this apart from status 2 for bad arguments.
        std::fprintf(stderr, "%s\n", e.what());
        return 1;
    }
    return 0;
}
