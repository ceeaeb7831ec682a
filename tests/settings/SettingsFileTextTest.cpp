// What a save leaves of the rest of the file, and what loading agrees to read.

#include "ChildProcess.h"
#include "SettingsFixture.h"
#include "TlsTrustStore.h"

#include <QFile>

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <functional>
#include <vector>

using settingstest::SettingsTest;
using settingstest::Values;
using testfiles::ReadBytes;
using testfiles::WriteBytes;

namespace {

// A save owns the four lines of [main] and nothing else. The password is left
// empty so the expected text is exact.
TEST_F(SettingsTest, SaveKeepsWhatItDoesNotOwn)
{
    const SettingsValues Saved = Values(QStringLiteral("new.host"), QStringLiteral("ann"), QString(), QStringLiteral("995"));
    struct Case {
        const char* Name;
        QByteArray Before;
        QByteArray After;
    };
    const std::vector<Case> Cases = {
        {"no file", "", "[main]\nhost=new.host\nuser=ann\npass=\nport=995\n"},
        {"comments, other keys and sections",
         "; written by hand\n[main]\n# the server\nhost=old.host\ntimeout=30\nuser=bob\npass=\nport=110\n\n"
         "[window]\nwidth=800\n",
         "; written by hand\n[main]\n# the server\nhost=new.host\ntimeout=30\nuser=ann\npass=\nport=995\n\n"
         "[window]\nwidth=800\n"},
        {"key names as they were written", "[Main]\nHOST=old\nUser=bob\n", "[Main]\nHOST=new.host\nUser=ann\npass=\nport=995\n"},
        {"missing keys go to the end of the section", "[main]\nhost=old\n; end of main\n[other]\nx=1\n",
         "[main]\nhost=new.host\nuser=ann\npass=\nport=995\n; end of main\n[other]\nx=1\n"},
        {"no main section yet", "[other]\nx=1\n", "[other]\nx=1\n\n[main]\nhost=new.host\nuser=ann\npass=\nport=995\n"},
        {"no line end at the end", "[main]\nhost=old", "[main]\nhost=new.host\nuser=ann\npass=\nport=995\n"},
        {"CR LF line ends stay", "[main]\r\nhost=old\r\n[other]\r\nx=1\r\n",
         "[main]\r\nhost=new.host\r\nuser=ann\r\npass=\r\nport=995\r\n[other]\r\nx=1\r\n"},
        {"byte order mark stays", "\xEF\xBB\xBF[main]\nhost=old\nuser=u\npass=\nport=1\n",
         "\xEF\xBB\xBF[main]\nhost=new.host\nuser=ann\npass=\nport=995\n"},
        {"the first of two keys is the one set", "[main]\nhost=a\nhost=b\n",
         "[main]\nhost=new.host\nhost=b\nuser=ann\npass=\nport=995\n"},
        {"keys of other sections untouched", "[other]\nhost=x\nuser=y\n[main]\nport=1\n",
         "[other]\nhost=x\nuser=y\n[main]\nport=995\nhost=new.host\nuser=ann\npass=\n"},
    };
    for (const Case& C : Cases) {
        SCOPED_TRACE(C.Name);
        QFile::remove(IniPath);
        if (!C.Before.isEmpty())
            WriteIni(C.Before);
        ASSERT_TRUE(Settings().Save(Saved));
        EXPECT_EQ(ReadBytes(IniPath), C.After);
        EXPECT_EQ(Settings().Load(), Saved);
    }
}

TEST_F(SettingsTest, ProtectedPasswordReplacesThePassLineInPlace)
{
    WriteIni("; mine\n[main]\npass=old plain\n[x]\ny=z\n");
    ASSERT_TRUE(Settings().Save(Values(QStringLiteral("h"), QStringLiteral("u"), QStringLiteral("secret"), QStringLiteral("1"))));
    const QStringList Lines = QString::fromUtf8(ReadBytes(IniPath)).split(QLatin1Char('\n'));
    ASSERT_EQ(Lines.size(), 9);
    EXPECT_EQ(Lines[0], QStringLiteral("; mine"));
    EXPECT_EQ(Lines[1], QStringLiteral("[main]"));
    EXPECT_TRUE(Lines[2].startsWith(QStringLiteral("pass=sodium:v2:")));
    EXPECT_EQ(Lines.mid(3), (QStringList{"host=h", "user=u", "port=1", "[x]", "y=z", ""}));
    EXPECT_EQ(Settings().Load().Pass, QStringLiteral("secret"));
}

// Runs Body in a child process, so that a load that hangs or eats memory ends
// the case instead of the test program: what Body gives and what the child
// wrote on standard error come back.
struct ChildOutcome {
    bool Finished = false;
    QByteArray Output;
    QByteArray Stderr;
};

ChildOutcome RunInChild(const QString& Folder, const std::function<QByteArray()>& Body)
{
    const QString OutPath = Folder + QStringLiteral("/child.out");
    const QString ErrPath = Folder + QStringLiteral("/child.err");
    QFile::remove(OutPath);
    QFile::remove(ErrPath);
    const testsupport::ChildEnd End = testsupport::RunInChild(
        [&] {
#if !defined(__SANITIZE_ADDRESS__) && !defined(__SANITIZE_THREAD__)  // these reserve far more address space
            // What eats memory without end fails here soon, not after the machine's.
            const rlimit Memory{rlim_t{1} << 30, rlim_t{1} << 30};
            ::setrlimit(RLIMIT_AS, &Memory);
#endif
            const int Err = ::open(QFile::encodeName(ErrPath).constData(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
            ::dup2(Err, STDERR_FILENO);
            return WriteBytes(OutPath, Body(), 0600) ? 0 : 1;
        },
        std::chrono::seconds(5));
    ChildOutcome Outcome;
    Outcome.Finished = End.Ended && End.ExitCode == 0;
    Outcome.Output = ReadBytes(OutPath);
    Outcome.Stderr = ReadBytes(ErrPath);
    return Outcome;
}

QByteArray Describe(const SettingsValues& V)
{
    return (V.Host + QLatin1Char('|') + V.User + QLatin1Char('|') + V.Pass + QLatin1Char('|') + V.Port).toUtf8();
}

// Only a regular file (a link to one is read too) of sane size is read;
// anything else gives the defaults and a message naming the file, at once,
// and is never replaced by a save. Nothing is written through a link.
TEST_F(SettingsTest, LoadsOnlyARegularFileOfSaneSize)
{
    const QString Folder = QFileInfo(IniPath).absolutePath();
    const QString Real = Dir.filePath(QStringLiteral("real.ini"));
    ASSERT_TRUE(WriteBytes(Real, "[main]\nhost=linked\n[tls-hosts]\nlinked=1\n", 0600));
    const QByteArray Defaults = Describe(SettingsValues()) + "|";
    struct Case {
        const char* Name;
        std::function<void()> Make;
        QByteArray Expected;
        const char* Message;  // on standard error; empty for none
        bool Saves;
    };
    const std::vector<Case> Cases = {
        {"link to /dev/zero", [&] { ASSERT_TRUE(QFile::link(QStringLiteral("/dev/zero"), IniPath)); }, Defaults,
         "is not a regular file", false},
        {"named pipe", [&] { ASSERT_EQ(::mkfifo(QFile::encodeName(IniPath).constData(), 0600), 0); }, Defaults,
         "is not a regular file", false},
        {"a folder", [&] { ASSERT_TRUE(QDir().mkdir(IniPath)); }, Defaults, "is not a regular file", false},
        {"larger than 1 MiB",
         [&] { WriteIni("[main]\nhost=big\n;" + QByteArray(1024 * 1024, 'x') + "\n"); }, Defaults,
         "is larger than 1048576 bytes", false},
        {"link to a settings file", [&] { ASSERT_TRUE(QFile::link(Real, IniPath)); }, "linked|||110|tls", "", false},
        {"exactly 1 MiB", [&] { WriteIni("[main]\nhost=fits\n;" + QByteArray(1024 * 1024 - 19, 'x') + "\n"); },
         "fits|||110|", "", true},
    };
    for (const Case& C : Cases) {
        SCOPED_TRACE(C.Name);
        ASSERT_TRUE(QDir().mkpath(Folder));
        QFile::remove(IniPath);
        QDir().rmdir(IniPath);
        C.Make();
        // Both readers of the file: the main values and the TLS records.
        const ChildOutcome Loaded = RunInChild(Dir.path(), [&] {
            TlsTrustStore Trust(IniPath);
            Trust.Load();
            return Describe(Settings().Load()) + (Trust.SpokeTls(QStringLiteral("linked")) ? "|tls" : "|");
        });
        ASSERT_TRUE(Loaded.Finished) << "the load did not end";
        EXPECT_EQ(Loaded.Output, C.Expected);
        if (*C.Message == '\0') {
            EXPECT_EQ(Loaded.Stderr, QByteArray());
        } else {
            EXPECT_TRUE(Loaded.Stderr.contains(C.Message)) << Loaded.Stderr.toStdString();
            EXPECT_TRUE(Loaded.Stderr.contains(QFile::encodeName(IniPath))) << Loaded.Stderr.toStdString();
        }

        const QFileInfo Before(IniPath);
        const ChildOutcome Saved = RunInChild(Dir.path(), [&] {
            return QByteArray::number(Settings().Save(Values("h", "u", "", "110")).Written);
        });
        ASSERT_TRUE(Saved.Finished) << "the save did not end";
        EXPECT_EQ(Saved.Output, QByteArray::number(C.Saves));
        // What is not saved over stays as it was; nothing goes through a link.
        EXPECT_EQ(QFileInfo(IniPath).isSymLink(), Before.isSymLink());
        EXPECT_EQ(QFileInfo(IniPath).isFile(), Before.isFile());
        EXPECT_EQ(ReadBytes(Real), QByteArray("[main]\nhost=linked\n[tls-hosts]\nlinked=1\n"));
    }
}

}  // namespace
