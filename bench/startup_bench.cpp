// Start-up time of the tool to its mapped main window, against the smallest
// Qt Widgets program that maps a window of the same size and title
// (bench/minimal_window), both started the same way and alternately.
//
// The bench runs an X server of its own (Xvfb) and stays connected to it
// through all rounds, as an X client watching the root window: it takes the
// time from the start of a process to the MapNotify of its top-level window
// titled like the main window, then ends the process and waits for the
// window to be destroyed. Its own connection keeps the server from resetting
// when a program ends (a reset would cost every next start 20 to 28 ms of
// the server's own work and flatter the ratio); the server is started with
// -terminate, so it ends instead of resetting once the bench has gone. The
// programs are watched from outside: they print nothing and read no switch.
//
// Prints, for each program and for the per-round ratio, the minimum, median
// and maximum of the rounds, and the ratio of the medians.
//
// Usage: startup_bench [--rounds=N] [--tool=PATH]   (default 15 rounds and the
// tool of this build)
#include <xcb/xcb.h>

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

extern char** environ;

namespace {

using TClock = std::chrono::steady_clock;

// The title of the tool's main window; the minimal window carries it too.
const char* const kMainWindowTitle = "Lumetra Setting Tool V1.0";

double MsSince(TClock::time_point t0)
{
    return std::chrono::duration<double, std::milli>(TClock::now() - t0).count();
}

// A started process; ended (and reaped) with the object.
class TChild {
public:
    TChild() = default;
    TChild(const TChild&) = delete;
    TChild& operator=(const TChild&) = delete;
    ~TChild() { Stop(); }

    bool Start(const std::string& program, const std::vector<std::string>& args, const std::vector<std::string>& env,
               const std::string& workDir, int passFd = -1)
    {
        posix_spawn_file_actions_t fa;
        posix_spawn_file_actions_init(&fa);
        posix_spawn_file_actions_addopen(&fa, 0, "/dev/null", O_RDONLY, 0);
        posix_spawn_file_actions_addopen(&fa, 1, "/dev/null", O_WRONLY, 0);
        posix_spawn_file_actions_addopen(&fa, 2, "/dev/null", O_WRONLY, 0);
        if (passFd >= 0) posix_spawn_file_actions_adddup2(&fa, passFd, 3);
        if (!workDir.empty()) posix_spawn_file_actions_addchdir_np(&fa, workDir.c_str());
        std::vector<char*> argv{const_cast<char*>(program.c_str())};
        for (const auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
        argv.push_back(nullptr);
        std::vector<char*> envp;
        for (const auto& e : env) envp.push_back(const_cast<char*>(e.c_str()));
        envp.push_back(nullptr);
        const int rc = posix_spawnp(&FPid, program.c_str(), &fa, nullptr, argv.data(), envp.data());
        posix_spawn_file_actions_destroy(&fa);
        if (rc != 0) FPid = -1;
        return rc == 0;
    }
    pid_t Pid() const { return FPid; }
    bool Exited()
    {
        if (FPid <= 0) return true;
        int status = 0;
        if (waitpid(FPid, &status, WNOHANG) == FPid) FPid = -1;
        return FPid <= 0;
    }
    // SIGTERM, then SIGKILL after a while; reaps the process.
    void Stop()
    {
        if (FPid <= 0) return;
        kill(FPid, SIGTERM);
        const auto t0 = TClock::now();
        while (!Exited() && MsSince(t0) < 5000) usleep(2000);
        if (FPid > 0) {
            kill(FPid, SIGKILL);
            waitpid(FPid, nullptr, 0);
            FPid = -1;
        }
    }

private:
    pid_t FPid = -1;
};

// The bench's X server and its one connection, held through all rounds.
class TXServer {
public:
    ~TXServer()
    {
        if (FConn) xcb_disconnect(FConn);
        FServer.Stop();
    }

    bool Start(const std::string& workDir)
    {
        int fds[2];
        if (pipe2(fds, O_CLOEXEC) != 0) return false;
        const bool started = FServer.Start("Xvfb",
                                           {"-displayfd", "3", "-nolisten", "tcp", "-terminate", "-screen", "0", "1280x1024x24"},
                                           PassedEnvironment(""), workDir, fds[1]);
        close(fds[1]);
        std::string number;
        const auto t0 = TClock::now();
        while (started && MsSince(t0) < 20000) {
            pollfd p{fds[0], POLLIN, 0};
            if (poll(&p, 1, 200) <= 0) {
                if (FServer.Exited()) break;
                continue;
            }
            char c;
            if (read(fds[0], &c, 1) != 1) break;
            if (c == '\n') break;
            number += c;
        }
        close(fds[0]);
        if (number.empty()) return false;
        FDisplay = ":" + number;
        FConn = xcb_connect(FDisplay.c_str(), nullptr);
        if (xcb_connection_has_error(FConn)) return false;
        FRoot = xcb_setup_roots_iterator(xcb_get_setup(FConn)).data->root;
        FNetWmName = Atom("_NET_WM_NAME");
        FNetWmPid = Atom("_NET_WM_PID");
        // Every map and destruction of a top-level window.
        const uint32_t mask = XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY;
        xcb_generic_error_t* err =
            xcb_request_check(FConn, xcb_change_window_attributes_checked(FConn, FRoot, XCB_CW_EVENT_MASK, &mask));
        std::free(err);
        return err == nullptr;
    }
    const std::string& Display() const { return FDisplay; }

