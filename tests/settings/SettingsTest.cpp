#include "Settings.h"

#include "FileHelpers.h"

#include <QDir>
#include <QFileInfo>
#include <QStringList>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <csignal>
#include <functional>
#include <ostream>
#include <sys/resource.h>
#include <vector>

using platform::PasswordProtection;
using testfiles::ModeOf;
using testfiles::ReadBytes;
using testfiles::WriteBytes;

// Lets GoogleTest print the values of a failed comparison.
static bool operator==(const SettingsValues& A, const SettingsValues& B)
{
    return A.Host == B.Host && A.User == B.User && A.Pass == B.Pass && A.Port == B.Port;
}

static void PrintTo(const SettingsValues& V, std::ostream* Out)
{
    *Out << "{host=\"" << V.Host.toStdString() << "\" user=\"" << V.User.toStdString() << "\" pass=\""
         << V.Pass.toStdString() << "\" port=\"" << V.Port.toStdString() << "\"}";
}

namespace {

SettingsValues Values(QString Host, QString User, QString Pass, QString Port)
{
    SettingsValues V;
    V.Host = std::move(Host);
    V.User = std::move(User);
    V.Pass = std::move(Pass);
    V.Port = std::move(Port);
    return V;
}

class SettingsTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(Dir.isValid());
        IniPath = Dir.filePath(QStringLiteral("config/birchlow/birchlow.ini"));
        KeyPath = Dir.filePath(QStringLiteral("data/birchlow/password.key"));
        MachineId = Dir.filePath(QStringLiteral("machine-id"));
        OtherMachineId = Dir.filePath(QStringLiteral("other-machine-id"));
        ASSERT_TRUE(WriteBytes(MachineId, "0d7c3b1e55a04f6f9c2b8e41a7f36d20\n", 0644));
        ASSERT_TRUE(WriteBytes(OtherMachineId, "e3a9f8b27c1d4e5a86b0c4d2f1e79a35\n", 0644));
    }

    SettingsFile Settings() const { return SettingsFile(IniPath, PasswordProtection(KeyPath, MachineId)); }

    // Writes the settings file by hand, as an older version or a user might.
    void WriteIni(const QByteArray& Text)
    {
        ASSERT_TRUE(QDir().mkpath(QFileInfo(IniPath).absolutePath()));
        ASSERT_TRUE(WriteBytes(IniPath, Text, 0600));
    }

    // The value of the pass line as it is in the file.
    QString StoredPass() const
    {
        const QStringList Lines = QString::fromUtf8(ReadBytes(IniPath)).split(QLatin1Char('\n'));
        for (const QString& Line : Lines) {
            if (Line.startsWith(QLatin1String("pass=")))
                return Line.mid(5);
        }
        return QString();
    }

    void ReplaceStoredPass(const QString& Stored)
    {
        QString Text = QString::fromUtf8(ReadBytes(IniPath));
        Text.replace(QStringLiteral("pass=") + StoredPass() + QLatin1Char('\n'),
                     QStringLiteral("pass=") + Stored + QLatin1Char('\n'));
        WriteIni(Text.toUtf8());
    }

    QStringList FilesBesideIni() const
    {
        return QDir(QFileInfo(IniPath).absolutePath()).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot);
    }

    QTemporaryDir Dir;
    QString IniPath;
    QString KeyPath;
    QString MachineId;
    QString OtherMachineId;
};

TEST_F(SettingsTest, SavedValuesComeBackExactly)
{
    const SettingsValues Cases[] = {
        Values(QStringLiteral(" mail.example.org "), QStringLiteral(" john "), QStringLiteral(" p@ss\t"),
               QStringLiteral(" 110 ")),
        Values(QStringLiteral("почта.пример.рф"), QStringLiteral("Пользователь"), QStringLiteral("пароль Ёжик"),
               QStringLiteral("995")),
        Values(QStringLiteral("host=with=equals"), QStringLiteral("[main]"), QStringLiteral("; # = [x]"),
               QStringLiteral("=")),
        Values(QStringLiteral("\tmail\t"), QStringLiteral("a b  c"), QStringLiteral("😀 secret"), QStringLiteral("")),
        Values(QString(), QString(), QString(), QStringLiteral("110")),
    };
    for (const SettingsValues& Saved : Cases) {
        SCOPED_TRACE(Saved.Host.toStdString());
        ASSERT_TRUE(Settings().Save(Saved));
        EXPECT_EQ(Settings().Load(), Saved);
    }
}

