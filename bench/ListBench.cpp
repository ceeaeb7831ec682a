// Listing a mailbox against a Dovecot on 127.0.0.1 with a generated mailbox:
// the real window (offscreen), sequential and pipelined, beside two minimal
// clients on one blocking socket doing the same exchanges (TOP n 1 and LIST n
// for every message), one strictly in turn, one with a window of commands in
// flight. Then the same listing over an emulated slow link: a relay on
// 127.0.0.1 that holds every chunk 20 ms in each direction. Each client runs
// in a process of its own (this program started again with a client mode),
// so its peak memory is its own. Needs root (Dovecot).
//
//   list_bench [--slow-link MESSAGES] [messages ...]
//       default: 2000 20000 200000 messages, 2000 over the slow link (0 leaves
//       it out); from 100000 messages on only the pipelined clients run;
//       list_bench 1000000 lists the most the window takes on (building the
//       mailbox and Dovecot's first look at it take minutes)
//
// The window's rows also show the longest step its GUI thread took (one
// event handled, in ms) while the listing ran, and after it while the UIDL
// reply came in and its ids were filed, with how long that took.
//
// The targets are printed beside the figures the program had before its grid
// kept compact rows (main at 4a2f33c, measured on the same machine).
//
// Before the measured runs against a mailbox, a minimal pipelined listing
// warms Dovecot up (its index and the page cache), so every client finds it
// alike; it waits as long as a cold Dovecot needs for its first STAT. Exits non-zero when a client fails or a client did not send ahead
// as its mode says (the figures are printed all the same).

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "DovecotServer.h"
#include "ListMailbox.h"
#include "ListWindowRun.h"
#include "MinimalListClients.h"
#include "SlowLinkRelay.h"