    // The environment of a program on this server: the bench's own, with
    // the display and Qt's platform plugin set to this server.
    static std::vector<std::string> PassedEnvironment(const std::string& display)
    {
        std::vector<std::string> env;
        for (char** e = environ; *e; ++e) {
            const std::string s = *e;
            const std::string name = s.substr(0, s.find('='));
            if (name == "DISPLAY" || name == "WAYLAND_DISPLAY" || name == "QT_QPA_PLATFORM" || name == "XAUTHORITY")
                continue;
            env.push_back(s);
        }
        if (!display.empty()) {
            env.push_back("DISPLAY=" + display);
            env.push_back("QT_QPA_PLATFORM=xcb");
        }
        return env;
    }

    // Milliseconds from `t0` to the MapNotify of the main window of `child`,
    // or nothing when it does not come within the time limit or the child
    // ends first. `window` receives the mapped window.
    std::optional<double> WaitForMainWindowMap(TChild& child, TClock::time_point t0, xcb_window_t& window)
    {
        std::optional<double> ms;
        WaitForEvents(30000, [&](xcb_generic_event_t* ev) {
            if ((ev->response_type & 0x7f) != XCB_MAP_NOTIFY) return false;
            const auto* map = reinterpret_cast<xcb_map_notify_event_t*>(ev);
            if (map->event != FRoot || map->override_redirect) return false;
            const double at = MsSince(t0);
            if (!IsMainWindowOf(map->window, child.Pid())) return false;
            ms = at;
            window = map->window;
            return true;
        }, [&] { return child.Exited(); });
        return ms;
    }

    // Waits until `window` has been destroyed (its program has ended and
    // the server has cleaned up after it).
    bool WaitForDestroy(xcb_window_t window)
    {
        bool destroyed = false;
        WaitForEvents(10000, [&](xcb_generic_event_t* ev) {
            if ((ev->response_type & 0x7f) != XCB_DESTROY_NOTIFY) return false;
            destroyed = reinterpret_cast<xcb_destroy_notify_event_t*>(ev)->window == window;
            return destroyed;
        }, [] { return false; });
        return destroyed;
    }

private:
    xcb_atom_t Atom(const char* name)
    {
        xcb_intern_atom_reply_t* r =
            xcb_intern_atom_reply(FConn, xcb_intern_atom(FConn, 0, uint16_t(std::strlen(name)), name), nullptr);
        const xcb_atom_t a = r ? r->atom : xcb_atom_t(XCB_ATOM_NONE);
        std::free(r);
        return a;
    }

    std::string StringProperty(xcb_window_t w, xcb_atom_t property)
    {
        xcb_get_property_reply_t* r = xcb_get_property_reply(
            FConn, xcb_get_property(FConn, 0, w, property, XCB_GET_PROPERTY_TYPE_ANY, 0, 1024), nullptr);
        std::string s;
        if (r && r->format == 8)
            s.assign(static_cast<const char*>(xcb_get_property_value(r)), size_t(xcb_get_property_value_length(r)));
        std::free(r);
        return s;
    }

    // A window of the child (by _NET_WM_PID, where the program sets it)
    // titled like the main window.
    bool IsMainWindowOf(xcb_window_t w, pid_t pid)
    {
        xcb_get_property_reply_t* r = xcb_get_property_reply(
            FConn, xcb_get_property(FConn, 0, w, FNetWmPid, XCB_ATOM_CARDINAL, 0, 1), nullptr);
        const bool otherPid = r && r->format == 32 && xcb_get_property_value_length(r) == 4 &&
                              *static_cast<const uint32_t*>(xcb_get_property_value(r)) != uint32_t(pid);
        std::free(r);
        if (otherPid) return false;
        std::string title = StringProperty(w, FNetWmName);
        if (title.empty()) title = StringProperty(w, XCB_ATOM_WM_NAME);
        return title == kMainWindowTitle;
    }