TEST_F(SettingsTest, NoFileGivesDefaultsAndCreatesNothing)
{
    EXPECT_EQ(Settings().Load(), SettingsValues());
    EXPECT_EQ(Settings().Load().Port, QStringLiteral("110"));
    EXPECT_FALSE(QFileInfo::exists(IniPath));
    EXPECT_FALSE(QFileInfo::exists(QFileInfo(IniPath).absolutePath()));
    EXPECT_FALSE(QFileInfo::exists(KeyPath));
}

TEST_F(SettingsTest, ReadsHandWrittenFiles)
{
    struct Case {
        const char* Name;
        QByteArray Text;
        SettingsValues Expected;
    };
    const QString Port = QStringLiteral("110");
    const std::vector<Case> Cases = {
        {"empty file", "", SettingsValues()},
        {"only host", "[main]\nhost=h\n", Values("h", "", "", Port)},
        {"only user and port", "[main]\nuser=u\nport=995\n", Values("", "u", "", "995")},
        {"empty port stays empty", "[main]\nport=\n", Values("", "", "", "")},
        {"no section", "host=h\nuser=u\n", SettingsValues()},
        {"other sections ignored", "[other]\nhost=x\n[main]\nuser=u\n[more]\nport=1\n", Values("", "u", "", Port)},
        {"keys compared exactly", "[main]\nHost=a\nhost =b\n host=c\nHOST=d\nname=e\n", SettingsValues()},
        {"section compared exactly", "[Main]\nhost=h\n", SettingsValues()},
        {"blanks kept", "[main]\nhost=  spaced  \nuser=\tu\t\n", Values("  spaced  ", "\tu\t", "", Port)},
        {"first equals sign splits", "[main]\nhost=a=b=c\n", Values("a=b=c", "", "", Port)},
        {"CRLF line ends", "[main]\r\nhost= h \r\nuser=u\r\npass= p \r\nport=995\r\n",
         Values(" h ", "u", " p ", "995")},
        {"no line end at the end", "[main]\nhost=h", Values("h", "", "", Port)},
        {"byte order mark", "\xEF\xBB\xBF[main]\nhost=h\n", Values("h", "", "", Port)},
        {"Cyrillic", "[main]\nhost=почта\nuser=Пётр\n", Values("почта", "Пётр", "", Port)},
        {"comments and junk", "; note\n[main]\n# note\nno equals here\nhost=h\n", Values("h", "", "", Port)},
        {"plain password", "[main]\npass= old secret \n", Values("", "", " old secret ", Port)},
    };
    for (const Case& C : Cases) {
        SCOPED_TRACE(C.Name);
        WriteIni(C.Text);
        EXPECT_EQ(Settings().Load(), C.Expected);
    }
}

TEST_F(SettingsTest, FileHasOneSectionAndKeysInOrder)
{
    ASSERT_TRUE(Settings().Save(Values(QStringLiteral("h"), QStringLiteral("u"), QStringLiteral("p"),
                                       QStringLiteral("995"))));
    const QStringList Lines = QString::fromUtf8(ReadBytes(IniPath)).split(QLatin1Char('\n'));
    ASSERT_EQ(Lines.size(), 6);
    EXPECT_EQ(Lines[0], QStringLiteral("[main]"));
    EXPECT_EQ(Lines[1], QStringLiteral("host=h"));
    EXPECT_EQ(Lines[2], QStringLiteral("user=u"));
    EXPECT_TRUE(Lines[3].startsWith(QStringLiteral("pass=sodium:v1:"))) << Lines[3].toStdString();
    EXPECT_EQ(Lines[4], QStringLiteral("port=995"));
    EXPECT_EQ(Lines[5], QString());
}

TEST_F(SettingsTest, PasswordIsNeverInTheFileInClear)
{
    const QString Passwords[] = {
        QStringLiteral("VerySecretPassword123"),
        QStringLiteral("секретный-пароль"),
        QStringLiteral(" p@ss\t"),
    };
    for (const QString& Pass : Passwords) {
        SCOPED_TRACE(Pass.toStdString());
        ASSERT_TRUE(Settings().Save(Values(QStringLiteral("mail.example.org"), QStringLiteral("john"), Pass,
                                           QStringLiteral("110"))));
        const QByteArray Bytes = ReadBytes(IniPath);
        EXPECT_FALSE(Bytes.contains(Pass.toUtf8()));
        EXPECT_FALSE(Bytes.contains(Pass.trimmed().toUtf8()));
        EXPECT_TRUE(PasswordProtection::IsProtected(StoredPass()));
        EXPECT_EQ(Settings().Load().Pass, Pass);
    }
}

