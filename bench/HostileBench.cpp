// The peak memory of the program against servers that send without end, in
// the window and in --check: each row's client runs as a process of its own
// (this program, started again), so its peak resident memory is its own.
//
//   hostile_bench            every row, in both modes
//
// A row ends when the reply's bound ends the session; the figure printed is
// the client's peak resident memory, and the worst row is named at the end.

#include <fcntl.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <QApplication>
#include <QCoreApplication>
#include <QDir>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTimer>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "CommandLine.h"
#include "ListWorker.h"
#include "MainF.h"
#include "MessageGrid.h"
#include "ScriptedServer.h"

// Drives scripted POP3 servers at this same program started as a client, once per table row and
// mode. The first argument picks the role: with a client mode it drives the window or the check,
// otherwise main walks kRows and hands each row to RunRow. There the row's script fills a
// ScriptedServer, the port goes to the client by argument and by settings file, and the child is
// spawned and reaped. Parent and children share one temporary directory, found through environment
// variables that must be set before the first spawn.
extern char** environ;

using testsupport::ScriptedServer;

namespace {

// A repeat count, not a byte count: 2^40 copies of the 21-byte CAPA line would be 21 TiB, so the
// client has to stop first.
constexpr std::uint64_t kEndless = std::uint64_t{1} << 40;

struct Row {
    const char* Name;
    // The server for the window (Window true) or for --check; false: the row
    // does not apply to that mode.
    std::function<bool(ScriptedServer&, bool Window)> Script;
};

// Refuses CAPA and accepts the plain USER and PASS login. It stops after expecting STAT, so the
// caller's next Send must be the STAT reply.
ScriptedServer& Login(ScriptedServer& S) {
    return S.Send("+OK ready\r\n").Expect("CAPA").Send("-ERR\r\n").Expect("USER demo").Send("+OK\r\n").Expect(
        "PASS secret").Send("+OK\r\n").Expect("STAT");
}

const std::vector<Row> kRows = {
    {"endless CAPA",
     [](ScriptedServer& S, bool) {
         S.Send("+OK ready\r\n").Expect("CAPA").Send("+OK\r\n").Repeat("X-LONG-CAPABILITY 1\r\n", kEndless);
         return true;
     }},
    {"100 MB greeting without CRLF",
     [](ScriptedServer& S, bool) {
         // 1024 bytes sent 102400 times makes 104857600 bytes, all on one unfinished line.
         S.Send("+OK ").Repeat(std::string(1024, 'x'), 100 * 1024);
         return true;
     }},
    {"endless UIDL",
     [](ScriptedServer& S, bool Window) {
         Login(S).Send("+OK 1 300\r\n");
         // The window asks for TOP and LIST of the message before UIDL, while --check goes from
         // STAT straight to UIDL; a script in the wrong order would not reach its flood.
         if (Window) S.Expect("TOP 1 1").Send("+OK\r\nSubject: s\r\n\r\nb\r\n.\r\n").Expect("LIST 1").Send("+OK 1 300\r\n");
         S.Expect("UIDL").Send("+OK\r\n").Repeat("1 0123456789abcdef0123456789abcdef\r\n", kEndless);
         return true;
     }},
    {"endless TOP",
     [](ScriptedServer& S, bool Window) {
         Login(S).Send("+OK 1 300\r\n");
         if (!Window) S.Expect("UIDL").Send("+OK\r\n1 a\r\n.\r\n");
         S.Expect("TOP 1 1").Send("+OK\r\nSubject: s\r\n").Repeat("Received: by relay.example.org\r\n", kEndless);
         return true;
     }},
    {"RETR far larger than LIST",
     [](ScriptedServer& S, bool Window) {
         if (!Window) return false;  // --check retrieves nothing
         Login(S).Send("+OK 1 1000\r\n").Expect("TOP 1 1").Send("+OK\r\nSubject: s\r\n\r\nb\r\n.\r\n");
         // LIST repeats the 1000 bytes STAT gave, and UIDL is refused so that the script can go on
         // to RETR.
         S.Expect("LIST 1").Send("+OK 1 1000\r\n").Expect("UIDL").Send("-ERR\r\n");
         // Each line is 78 + 2 = 80 bytes, so 1310720 of them make 100 MB against the 1000 bytes
         // announced.
         S.Expect("RETR 1").Send("+OK\r\n").Repeat(std::string(78, 'm') + "\r\n", 100 * 1024 * 1024 / 80);
         return true;
     }},
};

// ------------------------------------------------------------ the clients

int WindowClient(int argc, char** argv, int Port) {
    QApplication application(argc, argv);
    TMainForm form;
    form.show();
    form.Edit1->setText(QStringLiteral("127.0.0.1"));
    form.Edit2->setText(QStringLiteral("demo"));
    form.MaskEdit1->setText(QStringLiteral("secret"));
    form.Edit4->setText(QString::number(Port));
    bool retrieved = false;
    QTimer poll;
    // Polling by timer also works while a message box is open, because the box's own event loop
    // still delivers timeouts.
    QObject::connect(&poll, &QTimer::timeout, [&] {
        // The box that ends the session: its text, and the run is over.
        if (auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget())) {
            std::printf("%s\n", box->text().toUtf8().constData());
            box->done(QMessageBox::Ok);
            QCoreApplication::exit(0);
            return;
        }
        // A listed message is retrieved, as a user would.
        if (!retrieved && !form.StringGrid1->Cells(3, 1).isEmpty() && form.KrPop3List1->Outstanding() == 0) {
            // Set before the click, so that a poll running while the click is still being handled
            // cannot press the button twice.
            retrieved = true;
            form.Button3->click();
        }
    });
    poll.start(20);
    // Gives up after two minutes; exit status 3 then tells a hung run from one that ended with a
    // box, which exits with 0.
    QTimer::singleShot(120000, [] { QCoreApplication::exit(3); });
    form.Button1->click();
    return QCoreApplication::exec();
}