namespace {

constexpr int kTargetMessages = 20000;
constexpr double kTargetRatio = 1.5;
constexpr double kTargetSequentialRatio = 1.3;
constexpr double kTargetConnectSeconds = 0.7;
constexpr double kTargetPeakMegabytes = 150;
constexpr int kLargeMessages = 200000;
constexpr double kLargeTargetRatio = 1.1;
constexpr double kLargeTargetPeakMegabytes = 120;
constexpr int kHugeMessages = 1000000;
constexpr double kHugeTargetRatio = 1.0;
constexpr double kHugeTargetPeakMegabytes = 200;
constexpr double kTargetStepMilliseconds = 50;
constexpr int kPipelinedOnlyFrom = 100000;  // the sequential clients would take minutes
constexpr int kSlowLinkMilliseconds = 20;

struct Client {
    const char* Mode;
    const char* Name;
    bool Window;
    bool Ahead;  // the mode sends ahead of replies
};

const Client kWindowSequential{"--window-sequential", "window, sequential", true, false};
const Client kWindowPipelined{"--window-pipelined", "window, pipelined", true, true};
const Client kMinimalSequential{"--minimal-sequential", "minimal, sequential", false, false};
const Client kMinimalPipelined{"--minimal-pipelined", "minimal, pipelined", false, true};
const Client kMinimalWarmUp{"--minimal-warm-up", "warm-up", false, true};

// A client's figures as its process printed them (NaN where it has none).
struct Figures {
    double ConnectToLast = NAN;  // seconds, window only
    double FirstTopToLast = NAN;
    double StatToLast = NAN;  // window only
    double PeakMegabytes = NAN;
    double MostAwaited = NAN;  // replies awaited beyond the one being handled
    // A message's time in the one-at-a-time window, medians in microseconds
    // (see ListWindowRun.h).
    double TopLeg = NAN, ListLeg = NAN, NextLeg = NAN;
    double MedianMessage = NAN;  // one request at a time, microseconds
    // The window's longest GUI step (ms) while listing and while the UIDL
    // reply was taken and filed, and that step's length (s).
    double ListingStep = NAN, UidlStep = NAN, UidlSeconds = NAN;
};

int RunClientMode(const std::string& Mode, int Port, int Count) {
    if (Mode == kWindowSequential.Mode) return bench::RunListingWindow(Port, Count, false);
    if (Mode == kWindowPipelined.Mode) return bench::RunListingWindow(Port, Count, true);
    if (Mode == kMinimalSequential.Mode) return bench::RunMinimalSequential(Port, Count);
    if (Mode == kMinimalPipelined.Mode) return bench::RunMinimalPipelined(Port, Count);
    if (Mode == kMinimalWarmUp.Mode) return bench::RunMinimalWarmUp(Port, Count);
    return -1;
}

// Runs the client in a process of its own; false (with its words in Error)
// unless it printed its figures and ended well.
bool RunChild(const std::string& Self, const Client& Which, int Port, int Count, Figures* Out, std::string* Error) {
    const std::string command =
        Self + " " + Which.Mode + " " + std::to_string(Port) + " " + std::to_string(Count) + " 2>/dev/null";
    FILE* child = ::popen(command.c_str(), "r");
    if (child == nullptr) {
        *Error = "cannot start " + command;
        return false;
    }
    std::string output;
    char buffer[4096];
    while (std::fgets(buffer, sizeof buffer, child) != nullptr) output += buffer;
    const int status = ::pclose(child);
    std::vector<double> values, legs, steps;
    std::istringstream lines(output);
    for (std::string line; std::getline(lines, line);) {
        if (line.rfind("median ", 0) == 0) {
            legs.push_back(std::atof(line.c_str() + 7));
            continue;
        }
        if (line.rfind("steps ", 0) == 0) {
            std::istringstream numbers(line.substr(6));
            for (double value; numbers >> value;) steps.push_back(value);
            continue;
        }
        const bool ok = line.rfind("ok ", 0) == 0;
        if (!ok && line.rfind("legs ", 0) != 0) continue;
        std::istringstream numbers(line.substr(ok ? 3 : 5));
        for (double value; numbers >> value;) (ok ? values : legs).push_back(value);
    }
    if (status == 0 && Which.Window && values.size() == 5) {
        *Out = Figures{values[0], values[1], values[2], values[3] / 1024, values[4]};
        if (legs.size() == 4) {
            Out->TopLeg = legs[0];
            Out->ListLeg = legs[1];
            Out->NextLeg = legs[2];
            Out->MedianMessage = legs[3];
        }
        if (steps.size() == 3) {
            Out->ListingStep = steps[0];
            Out->UidlStep = steps[1];
            Out->UidlSeconds = steps[2];
        }
        return true;
    }
    if (status == 0 && !Which.Window && values.size() == 3) {
        *Out = Figures{NAN, values[0], NAN, values[1] / 1024, values[2]};
        if (legs.size() == 1) Out->MedianMessage = legs[0];
        return true;
    }
    while (!output.empty() && output.back() == '\n') output.pop_back();
    *Error = std::string(Which.Name) + ": " + (output.empty() ? "no output" : output) + " (exit status " +
             std::to_string(status) + ")";
    return false;
}

bool gMisled = false;  // a client's sending ahead did not match its mode

const char* Verdict(bool Met) { return Met ? "met" : "NOT MET"; }

std::string Cell(double Seconds) {
    if (std::isnan(Seconds)) return "";
    char text[32];
    std::snprintf(text, sizeof text, "%.3f s", Seconds);
    return text;
}

void PrintHeader() {
    std::printf("%-9s %-20s %17s %15s %12s %11s %6s\n", "messages", "client", "Connect->last row", "first TOP->last",
                "STAT->last", "peak RSS MB", "ahead");
}

void PrintRow(int Count, const Client& Which, const Figures& F) {
    std::printf("%-9d %-20s %17s %15s %12s %11.1f %6.0f", Count, Which.Name, Cell(F.ConnectToLast).c_str(),
                Cell(F.FirstTopToLast).c_str(), Cell(F.StatToLast).c_str(), F.PeakMegabytes, F.MostAwaited);
    if ((F.MostAwaited > 0) != Which.Ahead) {
        gMisled = true;
        std::printf("  <- %s", Which.Ahead ? "never sent ahead" : "sent ahead");
    }
    std::printf("\n");
    if (Which.Window)
        std::printf("          longest GUI step: %.1f ms while listing, %.1f ms in the UIDL step (%.2f s, reply and "
                    "seen ids filed)\n",
                    F.ListingStep, F.UidlStep, F.UidlSeconds);
}

void PrintRatio(const char* What, const Figures& Window, const Figures& Minimal, int Count) {
    std::printf("          ratio %s window / minimal (first TOP->last): %.2f  (%.4f ms a message against %.4f)\n", What,
                Window.FirstTopToLast / Minimal.FirstTopToLast, Window.FirstTopToLast * 1000 / Count,
                Minimal.FirstTopToLast * 1000 / Count);
}

// Runs the clients in turn against Port, after a warm-up listing.
bool RunClients(const std::string& Self, int Port, int Count, const std::vector<std::pair<const Client*, Figures*>>& Runs,
                const char* Where) {
    std::string error;
    Figures warmUp;
    if (!RunChild(Self, kMinimalWarmUp, Port, Count, &warmUp, &error)) {
        std::printf("%s, %d messages, warm-up: %s\n", Where, Count, error.c_str());
        return false;
    }
    for (const auto& [client, figures] : Runs) {
        if (!RunChild(Self, *client, Port, Count, figures, &error)) {
            std::printf("%s, %d messages: %s\n", Where, Count, error.c_str());
            return false;
        }
    }
    return true;
}

// One mailbox of Count messages, every client once.
struct MailboxRun {
    int Count = 0;
    Figures WindowSequential, WindowPipelined, MinimalSequential, MinimalPipelined;
};

bool RunMailbox(const std::string& Self, int Count, MailboxRun* Run) {
    testsupport::DovecotServer server(bench::ListMailbox(Count));
    std::string error;
    if (!server.Start(&error)) {
        std::printf("Dovecot failed: %s\n", error.c_str());
        return false;
    }
    Run->Count = Count;
    const bool sequential = Count < kPipelinedOnlyFrom;
    std::vector<std::pair<const Client*, Figures*>> clients;
    if (sequential) clients.push_back({&kWindowSequential, &Run->WindowSequential});
    clients.push_back({&kWindowPipelined, &Run->WindowPipelined});
    if (sequential) clients.push_back({&kMinimalSequential, &Run->MinimalSequential});
    clients.push_back({&kMinimalPipelined, &Run->MinimalPipelined});
    if (!RunClients(Self, server.Port(), Count, clients, "loopback")) return false;
    if (sequential) PrintRow(Count, kWindowSequential, Run->WindowSequential);
    PrintRow(Count, kWindowPipelined, Run->WindowPipelined);
    if (sequential) PrintRow(Count, kMinimalSequential, Run->MinimalSequential);
    PrintRow(Count, kMinimalPipelined, Run->MinimalPipelined);
    PrintRatio("pipelined", Run->WindowPipelined, Run->MinimalPipelined, Count);
    if (sequential) {
        PrintRatio("sequential", Run->WindowSequential, Run->MinimalSequential, Count);
        const Figures& w = Run->WindowSequential;
        const Figures& m = Run->MinimalSequential;
        std::printf("          a message one at a time, medians: window %.0f us (TOP out to subject %.0f, subject to "
                    "size with LIST handed over %.0f, size to next TOP out %.0f), minimal %.0f us; means: window %.0f us, "
                    "minimal %.0f us\n",
                    w.MedianMessage, w.TopLeg, w.ListLeg, w.NextLeg, m.MedianMessage, w.FirstTopToLast * 1e6 / Count,
                    m.FirstTopToLast * 1e6 / Count);
    }
    std::fflush(stdout);
    return true;
}

const MailboxRun* Find(const std::vector<MailboxRun>& Runs, int Count) {
    for (const MailboxRun& r : Runs)
        if (r.Count == Count) return &r;
    return nullptr;
}

void PrintTargets(const std::vector<MailboxRun>& Runs) {
    std::printf("\nTargets at %d messages:\n", kTargetMessages);
    if (const MailboxRun* run = Find(Runs, kTargetMessages); run == nullptr) {
        std::printf("  not measured (this run listed no mailbox of %d messages)\n", kTargetMessages);
    } else {
        const double ratio = run->WindowPipelined.FirstTopToLast / run->MinimalPipelined.FirstTopToLast;
        std::printf("  pipelined window first TOP->last size within %.1fx the minimal pipelined client: %.2fx  %s\n",
                    kTargetRatio, ratio, Verdict(ratio <= kTargetRatio));
        const double sequentialRatio = run->WindowSequential.FirstTopToLast / run->MinimalSequential.FirstTopToLast;
        std::printf("  sequential window first TOP->last size within %.1fx the minimal sequential client: %.2fx  %s\n",
                    kTargetSequentialRatio, sequentialRatio, Verdict(sequentialRatio <= kTargetSequentialRatio));
        const double connect = run->WindowPipelined.ConnectToLast;
        const Figures& w = run->WindowPipelined;
        std::printf("  pipelined window Connect->last row under %.1f s: %.3f s  %s\n"
                    "    (Connect->STAT %.3f s, STAT->first TOP %.3f s, first TOP->last size %.3f s)\n",
                    kTargetConnectSeconds, connect, Verdict(connect < kTargetConnectSeconds),
                    w.ConnectToLast - w.StatToLast, w.StatToLast - w.FirstTopToLast, w.FirstTopToLast);
        const double pipelined = run->WindowPipelined.PeakMegabytes, sequential = run->WindowSequential.PeakMegabytes;
        std::printf("  window peak memory under %.0f MB: pipelined %.1f MB, sequential %.1f MB  %s\n",
                    kTargetPeakMegabytes, pipelined, sequential,
                    Verdict(pipelined < kTargetPeakMegabytes && sequential < kTargetPeakMegabytes));
    }
    std::printf("Targets at %d messages, pipelined:\n", kLargeMessages);
    if (const MailboxRun* run = Find(Runs, kLargeMessages); run == nullptr) {
        std::printf("  not measured (this run listed no mailbox of %d messages)\n", kLargeMessages);
    } else {
        const double ratio = run->WindowPipelined.FirstTopToLast / run->MinimalPipelined.FirstTopToLast;
        std::printf("  window first TOP->last row within %.1fx the minimal pipelined client: %.2fx  %s\n",
                    kLargeTargetRatio, ratio, Verdict(ratio <= kLargeTargetRatio));
        const double peak = run->WindowPipelined.PeakMegabytes;
        std::printf("  window peak memory under %.0f MB: %.1f MB  %s\n", kLargeTargetPeakMegabytes, peak,
                    Verdict(peak < kLargeTargetPeakMegabytes));
    }
}

void PrintHugeTargets(const std::vector<MailboxRun>& Runs) {
    const MailboxRun* run = Find(Runs, kHugeMessages);
    if (run == nullptr) return;  // only asked for by name: it takes minutes
    std::printf("Targets at %d messages, pipelined:\n", kHugeMessages);
    const Figures& w = run->WindowPipelined;
    const double ratio = w.FirstTopToLast / run->MinimalPipelined.FirstTopToLast;
    std::printf("  window first TOP->last row within %.1fx the minimal pipelined client: %.2fx  %s\n", kHugeTargetRatio,
                ratio, Verdict(ratio <= kHugeTargetRatio));
    std::printf("  window peak memory under %.0f MB (listing and UIDL step): %.1f MB  %s\n", kHugeTargetPeakMegabytes,
                w.PeakMegabytes, Verdict(w.PeakMegabytes < kHugeTargetPeakMegabytes));
    const double step = std::max(w.ListingStep, w.UidlStep);
    std::printf("  no GUI step over %.0f ms: longest %.1f ms while listing, %.1f ms in the UIDL step  %s\n",
                kTargetStepMilliseconds, w.ListingStep, w.UidlStep, Verdict(step <= kTargetStepMilliseconds));
}

bool RunSlowLink(const std::string& Self, int Count) {
    std::printf("\nOver an emulated slow link: a relay on 127.0.0.1 holds every chunk %d ms each way "
                "(%d ms a round trip), %d messages\n",
                kSlowLinkMilliseconds, 2 * kSlowLinkMilliseconds, Count);
    testsupport::DovecotServer server(bench::ListMailbox(Count));
    std::string error;
    if (!server.Start(&error)) {
        std::printf("Dovecot failed: %s\n", error.c_str());
        return false;
    }
    bench::SlowLinkRelay relay{std::chrono::milliseconds{kSlowLinkMilliseconds}};
    if (!relay.Start(server.Port(), &error)) {
        std::printf("relay failed: %s\n", error.c_str());
        return false;
    }
    // The relay must hold what it forwards: one exchange takes a round trip.
    const double roundTrip = bench::ReplyRoundTrip(relay.Port());
    std::printf("          one exchange through the relay: %.1f ms\n", roundTrip * 1000);
    if (roundTrip * 1000 < 2 * kSlowLinkMilliseconds) {
        std::printf("the relay does not hold what it forwards\n");
        return false;
    }
    Figures pipelined, minimal, sequential;
    if (!RunClients(Self, relay.Port(), Count,
                    {{&kWindowPipelined, &pipelined}, {&kMinimalPipelined, &minimal}, {&kWindowSequential, &sequential}},
                    "slow link"))
        return false;
    relay.Stop();
    PrintHeader();
    PrintRow(Count, kWindowSequential, sequential);
    PrintRow(Count, kWindowPipelined, pipelined);
    PrintRow(Count, kMinimalPipelined, minimal);
    std::printf("          speed-up pipelined window over sequential window: Connect->last row %.1fx, "
                "first TOP->last %.1fx\n",
                sequential.ConnectToLast / pipelined.ConnectToLast, sequential.FirstTopToLast / pipelined.FirstTopToLast);
    PrintRatio("pipelined", pipelined, minimal, Count);
    std::printf("          the relay forwarded %.1f KB up and %.1f KB down\n", relay.BytesUp() / 1024.0,
                relay.BytesDown() / 1024.0);
    return true;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc == 4) {
        const int code = RunClientMode(argv[1], std::atoi(argv[2]), std::atoi(argv[3]));
        if (code >= 0) return code;
    }
    std::vector<int> counts;
    int slowLink = 2000;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        if (arg == "--slow-link" && i + 1 < argc && std::atoi(argv[i + 1]) >= 0) {
            slowLink = std::atoi(argv[++i]);
        } else if (std::atoi(argv[i]) > 0) {
            counts.push_back(std::atoi(argv[i]));
        } else {
            std::printf("usage: list_bench [--slow-link MESSAGES] [messages ...]\n");
            return 2;
        }
    }
    std::string why;
    if (!testsupport::DovecotServer::Available(&why)) {
        std::printf("list_bench: skipped: %s\n", why.c_str());
        return 0;
    }
    if (counts.empty()) counts = {2000, 20000, kLargeMessages};
    std::printf("Listing against Dovecot on 127.0.0.1: TOP n 1 and LIST n for every message, one run each, each\n"
                "client a process of its own. The minimal pipelined client keeps up to %d messages in flight,\n"
                "%d more in one send as room frees. 'ahead': the most replies awaited while one was handled.\n",
                bench::kPipelineWindow, bench::kPipelineBatch);
    PrintHeader();
    std::vector<MailboxRun> runs;
    for (int count : counts) {
        runs.emplace_back();
        if (!RunMailbox(argv[0], count, &runs.back())) return 1;
    }
    PrintTargets(runs);
    PrintHugeTargets(runs);
    if (slowLink > 0 && !RunSlowLink(argv[0], slowLink)) return 1;
    if (gMisled) {
        std::printf("\nA client marked above did not send ahead as its mode says.\n");
        return 1;
    }
    return 0;
}
