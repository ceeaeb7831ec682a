// The TLS memory in the settings file: pins and hosts that have spoken TLS,
// in sections of their own, leaving every other line of the file alone.

#include "TlsTrustStore.h"

#include "FileHelpers.h"
#include "Settings.h"

#include <QTemporaryDir>

#include <gtest/gtest.h>

using testfiles::ModeOf;
using testfiles::ReadBytes;
using testfiles::WriteBytes;

namespace {

// Upper case on purpose: PinsAndTlsHostsSurviveAReload stores it in lower case and expects this
// form back, so the comparison also covers the change of case.
const QString kFingerprint = QStringLiteral("AB:CD:EF:01");

class TlsTrustStoreTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(Dir.isValid());
        // Neither config nor config/birchlow exists yet. A test that writes through the store
        // therefore also makes the store create both folders.
        Path = Dir.filePath(QStringLiteral("config/birchlow/birchlow.ini"));
    }

    // Reads the file into a fresh store, so what a test then checks has been through the disk and
    // is not just the first store's memory.
    TlsTrustStore Reloaded() const
    {
        TlsTrustStore store(Path);
        store.Load();
        return store;
    }

    QTemporaryDir Dir;
    QString Path;
};

TEST_F(TlsTrustStoreTest, PinsAndTlsHostsSurviveAReload)
{
    TlsTrustStore store(Path);
    store.Load();
    EXPECT_TRUE(store.Pin(QStringLiteral("mail.example.org")).isEmpty());
    EXPECT_FALSE(store.SpokeTls(QStringLiteral("mail.example.org")));
    ASSERT_TRUE(store.SetPin(QStringLiteral("mail.example.org"), kFingerprint.toLower()));
    ASSERT_TRUE(store.NoteTls(QStringLiteral("pop.example.org")));

    const TlsTrustStore again = Reloaded();
    EXPECT_EQ(again.Pin(QStringLiteral("mail.example.org")), kFingerprint);
    EXPECT_TRUE(again.SpokeTls(QStringLiteral("pop.example.org")));
    // The two kinds of memory stay apart: pinning a host does not mark it as having spoken TLS,
    // and noting TLS gives it no pin.
    EXPECT_FALSE(again.SpokeTls(QStringLiteral("mail.example.org")));
    EXPECT_TRUE(again.Pin(QStringLiteral("pop.example.org")).isEmpty());
    // Private, in a folder made for it.
    EXPECT_EQ(ModeOf(Path), 0600);
    EXPECT_EQ(ModeOf(Dir.filePath(QStringLiteral("config/birchlow"))), 0700);
}

TEST_F(TlsTrustStoreTest, HostNamesMatchInAnyCaseAndWithBlanksAround)
{
    TlsTrustStore store(Path);
    ASSERT_TRUE(store.SetPin(QStringLiteral(" Mail.Example.ORG "), kFingerprint));
    const TlsTrustStore again = Reloaded();
    EXPECT_EQ(again.Pin(QStringLiteral("mail.example.org")), kFingerprint);
    EXPECT_EQ(again.Pin(QStringLiteral("MAIL.EXAMPLE.ORG")), kFingerprint);
}

TEST_F(TlsTrustStoreTest, NamesThatCouldBreakTheFileAreEncoded)
{
    // Written as it stands, this name would end its own line, open a [main] section and set
    // host=evil there, which is the section that holds the mail settings.
    const QString odd = QStringLiteral("a=b]\n[main]\nhost=evil");
    TlsTrustStore store(Path);
    ASSERT_TRUE(store.SetPin(odd, kFingerprint));
    ASSERT_TRUE(store.NoteTls(QStringLiteral("почта.рф")));
    const QByteArray text = ReadBytes(Path);
    EXPECT_FALSE(text.contains("[main]")) << text.toStdString();
    EXPECT_FALSE(text.contains("host=evil")) << text.toStdString();
    const TlsTrustStore again = Reloaded();
    EXPECT_EQ(again.Pin(odd), kFingerprint);
    // Stored in lower case and asked for in upper case, so the case folding has to cover letters
    // beyond ASCII and survive the encoding in the file.
    EXPECT_TRUE(again.SpokeTls(QStringLiteral("ПОЧТА.РФ")));
}