// Does not read the port from argv; RunRow also writes it to birchlow.ini, together with the host
// and login.
int CheckClient(int argc, char** argv) {
    QCoreApplication application(argc, argv);
    return RunCheck(true, false);
}

// ------------------------------------------------------------ one row

struct Outcome {
    // Stays -1 when the client could not be spawned or was ended by a signal.
    int Status = -1;
    double PeakMb = 0;
    std::string Said;
};

Outcome RunRow(const char* Self, const Row& R, bool Window, const QTemporaryDir& Home, bool* Applies) {
    ScriptedServer server;
    *Applies = R.Script(server, Window);
    if (!*Applies) return {};
    server.Start();
    // The stream is a temporary, so the file is flushed and closed at the end of this statement,
    // before the client starts. It is rewritten for each row that applies, with that server's
    // port.
    std::ofstream(Home.filePath(QStringLiteral("birchlow/birchlow.ini")).toStdString())
        << "[main]\nhost=127.0.0.1\nuser=demo\npass=secret\nport=" << server.Port() << "\n";
    const std::string port = std::to_string(server.Port());
    const std::string out = Home.filePath(QStringLiteral("out.txt")).toStdString();
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // O_TRUNC drops the previous row's output, which could otherwise be taken for this client's
    // last words.
    posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    // Must follow the open, since it copies the descriptor that stdout has by then.
    posix_spawn_file_actions_adddup2(&actions, STDOUT_FILENO, STDERR_FILENO);
    std::vector<std::string> args = {Self, Window ? "--window-client" : "--check-client", port};
    std::vector<char*> argv;
    // These pointers lead into the strings of args, which must stay unchanged until the spawn has
    // returned.
    for (auto& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    pid_t pid = 0;
    Outcome outcome;
    if (posix_spawn(&pid, Self, &actions, nullptr, argv.data(), environ) != 0) return outcome;
    posix_spawn_file_actions_destroy(&actions);
    int status = 0;
    // wait4 fills this for the one child it reaps, so an earlier row's peak does not carry over as
    // it would with getrusage and RUSAGE_CHILDREN.
    rusage usage{};
    ::wait4(pid, &status, 0, &usage);
    server.Stop();
    outcome.Status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    // Linux gives ru_maxrss in kilobytes: 51200 becomes 50.0 MB.
    outcome.PeakMb = static_cast<double>(usage.ru_maxrss) / 1024.0;
    std::ifstream said(out);
    std::string line;
    while (std::getline(said, line)) {
        // Keeps the last line that is not empty, so of a message of several lines only the end is
        // reported.
        if (!line.empty()) outcome.Said = line;
    }
    return outcome;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc == 3 && std::string(argv[1]) == "--window-client") return WindowClient(argc, argv, std::atoi(argv[2]));
    if (argc == 3 && std::string(argv[1]) == "--check-client") return CheckClient(argc, argv);

    QTemporaryDir home;
    // The directory must exist before RunRow writes the settings, as an ofstream creates files but
    // not directories.
    QDir().mkpath(home.filePath(QStringLiteral("birchlow")));
    ::setenv("XDG_CONFIG_HOME", home.path().toLocal8Bit().constData(), 1);
    ::setenv("XDG_STATE_HOME", home.filePath(QStringLiteral("state")).toLocal8Bit().constData(), 1);
    ::setenv("QT_QPA_PLATFORM", "offscreen", 1);
    const std::string self = "/proc/self/exe";
    char path[4096] = {};
    // readlink adds no terminating zero; the zeroed buffer and the byte held back supply it.
    const ssize_t length = ::readlink(self.c_str(), path, sizeof path - 1);
    if (length <= 0) return 1;

    double worst = 0;
    std::string worstName;
    for (const bool window : {true, false}) {
        for (const Row& row : kRows) {
            bool applies = false;
            const Outcome o = RunRow(path, row, window, home, &applies);
            const std::string name = std::string(window ? "window" : "--check") + ", " + row.Name;
            if (!applies) {
                std::printf("%-40s does not apply\n", name.c_str());
                continue;
            }
            std::printf("%-40s peak %7.1f MB, exit %d: %s\n", name.c_str(), o.PeakMb, o.Status, o.Said.c_str());
            if (o.PeakMb > worst) {
                worst = o.PeakMb;
                worstName = name;
            }
        }
    }
    std::printf("worst row: %s, peak resident memory %.1f MB\n", worstName.c_str(), worst);
    return 0;
}