TEST_F(SettingsTest, EmptyPasswordIsStoredEmptyWithoutAKey)
{
    ASSERT_TRUE(Settings().Save(Values(QStringLiteral("h"), QStringLiteral("u"), QString(), QStringLiteral("110"))));
    EXPECT_EQ(StoredPass(), QString());
    EXPECT_TRUE(ReadBytes(IniPath).contains("\npass=\n"));
    EXPECT_FALSE(QFileInfo::exists(KeyPath));
    EXPECT_EQ(Settings().Load().Pass, QString());
}

TEST_F(SettingsTest, FilesAndFoldersArePrivate)
{
    ASSERT_TRUE(Settings().Save(Values(QStringLiteral("h"), QStringLiteral("u"), QStringLiteral("p"),
                                       QStringLiteral("110"))));
    EXPECT_EQ(ModeOf(IniPath), 0600);
    EXPECT_EQ(ModeOf(KeyPath), 0600);
    EXPECT_EQ(ModeOf(QFileInfo(IniPath).absolutePath()), 0700);
    EXPECT_EQ(ModeOf(Dir.filePath(QStringLiteral("config"))), 0700);
    EXPECT_EQ(ModeOf(QFileInfo(KeyPath).absolutePath()), 0700);

    // An older file others could read becomes private on the next save.
    ASSERT_EQ(::chmod(QFile::encodeName(IniPath).constData(), 0644), 0);
    ASSERT_TRUE(Settings().Save(Values(QStringLiteral("h2"), QStringLiteral("u"), QStringLiteral("p"),
                                       QStringLiteral("110"))));
    EXPECT_EQ(ModeOf(IniPath), 0600);
    EXPECT_EQ(FilesBesideIni(), QStringList{QStringLiteral("birchlow.ini")});
}

TEST_F(SettingsTest, PlainPasswordIsReadThenSavedProtected)
{
    WriteIni("[main]\nhost=mail.example.org\nuser=john\npass= old secret \nport=110\n");
    const SettingsValues Loaded = Settings().Load();
    EXPECT_EQ(Loaded.Pass, QStringLiteral(" old secret "));

    ASSERT_TRUE(Settings().Save(Loaded));
    EXPECT_FALSE(ReadBytes(IniPath).contains("old secret"));
    EXPECT_TRUE(PasswordProtection::IsProtected(StoredPass()));
    EXPECT_EQ(Settings().Load(), Loaded);
}

TEST_F(SettingsTest, PasswordThatCannotBeRestoredLoadsEmpty)
{
    const SettingsValues Saved =
        Values(QStringLiteral("mail.example.org"), QStringLiteral("john"), QStringLiteral("secret"), QStringLiteral("995"));
    const QString OtherKey = Dir.filePath(QStringLiteral("other/password.key"));
    struct Case {
        const char* Name;
        std::function<SettingsFile()> Prepare;
    };
    const std::vector<Case> Cases = {
        {"damaged base64",
         [&] {
             ReplaceStoredPass(QStringLiteral("sodium:v1:%%not base64%%"));
             return Settings();
         }},
        {"truncated",
         [&] {
             ReplaceStoredPass(StoredPass().chopped(8));
             return Settings();
         }},
        {"other machine", [&] { return SettingsFile(IniPath, PasswordProtection(KeyPath, OtherMachineId)); }},
        {"other key file",
         [&] {
             EXPECT_TRUE(PasswordProtection(OtherKey, MachineId).Protect(QStringLiteral("x")).has_value());
             return SettingsFile(IniPath, PasswordProtection(OtherKey, MachineId));
         }},
        {"key file gone",
         [&] {
             EXPECT_TRUE(QFile::remove(KeyPath));
             return Settings();
         }},
    };
    for (const Case& C : Cases) {
        SCOPED_TRACE(C.Name);
        QFile::remove(KeyPath);
        ASSERT_TRUE(Settings().Save(Saved));
        ASSERT_EQ(Settings().Load(), Saved);

        const SettingsValues Loaded = C.Prepare().Load();
        EXPECT_EQ(Loaded, Values(Saved.Host, Saved.User, QString(), Saved.Port));
    }
}

