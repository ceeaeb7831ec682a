#include "ListWindowRun.h"

#include <QAbstractItemModel>
#include <QApplication>
#include <QLineEdit>
#include <QTimer>
#include <algorithm>
#include <cmath>
#include <vector>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "KrPop3List.h"
#include "ListMailbox.h"
#include "OffscreenWindow.h"
#include "TrayWatch.h"
#include "UidStore.h"

namespace bench {

namespace {

// How long the grid may stay unchanged before the run is given up.
constexpr double kStallSeconds = 30;

// How long the UIDL reply and the filing of its ids may take.
constexpr double kUidlSeconds = 300;

// The window's settings folder and its seen-ids folder, removed on the way out.
QTemporaryDir* SettingsDir = nullptr;
QTemporaryDir* StateDir = nullptr;

[[noreturn]] void Finish(int Code) {
    std::fflush(stdout);
    if (SettingsDir != nullptr) SettingsDir->remove();
    if (StateDir != nullptr) StateDir->remove();
    std::_Exit(Code);  // the session is left as it is; the server is stopped by the parent
}

[[noreturn]] void Fail(const std::string& Error) {
    std::printf("error %s\n", Error.c_str());
    Finish(1);
}

// The first grid row (from 1) that does not show message n as listed, or 0.
int FirstWrongRow(const TStringGrid& Grid, int Count) {
    if (Grid.RowCount() != Count + 1) return 1;
    for (int n = 1; n <= Count; ++n) {
        if (Grid.Cells(0, n) != QString::number(n) || Grid.Cells(1, n) != QString::fromStdString(ListSubject(n)) ||
            Grid.Cells(3, n) != QString::number(ListSize(n)))
            return n;
    }
    return 0;
}

// How far the grid got, for the error line.
std::string Missing(const TStringGrid& Grid, int Count) {
    int sized = 0;
    for (int n = 1; n < Grid.RowCount(); ++n) sized += Grid.Cells(3, n).isEmpty() ? 0 : 1;
    return std::to_string(sized) + " of " + std::to_string(Count) + " rows have a size (grid of " +
           std::to_string(Grid.RowCount() - 1) + " rows)";
}

// The GUI thread's steps: each event the event loop hands out, timed from
// the start of its handling to its end (events sent from inside a handler
// are part of that handler's step).
class TimedApplication : public QApplication {
public:
    using QApplication::QApplication;
    // Where the longest step so far goes (none: not timed).
    double* Longest = nullptr;

