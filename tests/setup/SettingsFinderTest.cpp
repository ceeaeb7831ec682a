// The settings search from an address: the bundled provider database, the
// provider's autoconfig files served over HTTPS by a local server with a test
// authority, and scripted DNS SRV answers, in their order, each with its time
// limit. Also the HTTPS fetcher's own rules (certificates, https only).

#include <QElapsedTimer>
#include <QSignalSpy>
#include <QtTest>
#include <map>
#include <memory>

#include "BundledProviders.h"
#include "LocalHttpsServer.h"
#include "LookupFakes.h"
#include "ProviderNotes.h"
#include "SettingsFinder.h"
#include "TestPki.h"

using setuptest::TLocalFetcher;
using setuptest::TScriptedResolver;

namespace {

// Both limits are in milliseconds. findsSettings derives from them how long it waits and how early
// a timeout may come, so a change here carries through.
constexpr int kFetchLimitMs = 1500;
constexpr int kSrvLimitMs = 300;

// These two paths are the keys under which the rows serve their documents. They must equal the
// path parts of kAuto1 and kKnown1, or the local server answers 404.
const QString kAutoconfigPath = QStringLiteral("/mail/config-v1.1.xml");
const QString kWellKnownPath = QStringLiteral("/.well-known/autoconfig/mail/config-v1.1.xml");

struct TServer {
    const char* Host;
    const char* Socket;  // SSL, STARTTLS, plain
    int Port;
    // May hold a placeholder such as %EMAILLOCALPART%, which the search fills in from the address.
    // Host may too: mail.%EMAILDOMAIN% becomes mail.one.test.
    const char* User;
};

// Builds an autoconfig document with the POP3 servers in the order given. An IMAP server always
// stands first, so a search that took the first incoming server without looking at its type would
// return imap.example.test and fail. The values go in unescaped and must not contain XML markup
// characters.
QByteArray Config(const char* Id, std::initializer_list<TServer> Servers) {
    QByteArray xml = "<?xml version=\"1.0\"?>\n<clientConfig version=\"1.1\">\n<emailProvider id=\"" + QByteArray(Id) +
                     "\">\n<domain>" + QByteArray(Id) + "</domain>\n<displayName>Test</displayName>\n"
                     "<incomingServer type=\"imap\"><hostname>imap.example.test</hostname><port>993</port>"
                     "<socketType>SSL</socketType><username>%EMAILADDRESS%</username></incomingServer>\n";
    for (const TServer& server : Servers) {
        xml += "<incomingServer type=\"pop3\"><hostname>" + QByteArray(server.Host) + "</hostname><port>" +
               QByteArray::number(server.Port) + "</port><socketType>" + QByteArray(server.Socket) +
               "</socketType><username>" + QByteArray(server.User) +
               "</username><authentication>password-cleartext</authentication></incomingServer>\n";
    }
    return xml + "</emailProvider>\n</clientConfig>\n";
}

// One search: the first fields set up the network, the rest say what must come out. Rows() fills
// them by position, so a field added or moved here has to be added or moved in every row.
struct TRow {
    const char* Name;
    const char* Address;
    // What the network offers: host -> path -> document; hosts answering never.
    std::map<QString, std::map<QString, QByteArray>> Https;
    // Takes effect only for hosts that are also keys in Https, because only those get a server.
    // That is why the row for the silent autoconfig host lists it with an empty set of documents.
    QStringList SilentHosts;
    // Targets are host, port, priority, weight. The lowest priority wins, then the highest weight:
    // of (20, 100), (10, 1) and (10, 50) the last is chosen, heavy.one.test on port 1995. A
    // trailing dot is dropped from the host name, and a target of just "." means there is no such
    // service, so the search goes on to the next source.
    QMap<QString, std::vector<TSrvTarget>> Srv;
    QStringList SilentSrv;
    // What the search gives.
    bool Found;
    const char* Host;
    int Port;
    // Within one document SSL beats STARTTLS even when listed second. For SRV answers the mode
    // follows from the query name: _pop3s gives ssl, _pop3 gives starttls.
    const char* Tls;
    const char* User;
    // findsSettings looks for this text only when it is not empty. With an empty one, the
    // plain-text warning is the only part of the note still checked.
    const char* NoteHas;    // part of the note ("" for none expected)
    const char* SourceHas;  // part of the source
    // What was asked of the network, in order (URLs and SRV names).
    QStringList Asked;
};

const QString kAuto1 = QStringLiteral("https://autoconfig.one.test/mail/config-v1.1.xml");
const QString kKnown1 = QStringLiteral("https://one.test/.well-known/autoconfig/mail/config-v1.1.xml");
const QString kSrvS1 = QStringLiteral("_pop3s._tcp.one.test");
const QString kSrv1 = QStringLiteral("_pop3._tcp.one.test");
// The full sequence, asked when no source ends the search early. It fits three outcomes: nothing
// found, an answer from _pop3 as the last source, and plain-only settings that nothing better
// replaced.
const QStringList kEverything = {kAuto1, kKnown1, kSrvS1, kSrv1};

// The rows fix the order of the sources: bundled database, autoconfig host, well-known path,
// _pop3s, _pop3. A bundled entry ends the search with no network request, even when it says there
// is no POP3. Plain-only settings from autoconfig do not end it: pop.one.test:110 is held back
// while the rest are asked, gives way to pop3s.one.test:995 when _pop3s answers, and is returned
// with the warning when nothing else does. The list is built on the first call and lives until the
// program ends, so references into it stay valid.
const std::vector<TRow>& Rows() {
    static const std::vector<TRow> rows = {
        {"bundled, SSL, whole address", "ann@gmail.com", {}, {}, {}, {},
         true, "pop.gmail.com", 995, "ssl", "ann@gmail.com", "app password", "bundled", {}},
        {"bundled, local part", "ann@free.fr", {}, {}, {}, {},
         true, "pop.free.fr", 995, "ssl", "ann", "", "bundled", {}},
        {"bundled, STARTTLS", "Ann.Lee@Alice.IT", {}, {}, {}, {},
         true, "in.alice.it", 110, "starttls", "Ann.Lee@alice.it", "", "bundled", {}},
        {"bundled, plain only, said", "ann@goo.jp", {}, {}, {}, {},
         true, "pop.mail.goo.ne.jp", 110, "plain", "ann", "in clear", "bundled", {}},
        {"bundled, OAuth only", "ann@outlook.com", {}, {}, {}, {},
         true, "outlook.office365.com", 995, "ssl", "ann@outlook.com", "OAuth 2.0", "bundled", {}},
        {"bundled, no POP at all", "ann@icloud.com", {}, {}, {}, {},
         false, "", 0, "", "", "no POP3 access", "", {}},
        {"autoconfig, SSL chosen over STARTTLS listed first", "ann@one.test",
         {{"autoconfig.one.test",
           {{kAutoconfigPath, Config("one.test", {{"pop.one.test", "STARTTLS", 110, "%EMAILLOCALPART%"},
                                                  {"pops.one.test", "SSL", 995, "%EMAILLOCALPART%"}})}}}},
         {}, {}, {},
         true, "pops.one.test", 995, "ssl", "ann", "", "autoconfig.one.test", {kAuto1}},
        {"well-known, STARTTLS, whole address", "ann@one.test",
         {{"one.test", {{kWellKnownPath, Config("one.test", {{"mail.%EMAILDOMAIN%", "STARTTLS", 110, "%EMAILADDRESS%"}})}}}},
         {}, {}, {},
         true, "mail.one.test", 110, "starttls", "ann@one.test", "", ".well-known", {kAuto1, kKnown1}},
        {"autoconfig plain only, SRV gives SSL", "ann@one.test",
         {{"autoconfig.one.test", {{kAutoconfigPath, Config("one.test", {{"pop.one.test", "plain", 110, "%EMAILADDRESS%"}})}}}},
         {}, {{kSrvS1, {{QStringLiteral("pop3s.one.test."), 995, 0, 0}}}}, {},
         true, "pop3s.one.test", 995, "ssl", "ann@one.test", "", "_pop3s", {kAuto1, kKnown1, kSrvS1}},
        {"autoconfig plain only, nothing else: plain, said", "ann@one.test",
         {{"autoconfig.one.test", {{kAutoconfigPath, Config("one.test", {{"pop.one.test", "plain", 110, "%EMAILADDRESS%"}})}}}},
         {}, {}, {},
         true, "pop.one.test", 110, "plain", "ann@one.test", "in clear", "autoconfig.one.test", kEverything},
        {"SRV _pop3s, lowest priority, heaviest weight", "ann@one.test", {}, {},
         {{kSrvS1, {{QStringLiteral("slow.one.test"), 995, 20, 100},
                    {QStringLiteral("light.one.test"), 995, 10, 1},
                    {QStringLiteral("heavy.one.test"), 1995, 10, 50}}}}, {},
         true, "heavy.one.test", 1995, "ssl", "ann@one.test", "whole address", "_pop3s", {kAuto1, kKnown1, kSrvS1}},
        {"SRV _pop3 only: STARTTLS", "ann@one.test", {}, {},
         {{kSrv1, {{QStringLiteral("pop.one.test"), 110, 0, 0}}}}, {},
         true, "pop.one.test", 110, "starttls", "ann@one.test", "", "_pop3._tcp", kEverything},
        {"SRV target '.' means no service", "ann@one.test", {}, {},
         {{kSrvS1, {{QStringLiteral("."), 0, 0, 0}}}, {kSrv1, {{QStringLiteral("pop.one.test"), 110, 0, 0}}}}, {},
         true, "pop.one.test", 110, "starttls", "ann@one.test", "", "_pop3._tcp", kEverything},
        {"a host name that is not one is not taken", "ann@one.test",
         {{"autoconfig.one.test", {{kAutoconfigPath, Config("one.test", {{"evil host/x", "SSL", 995, "%EMAILADDRESS%"}})}}}},
         {}, {{kSrv1, {{QStringLiteral("pop.one.test"), 110, 0, 0}}}}, {},
         true, "pop.one.test", 110, "starttls", "ann@one.test", "", "_pop3._tcp", kEverything},
        {"nothing found", "ann@one.test", {}, {}, {}, {},
         false, "", 0, "", "", "", "", kEverything},
        {"autoconfig never answers: well-known after the time limit", "ann@one.test",
         {{"autoconfig.one.test", {}},
          {"one.test", {{kWellKnownPath, Config("one.test", {{"pop.one.test", "SSL", 995, "%EMAILADDRESS%"}})}}}},
         {QStringLiteral("autoconfig.one.test")}, {}, {},
         true, "pop.one.test", 995, "ssl", "ann@one.test", "", ".well-known", {kAuto1, kKnown1}},
        {"SRV _pop3s never answers: _pop3 after the time limit", "ann@one.test", {}, {},
         {{kSrv1, {{QStringLiteral("pop.one.test"), 110, 0, 0}}}}, {kSrvS1},
         true, "pop.one.test", 110, "starttls", "ann@one.test", "", "_pop3._tcp", kEverything},
        {"not an address", "ann.one.test", {}, {}, {}, {},
         false, "", 0, "", "", "", "", {}},
    };
    return rows;
}

}  // namespace