TEST_F(TlsTrustStoreTest, WritingKeepsEveryOtherLineOfTheFile)
{
    // The store makes the folder only when it writes. Here the file must be there before the store
    // loads it, so the test makes the folder itself.
    ASSERT_TRUE(QDir().mkpath(QFileInfo(Path).absolutePath()));
    const QByteArray before = "[main]\nhost=h\nuser=u\npass=\nport=110\n[other]\nkey=value\n"
                              "[TLS-Hosts]\nold.example.org=1\n[later]\nx=y\n";
    ASSERT_TRUE(WriteBytes(Path, before));
    TlsTrustStore store(Path);
    store.Load();
    EXPECT_TRUE(store.SpokeTls(QStringLiteral("old.example.org"))) << "section names in any case";
    ASSERT_TRUE(store.NoteTls(QStringLiteral("new.example.org")));
    // The old [TLS-Hosts] section leaves its place in the middle and comes back at the end under a
    // lower-case name, with the loaded host and the new one merged and sorted. The other sections
    // keep their order and their bytes, down to the empty pass= line.
    EXPECT_EQ(ReadBytes(Path), QByteArray("[main]\nhost=h\nuser=u\npass=\nport=110\n[other]\nkey=value\n"
                                          "[later]\nx=y\n"
                                          "[tls-hosts]\nnew.example.org=1\nold.example.org=1\n"));
}

// The settings file is written whole on closing; the window then puts the
// TLS sections back with Save. Settings still reads its own section.
TEST_F(TlsTrustStoreTest, SettingsAndTrustShareTheFile)
{
    platform::PasswordProtection protection(Dir.filePath(QStringLiteral("key")), Dir.filePath(QStringLiteral("id")));
    ASSERT_TRUE(WriteBytes(Dir.filePath(QStringLiteral("id")), "0123456789abcdef0123456789abcdef\n"));
    SettingsFile settings(Path, protection);
    TlsTrustStore store(Path);
    // SetPin writes the file first, then settings.Save writes it whole, and store.Save puts the
    // pin back from memory. The last two calls must come in this order for both the port and the
    // pin to be found below.
    ASSERT_TRUE(store.SetPin(QStringLiteral("mail.example.org"), kFingerprint));
    SettingsValues values;
    values.Host = QStringLiteral("mail.example.org");
    values.Port = QStringLiteral("995");
    ASSERT_TRUE(settings.Save(values));
    ASSERT_TRUE(store.Save());
    EXPECT_EQ(settings.Load().Port, QStringLiteral("995"));
    EXPECT_EQ(Reloaded().Pin(QStringLiteral("mail.example.org")), kFingerprint);
}

TEST_F(TlsTrustStoreTest, NothingToKeepWritesNoFile)
{
    TlsTrustStore store(Path);
    store.Load();
    // Having nothing to store counts as success, yet no empty file may be left behind.
    EXPECT_TRUE(store.Save());
    EXPECT_FALSE(QFileInfo::exists(Path));
}

TEST_F(TlsTrustStoreTest, UnwritableFileKeepsTheMemoryForThisRun)
{
    // An ordinary file stands where the folder would have to be, so the path below it cannot be
    // created whatever rights the tests run with.
    const QString blocker = Dir.filePath(QStringLiteral("blocker"));
    ASSERT_TRUE(WriteBytes(blocker, "x"));
    TlsTrustStore store(blocker + QStringLiteral("/birchlow.ini"));
    EXPECT_FALSE(store.SetPin(QStringLiteral("mail.example.org"), kFingerprint));
    // The false result speaks only of the file: the pin is in memory already and holds for as long
    // as this store lives.
    EXPECT_EQ(store.Pin(QStringLiteral("mail.example.org")), kFingerprint);
}

}  // namespace