    bool notify(QObject* Receiver, QEvent* Event) override {
        if (depth_ > 0 || Longest == nullptr) {
            ++depth_;
            const bool handled = QApplication::notify(Receiver, Event);
            --depth_;
            return handled;
        }
        // The step counts where it began: a handler inside it may move the
        // timing on to the next step, or end it (the listing filed).
        double* longest = Longest;
        ++depth_;
        const auto start = Clock::now();
        const bool handled = QApplication::notify(Receiver, Event);
        --depth_;
        *longest = std::max(*longest, Seconds(start, Clock::now()) * 1000);
        return handled;
    }

private:
    int depth_ = 0;
};

}  // namespace

int RunListingWindow(int Port, int Count, bool Pipelined) {
    UseOffscreenPlatform();
    int argc = 1;
    char name[] = "list_bench";
    char* argv[] = {name, nullptr};
    TimedApplication application(argc, argv);
    // The listing's ids are filed here, not in the user's own state.
    QTemporaryDir stateDir;
    StateDir = &stateDir;
    qputenv("XDG_STATE_HOME", stateDir.path().toUtf8());
    double listingStep = 0, uidlStep = 0;
    Clock::time_point recorded;
    OffscreenWindow window;
    SettingsDir = &window.Dir;
    TMainForm& form = *window.Form;
    TStringGrid& grid = *form.StringGrid1;
    Clock::time_point connect, stat, firstTop, last;
    bool pipelinedToTheEnd = false;
    const auto statHandler = form.KrPop3List1->OnStatRecv;
    form.KrPop3List1->OnStatRecv = [&](TKrPop3List* S, std::string A, bool I, std::int32_t C, std::int32_t Z) {
        stat = Clock::now();
        statHandler(S, A, I, C, Z);
    };
    // The number cell of message 1 is written just before TOP 1 goes out; the
    // size cell of the last message ends the listing. A listing that shows no
    // progress for a while is given up.
    // Whether the window really sends ahead shows in the replies the session
    // still awaits when a grid cell is written: the component is between
    // replies then, so any reply awaited was asked for before the last one
    // came in.
    Clock::time_point progress = Clock::now();
    std::size_t mostAwaited = 0;
    // Where a message's time goes, one request at a time: its number cell is
    // written as TOP goes out, its subject when the TOP reply is in, its size
    // when the LIST reply is in, and the next number as the next TOP goes out.
    std::vector<double> topLegs, listLegs, nextLegs, wholeMessages;
    Clock::time_point numberWritten, subjectWritten, sizeWritten;
    QObject::connect(grid.model(), &QAbstractItemModel::dataChanged, [&](const QModelIndex& TopLeft) {
        progress = Clock::now();
        mostAwaited = std::max(mostAwaited, form.KrPop3List1->Outstanding());
        if (stat == Clock::time_point()) return;
        if (!Pipelined) {
            const auto micro = [](Clock::time_point From, Clock::time_point To) { return Seconds(From, To) * 1e6; };
            if (TopLeft.column() == 0) {
                if (sizeWritten != Clock::time_point()) nextLegs.push_back(micro(sizeWritten, progress));
                if (numberWritten != Clock::time_point()) wholeMessages.push_back(micro(numberWritten, progress));
                numberWritten = progress;
            } else if (TopLeft.column() == 1) {
                subjectWritten = progress;
                topLegs.push_back(micro(numberWritten, progress));
            } else if (TopLeft.column() == 3) {
                sizeWritten = progress;
                listLegs.push_back(micro(subjectWritten, progress));
            }
        }
        if (TopLeft.row() == 0 && TopLeft.column() == 0 && firstTop == Clock::time_point()) firstTop = progress;
        if (TopLeft.row() == Count - 1 && TopLeft.column() == 3 && !grid.Cells(3, Count).isEmpty() &&
            last == Clock::time_point()) {
            // The UIDL step follows: the reply, and its ids filed.
            last = progress;
            pipelinedToTheEnd = form.KrPop3List1->Pipelining();
            application.Longest = &uidlStep;
        }
    });
    QObject::connect(form.Watch, &TTrayWatch::ListingRecorded, [&] {
        recorded = Clock::now();
        application.Longest = nullptr;
        QApplication::quit();
    });
    QTimer stall;
    QObject::connect(&stall, &QTimer::timeout, [&] {
        if (last == Clock::time_point() ? Seconds(progress, Clock::now()) > kStallSeconds
                                        : Seconds(last, Clock::now()) > kUidlSeconds)
            QApplication::exit(2);
    });
    stall.start(1000);
    form.Edit1->setText(QStringLiteral("127.0.0.1"));
    form.Edit2->setText(QStringLiteral("demo"));
    form.MaskEdit1->setText(QStringLiteral("secret"));
    form.Edit4->setText(QString::number(Port));
    form.KrPop3List1->SetUsePipelining(Pipelined);
    connect = Clock::now();
    application.Longest = &listingStep;
    form.Button1Click(nullptr);
    QApplication::exec();
    application.Longest = nullptr;
    const long peak = PeakKilobytes();  // before the checks below take memory of their own
    if (last == Clock::time_point()) Fail("the listing stalled: " + Missing(grid, Count));
    if (recorded == Clock::time_point()) Fail("the seen ids were not filed within the time allowed after the listing");
    if (const int row = FirstWrongRow(grid, Count); row != 0)
        Fail("row " + std::to_string(row) + " does not show message " + std::to_string(row) + ": " + Missing(grid, Count));
    if (pipelinedToTheEnd != Pipelined)
        Fail(std::string("the session's pipelining was ") + (Pipelined ? "off" : "on") + " at the last row though asked " +
             (Pipelined ? "on (does the server list PIPELINING?)" : "off"));
    // The seen ids are exactly the listed messages'.
    const TMailboxState seen = TUidStore().Load(QStringLiteral("127.0.0.1"), Port, QStringLiteral("demo"));
    if (!seen.Known || seen.ByCount || seen.Count != Count || seen.Capped != 0 ||
        seen.Ids.size() != static_cast<std::size_t>(Count))
        Fail("the seen ids filed are not the " + std::to_string(Count) + " listed (" +
             std::to_string(seen.Ids.size()) + " ids, count " + std::to_string(seen.Count) + ")");
    std::printf("ok %.4f %.4f %.4f %ld %zu\n", Seconds(connect, last), Seconds(firstTop, last), Seconds(stat, last),
                peak, mostAwaited);
    std::printf("steps %.2f %.2f %.3f\n", listingStep, uidlStep, Seconds(last, recorded));
    if (!Pipelined)
        std::printf("legs %.1f %.1f %.1f %.1f\n", Median(topLegs), Median(listLegs), Median(nextLegs),
                    Median(wholeMessages));
    Finish(0);
}

}  // namespace bench
