// One check of a large mailbox for a few new messages, against Dovecot on
// loopback: the seconds it takes and the commands it sends. The mailbox
// holds Count messages; a first check learns them, then New more arrive and
// the second check, the one measured, finds them.
//
//   check_bench [Count [New]]     (default 20000 and 5; needs root for Dovecot)

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QTemporaryDir>
#include <cstdio>
#include <string>

#include "CheckSession.h"
#include "DovecotServer.h"

namespace {

std::string Message(int Number) {
    const std::string n = std::to_string(Number);
    return "From: Sender " + n + " <s" + n + "@example.org>\nSubject: Message " + n + "\n\nbody of " + n + "\n";
}

// Turns the signal-driven check into a blocking call: the handler copies the result and quits the
// event loop that exec() runs below. It needs the QCoreApplication made in main, and Finished must
// come once that loop is running, since a quit() before exec() has no effect.
TCheckResult RunCheck(const TCheckAccount& Account, const TUidStore& Store, double* Seconds) {
    TCheckSession check(Account, Store, {});
    TCheckResult result;
    QObject::connect(&check, &TCheckSession::Finished, [&result](const TCheckResult& Result) {
        result = Result;
        QCoreApplication::quit();
    });
    QElapsedTimer clock;
    clock.start();
    check.Start();
    QCoreApplication::exec();
    *Seconds = static_cast<double>(clock.nsecsElapsed()) / 1e9;
    return result;
}

}  // namespace

int main(int argc, char* argv[]) {
    QCoreApplication application(argc, argv);
    const int count = argc > 1 ? std::atoi(argv[1]) : 20000;
    const int fresh = argc > 2 ? std::atoi(argv[2]) : 5;
    std::string why;
    // A skipped run exits with 0, so a machine without Dovecot does not count as a failure.
    if (!testsupport::DovecotServer::Available(&why)) {
        std::printf("check_bench: skipped: %s\n", why.c_str());
        return 0;
    }
    std::vector<std::string> messages;
    for (int n = 1; n <= count; ++n) messages.push_back(Message(n));
    testsupport::DovecotServer server(messages);
    std::string error;
    if (!server.Start(&error)) {
        std::fprintf(stderr, "check_bench: %s\n", error.c_str());
        return 1;
    }
    // The store and the settings path lie in a fresh directory that is removed on exit, so the
    // first check never knows messages from an earlier run.
    QTemporaryDir state;
    const TUidStore store(state.path());
    TCheckAccount account;
    account.Host = QStringLiteral("127.0.0.1");
    account.Port = server.Port();
    account.User = QString::fromStdString(server.User());
    account.Password = QString::fromStdString(server.Password());
    account.SettingsPath = state.filePath(QStringLiteral("birchlow.ini"));

    double seconds = 0;
    const TCheckResult learned = RunCheck(account, store, &seconds);
    std::printf("first check of %d messages (all new, headers of the newest %d): %.3f s\n", count,
                MAX_DETAILED_MESSAGES, seconds);
    // Without a completed first check the store has not learned the mailbox, and the second timing
    // would not measure a few new messages among many known ones.
    if (learned.Outcome == TCheckResult::TOutcome::Failed) {
        std::fprintf(stderr, "check_bench: %s\n", learned.Reason.toUtf8().constData());
        return 1;
    }
    // Numbering goes on where the first batch ended: with the defaults, messages 20001 to 20005
    // are added.
    for (int n = count + 1; n <= count + fresh; ++n) server.AddMessage(Message(n));
    const TCheckResult found = RunCheck(account, store, &seconds);
    std::printf("check of %d messages with %d new: %.3f s, %zu found\n", count + fresh, fresh, seconds,
                found.Messages.size());
    std::printf("commands: %s\n", found.Commands.join(QStringLiteral(", ")).toUtf8().constData());
    // Run on an unchanged mailbox, this shows whether the second check recorded what it found.
    const TCheckResult again = RunCheck(account, store, &seconds);
    std::printf("check again, nothing new: %.3f s, %zu found\n", seconds, again.Messages.size());
    // With the defaults, success means exactly 5 messages in the second check and none in the
    // third; any other counts exit with 1.
    return found.Messages.size() == static_cast<std::size_t>(fresh) && again.Messages.empty() ? 0 : 1;
}