    // Hands each event to `take` until it returns true, `give_up` returns
    // true or `limitMs` has passed.
    template <class Take, class GiveUp>
    void WaitForEvents(int limitMs, Take take, GiveUp give_up)
    {
        const auto t0 = TClock::now();
        while (MsSince(t0) < limitMs && !xcb_connection_has_error(FConn)) {
            // Events may already be queued (read along with a reply).
            while (xcb_generic_event_t* ev = xcb_poll_for_event(FConn)) {
                const bool done = take(ev);
                std::free(ev);
                if (done) return;
            }
            if (give_up()) return;
            pollfd p{xcb_get_file_descriptor(FConn), POLLIN, 0};
            poll(&p, 1, 50);
        }
    }

    TChild FServer;
    std::string FDisplay;
    xcb_connection_t* FConn = nullptr;
    xcb_window_t FRoot = 0;
    xcb_atom_t FNetWmName = XCB_ATOM_NONE;
    xcb_atom_t FNetWmPid = XCB_ATOM_NONE;
};

// Milliseconds from the start of `program` to its mapped main window, or
// nothing.
std::optional<double> TimeToMapped(TXServer& x, const std::string& program, const std::string& workDir)
{
    TChild child;
    const auto t0 = TClock::now();
    if (!child.Start(program, {}, TXServer::PassedEnvironment(x.Display()), workDir)) return std::nullopt;
    xcb_window_t window = 0;
    const std::optional<double> ms = x.WaitForMainWindowMap(child, t0, window);
    child.Stop();
    if (ms && !x.WaitForDestroy(window)) return std::nullopt;
    return ms;
}

struct TSpread {
    double Min, Median, Max;
};

TSpread Spread(std::vector<double> v)
{
    std::sort(v.begin(), v.end());
    const size_t n = v.size();
    const double median = n % 2 ? v[n / 2] : (v[n / 2 - 1] + v[n / 2]) / 2;
    return {v.front(), median, v.back()};
}

}  // namespace

int main(int argc, char** argv)
{
    int rounds = 15;
    std::string tool = OVATEL_EXE;
    for (int i = 1; i < argc; ++i) {
        const std::string a = argv[i];
        if (a.rfind("--rounds=", 0) == 0) rounds = std::max(1, std::atoi(a.c_str() + 9));
        else if (a.rfind("--tool=", 0) == 0) tool = a.substr(7);
        else {
            std::fprintf(stderr, "usage: startup_bench [--rounds=N] [--tool=PATH]\n");
            return 2;
        }
    }
    const std::string minimal = MINIMAL_EXE;

    char dirTemplate[] = "/tmp/startup_bench.XXXXXX";
    const char* work = mkdtemp(dirTemplate);
    if (!work) {
        std::perror("startup_bench: temporary folder");
        return 1;
    }
    int rc = 0;
    {
        TXServer x;
        if (!x.Start(work)) {
            std::printf("startup_bench: could not start Xvfb and connect to it\n");
            rc = 1;
        } else {
            std::vector<double> minimalMs, toolMs, ratios;
            // One unmeasured run of each fills the file caches.
            TimeToMapped(x, tool, work);
            TimeToMapped(x, minimal, work);
            for (int r = 0; r < rounds && rc == 0; ++r) {
                const std::optional<double> a = TimeToMapped(x, minimal, work);
                const std::optional<double> b = TimeToMapped(x, tool, work);
                if (!a || !b) {
                    std::printf("round %d: a program did not map its main window (%s %.1f ms, %s %.1f ms)\n", r,
                                std::filesystem::path(minimal).filename().c_str(), a.value_or(-1),
                                std::filesystem::path(tool).filename().c_str(), b.value_or(-1));
                    rc = 1;
                    break;
                }
                minimalMs.push_back(*a);
                toolMs.push_back(*b);
                ratios.push_back(*b / *a);
            }
            if (rc == 0) {
                const TSpread m = Spread(minimalMs), t = Spread(toolMs), q = Spread(ratios);
                std::printf("Start-up to the mapped main window, %d alternating rounds on Xvfb %s,\n", rounds,
                            x.Display().c_str());
                std::printf("with this bench connected as an X client through all rounds (no server reset):\n");
                std::printf("                              min     median        max\n");
                std::printf("  minimal Qt Widgets window %8.1f   %8.1f   %8.1f ms\n", m.Min, m.Median, m.Max);
                std::printf("  the tool                  %8.1f   %8.1f   %8.1f ms\n", t.Min, t.Median, t.Max);
                std::printf("  ratio of each round       %8.2f   %8.2f   %8.2f\n", q.Min, q.Median, q.Max);
                std::printf("  ratio of the medians      %8.2f\n", t.Median / m.Median);
            }
        }
    }
    std::error_code ec;
    std::filesystem::remove_all(work, ec);
    return rc;
}
