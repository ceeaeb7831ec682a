// The ids of the messages already seen: which messages are new, the state
// a listing leaves (only the listed messages' ids), how the state is kept on
// disk (per server and user, owner only, bounded), a state file that cannot
// be read, the compact set of ids, and a check of a server whose ids come
// back after a check that had to count.

#include <QFile>
#include <QFileInfo>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QtTest>
#include <csignal>
#include <sys/resource.h>

#include "CheckSession.h"
#include "FileModes.h"
#include "ScriptedServer.h"
#include "UidStore.h"

using testsupport::ModeOf;
using testsupport::ScriptedServer;

namespace {

std::vector<pop3::UidlEntry> Ids(const std::vector<std::string>& Ids) {
    std::vector<pop3::UidlEntry> listing;
    std::int32_t number = 0;
    for (const std::string& id : Ids) listing.push_back(pop3::UidlEntry{++number, id});
    return listing;
}

TMailboxState Seen(const std::vector<std::string>& Ids, std::int32_t Count = 0) {
    TMailboxState state;
    state.Known = true;
    state.Count = Count;
    state.Ids.insert(Ids.begin(), Ids.end());
    return state;
}

// What a check leaves when the server gave no ids: the count alone.
TMailboxState Counted(std::int32_t Count) {
    TMailboxState state;
    state.Known = true;
    state.ByCount = true;
    state.Count = Count;
    return state;
}

using Numbers = std::vector<std::int32_t>;

// The UIDL reply that lists Listing.
std::string Reply(const std::vector<pop3::UidlEntry>& Listing) {
    std::string reply = "+OK\r\n";
    for (const pop3::UidlEntry& entry : Listing) reply += std::to_string(entry.Number) + " " + entry.Id + "\r\n";
    return reply + ".\r\n";
}

}  // namespace

Q_DECLARE_METATYPE(TMailboxState)
Q_DECLARE_METATYPE(Numbers)
Q_DECLARE_METATYPE(std::vector<pop3::UidlEntry>)

class UidStoreTest : public QObject {
    Q_OBJECT

private slots:
    void newMessages_data() {
        QTest::addColumn<TMailboxState>("known");
        QTest::addColumn<bool>("hasIds");
        QTest::addColumn<std::vector<pop3::UidlEntry>>("listing");
        QTest::addColumn<int>("count");
        QTest::addColumn<Numbers>("expected");
        QTest::addColumn<bool>("guess");
        QTest::newRow("nothing known: all new") << TMailboxState{} << true << Ids({"a", "b"}) << 2 << Numbers{1, 2}
                                                << false;
        QTest::newRow("all known") << Seen({"a", "b"}) << true << Ids({"a", "b"}) << 2 << Numbers{} << false;
        QTest::newRow("one arrived, one deleted")
            << Seen({"a", "b", "c"}) << true << Ids({"a", "c", "d"}) << 3 << Numbers{3} << false;
        QTest::newRow("a new one among old ones") << Seen({"a", "c"}) << true << Ids({"a", "b", "c"}) << 3
                                                  << Numbers{2} << false;
        QTest::newRow("empty mailbox") << Seen({"a"}) << true << Ids({}) << 0 << Numbers{} << false;
        QTest::newRow("by count: more than before") << Seen({}, 2) << false << Ids({}) << 4 << Numbers{3, 4} << true;
        QTest::newRow("by count: fewer than before") << Seen({}, 5) << false << Ids({}) << 3 << Numbers{} << true;
        QTest::newRow("by count: nothing known") << TMailboxState{} << false << Ids({}) << 2 << Numbers{1, 2} << true;
        // The server gives ids again after a check that had to count: those
        // above the count are new, and the ids are kept from then on.
        QTest::newRow("ids after a count: more than before")
            << Counted(2) << true << Ids({"a", "b", "c", "d"}) << 4 << Numbers{3, 4} << false;
        QTest::newRow("ids after a count: as many as before")
            << Counted(3) << true << Ids({"a", "b", "c"}) << 3 << Numbers{} << false;
        QTest::newRow("ids after a count: fewer than before")
            << Counted(5) << true << Ids({"a", "b"}) << 2 << Numbers{} << false;
    }
    void newMessages() {
        QFETCH(TMailboxState, known);
        QFETCH(bool, hasIds);
        QFETCH(std::vector<pop3::UidlEntry>, listing);
        QFETCH(int, count);
        QFETCH(Numbers, expected);
        QFETCH(bool, guess);
        const TNewMessages found = FindNewMessages(known, hasIds, listing, count);
        QCOMPARE(found.Numbers, expected);
        QCOMPARE(found.Guess, guess);
        // Read straight from the reply, as the window's listing is filed.
        QCOMPARE(NewListedMessages(known, hasIds, hasIds ? Reply(listing) : std::string("-ERR no"), count), expected);
        // Messages the listing did not reach are left out.
        if (!listing.empty()) {
            const Numbers below(expected.begin(), std::find_if(expected.begin(), expected.end(),
                                                               [&](std::int32_t n) { return n > count - 1; }));
            QCOMPARE(NewListedMessages(known, hasIds, Reply(listing), count - 1), below);
        }
        // Once reported, they are known: the same mailbox again has nothing new.
        const TNewMessages again = FindNewMessages(found.Next, hasIds, listing, count);
        QCOMPARE(again.Numbers, Numbers{});
        QCOMPARE(found.Next.Count, count);
        QCOMPARE(found.Next.ByCount, !hasIds);
        if (hasIds) QCOMPARE(found.Next.Ids.size(), listing.size());
    }

