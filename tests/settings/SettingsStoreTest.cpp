// The one owner of the settings file: merging saves, copies of the program
// that save at the same moment, and the records kept about servers.

#include "ChildProcess.h"
#include "SettingsFixture.h"
#include "SettingsStore.h"
#include "TlsTrustStore.h"

#include <QFileInfo>

#include <gtest/gtest.h>

#include <chrono>
#include <vector>

using testfiles::ModeOf;
using testfiles::ReadBytes;
using testfiles::WriteBytes;

namespace {

const QString kFingerprint = QStringLiteral("AB:CD:EF:01");

class SettingsStoreTest : public settingstest::SettingsTest {
protected:
    TlsTrustStore Reloaded() const
    {
        TlsTrustStore store(IniPath);
        store.Load();
        return store;
    }
};

TEST_F(SettingsStoreTest, ChangeTouchesOnlyItsKeys)
{
    WriteIni("; mine\r\n[main]\r\nhost=h\r\n[other]\r\nk=v\r\ngone=1\r\nGONE=2\r\n[later]\r\nx=y\r\n");
    SettingsChange change;
    change.Set(QStringLiteral("other"), QStringLiteral("K"), QStringLiteral("w"))
        .Remove(QStringLiteral("other"), QStringLiteral("gone"))
        .Set(QStringLiteral("new"), QStringLiteral("a"), QStringLiteral("b"));
    ASSERT_TRUE(SettingsStore(IniPath).Write(change));
    EXPECT_EQ(ReadBytes(IniPath), QByteArray("; mine\r\n[main]\r\nhost=h\r\n[other]\r\nk=w\r\n[later]\r\nx=y\r\n"
                                             "\r\n[new]\r\na=b\r\n"));
    EXPECT_EQ(ModeOf(IniPath), 0600);
}

// Two copies of the program saving different keys at the same moment, many
// times over: the TLS records of one and the main values and other records of
// the other all stay.
TEST_F(SettingsStoreTest, CopiesSavingAtOnceBothKeepTheirChanges)
{
    constexpr int Rounds = 60;
    WriteIni("[main]\nhost=h\n");
    const int Trust = testsupport::StartChild([&] {
        TlsTrustStore store(IniPath);
        store.Load();
        for (int I = 0; I < Rounds; ++I) {
            if (!store.NoteTls(QStringLiteral("host-%1.example").arg(I)))
                return 1;
        }
        return 0;
    });
    const int Other = testsupport::StartChild([&] {
        const SettingsStore store(IniPath);
        for (int I = 0; I < Rounds; ++I) {
            if (!store.Write(SettingsChange().Set(QStringLiteral("other"), QStringLiteral("key-%1").arg(I),
                                                  QStringLiteral("v"))))
                return 1;
        }
        return 0;
    });
    ASSERT_GT(Trust, 0);
    ASSERT_GT(Other, 0);
    const testsupport::ChildEnd TrustEnd = testsupport::WaitChild(Trust, std::chrono::seconds(60));
    const testsupport::ChildEnd OtherEnd = testsupport::WaitChild(Other, std::chrono::seconds(60));
    ASSERT_TRUE(TrustEnd.Ended && OtherEnd.Ended);
    EXPECT_EQ(TrustEnd.ExitCode, 0);
    EXPECT_EQ(OtherEnd.ExitCode, 0);

    const TlsTrustStore trust = Reloaded();
    const IniDocument document = *SettingsStore(IniPath).Read();
    int lost = 0;
    for (int I = 0; I < Rounds; ++I) {
        lost += trust.SpokeTls(QStringLiteral("host-%1.example").arg(I)) ? 0 : 1;
        lost += document.Value(QStringLiteral("other"), QStringLiteral("key-%1").arg(I)) ? 0 : 1;
    }
    EXPECT_EQ(lost, 0) << ReadBytes(IniPath).toStdString();
    EXPECT_EQ(document.Value(QStringLiteral("main"), QStringLiteral("host")), QStringLiteral("h"));
}

// What another copy recorded while this one runs survives this one's saves,
// of TLS records and of the main values alike.
TEST_F(SettingsStoreTest, RecordOfAnotherCopySurvivesThisOnesSave)
{
    TlsTrustStore mine(IniPath);
    mine.Load();
    const SettingsFile settings = Settings();

    TlsTrustStore theirs(IniPath);
    theirs.Load();
    ASSERT_TRUE(theirs.NoteTls(QStringLiteral("theirs.example")));
    ASSERT_TRUE(theirs.SetPin(QStringLiteral("pinned.example"), kFingerprint));

    ASSERT_TRUE(mine.SetPin(QStringLiteral("mine.example"), kFingerprint));
    EXPECT_TRUE(mine.SpokeTls(QStringLiteral("theirs.example")));
    SettingsValues values;
    values.Host = QStringLiteral("mine.example");
    ASSERT_TRUE(settings.Save(values));

    const TlsTrustStore again = Reloaded();
    EXPECT_TRUE(again.SpokeTls(QStringLiteral("theirs.example")));
    EXPECT_EQ(again.Pin(QStringLiteral("pinned.example")), kFingerprint);
    EXPECT_EQ(again.Pin(QStringLiteral("mine.example")), kFingerprint);
    EXPECT_EQ(settings.Load().Host, QStringLiteral("mine.example"));
}

TEST_F(SettingsStoreTest, HostNamesMatchAsTheUserMeansThem)
{
    struct Case {
        const char* Saved;
        const char* Asked;
        bool Same;
    };
    const std::vector<Case> Cases = {
        {"Mail.Example.org.", "mail.example.org", true},
        {"mail.example.org", " MAIL.EXAMPLE.ORG. ", true},
        {"mail.example.org", "mail.example.org.evil", false},
        {"192.0.2.1", "192.0.2.1", true},
        {"192.0.2.1", "mail.example.org", false},
        {"::1", "[0:0:0::1]", true},
        {"2001:DB8::1", "2001:db8:0:0::1", true},
        {"a=b]\n[main]\nhost=evil", "A=B]\n[MAIN]\nHOST=EVIL", true},
        {"почта.рф", "ПОЧТА.РФ.", true},
    };
    for (const Case& C : Cases) {
        SCOPED_TRACE(C.Saved);
        QFile::remove(IniPath);
        TlsTrustStore store(IniPath);
        store.Load();
        ASSERT_TRUE(store.SetPin(QString::fromUtf8(C.Saved), kFingerprint));
        ASSERT_TRUE(store.NoteTls(QString::fromUtf8(C.Saved)));
        ASSERT_TRUE(store.AllowPlainText(QString::fromUtf8(C.Saved), QStringLiteral("john")));
        const TlsTrustStore again = Reloaded();
        const QString asked = QString::fromUtf8(C.Asked);
        EXPECT_EQ(again.Pin(asked) == kFingerprint, C.Same);
        EXPECT_EQ(again.SpokeTls(asked), C.Same);
        EXPECT_EQ(again.PlainTextAllowed(asked, QStringLiteral("john")), C.Same);
        // No name can add lines of its own to the file.
        const QByteArray text = ReadBytes(IniPath);
        EXPECT_FALSE(text.contains("[main]")) << text.toStdString();
        EXPECT_FALSE(text.contains("host=evil")) << text.toStdString();
    }
}

TEST_F(SettingsStoreTest, ConsentIsForOneUserOnOneHost)
{
    TlsTrustStore store(IniPath);
    store.Load();
    EXPECT_FALSE(store.PlainTextAllowed(QStringLiteral("mail.example.org"), QStringLiteral("John")));
    ASSERT_TRUE(store.AllowPlainText(QStringLiteral("mail.example.org"), QStringLiteral("John")));
    const TlsTrustStore again = Reloaded();
    EXPECT_TRUE(again.PlainTextAllowed(QStringLiteral("Mail.Example.org."), QStringLiteral("John")));
    EXPECT_FALSE(again.PlainTextAllowed(QStringLiteral("mail.example.org"), QStringLiteral("john")));
    EXPECT_FALSE(again.PlainTextAllowed(QStringLiteral("mail.example.org"), QStringLiteral("John2")));
    EXPECT_FALSE(again.PlainTextAllowed(QStringLiteral("other.example.org"), QStringLiteral("John")));
    EXPECT_FALSE(again.SpokeTls(QStringLiteral("mail.example.org")));
}

// Releasing a host forgets all it stood for: the TLS record, the pin and
// every user's answer about logins in clear to it (also one in an older key
// form, or written by another copy); other hosts and sections stay.
TEST_F(SettingsStoreTest, ReleasingAHostForgetsItsRecordsAndItsLoginAnswers)
{
    WriteIni("[main]\nhost=mail.example.org\n[tls-hosts]\nkept.example=1\n"
             "[plain-text-logins]\nMail.Example.Org./ann=1\nkept.example/john=1\n");
    TlsTrustStore store(IniPath);
    store.Load();
    ASSERT_TRUE(store.NoteTls(QStringLiteral("mail.example.org")));
    ASSERT_TRUE(store.SetPin(QStringLiteral("mail.example.org"), kFingerprint));
    ASSERT_TRUE(store.AllowPlainText(QStringLiteral("mail.example.org"), QStringLiteral("john")));
    TlsTrustStore other(IniPath);
    other.Load();
    ASSERT_TRUE(other.AllowPlainText(QStringLiteral("mail.example.org"), QStringLiteral("bob")));
    ASSERT_TRUE(store.ReleaseHost(QStringLiteral("MAIL.example.org.")));
    for (const TlsTrustStore& view : {store, Reloaded()}) {
        EXPECT_FALSE(view.SpokeTls(QStringLiteral("mail.example.org")));
        EXPECT_TRUE(view.Pin(QStringLiteral("mail.example.org")).isEmpty());
        for (const char* user : {"john", "ann", "bob"})
            EXPECT_FALSE(view.PlainTextAllowed(QStringLiteral("mail.example.org"), QString::fromLatin1(user))) << user;
        EXPECT_TRUE(view.SpokeTls(QStringLiteral("kept.example")));
        EXPECT_TRUE(view.PlainTextAllowed(QStringLiteral("kept.example"), QStringLiteral("john")));
    }
    EXPECT_TRUE(ReadBytes(IniPath).startsWith("[main]\nhost=mail.example.org\n"));
}

// Two copies of the program: one releases a host between two saves of the
// other. The release holds in the file and in both copies' view after each
// one's next save; a later save of the other copy does not bring it back.
TEST_F(SettingsStoreTest, HostReleasedByAnotherCopyStaysReleased)
{
    const QString host = QStringLiteral("mail.example.org");
    TlsTrustStore first(IniPath);
    first.Load();
    TlsTrustStore second(IniPath);
    second.Load();

    ASSERT_TRUE(first.NoteTls(host));
    ASSERT_TRUE(first.SetPin(host, kFingerprint));
    ASSERT_TRUE(first.AllowPlainText(host, QStringLiteral("john")));
    second.Load();
    ASSERT_TRUE(second.SpokeTls(host));
    ASSERT_TRUE(second.ReleaseHost(host));

    ASSERT_TRUE(first.NoteTls(QStringLiteral("first.example")));
    ASSERT_TRUE(second.NoteTls(QStringLiteral("second.example")));
    for (const TlsTrustStore* view : {&first, &second}) {
        EXPECT_FALSE(view->SpokeTls(host));
        EXPECT_TRUE(view->Pin(host).isEmpty());
        EXPECT_FALSE(view->PlainTextAllowed(host, QStringLiteral("john")));
        EXPECT_TRUE(view->SpokeTls(QStringLiteral("first.example")));
    }
    EXPECT_TRUE(second.SpokeTls(QStringLiteral("second.example")));
    const QByteArray text = ReadBytes(IniPath);
    EXPECT_FALSE(text.contains("mail.example.org")) << text.constData();
}

TEST_F(SettingsStoreTest, NothingToKeepWritesNoFile)
{
    EXPECT_TRUE(SettingsStore(IniPath).Write(SettingsChange()));
    EXPECT_FALSE(QFileInfo::exists(IniPath));
}

// A file that cannot be written keeps the records for this run; they reach
// the file with the next save that works.
TEST_F(SettingsStoreTest, UnwritableFileKeepsTheMemoryForThisRun)
{
    const QString blocker = Dir.filePath(QStringLiteral("blocker"));
    ASSERT_TRUE(WriteBytes(blocker, "x"));
    const QString path = blocker + QStringLiteral("/birchlow.ini");
    TlsTrustStore store(path);
    store.Load();
    EXPECT_FALSE(store.SetPin(QStringLiteral("mail.example.org"), kFingerprint));
    EXPECT_EQ(store.Pin(QStringLiteral("mail.example.org")), kFingerprint);
    store.Load();
    EXPECT_EQ(store.Pin(QStringLiteral("mail.example.org")), kFingerprint);

    ASSERT_TRUE(QFile::remove(blocker));
    ASSERT_TRUE(store.NoteTls(QStringLiteral("other.example.org")));
    TlsTrustStore again(path);
    again.Load();
    EXPECT_EQ(again.Pin(QStringLiteral("mail.example.org")), kFingerprint);
    EXPECT_TRUE(again.SpokeTls(QStringLiteral("other.example.org")));
}

}  // namespace
