// Listing a mailbox: the real window (offscreen) against a Dovecot on
// 127.0.0.1 with a generated mailbox, beside a minimal client that makes the
// same sequential exchanges (TOP n 1, then LIST n, one at a time) on one
// connection. Each client runs in a process of its own (this program started
// again with --window or --raw) so its peak memory is its own. Needs root
// (Dovecot).
//
//   list_bench [messages ...]        default: 2000 20000
//
// Prints, per mailbox: for the window, the seconds from the first TOP request
// to the last size in the grid and from the STAT reply to the last size (this
// one includes the 300 ms before the listing starts), and its peak memory; for
// the minimal client, the seconds from its first TOP to its last LIST reply;
// and the ratio of the two first-TOP-to-last-size times.

#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <unistd.h>

#include <QAbstractItemModel>
#include <QApplication>
#include <QElapsedTimer>
#include <QLineEdit>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "DovecotServer.h"
#include "OffscreenWindow.h"

namespace {

using Clock = std::chrono::steady_clock;

double Seconds(Clock::time_point From, Clock::time_point To) {
    return std::chrono::duration<double>(To - From).count();
}

std::vector<std::string> Mailbox(int Count) {
    std::vector<std::string> messages;
    messages.reserve(static_cast<std::size_t>(Count));
    for (int n = 1; n <= Count; ++n) {
        messages.push_back("From: Sender " + std::to_string(n) + " <s" + std::to_string(n) +
                           "@example.org>\nTo: demo@example.org\nSubject: Message number " + std::to_string(n) +
                           "\nDate: Tue, 15 Dec 2026 10:00:00 +0000\n\nFirst body line of " + std::to_string(n) +
                           "\nSecond line\n");
    }
    return messages;
}

// Prints "<first TOP to last size> <STAT to last size> <peak KB>".
int RunWindow(int Port, int Count) {
    bench::UseOffscreenPlatform();
    int argc = 1;
    char name[] = "list_bench";
    char* argv[] = {name, nullptr};
    QApplication application(argc, argv);
    bench::OffscreenWindow window;
    TMainForm& form = *window.Form;
    Clock::time_point stat, firstTop, last;
    const auto statHandler = form.KrPop3List1->OnStatRecv;
    form.KrPop3List1->OnStatRecv = [&](TKrPop3List* S, std::string A, bool I, std::int32_t C, std::int32_t Z) {
        stat = Clock::now();
        statHandler(S, A, I, C, Z);
    };
    // The number cell of message 1 is written just before TOP 1 goes out; the
    // size cell of the last message is the listing's last write.
    QObject::connect(form.StringGrid1->model(), &QAbstractItemModel::dataChanged, [&](const QModelIndex& Index) {
        if (Index.row() == 0 && Index.column() == 0 && stat != Clock::time_point() && firstTop == Clock::time_point())
            firstTop = Clock::now();
        if (Index.row() == Count - 1 && Index.column() == 3) {
            last = Clock::now();
            QApplication::quit();
        }
    });
    form.Edit1->setText(QStringLiteral("127.0.0.1"));
    form.Edit2->setText(QStringLiteral("demo"));
    form.MaskEdit1->setText(QStringLiteral("secret"));
    form.Edit4->setText(QString::number(Port));
    form.Button1Click(nullptr);
    QApplication::exec();
    if (last == Clock::time_point()) return 1;
    std::printf("%.4f %.4f %ld\n", Seconds(firstTop, last), Seconds(stat, last), bench::PeakKilobytes());
    std::fflush(stdout);
    std::_Exit(0);  // the session is left as it is; the server is stopped by the parent
}

// The same exchanges with blocking reads; prints "<first TOP to last LIST> <peak KB>".
int RunRaw(int Port, int Count) {
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    const int on = 1;
    ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(static_cast<std::uint16_t>(Port));
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) return 1;
    std::string in;
    char buffer[8192];
    auto readUntil = [&](bool MultiLine) {
        for (;;) {
            const std::size_t end = in.find(MultiLine && in.rfind("+OK", 0) == 0 ? "\r\n.\r\n" : "\r\n");
            if (end != std::string::npos) {
                in.erase(0, end + (MultiLine && in.rfind("+OK", 0) == 0 ? 5 : 2));
                return true;
            }
            ::setsockopt(fd, IPPROTO_TCP, TCP_QUICKACK, &on, sizeof on);
            const ssize_t n = ::recv(fd, buffer, sizeof buffer, 0);
            if (n <= 0) return false;
            in.append(buffer, static_cast<std::size_t>(n));
        }
    };
    auto command = [&](const std::string& Text, bool MultiLine) {
        ::send(fd, Text.data(), Text.size(), 0);
        return readUntil(MultiLine);
    };
    if (!readUntil(false) || !command("USER demo\r\n", false) || !command("PASS secret\r\n", false) ||
        !command("STAT\r\n", false))
        return 1;
    const auto start = Clock::now();
    for (int n = 1; n <= Count; ++n) {
        if (!command("TOP " + std::to_string(n) + " 1\r\n", true)) return 1;
        if (!command("LIST " + std::to_string(n) + "\r\n", false)) return 1;
    }
    const double seconds = Seconds(start, Clock::now());
    command("QUIT\r\n", false);
    ::close(fd);
    std::printf("%.4f %ld\n", seconds, bench::PeakKilobytes());
    return 0;
}