TEST_F(SettingsTest, LongValuesAreCut)
{
    const QString Long2047(2047, QLatin1Char('h'));
    struct Case {
        const char* Name;
        QByteArray Line;
        QString Expected;
    };
    const std::vector<Case> Cases = {
        {"just fits", "host=" + Long2047.toUtf8(), Long2047},
        {"one too many", "host=" + Long2047.toUtf8() + "X", Long2047},
        {"far too long", "host=" + QByteArray(5000, 'h'), Long2047},
        {"blanks count", "host=" + QByteArray(2046, 'h') + "  ", Long2047.left(2046) + QLatin1Char(' ')},
        {"Cyrillic counts characters", "host=" + QString(3000, QChar(0x0416)).toUtf8(), QString(2047, QChar(0x0416))},
        {"no half character left", "host=" + QByteArray(2046, 'h') + "\xF0\x9F\x98\x80", Long2047.left(2046)},
    };
    for (const Case& C : Cases) {
        SCOPED_TRACE(C.Name);
        WriteIni("[main]\n" + C.Line + "\n");
        EXPECT_EQ(Settings().Load().Host, C.Expected);
    }

    // The other keys are cut the same way, a plain password included.
    WriteIni("[main]\nuser=" + QByteArray(3000, 'u') + "\npass=" + QByteArray(3000, 'p') + "\nport="
             + QByteArray(3000, '1') + "\n");
    const SettingsValues Loaded = Settings().Load();
    EXPECT_EQ(Loaded.User, QString(2047, QLatin1Char('u')));
    EXPECT_EQ(Loaded.Pass, QString(2047, QLatin1Char('p')));
    EXPECT_EQ(Loaded.Port, QString(2047, QLatin1Char('1')));
}

TEST_F(SettingsTest, ProtectedPasswordCutShortIsLost)
{
    const QString ShortEnough(1000, QLatin1Char('s'));
    ASSERT_TRUE(Settings().Save(Values(QStringLiteral("h"), QString(), ShortEnough, QStringLiteral("110"))));
    ASSERT_LE(StoredPass().size(), 2047);
    EXPECT_EQ(Settings().Load().Pass, ShortEnough);

    const QString TooLong(1600, QLatin1Char('s'));
    ASSERT_TRUE(Settings().Save(Values(QStringLiteral("h"), QString(), TooLong, QStringLiteral("110"))));
    ASSERT_GT(StoredPass().size(), 2047);
    EXPECT_EQ(Settings().Load(), Values(QStringLiteral("h"), QString(), QString(), QStringLiteral("110")));
}

TEST_F(SettingsTest, SaveBelowARegularFileFails)
{
    const QString Blocker = Dir.filePath(QStringLiteral("blocker"));
    ASSERT_TRUE(WriteBytes(Blocker, "not a folder", 0644));
    for (const QString& Path : {Blocker + QStringLiteral("/birchlow.ini"),
                                Blocker + QStringLiteral("/birchlow/birchlow.ini")}) {
        SCOPED_TRACE(Path.toStdString());
        const SettingsFile File(Path, PasswordProtection(KeyPath, MachineId));
        EXPECT_FALSE(File.Save(Values(QStringLiteral("h"), QStringLiteral("u"), QStringLiteral("p"),
                                      QStringLiteral("110"))));
        EXPECT_EQ(ReadBytes(Blocker), QByteArray("not a folder"));
    }
}