class SettingsFinderTest : public QObject {
    Q_OBJECT

    std::unique_ptr<testsupport::TestPki> Pki;
    // While this object exists, the test authority counts as trusted. QtTest calls init and
    // cleanup around each data row, so a row that drops the trust early, as one in fetcherRules
    // does, leaves the next row unaffected.
    std::unique_ptr<testsupport::TrustedAuthority> Trust;

private slots:
    void initTestCase() {
        std::string why;
        // Skipping in initTestCase skips all the tests of this class, including those that need no
        // certificate.
        if (!testsupport::TestPki::Available(&why)) QSKIP(why.c_str());
        Pki = std::make_unique<testsupport::TestPki>(std::vector<std::string>{"IP:127.0.0.1"});
        QVERIFY2(Pki->Make(&why), why.c_str());
    }

    void init() { Trust = std::make_unique<testsupport::TrustedAuthority>(Pki->CaFile()); }
    void cleanup() { Trust.reset(); }

    void bundledDatabaseIsComplete() {
        // Both totals are fixed, so any entry added to or removed from the database has to be
        // matched here. The second is lower because the database also holds providers without
        // POP3, such as icloud.com.
        QCOMPARE(BundledProviderCount(), 163);
        QCOMPARE(BundledPopProviderCount(), 146);
    }