bool RunChild(const std::string& Self, const std::string& Mode, int Port, int Count, std::vector<double>& Values) {
    const std::string command = Self + " " + Mode + " " + std::to_string(Port) + " " + std::to_string(Count) +
                                " 2>/dev/null";
    FILE* child = ::popen(command.c_str(), "r");
    if (child == nullptr) return false;
    double a = 0, b = 0, c = 0;
    const int got = std::fscanf(child, "%lf %lf %lf", &a, &b, &c);
    ::pclose(child);
    Values = {a, b, c};
    return got >= 2;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc == 4 && std::string(argv[1]) == "--window") return RunWindow(std::atoi(argv[2]), std::atoi(argv[3]));
    if (argc == 4 && std::string(argv[1]) == "--raw") return RunRaw(std::atoi(argv[2]), std::atoi(argv[3]));
    std::string why;
    if (!testsupport::DovecotServer::Available(&why)) {
        std::printf("list_bench: skipped: %s\n", why.c_str());
        return 0;
    }
    std::vector<int> counts;
    for (int i = 1; i < argc; ++i) counts.push_back(std::atoi(argv[i]));
    if (counts.empty()) counts = {2000, 20000};
    std::printf("Listing against Dovecot on 127.0.0.1, sequential TOP n 1 / LIST n, one run each\n");
    std::printf("%-9s %-20s %16s %16s %12s\n", "messages", "client", "first TOP->last", "STAT->last",
                "peak RSS MB");
    for (int count : counts) {
        testsupport::DovecotServer server(Mailbox(count));
        std::string error;
        if (!server.Start(&error)) {
            std::printf("Dovecot failed: %s\n", error.c_str());
            return 1;
        }
        std::vector<double> window, raw;
        if (!RunChild(argv[0], "--window", server.Port(), count, window) ||
            !RunChild(argv[0], "--raw", server.Port(), count, raw)) {
            std::printf("%d messages: a client failed\n", count);
            return 1;
        }
        std::printf("%-9d %-20s %14.3f s %14.3f s %12.1f\n", count, "window", window[0], window[1], window[2] / 1024);
        std::printf("%-9d %-20s %14.3f s %16s %12.1f\n", count, "minimal client", raw[0], "", raw[1] / 1024);
        std::printf("%-9d ratio window / minimal: %.2f  (%.3f ms a message against %.3f)\n", count,
                    window[0] / raw[0], window[0] * 1000 / count, raw[0] * 1000 / count);
    }
    return 0;
}
