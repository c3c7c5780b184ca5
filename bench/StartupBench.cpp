// From launch to the window on screen (mapped on the X display): the viewer beside a bare Qt
// window, launched alternately, each ended once its window shows.
// Run under an X display: bench/startup_bench (for example after `source scripts/display.sh`).
#include "BenchInputs.h"

#include <X11/Xlib.h>

#include <chrono>
#include <csignal>
#include <cstdio>
#include <sys/wait.h>
#include <unistd.h>

namespace {

// Milliseconds from the launch of Program until a window of it is mapped; -1 when none is
// within 20 s.
double LaunchToMapped(Display* Dpy, const char* Program)
{
    XSync(Dpy, True);   // drops events of earlier runs
    const auto t0 = std::chrono::steady_clock::now();
    const pid_t pid = fork();
    if (pid == 0) {
        execl(Program, Program, static_cast<char*>(nullptr));
        _exit(127);
    }
    double ms = -1;
    const int fd = ConnectionNumber(Dpy);
    for (;;) {
        while (XPending(Dpy)) {
            XEvent e;
            XNextEvent(Dpy, &e);
            if (e.type == MapNotify && ms < 0)
                ms = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count();
        }
        if (ms >= 0) break;
        const double waited = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count();
        if (waited > 20000) break;
        fd_set set;
        FD_ZERO(&set);
        FD_SET(fd, &set);
        timeval tv{0, 20000};
        select(fd + 1, &set, nullptr, nullptr, &tv);
    }
    kill(pid, SIGTERM);
    waitpid(pid, nullptr, 0);
    return ms;
}

} // namespace

int main()
{
    Display* dpy = XOpenDisplay(nullptr);
    if (!dpy) {
        std::fprintf(stderr, "startup_bench needs an X display (DISPLAY)\n");
        return 1;
    }
    XSelectInput(dpy, DefaultRootWindow(dpy), SubstructureNotifyMask);
    std::printf("launch to window mapped, %s beside %s\n", LUMENFOLD_BINARY, BARE_WINDOW_BINARY);
    PrintHeader();
    const Paired p = MeasurePaired(
        9, [&] { LaunchToMapped(dpy, LUMENFOLD_BINARY); }, [&] { LaunchToMapped(dpy, BARE_WINDOW_BINARY); });
    PrintPaired("launch to window on screen / bare Qt window", p, 1.5);
    XCloseDisplay(dpy);
    return 0;
}
