// title_latency.cpp -- time from starting the game to its title picture on the screen.
// Starts ./brikovane (or the program given) in the current directory, where zumbla.dat is,
// then reads the window with XGetImage until sixteen points of it match the title picture as
// the game shows it (15-bit colour, so compared on the top five bits of each channel).
// Prints milliseconds, the program's peak memory up to then in kB, and the processor time its
// threads had used by then in milliseconds: on a busy machine the wall-clock time counts the
// waits for a core too, the processor time only the program's own work. Then the processor time
// it had used just before the look that found the title: a program that polls without pause on
// its title screen (the game does) keeps spending a core until it is seen, so the first figure
// holds that wait too, and the start-up itself lies between the two.
#include <allegro.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <dirent.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include "resources/layout.h"
#include "resources/resources.h"

static Window find_window(Display *display, Window top, const char *title)
{
    char *name = nullptr;
    if (XFetchName(display, top, &name) && name) {
        const bool found = std::strcmp(name, title) == 0;
        XFree(name);
        if (found)
            return top;
    }
    Window root, parent, *children = nullptr;
    unsigned count = 0;
    Window found = 0;
    if (XQueryTree(display, top, &root, &parent, &children, &count)) {
        for (unsigned k = 0; k < count && !found; k++)
            found = find_window(display, children[k], title);
        if (children)
            XFree(children);
    }
    return found;
}

// The process's peak resident memory so far, in kB (VmHWM).
static long peak_kb(pid_t pid)
{
    char path[64];
    std::snprintf(path, sizeof path, "/proc/%d/status", static_cast<int>(pid));
    std::FILE *status = std::fopen(path, "r");
    if (!status)
        return -1;
    char line[256];
    long kb = -1;
    while (std::fgets(line, sizeof line, status))
        if (std::sscanf(line, "VmHWM: %ld", &kb) == 1)
            break;
    std::fclose(status);
    return kb;
}

// Processor time of all the process's threads so far, in ms, from each thread's schedstat
// (nanoseconds on a core first); -1 when it cannot be read.
static double cpu_ms(pid_t pid)
{
    char path[64];
    std::snprintf(path, sizeof path, "/proc/%d/task", static_cast<int>(pid));
    DIR *tasks = opendir(path);
    if (!tasks)
        return -1;
    unsigned long long ns = 0;
    while (const dirent *task = readdir(tasks)) {
        if (task->d_name[0] == '.')
            continue;
        char stat_path[512];
        std::snprintf(stat_path, sizeof stat_path, "%s/%s/schedstat", path, task->d_name);
        if (std::FILE *stat = std::fopen(stat_path, "r")) {
            unsigned long long on_cpu = 0;
            if (std::fscanf(stat, "%llu", &on_cpu) == 1)
                ns += on_cpu;
            std::fclose(stat);
        }
    }
    closedir(tasks);
    return ns / 1e6;
}

int main(int argc, char **argv)
{
    const char *program = argc > 1 ? argv[1] : "./brikovane";
    install_allegro(SYSTEM_NONE, &errno, atexit);
    set_color_depth(15);
    DATAFILE *resources = load_datafile("zumbla.dat");
    if (!resources) {
        std::fprintf(stderr, "title_latency: run me where zumbla.dat is\n");
        return 1;
    }
    BITMAP *title = static_cast<BITMAP *>(resources[TITLE_BMP].dat);
    Display *display = XOpenDisplay(nullptr);
    if (!display)
        return 1;

    const auto start = std::chrono::steady_clock::now();
    const pid_t game = fork();
    if (game == 0) {
        execl(program, program, static_cast<char *>(nullptr));
        _exit(127);
    }
    double elapsed_ms = -1;
    long peak = -1;
    double cpu = -1, cpu_before = -1;
    for (int tries = 0; tries < 20000 && elapsed_ms < 0; tries++) {
        const double cpu_now = cpu_ms(game);
        const Window window = find_window(display, DefaultRootWindow(display), WINDOW_TITLE);
        if (window) {
            XImage *image = XGetImage(display, window, 0, 0, WINDOW_W, WINDOW_H, AllPlanes, ZPixmap);
            if (image) {
                int matching = 0;
                for (int k = 0; k < 16; k++) {
                    const int x = 20 + k * 37, y = 30 + k * 27;
                    const unsigned long shown = XGetPixel(image, x, y);
                    const int p = getpixel(title, x, y);
                    matching += ((shown >> 19 & 31) == static_cast<unsigned long>(getr(p) >> 3)) &&
                                ((shown >> 11 & 31) == static_cast<unsigned long>(getg(p) >> 3)) &&
                                ((shown >> 3 & 31) == static_cast<unsigned long>(getb(p) >> 3));
                }
                XDestroyImage(image);
                if (matching == 16) {
                    elapsed_ms = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
                    peak = peak_kb(game);
                    cpu = cpu_ms(game);
                    cpu_before = cpu_now;
                }
            }
        }
        usleep(1000);
    }
    kill(game, SIGTERM);
    waitpid(game, nullptr, 0);
    if (elapsed_ms < 0) {
        std::fprintf(stderr, "title_latency: the title never appeared\n");
        return 1;
    }
    std::printf("%.1f ms, peak %ld kB, cpu %.1f ms, before %.1f ms\n", elapsed_ms, peak, cpu, cpu_before);
    return 0;
}