    void findsSettings_data() {
        QTest::addColumn<int>("row");
        // Only the index goes through the test table, so TRow need not be a type that QFETCH can
        // carry.
        for (std::size_t i = 0; i < Rows().size(); ++i) QTest::newRow(Rows()[i].Name) << static_cast<int>(i);
    }

    void findsSettings() {
        QFETCH(int, row);
        const TRow& r = Rows()[static_cast<std::size_t>(row)];

        auto fetcher = std::make_shared<TLocalFetcher>();
        auto resolver = std::make_shared<TScriptedResolver>();
        // Declared before the finder and so destroyed after it: whatever request the search still
        // holds is gone before its server goes.
        std::vector<std::unique_ptr<TLocalHttpsServer>> servers;
        // Each host gets a server and a port of its own, so a document is found only if the search
        // asked the right host. A host missing from the map fails as not found without any
        // connection.
        for (const auto& [host, documents] : r.Https) {
            auto server = std::make_unique<TLocalHttpsServer>(Pki->CertificateFile(), Pki->KeyFile());
            QVERIFY(server->Port() != 0);
            for (const auto& [path, body] : documents) server->Serve(path, {"200 OK", body, {}});
            server->SetSilent(r.SilentHosts.contains(host));
            fetcher->Ports.insert(host, server->Port());
            servers.push_back(std::move(server));
        }
        resolver->Answers = r.Srv;
        resolver->Silent = r.SilentSrv;

        TLookupServices services{fetcher, resolver, kFetchLimitMs, kSrvLimitMs};
        TSettingsFinder finder(services);
        QSignalSpy finished(&finder, &TSettingsFinder::Finished);
        QElapsedTimer clock;
        clock.start();
        finder.Find(QString::fromUtf8(r.Address));
        // wait() sees only signals that come after it starts, so Find must report from the event
        // loop, even for a bundled provider or a malformed address. The bound is 4 * 1500 + 4 *
        // 300 = 7200 ms, twice what two fetches and two SRV queries can take when all run into
        // their limits.
        QVERIFY(finished.wait(4 * kFetchLimitMs + 4 * kSrvLimitMs));
        const qint64 elapsed = clock.elapsed();
        // Leaves time for a wrong second report to arrive before the count is checked. The elapsed
        // time is taken first so that this pause does not enter into it.
        QTest::qWait(50);
        QCOMPARE(finished.count(), 1);
        const auto result = finished.at(0).at(0).value<TFoundSettings>();

        QCOMPARE(result.Found, r.Found);
        // Compared for failed searches too: their rows hold an empty host and port 0, so no
        // half-filled result may come back.
        QCOMPARE(result.Host, QString::fromUtf8(r.Host));
        QCOMPARE(result.Port, r.Port);
        if (r.Found) {
            QCOMPARE(TlsModeName(result.Tls), QString::fromUtf8(r.Tls));
            QCOMPARE(result.User, QString::fromUtf8(r.User));
            QVERIFY2(result.Source.contains(QString::fromUtf8(r.SourceHas)), qPrintable(result.Source));
        } else {
            QVERIFY(!result.Problem.isEmpty());
        }
        // Stands outside the Found branch because a failed search can carry a note as well:
        // icloud.com is not found, and its note says there is no POP3 access.
        if (*r.NoteHas != '\0') QVERIFY2(result.Note.contains(QString::fromUtf8(r.NoteHas)), qPrintable(result.Note));
        // The plain-text warning comes exactly with plain-text settings.
        QCOMPARE(result.Note.contains(PlainTextNote()), r.Found && QString::fromUtf8(r.Tls) == QLatin1String("plain"));

        // Each fake keeps its own list, so the URLs come first and the SRV names after them, which
        // is how the rows write them down.
        QStringList asked = fetcher->Asked;
        asked += resolver->Asked;
        QCOMPARE(asked, r.Asked);
        // A source that never answers is left after its time limit, not
        // before (Qt's timers may fire up to 5 % early).
        if (!r.SilentHosts.isEmpty()) QVERIFY2(elapsed >= kFetchLimitMs * 9 / 10, qPrintable(QString::number(elapsed)));
        if (!r.SilentSrv.isEmpty()) QVERIFY2(elapsed >= kSrvLimitMs * 9 / 10, qPrintable(QString::number(elapsed)));
    }