TEST_F(SettingsTest, FailedSaveLeavesThePreviousFile)
{
    const SettingsValues Good =
        Values(QStringLiteral("mail.example.org"), QStringLiteral("john"), QStringLiteral("secret"), QStringLiteral("110"));
    ASSERT_TRUE(Settings().Save(Good));
    const QByteArray Before = ReadBytes(IniPath);

    const SettingsValues WithBreaks[] = {
        Values(QStringLiteral("h\nport=1"), QStringLiteral("u"), QStringLiteral("p"), QStringLiteral("110")),
        Values(QStringLiteral("h"), QStringLiteral("u\r"), QStringLiteral("p"), QStringLiteral("110")),
        Values(QStringLiteral("h"), QStringLiteral("u"), QStringLiteral("new\r\nsecret"), QStringLiteral("110")),
        Values(QStringLiteral("h"), QStringLiteral("u"), QStringLiteral("p"), QStringLiteral("110\n")),
    };
    for (const SettingsValues& Bad : WithBreaks) {
        SCOPED_TRACE(Bad.Host.toStdString() + "|" + Bad.User.toStdString() + "|" + Bad.Port.toStdString());
        EXPECT_FALSE(Settings().Save(Bad));
        EXPECT_EQ(ReadBytes(IniPath), Before);
    }
    EXPECT_EQ(Settings().Load(), Good);
    EXPECT_EQ(FilesBesideIni(), QStringList{QStringLiteral("birchlow.ini")});
}

TEST_F(SettingsTest, WriteErrorLeavesThePreviousFile)
{
    const SettingsValues Good =
        Values(QStringLiteral("mail.example.org"), QStringLiteral("john"), QStringLiteral("secret"), QStringLiteral("110"));
    ASSERT_TRUE(Settings().Save(Good));
    const QByteArray Before = ReadBytes(IniPath);

    // Let the process write no file longer than a few bytes, so writing the
    // new text fails halfway (EFBIG instead of the default signal).
    rlimit Old {};
    ASSERT_EQ(::getrlimit(RLIMIT_FSIZE, &Old), 0);
    const auto OldHandler = std::signal(SIGXFSZ, SIG_IGN);
    rlimit Small = Old;
    Small.rlim_cur = 16;
    ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &Small), 0);
    const bool Saved = Settings().Save(
        Values(QStringLiteral("other.example.org"), QStringLiteral("jane"), QStringLiteral("new"), QStringLiteral("995")));
    ::setrlimit(RLIMIT_FSIZE, &Old);
    std::signal(SIGXFSZ, OldHandler);

    EXPECT_FALSE(Saved);
    EXPECT_EQ(ReadBytes(IniPath), Before);
    EXPECT_EQ(Settings().Load(), Good);
    EXPECT_EQ(FilesBesideIni(), QStringList{QStringLiteral("birchlow.ini")});
}

TEST_F(SettingsTest, KeyFileOthersCanReadIsRefused)
{
    const SettingsValues Good =
        Values(QStringLiteral("mail.example.org"), QStringLiteral("john"), QStringLiteral("secret"), QStringLiteral("110"));
    ASSERT_TRUE(Settings().Save(Good));
    const QByteArray Before = ReadBytes(IniPath);
    const QByteArray Key = ReadBytes(KeyPath);
    ASSERT_EQ(::chmod(QFile::encodeName(KeyPath).constData(), 0644), 0);

    EXPECT_FALSE(Settings().Save(Values(Good.Host, Good.User, QStringLiteral("new secret"), Good.Port)));
    EXPECT_EQ(ReadBytes(IniPath), Before);
    EXPECT_EQ(Settings().Load(), Values(Good.Host, Good.User, QString(), Good.Port));
    EXPECT_EQ(ReadBytes(KeyPath), Key);
    EXPECT_EQ(ModeOf(KeyPath), 0644);
}

TEST(SettingsPath, FollowsXdgConfigHome)
{
    using testfiles::EnvOverride;
    const EnvOverride Home("HOME", QByteArray("/home/someone"));
    struct Case {
        std::optional<QByteArray> XdgConfigHome;
        QString Expected;
    };
    const Case Cases[] = {
        {QByteArray("/srv/config"), QStringLiteral("/srv/config/birchlow/birchlow.ini")},
        {std::nullopt, QStringLiteral("/home/someone/.config/birchlow/birchlow.ini")},
        {QByteArray(""), QStringLiteral("/home/someone/.config/birchlow/birchlow.ini")},
        {QByteArray("relative/config"), QStringLiteral("/home/someone/.config/birchlow/birchlow.ini")},
    };
    for (const Case& C : Cases) {
        SCOPED_TRACE(C.XdgConfigHome.value_or("(unset)").toStdString());
        const EnvOverride Xdg("XDG_CONFIG_HOME", C.XdgConfigHome);
        EXPECT_EQ(SettingsFile::DefaultPath(), C.Expected);
        EXPECT_EQ(SettingsFile().Path(), C.Expected);
    }
}

}  // namespace