    void roundTripIsPrivateAndPerServerAndUser() {
        QTemporaryDir dir;
        const TUidStore store(dir.filePath(QStringLiteral("state/birchlow")));
        TMailboxState state = Seen({"id-1", "id-2"}, 2);
        state.GuessTold = true;
        QVERIFY(store.Save(QStringLiteral("mail.example"), 110, QStringLiteral("ann"), state));
        const TMailboxState read = store.Load(QStringLiteral("Mail.Example "), 110, QStringLiteral("ann"));
        QVERIFY(read.Known);
        QCOMPARE(read.Ids, state.Ids);
        QCOMPARE(read.Count, 2);
        QVERIFY(read.GuessTold);
        QVERIFY(!read.ByCount);
        const QString file = store.FileFor(QStringLiteral("mail.example"), 110, QStringLiteral("ann"));
        QCOMPARE(ModeOf(file), 0600);
        QCOMPARE(ModeOf(QFileInfo(file).path()), 0700);
        // Another user, another port: nothing known there.
        QVERIFY(!store.Load(QStringLiteral("mail.example"), 110, QStringLiteral("bob")).Known);
        QVERIFY(!store.Load(QStringLiteral("mail.example"), 995, QStringLiteral("ann")).Known);
        // Nothing but the file itself is left in the folder (written in one step).
        QCOMPARE(QDir(QFileInfo(file).path()).entryList(QDir::Files | QDir::Hidden).size(), 1);
    }

    // Spellings of one host share its state; a name or address already in
    // its usual form keeps the file it has always had, so no state is lost.
    void hostSpellingsShareTheFile_data() {
        QTest::addColumn<QString>("host");
        QTest::addColumn<QString>("usual");
        QTest::addColumn<int>("port");
        QTest::addColumn<QString>("kept");  // the name of the usual form's file, where pinned
        const QString name = QStringLiteral("mail.example.org");
        const QString nameFile = QStringLiteral("seen-d78584af4cbcdf606ed57a0384541296");
        QTest::newRow("name") << name << name << 110 << nameFile;
        QTest::newRow("capitals and blanks") << QStringLiteral(" Mail.Example.ORG ") << name << 110 << nameFile;
        QTest::newRow("trailing dot") << QStringLiteral("mail.example.org.") << name << 110 << nameFile;
        const QString v4 = QStringLiteral("127.0.0.1");
        QTest::newRow("IPv4") << v4 << v4 << 995 << QStringLiteral("seen-0d1c310b615d221d1796728fd0c0ebc0");
        const QString v6 = QStringLiteral("2001:db8::1");
        QTest::newRow("IPv6 in brackets") << QStringLiteral("[2001:DB8::1]") << v6 << 110 << QString();
        QTest::newRow("IPv6 written out") << QStringLiteral("2001:db8:0:0:0:0:0:1") << v6 << 110 << QString();
    }
    void hostSpellingsShareTheFile() {
        QFETCH(QString, host);
        QFETCH(QString, usual);
        QFETCH(int, port);
        QFETCH(QString, kept);
        QTemporaryDir dir;
        const TUidStore store(dir.path());
        const QString user = QStringLiteral("ann");
        QCOMPARE(store.FileFor(host, port, user), store.FileFor(usual, port, user));
        if (!kept.isEmpty()) QCOMPARE(QFileInfo(store.FileFor(usual, port, user)).fileName(), kept);
        QVERIFY(store.Save(usual, port, user, Seen({"id-1"}, 1)));
        QCOMPARE(store.Load(host, port, user).Ids, (std::set<std::string>{"id-1"}));
        // Another host is another mailbox.
        QVERIFY(!store.Load(QStringLiteral("mail.example.net"), port, user).Known);
    }

