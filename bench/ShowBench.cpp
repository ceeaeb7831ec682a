// Showing a retrieved message in the log pane: the window (offscreen) is
// handed a complete RETR reply of the given size, as its reply handler gets
// it, and writes it into the log pane. Each size runs in a process of its own
// (this program started again with --child) so its peak memory is its own.
//
//   show_bench [megabytes ...]        default: 2 20
//
// Prints, per size: the time from the complete reply to the whole text in the
// pane, the longest single pass of the event loop meanwhile (how long the
// window could not answer input), and the process's peak resident memory.

#include <sys/wait.h>
#include <unistd.h>

#include <QApplication>
#include <QElapsedTimer>
#include <QTimer>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "OffscreenWindow.h"

namespace {

std::string MakeReply(std::size_t Bytes) {
    std::string reply = "+OK message follows\r\n";
    reply.reserve(Bytes + 100);
    const std::string line = "\xF0\xD2\xC9\xD7\xC5\xD4 " + std::string(69, 'x') + "\r\n";
    while (reply.size() < Bytes) reply += line;
    reply += ".\r\n";
    return reply;
}

int RunChild(int Megabytes) {
    bench::UseOffscreenPlatform();
    int argc = 1;
    char name[] = "show_bench";
    char* argv[] = {name, nullptr};
    QApplication application(argc, argv);
    bench::OffscreenWindow window;
    TMainForm& form = *window.Form;
    QApplication::processEvents();
    const std::string reply = MakeReply(static_cast<std::size_t>(Megabytes) * 1024 * 1024);
    const long baseKb = bench::PeakKilobytes();

    // A tick every millisecond: the longest gap between ticks is the longest
    // time the event loop was busy with one thing.
    QElapsedTimer sinceTick;
    QElapsedTimer total;
    total.start();
    qint64 longestGap = 0;
    QTimer tick;
    tick.setInterval(1);
    QObject::connect(&tick, &QTimer::timeout, [&] {
        longestGap = std::max(longestGap, sinceTick.restart());
    });

    sinceTick.start();
    form.KrPop3List1RetrRecv(form.KrPop3List1.get(), reply, true);
    longestGap = sinceTick.restart();  // the handler's own, synchronous part
    tick.start();
    while (form.LogPending()) QApplication::processEvents(QEventLoop::AllEvents, 50);
    const qint64 elapsed = total.elapsed();
    tick.stop();
    longestGap = std::max(longestGap, sinceTick.elapsed());
    std::printf("%lld %lld %ld %ld %zu\n", static_cast<long long>(elapsed), static_cast<long long>(longestGap),
                bench::PeakKilobytes(), baseKb, reply.size());
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc == 3 && std::string(argv[1]) == "--child") return RunChild(std::atoi(argv[2]));
    std::vector<int> sizes;
    for (int i = 1; i < argc; ++i) sizes.push_back(std::atoi(argv[i]));
    if (sizes.empty()) sizes = {2, 20};
    std::printf("Showing a retrieved message in the log pane (Koi chosen), one run per size\n");
    std::printf("%-8s %12s %18s %14s %16s\n", "size", "shown in ms", "longest step ms", "peak RSS MB",
                "growth / size");
    for (int mb : sizes) {
        const std::string command = std::string(argv[0]) + " --child " + std::to_string(mb);
        FILE* child = ::popen(command.c_str(), "r");
        long long elapsed = 0, longest = 0;
        long peak = 0, base = 0;
        std::size_t bytes = 0;
        if (child == nullptr ||
            std::fscanf(child, "%lld %lld %ld %ld %zu", &elapsed, &longest, &peak, &base, &bytes) != 5) {
            std::printf("%d MB: the child failed\n", mb);
            if (child != nullptr) ::pclose(child);
            return 1;
        }
        ::pclose(child);
        std::printf("%-8s %12lld %18lld %14.1f %16.1f\n", (std::to_string(mb) + " MB").c_str(), elapsed, longest,
                    peak / 1024.0, static_cast<double>(peak - base) * 1024.0 / static_cast<double>(bytes));
    }
    return 0;
}