    // A new search drops the one running: only the second one reports.
    void aSecondSearchReplacesTheFirst() {
        auto resolver = std::make_shared<TScriptedResolver>();
        // Keeps the first search unfinished: its two fetches fail at once, and it then waits for
        // an SRV answer that never comes until the limit ends the wait.
        resolver->Silent << QStringLiteral("_pop3s._tcp.one.test");
        TSettingsFinder finder({std::make_shared<TLocalFetcher>(), resolver, kFetchLimitMs, kSrvLimitMs});
        QSignalSpy finished(&finder, &TSettingsFinder::Finished);
        finder.Find(QStringLiteral("ann@one.test"));
        QTest::qWait(20);
        finder.Find(QStringLiteral("bob@gmail.com"));
        QVERIFY(finished.wait(2000));
        // Twice the SRV limit, 600 ms, is long enough for the first search to pass its timeout and
        // report, if it were still alive.
        QTest::qWait(2 * kSrvLimitMs);
        QCOMPARE(finished.count(), 1);
        QCOMPARE(finished.at(0).at(0).value<TFoundSettings>().User, QStringLiteral("bob@gmail.com"));
    }

    // The HTTPS fetcher: certificates checked, nothing but https followed.
    void fetcherRules_data() {
        QTest::addColumn<bool>("trusted");
        QTest::addColumn<QString>("path");
        QTest::addColumn<bool>("fetched");
        // Request lines seen by the HTTPS server. A rejected certificate stops the handshake
        // before any request, so 0; a followed redirect asks twice, so 2; a refused redirect has
        // still made the first request, so 1.
        QTest::addColumn<int>("requests");
        QTest::newRow("trusted authority") << true << "/doc" << true << 1;
        QTest::newRow("authority not trusted") << false << "/doc" << false << 0;
        QTest::newRow("redirect to https followed") << true << "/to-https" << true << 2;
        QTest::newRow("redirect to http refused") << true << "/to-http" << false << 1;
        QTest::newRow("not found") << true << "/missing" << false << 1;
        QTest::newRow("too large") << true << "/large" << false << 1;
    }