    void unreadableFileIsIgnoredAndReplaced_data() {
        QTest::addColumn<QByteArray>("content");
        QTest::newRow("garbage") << QByteArray("\x00\xff garbage\n", 11);
        QTest::newRow("bad mode") << QByteArray("birchlow-seen 1\nmode x\ncount 1\nguess-told 0\na\n");
        QTest::newRow("bad count") << QByteArray("birchlow-seen 1\nmode ids\ncount x\nguess-told 0\na\n");
        QTest::newRow("bad id") << QByteArray("birchlow-seen 1\nmode ids\ncount 1\nguess-told 0\na b\n");
        QTest::newRow("cut short") << QByteArray("birchlow-seen 1\nmode ids\n");
        QTest::newRow("bad capped count") << QByteArray("birchlow-seen 1\nmode ids\ncount 1\nguess-told 0\ncapped x\na\n");
        QTest::newRow("blank line among the ids") << QByteArray("birchlow-seen 1\nmode ids\ncount 2\nguess-told 0\na\n\nb\n");
    }
    void unreadableFileIsIgnoredAndReplaced() {
        QFETCH(QByteArray, content);
        QTemporaryDir dir;
        const TUidStore store(dir.path());
        const QString file = store.FileFor(QStringLiteral("h"), 110, QStringLiteral("u"));
        QFile raw(file);
        QVERIFY(raw.open(QIODevice::WriteOnly));
        raw.write(content);
        raw.close();
        QVERIFY(!store.Load(QStringLiteral("h"), 110, QStringLiteral("u")).Known);
        QVERIFY(store.Save(QStringLiteral("h"), 110, QStringLiteral("u"), Seen({"x"}, 1)));
        QCOMPARE(store.Load(QStringLiteral("h"), 110, QStringLiteral("u")).Ids, (std::set<std::string>{"x"}));
    }

