// The message grid alone, offscreen, shown: what a row costs in memory and in
// time as the grid grows, and how scrolling and selection fare at its end.
//
//   grid_bench [rows ...]      default: 200000 1000000
//
// For each size, in a process of its own (so the memory is its own): the grid
// is made as large as a listing makes it (one SetRowCount), every row is
// written as the listing writes it (number, subject, sender, size), and then
// the user's keys are played: Ctrl+End, then Page Up and Page Down held (each
// key followed by a repaint). Printed: the time to add the rows, the time a
// row's four cells take near the top and near the end, the bytes a row holds
// in the model, the process's memory before and after, and the time a key and
// its repaint take near the top and at the end.

#include <QApplication>
#include <QTest>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include <unistd.h>

#include "ListMailbox.h"
#include "MessageGrid.h"
#include "OffscreenWindow.h"

namespace {

using bench::Clock;
using bench::Seconds;

// Current resident memory in kilobytes.
long ResidentKilobytes() {
    FILE* status = std::fopen("/proc/self/statm", "r");
    if (status == nullptr) return -1;
    long pages = 0, resident = 0;
    const int read = std::fscanf(status, "%ld %ld", &pages, &resident);
    std::fclose(status);
    return read == 2 ? resident * (::sysconf(_SC_PAGESIZE) / 1024) : -1;
}

void WriteRow(TStringGrid& Grid, int Row) {
    Grid.SetCells(0, Row, QString::number(Row));
    Grid.SetCells(1, Row, QString::fromStdString(bench::ListSubject(Row)));
    Grid.SetCells(2, Row, QStringLiteral("Sender %1 <s%1@example.org>").arg(Row));
    Grid.SetCells(3, Row, QString::number(bench::ListSize(Row)));
}

// Microseconds a row takes, writing Count rows from First.
double RowMicroseconds(TStringGrid& Grid, int First, int Count) {
    const auto start = Clock::now();
    for (int row = First; row < First + Count; ++row) WriteRow(Grid, row);
    return Seconds(start, Clock::now()) * 1e6 / Count;
}

// Milliseconds a key and the repaint after it take, over Presses presses.
double KeyMilliseconds(TStringGrid& Grid, Qt::Key Key, int Presses) {
    const auto start = Clock::now();
    for (int i = 0; i < Presses; ++i) {
        QTest::keyClick(Grid.viewport(), Key);
        Grid.viewport()->repaint();
    }
    return Seconds(start, Clock::now()) * 1e3 / Presses;
}

int RunGrid(int Rows) {
    bench::UseOffscreenPlatform();
    int argc = 1;
    char name[] = "grid_bench";
    char* argv[] = {name, nullptr};
    QApplication application(argc, argv);
    TStringGrid grid;
    grid.resize(625, 96);
    grid.show();
    QApplication::processEvents();
    const long before = ResidentKilobytes();

    auto start = Clock::now();
    grid.SetRowCount(Rows + 1);
    QApplication::processEvents();
    const double grow = Seconds(start, Clock::now());

    constexpr int kSample = 1000;
    const double nearTop = RowMicroseconds(grid, 1, kSample);
    for (int row = kSample + 1; row <= Rows - kSample; ++row) WriteRow(grid, row);
    const double nearEnd = RowMicroseconds(grid, Rows - kSample + 1, kSample);
    QApplication::processEvents();
    const long after = ResidentKilobytes();

    grid.setFocus();
    grid.selectRow(0);
    constexpr int kPresses = 200;
    const double topKeys = KeyMilliseconds(grid, Qt::Key_PageDown, kPresses);
    start = Clock::now();
    QTest::keyClick(grid.viewport(), Qt::Key_End, Qt::ControlModifier);
    grid.viewport()->repaint();
    const double jump = Seconds(start, Clock::now()) * 1e3;
    const double endKeys = (KeyMilliseconds(grid, Qt::Key_PageUp, kPresses / 2) +
                            KeyMilliseconds(grid, Qt::Key_PageDown, kPresses / 2)) / 2;
    if (grid.Row() != Rows || grid.Cells(1, Rows) != QString::fromStdString(bench::ListSubject(Rows))) {
        std::printf("error the grid does not end at row %d (selected %d)\n", Rows, grid.Row());
        return 1;
    }
    std::printf("ok %.4f %.3f %.3f %.1f %ld %ld %.3f %.3f %.3f\n", grow, nearTop, nearEnd,
                double(grid.Model().MemoryBytes()) / Rows, before, after, topKeys, jump, endKeys);
    std::fflush(stdout);
    std::_Exit(0);
}

}  // namespace

int main(int argc, char** argv) {
    if (argc == 3 && std::string(argv[1]) == "--rows") return RunGrid(std::atoi(argv[2]));
    std::vector<int> sizes;
    for (int i = 1; i < argc; ++i) {
        if (std::atoi(argv[i]) <= 0) {
            std::printf("usage: grid_bench [rows ...]\n");
            return 2;
        }
        sizes.push_back(std::atoi(argv[i]));
    }
    if (sizes.empty()) sizes = {200000, 1000000};
    std::printf("The message grid offscreen: rows written as the listing writes them, then keys with a repaint each.\n");
    std::printf("%9s %10s %14s %14s %10s %11s %11s %12s %10s %12s\n", "rows", "add rows", "row near top", "row near end",
                "model B/row", "RSS before", "RSS after", "PgDn at top", "Ctrl+End", "PgUp/Dn end");
    for (int rows : sizes) {
        const std::string command = std::string(argv[0]) + " --rows " + std::to_string(rows) + " 2>/dev/null";
        FILE* child = ::popen(command.c_str(), "r");
        if (child == nullptr) return 1;
        char line[512] = {};
        std::string output;
        while (std::fgets(line, sizeof line, child) != nullptr) output += line;
        const int status = ::pclose(child);
        double grow = 0, top = 0, end = 0, bytes = 0, topKeys = 0, jump = 0, endKeys = 0;
        long before = 0, after = 0;
        if (status != 0 || std::sscanf(output.c_str(), "ok %lf %lf %lf %lf %ld %ld %lf %lf %lf", &grow, &top, &end, &bytes,
                                       &before, &after, &topKeys, &jump, &endKeys) != 9) {
            std::printf("%9d failed: %s\n", rows, output.c_str());
            return 1;
        }
        std::printf("%9d %8.1f ms %11.2f us %11.2f us %10.1f %8.1f MB %8.1f MB %9.2f ms %7.2f ms %9.2f ms\n", rows,
                    grow * 1e3, top, end, bytes, before / 1024.0, after / 1024.0, topKeys, jump, endKeys);
        std::printf("          %.0f bytes of memory a row in all (model, view, allocator)\n",
                    (after - before) * 1024.0 / rows);
    }
    return 0;
}