    void fetcherRules() {
        QFETCH(bool, trusted);
        QFETCH(QString, path);
        QFETCH(bool, fetched);
        QFETCH(int, requests);
        // init has just set the trust up for this row, so it is dropped again here, before the
        // fetcher is made.
        if (!trusted) Trust.reset();  // the system's authorities only
        TLocalHttpsServer server(Pki->CertificateFile(), Pki->KeyFile());
        TLocalHttpsServer plain(Pki->CertificateFile(), Pki->KeyFile(), true);
        QVERIFY(server.Port() != 0 && plain.Port() != 0);
        // The plain server offers a perfectly good document. If the redirect to it were followed,
        // the fetch would succeed and the checks below would notice.
        plain.Serve(QStringLiteral("/doc"), {"200 OK", "<clientConfig/>", {}});
        const QByteArray base = "https://127.0.0.1:" + QByteArray::number(server.Port());
        server.Serve(QStringLiteral("/doc"), {"200 OK", "<clientConfig/>", {}});
        server.Serve(QStringLiteral("/to-https"), {"302 Found", {}, base + "/doc"});
        server.Serve(QStringLiteral("/to-http"), {"302 Found", {}, "http://127.0.0.1:" + QByteArray::number(plain.Port()) + "/doc"});
        // Ten bytes over the limit, sent with status 200, so the size is the only reason to refuse
        // it.
        server.Serve(QStringLiteral("/large"), {"200 OK", QByteArray(MAX_CONFIG_BYTES + 10, 'x'), {}});

        THttpsFetcher fetcher;
        bool done = false;
        QByteArray body;
        QString problem;
        // The returned object has to be kept, since dropping it cancels the fetch. It is declared
        // after the variables that the callback writes to and so is destroyed before them, which
        // keeps the callback from running once they are gone.
        auto pending = fetcher.Fetch(QUrl(QString::fromLatin1(base) + path), [&](const QByteArray& B, const QString& P) {
            done = true;
            body = B;
            problem = P;
        });
        QTRY_VERIFY_WITH_TIMEOUT(done, 5000);
        QCOMPARE(problem.isEmpty(), fetched);
        // A failed fetch must hand over an empty body: neither the text of the 404 page nor the
        // first part of the oversized document may come through.
        QCOMPARE(body, fetched ? QByteArray("<clientConfig/>") : QByteArray());
        QCOMPARE(server.Requests().size(), requests);
        QCOMPARE(plain.Connections(), 0);  // nothing ever goes in clear
    }