    // A save that cannot write the whole file (here: the process may write
    // no file longer than a few bytes, EFBIG instead of the default signal)
    // fails and leaves the state saved before, and nothing beside it.
    void writeErrorKeepsThePreviousState() {
        QTemporaryDir dir;
        const TUidStore store(dir.path());
        const QString host = QStringLiteral("h");
        const QString user = QStringLiteral("u");
        QVERIFY(store.Save(host, 110, user, Seen({"old"}, 1)));
        rlimit old {};
        QCOMPARE(::getrlimit(RLIMIT_FSIZE, &old), 0);
        const auto oldHandler = std::signal(SIGXFSZ, SIG_IGN);
        rlimit small = old;
        small.rlim_cur = 16;
        QCOMPARE(::setrlimit(RLIMIT_FSIZE, &small), 0);
        const bool saved = store.Save(host, 110, user, Seen({"new-1", "new-2"}, 2));
        ::setrlimit(RLIMIT_FSIZE, &old);
        std::signal(SIGXFSZ, oldHandler);
        QVERIFY(!saved);
        const TMailboxState kept = store.Load(host, 110, user);
        QVERIFY(kept.Known);
        QCOMPARE(kept.Ids, (std::set<std::string>{"old"}));
        QCOMPARE(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden).size(), 1);
    }

    // A listing of messages 1 to Listed leaves exactly their ids (and, with
    // no ids, their count), and says when the server held more.
    void listedState_data() {
        QTest::addColumn<bool>("hasIds");
        QTest::addColumn<QByteArray>("answer");
        QTest::addColumn<int>("listed");
        QTest::addColumn<int>("serverCount");
        QTest::addColumn<QStringList>("ids");
        QTest::addColumn<int>("capped");
        const QByteArray five("+OK\r\n1 id-1\r\n2 id-2\r\n3 id-3\r\n4 id-4\r\n5 id-5\r\n.\r\n");
        const QStringList three{"id-1", "id-2", "id-3"};
        QTest::newRow("capped: the listed ids only") << true << five << 3 << 5 << three << 5;
        QTest::newRow("every message listed") << true << five << 5 << 5 << QStringList{"id-1", "id-2", "id-3", "id-4", "id-5"} << 0;
        QTest::newRow("lines out of order, beyond and malformed")
            << true << QByteArray("+OK\r\n5 id-5\r\n2 id-2\r\nx id-x\r\n1 id-1\r\n4 id-4\r\n3 id-3\r\n.\r\n") << 3 << 5
            << three << 5;
        QTest::newRow("an id given twice") << true << QByteArray("+OK\r\n1 same\r\n2 same\r\n.\r\n") << 2 << 2
                                           << QStringList{"same"} << 0;
        QTest::newRow("no ids: the count listed") << false << QByteArray("-ERR no UIDL\r\n") << 3 << 5 << QStringList{} << 5;
    }
    void listedState() {
        QFETCH(bool, hasIds);
        QFETCH(QByteArray, answer);
        QFETCH(int, listed);
        QFETCH(int, serverCount);
        QFETCH(QStringList, ids);
        QFETCH(int, capped);
        TMailboxState known = Seen({"old-1", "old-2"}, 2);
        known.GuessTold = true;
        const TMailboxState state = ListedState(known, hasIds, answer.toStdString(), listed, serverCount);
        QVERIFY(state.Known);
        QCOMPARE(state.ByCount, !hasIds);
        QCOMPARE(state.Count, listed);
        QCOMPARE(state.Capped, capped);
        QVERIFY(state.GuessTold);
        std::set<std::string> expected;
        for (const QString& id : ids) expected.insert(id.toStdString());
        QCOMPARE(state.Ids, expected);

        // Kept as it is, and the next look at the mailbox finds the messages
        // above the listed ones new.
        QTemporaryDir dir;
        const TUidStore store(dir.path());
        QVERIFY(store.Save(QStringLiteral("h"), 110, QStringLiteral("u"), state));
        const TMailboxState read = store.Load(QStringLiteral("h"), 110, QStringLiteral("u"));
        QVERIFY(read.Known);
        QCOMPARE(read.Capped, capped);
        QCOMPARE(read.Count, listed);
        QCOMPARE(read.Ids, expected);
        std::vector<pop3::UidlEntry> now;
        for (int n = 1; n <= serverCount; ++n) now.push_back(pop3::UidlEntry{n, "id-" + std::to_string(n)});
        Numbers above;
        for (int n = listed + 1; n <= serverCount; ++n) above.push_back(n);
        if (expected.size() == static_cast<std::size_t>(listed) || !hasIds)
            QCOMPARE(FindNewMessages(read, hasIds, hasIds ? now : std::vector<pop3::UidlEntry>{}, serverCount).Numbers,
                     above);
    }

    // A file as the program wrote it before listings could be capped loads
    // as it is; the header alone can be read without the ids.
    void earlierFilesAndTheHeaderAlone() {
        QTemporaryDir dir;
        const TUidStore store(dir.path());
        QFile raw(store.FileFor(QStringLiteral("h"), 110, QStringLiteral("u")));
        QVERIFY(raw.open(QIODevice::WriteOnly));
        raw.write("birchlow-seen 1\nmode ids\ncount 2\nguess-told 1\nid-a\nid-b\n");
        raw.close();
        const TMailboxState read = store.Load(QStringLiteral("h"), 110, QStringLiteral("u"));
        QVERIFY(read.Known);
        QCOMPARE(read.Capped, 0);
        QCOMPARE(read.Ids, (std::set<std::string>{"id-a", "id-b"}));
        const TMailboxState header = store.Load(QStringLiteral("h"), 110, QStringLiteral("u"), false);
        QVERIFY(header.Known);
        QVERIFY(header.GuessTold);
        QCOMPARE(header.Count, 2);
        QVERIFY(header.Ids.empty());
    }

    // The compact set: any order in, repeats dropped, ascending out, only
    // ids of 1 to 70 bytes taken.
    void compactSetOfIds() {
        TSeenIds ids;
        for (const char* id : {"m10", "m2", "m1", "m2", "m10", "a"}) ids.insert(std::string_view(id));
        QVERIFY(!ids.insert(std::string_view()));
        QVERIFY(!ids.insert(std::string(71, 'x')));
        QVERIFY(ids.insert(std::string(70, 'x')));
        QCOMPARE(ids.size(), std::size_t{5});
        std::vector<std::string> walked;
        for (const std::string_view id : ids) walked.emplace_back(id);
        QCOMPARE(walked, (std::vector<std::string>{"a", "m1", "m10", "m2", std::string(70, 'x')}));
        QCOMPARE(ids.count("m2"), std::size_t{1});
        QCOMPARE(ids.count("m3"), std::size_t{0});
        QCOMPARE(ids.count("m"), std::size_t{0});
        QVERIFY((ids == TSeenIds{"m2", "a", "m1", "m10", std::string_view(walked.back())}));
        QVERIFY(!(ids == TSeenIds{"a", "m1", "m10", "m2"}));
        ids.insert(std::string_view("b"));
        QCOMPARE(ids.count("b"), std::size_t{1});
        ids.clear();
        QVERIFY(ids.empty());
    }

    // A mailbox of more messages than the bound keeps the ids of the newest.
    void boundedToTheNewestIds() {
        std::vector<std::string> ids;
        for (std::size_t n = 0; n < MAX_SEEN_IDS + 10; ++n) ids.push_back("m" + std::to_string(n));
        const TNewMessages found = FindNewMessages(TMailboxState{}, true, Ids(ids), static_cast<int>(ids.size()));
        QCOMPARE(found.Next.Ids.size(), MAX_SEEN_IDS);
        QVERIFY(found.Next.Ids.count("m9") == 0);
        QVERIFY(found.Next.Ids.count("m10") == 1);
        QVERIFY(found.Next.Ids.count(ids.back()) == 1);
        QTemporaryDir dir;
        const TUidStore store(dir.path());
        QVERIFY(store.Save(QStringLiteral("h"), 110, QStringLiteral("u"), found.Next));
        QCOMPARE(store.Load(QStringLiteral("h"), 110, QStringLiteral("u")).Ids.size(), MAX_SEEN_IDS);
    }

    // A check whose UIDL works again after the mailbox was last seen by
    // count (a check or listing whose UIDL failed) reports only the messages
    // above that count, asks for their headers alone, says nothing of a
    // guess, and keeps the ids for the next check.
    void idsAfterACountedCheck() {
        ScriptedServer server;
        server.Send("+OK ready\r\n")
            .Expect("CAPA")
            .Send("-ERR\r\n")
            .Expect("USER demo")
            .Send("+OK\r\n")
            .Expect("PASS secret")
            .Send("+OK\r\n")
            .Expect("STAT")
            .Send("+OK 4 400\r\n")
            .Expect("UIDL")
            .Send("+OK\r\n1 id-a\r\n2 id-b\r\n3 id-c\r\n4 id-d\r\n.\r\n");
        for (const int n : {3, 4}) {
            server.Expect("TOP " + std::to_string(n) + " 1")
                .Send("+OK\r\nSubject: s" + std::to_string(n) + "\r\n\r\nbody\r\n.\r\n");
        }
        server.Expect("QUIT").Send("+OK\r\n");
        server.Start();

        QTemporaryDir dir;
        const TUidStore store(dir.path());
        const QString host = QStringLiteral("127.0.0.1");
        const QString user = QStringLiteral("demo");
        QVERIFY(store.Save(host, server.Port(), user, Counted(2)));
        TCheckAccount account;
        account.Host = host;
        account.Port = server.Port();
        account.User = user;
        account.Password = QStringLiteral("secret");
        account.SettingsPath = dir.filePath(QStringLiteral("birchlow.ini"));
        TCheckSession check(account, store, {});
        QSignalSpy finished(&check, &TCheckSession::Finished);
        check.Start();
        const auto errors = [&server] {
            std::string all;
            for (const std::string& e : server.Errors()) all += e + "; ";
            return all;
        };
        QVERIFY2(finished.wait(20000), errors().c_str());
        const TCheckResult result = finished.first().first().value<TCheckResult>();
        QVERIFY(server.WaitFinished(5000));
        QVERIFY2(server.Errors().empty(), errors().c_str());

        QCOMPARE(result.Outcome, TCheckResult::TOutcome::NewMail);
        Numbers numbers;
        for (const TCheckMessage& message : result.Messages) {
            numbers.push_back(message.Number);
            QCOMPARE(message.Subject, QStringLiteral("s%1").arg(message.Number));
        }
        QCOMPARE(numbers, (Numbers{3, 4}));
        QVERIFY(!result.Guess);
        QVERIFY(!result.TellGuess);
        const TMailboxState kept = store.Load(host, server.Port(), user);
        QVERIFY(!kept.ByCount);
        QCOMPARE(kept.Count, 4);
        QCOMPARE(kept.Ids, (std::set<std::string>{"id-a", "id-b", "id-c", "id-d"}));
    }
};

QTEST_GUILESS_MAIN(UidStoreTest)
#include "UidStoreTest.moc"
