// The password key in a real desktop keyring (GNOME Keyring on a private
// session bus), in a file where there is none, and the way from one to the
// other. Each program start runs in a child process of its own, as a real
// start would: the bus connection is the process's.

#include "ChildProcess.h"
#include "DesktopKeyStore.h"
#include "PrivateKeyring.h"
#include "Settings.h"

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

using keyringtest::PrivateKeyring;
using platform::DesktopKeyStore;
using platform::FileKeyStore;
using platform::PasswordProtection;
using platform::SecretServiceKeyStore;

namespace {

using Clock = std::chrono::steady_clock;
using Store = DesktopKeyStore::Store;

// The limit a silent keyring is given, and what the cancelled call may add.
constexpr auto FallbackWithin = SecretServiceKeyStore::DefaultTimeLimit + std::chrono::milliseconds(2000);

QByteArray ReadAll(const QString& Path)
{
    QFile File(Path);
    return File.open(QIODevice::ReadOnly) ? File.readAll() : QByteArray();
}

std::chrono::milliseconds Since(Clock::time_point Start)
{
    return std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - Start);
}

int Count(const QByteArray& Text, const char* Word)
{
    return static_cast<int>(Text.count(Word));
}

SettingsValues Values(const QString& Host, const QString& Pass)
{
    SettingsValues V;
    V.Host = Host;
    V.User = QStringLiteral("ann");
    V.Pass = Pass;
    V.Port = QStringLiteral("110");
    return V;
}

class KeyringTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(Dir.isValid());
        IniPath = Dir.filePath(QStringLiteral("config/birchlow.ini"));
        KeyPath = Dir.filePath(QStringLiteral("data/birchlow/password.key"));
        MachineId = Dir.filePath(QStringLiteral("machine-id"));
        QFile Id(MachineId);
        ASSERT_TRUE(Id.open(QIODevice::WriteOnly));
        Id.write("7c0ffee5d1ce4a11b0a7d00dfeedface\n");
    }

    // A program start: the settings over a desktop key store made afresh.
    struct Start {
        std::shared_ptr<DesktopKeyStore> Keys;
        SettingsFile Settings;
    };
    Start NewStart(const QString& Ini = QString()) const
    {
        auto Keys = std::make_shared<DesktopKeyStore>(std::make_shared<SecretServiceKeyStore>(), FileKeyStore(KeyPath));
        return {Keys, SettingsFile(Ini.isEmpty() ? IniPath : Ini, PasswordProtection(Keys, MachineId))};
    }

    // Runs Body in a child whose session bus is Address (none named when
    // nullopt; its XDG_RUNTIME_DIR then holds no bus either). Its standard
    // error comes back.
    QByteArray InChild(const std::optional<std::string>& Address, const std::function<void()>& Body)
    {
        return Wait(Begin(Address, Body));
    }

    struct Running {
        int Pid;
        QString Errors;
    };
    Running Begin(const std::optional<std::string>& Address, const std::function<void()>& Body)
    {
        const QString Errors = Dir.filePath(QStringLiteral("stderr-%1").arg(++Children));
        const QString Runtime = Dir.filePath(QStringLiteral("runtime-%1").arg(Children));
        EXPECT_TRUE(QDir().mkpath(Runtime));
        const int Pid = testsupport::StartChild([&, Errors, Runtime] {
            const int Err = ::open(QFile::encodeName(Errors).constData(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
            ::dup2(Err, STDERR_FILENO);
            ::setenv("XDG_RUNTIME_DIR", QFile::encodeName(Runtime).constData(), 1);
            if (Address)
                ::setenv("DBUS_SESSION_BUS_ADDRESS", Address->c_str(), 1);
            else
                ::unsetenv("DBUS_SESSION_BUS_ADDRESS");
            Body();
            return ::testing::Test::HasFailure() ? 1 : 0;
        });
        return {Pid, Errors};
    }
    QByteArray Wait(const Running& Child)
    {
        const testsupport::ChildEnd End = testsupport::WaitChild(Child.Pid, std::chrono::seconds(40));
        const QByteArray Errors = ReadAll(Child.Errors);
        EXPECT_TRUE(End.Ended) << "the child did not end; its standard error:\n" << Errors.toStdString();
        EXPECT_EQ(End.ExitCode, 0) << "its standard error:\n" << Errors.toStdString();
        return Errors;
    }

    QString StoredPassLine() const
    {
        for (const QByteArray& Line : ReadAll(IniPath).split('\n')) {
            if (Line.startsWith("pass="))
                return QString::fromUtf8(Line);
        }
        return QString();
    }

    QTemporaryDir Dir;
    QString IniPath;
    QString KeyPath;
    QString MachineId;
    int Children = 0;
};

// Store: keyring. The key goes into the keyring and into no file; the
// password comes back, in the same run and at the next start.
TEST_F(KeyringTest, KeyGoesIntoTheKeyringAndNotIntoAFile)
{
    PrivateKeyring Keyring;
    const QByteArray FirstRun = InChild(Keyring.Address(), [&] {
        Start Run = NewStart();
        const SaveResult Saved = Run.Settings.Save(Values(QStringLiteral("mail.example.org"), QStringLiteral("secret")));
        EXPECT_TRUE(Saved.Written);
        EXPECT_FALSE(Saved.PassFault.has_value());
        EXPECT_EQ(Run.Keys->InUse(), Store::Keyring);
        EXPECT_EQ(Run.Settings.Load().Pass, QStringLiteral("secret"));
    });
    // Said once, naming the keyring.
    EXPECT_EQ(Count(FirstRun, "birchlow:"), 1) << FirstRun.toStdString();
    EXPECT_EQ(Count(FirstRun, "kept in the desktop keyring"), 1) << FirstRun.toStdString();

    EXPECT_FALSE(QFileInfo::exists(KeyPath));
    EXPECT_FALSE(QFileInfo::exists(QFileInfo(KeyPath).absolutePath()));
    EXPECT_TRUE(StoredPassLine().startsWith(QStringLiteral("pass=sodium:v2:")));
    const std::string Items = Keyring.BirchlowItems();
    EXPECT_EQ(Keyring.BirchlowItemCount(), 1) << Items;
    EXPECT_NE(Items.find("label = Birchlow password key"), std::string::npos) << Items;
    EXPECT_NE(Items.find("schema = org.birchlow.PasswordKey"), std::string::npos) << Items;

    InChild(Keyring.Address(), [&] {
        Start Run = NewStart();
        EXPECT_EQ(Run.Settings.Load().Pass, QStringLiteral("secret"));
        EXPECT_EQ(Run.Keys->InUse(), Store::Keyring);
        EXPECT_TRUE(Run.Settings.Save(Values(QStringLiteral("mail.example.org"), QStringLiteral("other secret"))));
    });
    EXPECT_EQ(Keyring.BirchlowItemCount(), 1);  // the same key again, no second one
    InChild(Keyring.Address(), [&] { EXPECT_EQ(NewStart().Settings.Load().Pass, QStringLiteral("other secret")); });
    EXPECT_FALSE(QFileInfo::exists(KeyPath));
}

// Store: file. Without a session bus the key file works as before, at once.
TEST_F(KeyringTest, NoBusMeansTheKeyFile)
{
    const std::string Nothing = "unix:path=" + Dir.filePath(QStringLiteral("no-bus-here")).toStdString();
    for (const std::optional<std::string>& Address : {std::optional<std::string>(Nothing), std::optional<std::string>()}) {
        SCOPED_TRACE(Address.value_or("(no address)"));
        QFile::remove(KeyPath);
        QFile::remove(IniPath);
        const QByteArray Said = InChild(Address, [&] {
            Start Run = NewStart();
            const auto Began = Clock::now();
            EXPECT_TRUE(Run.Settings.Save(Values(QStringLiteral("h"), QStringLiteral("secret"))));
            EXPECT_EQ(Run.Settings.Load().Pass, QStringLiteral("secret"));
            EXPECT_LT(Since(Began), std::chrono::milliseconds(1000));
            EXPECT_EQ(Run.Keys->InUse(), Store::File);
        });
        EXPECT_EQ(Count(Said, "birchlow:"), 1) << Said.toStdString();
        EXPECT_TRUE(Said.contains("no desktop keyring is usable")) << Said.toStdString();
        EXPECT_TRUE(Said.contains(QFile::encodeName(KeyPath))) << Said.toStdString();
        EXPECT_EQ(ReadAll(KeyPath).size(), 32);
    }
}

// Store: file, run after run, as a timer runs the program. The fallback is
// said at the first run, which makes the key file; the runs after it are
// quiet unless asked to say it (--verbose), or unless the key file has gone.
TEST_F(KeyringTest, FallbackIsSaidOnceThenOnlyWhenVerbose)
{
    const std::string Nothing = "unix:path=" + Dir.filePath(QStringLiteral("no-bus-here")).toStdString();
    const auto Run = [&](bool Verbose) {
        return InChild(Nothing, [&] {
            platform::SetVerboseNotes(Verbose);
            Start Run = NewStart();
            EXPECT_TRUE(Run.Settings.Save(Values(QStringLiteral("h"), QStringLiteral("secret"))));
            EXPECT_EQ(Run.Settings.Load().Pass, QStringLiteral("secret"));
            EXPECT_EQ(Run.Keys->InUse(), Store::File);
        });
    };
    const QByteArray First = Run(false);
    EXPECT_EQ(Count(First, "no desktop keyring is usable"), 1) << First.toStdString();
    for (int I = 0; I < 2; ++I) {
        const QByteArray Later = Run(false);
        EXPECT_EQ(Count(Later, "birchlow:"), 0) << Later.toStdString();
    }
    const QByteArray Verbose = Run(true);
    EXPECT_EQ(Count(Verbose, "no desktop keyring is usable"), 1) << Verbose.toStdString();
    EXPECT_EQ(Count(Run(false), "birchlow:"), 0);
    // A key file made anew is a first fallback again.
    ASSERT_TRUE(QFile::remove(KeyPath));
    const QByteArray Again = Run(false);
    EXPECT_EQ(Count(Again, "no desktop keyring is usable"), 1) << Again.toStdString();
}

// Store: keyring, then file for a run whose keyring does not answer, then
// keyring again. The silent run waits no longer than the limit, makes no key,
// and loses nothing: the stored password is there again the next time.
TEST_F(KeyringTest, KeyringThatHangsCountsAsAbsentWithinTheLimit)
{
    PrivateKeyring Keyring;
    InChild(Keyring.Address(), [&] {
        EXPECT_TRUE(NewStart().Settings.Save(Values(QStringLiteral("h"), QStringLiteral("secret"))));
    });
    const QString Stored = StoredPassLine();
    ASSERT_TRUE(Stored.startsWith(QStringLiteral("pass=sodium:v2:")));

    Keyring.Pause();
    const QByteArray Said = InChild(Keyring.Address(), [&] {
        Start Run = NewStart();
        auto Began = Clock::now();
        const SettingsValues Loaded = Run.Settings.Load();
        EXPECT_LT(Since(Began), FallbackWithin);
        EXPECT_EQ(Loaded.Pass, QString());
        EXPECT_TRUE(Loaded.KeepStoredPass);
        EXPECT_EQ(Run.Keys->InUse(), Store::File);

        // Closed with the box as loaded: no second wait, the stored value stays.
        SettingsValues Typed = Loaded;
        Typed.Port = QStringLiteral("1995");
        Began = Clock::now();
        EXPECT_TRUE(Run.Settings.Save(ValuesToSave(Loaded, Typed)));
        EXPECT_LT(Since(Began), std::chrono::milliseconds(500));
    });
    Keyring.Resume();
    EXPECT_TRUE(Said.contains("did not answer within 3000 ms")) << Said.toStdString();
    EXPECT_EQ(StoredPassLine(), Stored);
    EXPECT_FALSE(QFileInfo::exists(KeyPath));

    InChild(Keyring.Address(), [&] {
        const SettingsValues Loaded = NewStart().Settings.Load();
        EXPECT_EQ(Loaded.Pass, QStringLiteral("secret"));
        EXPECT_EQ(Loaded.Port, QStringLiteral("1995"));
    });
}

// Store: file. A bus that takes the connection and never answers is no bus:
// the first save falls back to the key file within the limit.
TEST_F(KeyringTest, BusThatNeverAnswersFallsBackToTheFile)
{
    const QByteArray SocketPath = QFile::encodeName(Dir.filePath(QStringLiteral("silent-bus")));
    const int Silent = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    ASSERT_GE(Silent, 0);
    sockaddr_un Address{};
    Address.sun_family = AF_UNIX;
    ASSERT_LT(static_cast<size_t>(SocketPath.size()), sizeof Address.sun_path);
    std::memcpy(Address.sun_path, SocketPath.constData(), static_cast<size_t>(SocketPath.size()));
    ASSERT_EQ(::bind(Silent, reinterpret_cast<sockaddr*>(&Address), sizeof Address), 0);
    ASSERT_EQ(::listen(Silent, 4), 0);  // connections wait in the queue; none is ever answered

    const QByteArray Said = InChild("unix:path=" + SocketPath.toStdString(), [&] {
        Start Run = NewStart();
        const auto Began = Clock::now();
        EXPECT_TRUE(Run.Settings.Save(Values(QStringLiteral("h"), QStringLiteral("secret"))));
        EXPECT_LT(Since(Began), FallbackWithin);
        EXPECT_EQ(Run.Keys->InUse(), Store::File);
        EXPECT_EQ(Run.Settings.Load().Pass, QStringLiteral("secret"));
    });
    ::close(Silent);
    EXPECT_TRUE(Said.contains("did not answer within")) << Said.toStdString();
    EXPECT_EQ(ReadAll(KeyPath).size(), 32);
}

// Store: file, then keyring. A key file found when the keyring answers moves
// into the keyring; the file goes once the keyring gives the key back.
TEST_F(KeyringTest, KeyFileMovesIntoTheKeyring)
{
    PrivateKeyring Keyring;
    InChild(std::nullopt, [&] {
        Start Run = NewStart();
        EXPECT_TRUE(Run.Settings.Save(Values(QStringLiteral("h"), QStringLiteral("secret"))));
        EXPECT_EQ(Run.Keys->InUse(), Store::File);
    });
    const QByteArray FileKey = ReadAll(KeyPath);
    ASSERT_EQ(FileKey.size(), 32);
    ASSERT_EQ(Keyring.BirchlowItemCount(), 0);

    const QByteArray Said = InChild(Keyring.Address(), [&] {
        Start Run = NewStart();
        EXPECT_EQ(Run.Settings.Load().Pass, QStringLiteral("secret"));
        EXPECT_EQ(Run.Keys->InUse(), Store::Keyring);
    });
    EXPECT_TRUE(Said.contains("moved from " + QFile::encodeName(KeyPath) + " into the desktop keyring"))
        << Said.toStdString();
    EXPECT_FALSE(QFileInfo::exists(KeyPath));
    // The keyring holds that very key.
    const QByteArray AsText = FileKey.toBase64(QByteArray::Base64UrlEncoding | QByteArray::OmitTrailingEquals);
    EXPECT_NE(Keyring.BirchlowItems().find("secret = " + AsText.toStdString()), std::string::npos);
    EXPECT_EQ(Keyring.BirchlowItemCount(), 1);

    InChild(Keyring.Address(), [&] {
        Start Run = NewStart();
        EXPECT_EQ(Run.Settings.Load().Pass, QStringLiteral("secret"));
        EXPECT_TRUE(Run.Settings.Save(Values(QStringLiteral("h"), QStringLiteral("secret"))));
    });
    EXPECT_FALSE(QFileInfo::exists(KeyPath));
    EXPECT_EQ(Keyring.BirchlowItemCount(), 1);
}

// Store: file. A locked keyring is no keyring: the key file stays, and keeps
// opening the password; nothing waits for someone to unlock it.
TEST_F(KeyringTest, LockedKeyringLeavesTheKeyFile)
{
    PrivateKeyring Keyring;
    InChild(std::nullopt, [&] { EXPECT_TRUE(NewStart().Settings.Save(Values(QStringLiteral("h"), QStringLiteral("secret")))); });
    const QByteArray FileKey = ReadAll(KeyPath);
    ASSERT_TRUE(Keyring.Lock());

    const QByteArray Said = InChild(Keyring.Address(), [&] {
        Start Run = NewStart();
        const auto Began = Clock::now();
        EXPECT_EQ(Run.Settings.Load().Pass, QStringLiteral("secret"));
        EXPECT_TRUE(Run.Settings.Save(Values(QStringLiteral("h"), QStringLiteral("new secret"))));
        EXPECT_LT(Since(Began), std::chrono::milliseconds(2000));
        EXPECT_EQ(Run.Keys->InUse(), Store::File);
    });
    EXPECT_TRUE(Said.contains("the keyring is locked")) << Said.toStdString();
    EXPECT_FALSE(Said.contains("kept in the desktop keyring")) << Said.toStdString();
    EXPECT_EQ(ReadAll(KeyPath), FileKey);
    EXPECT_EQ(Keyring.BirchlowItemCount(), 0);
}

// The key in a collection other than the default one, which is unlocked: a
// state GNOME Keyring cannot be put in reliably (its search does not always
// report an item of a locked collection), so a Secret Service of the tests'
// own serves it. Locked, the keyring counts as locked: the key file takes
// the key and no second key goes into the default collection. Unlocked, the
// key found there is used. Each case is a test of its own, so that a child
// never inherits the failures of the case before it.
struct BesideCase {
    const char* Name;
    bool Locked;
    Store Expected;
    const char* Said;
};

class KeyBesideTheDefault : public KeyringTest, public ::testing::WithParamInterface<BesideCase> {};

TEST_P(KeyBesideTheDefault, CountsOnlyWhenItsCollectionIsUnlocked)
{
    const BesideCase& C = GetParam();
    const std::string Key =
        QByteArray(32, 'k').toBase64(QByteArray::Base64UrlEncoding | QByteArray::OmitTrailingEquals).toStdString();
    std::vector<std::string> Service = {FAKE_SECRET_SERVICE, "--default", "session", "--item", "login:" + Key};
    if (C.Locked) {
        Service.push_back("--locked");
        Service.push_back("login");
    }
    PrivateKeyring Keyring(Service);
    const QByteArray Said = InChild(Keyring.Address(), [&] {
        Start Run = NewStart();
        EXPECT_TRUE(Run.Settings.Save(Values(QStringLiteral("h"), QStringLiteral("secret"))));
        EXPECT_EQ(Run.Keys->InUse(), C.Expected);
        EXPECT_EQ(Run.Settings.Load().Pass, QStringLiteral("secret"));
    });
    EXPECT_EQ(Count(Said, "birchlow:"), 1) << Said.toStdString();
    EXPECT_TRUE(Said.contains(C.Said)) << Said.toStdString();
    EXPECT_EQ(ReadAll(KeyPath).size(), C.Expected == Store::File ? 32 : 0);
    // No second key anywhere: the default collection stays empty and the
    // login collection holds only the key it had.
    const std::string Default = Keyring.CollectionItems("session");
    EXPECT_NE(Default.find("@ao []"), std::string::npos) << Default;
    const std::string Login = Keyring.CollectionItems("login");
    EXPECT_EQ(Count(QByteArray::fromStdString(Login), "/collection/login/"), 1) << Login;
}

INSTANTIATE_TEST_SUITE_P(Collections, KeyBesideTheDefault,
                         ::testing::Values(BesideCase{"LoginLocked", true, Store::File, "the keyring is locked"},
                                           BesideCase{"LoginUnlocked", false, Store::Keyring,
                                                      "kept in the desktop keyring"}),
                         [](const auto& Info) { return std::string(Info.param.Name); });

// Store: keyring. Two first saves at the same moment may each add a key;
// whatever each of them stored opens afterwards.
TEST_F(KeyringTest, TwoFirstSavesAtOnceBothOpen)
{
    PrivateKeyring Keyring;
    const QString SecondIni = Dir.filePath(QStringLiteral("config/second.ini"));
    const auto Save = [&](const QString& Ini, const QString& Pass) {
        return [&, Ini, Pass] { EXPECT_TRUE(NewStart(Ini).Settings.Save(Values(QStringLiteral("h"), Pass))); };
    };
    const Running First = Begin(Keyring.Address(), Save(IniPath, QStringLiteral("one")));
    const Running Second = Begin(Keyring.Address(), Save(SecondIni, QStringLiteral("two")));
    Wait(First);
    Wait(Second);
    EXPECT_GE(Keyring.BirchlowItemCount(), 1);
    EXPECT_FALSE(QFileInfo::exists(KeyPath));

    InChild(Keyring.Address(), [&] {
        EXPECT_EQ(NewStart(IniPath).Settings.Load().Pass, QStringLiteral("one"));
        EXPECT_EQ(NewStart(SecondIni).Settings.Load().Pass, QStringLiteral("two"));
    });
}

// The program's own choice (PasswordProtection::ForDesktop): store keyring,
// then file for a run without a bus (the password typed again there), then
// keyring again, which takes that run's key file over.
TEST_F(KeyringTest, ProgramDefaultFollowsTheDesktop)
{
    PrivateKeyring Keyring;
    const QString DataHome = Dir.filePath(QStringLiteral("xdg-data"));
    const QString DefaultKey = DataHome + QStringLiteral("/birchlow/password.key");
    const auto Program = [&] {
        ::setenv("XDG_DATA_HOME", QFile::encodeName(DataHome).constData(), 1);
        return SettingsFile(IniPath, PasswordProtection::ForDesktop());
    };
    QByteArray Said = InChild(Keyring.Address(), [&] {
        const SettingsFile Settings = Program();
        EXPECT_TRUE(Settings.Save(Values(QStringLiteral("h"), QStringLiteral("first"))));
        EXPECT_EQ(Settings.Load().Pass, QStringLiteral("first"));
    });
    EXPECT_EQ(Count(Said, "birchlow:"), 1) << Said.toStdString();
    EXPECT_FALSE(QFileInfo::exists(DefaultKey));

    Said = InChild(std::nullopt, [&] {
        const SettingsFile Settings = Program();
        const SettingsValues Loaded = Settings.Load();
        EXPECT_EQ(Loaded.Pass, QString());
        SettingsValues Typed = Loaded;
        Typed.Pass = QStringLiteral("second");
        EXPECT_TRUE(Settings.Save(ValuesToSave(Loaded, Typed)));
    });
    EXPECT_EQ(ReadAll(DefaultKey).size(), 32);
    EXPECT_TRUE(Said.contains(QFile::encodeName(DefaultKey))) << Said.toStdString();

    InChild(Keyring.Address(), [&] { EXPECT_EQ(Program().Load().Pass, QStringLiteral("second")); });
    EXPECT_FALSE(QFileInfo::exists(DefaultKey));
    EXPECT_EQ(Keyring.BirchlowItemCount(), 2);
}

}  // namespace