    void fetcherTakesOnlyHttps() {
        TLocalHttpsServer server(Pki->CertificateFile(), Pki->KeyFile());
        THttpsFetcher fetcher;
        bool done = false;
        QString problem;
        auto pending = fetcher.Fetch(QUrl(QStringLiteral("http://127.0.0.1:%1/doc").arg(server.Port())),
                                     [&](const QByteArray&, const QString& P) {
                                         done = true;
                                         problem = P;
                                     });
        // Even a URL refused for its scheme is reported later, from the event loop. The caller
        // thus holds the pending object before the callback can run.
        QVERIFY(!done);  // never from inside the call
        QTRY_VERIFY_WITH_TIMEOUT(done, 2000);
        QVERIFY(!problem.isEmpty());
        QTest::qWait(100);
        QCOMPARE(server.Connections(), 0);
    }

    // Dropping a request cancels it: its Done never comes.
    void droppedFetchNeverReports() {
        TLocalHttpsServer server(Pki->CertificateFile(), Pki->KeyFile());
        server.SetSilent(true);
        THttpsFetcher fetcher;
        bool done = false;
        auto pending = fetcher.Fetch(QUrl(QStringLiteral("https://127.0.0.1:%1/doc").arg(server.Port())),
                                     [&](const QByteArray&, const QString&) { done = true; });
        // Waits until the silent server has the request, so the fetch is dropped in the middle of
        // an exchange and not before it has connected.
        QTRY_VERIFY_WITH_TIMEOUT(!server.Requests().isEmpty(), 5000);
        pending.reset();
        // Turns the event loop for a while, so that a callback already queued or set off by the
        // cancelling would show up.
        QTest::qWait(200);
        QVERIFY(!done);
    }
};

// Runs without a display. The application object it creates supplies the event loop for the local
// servers, the timers and the signal spies.
QTEST_GUILESS_MAIN(SettingsFinderTest)
#include "SettingsFinderTest.moc"
