// Private files are never written through a link, nor into a folder that
// another user owns or that others may write to: for the settings file, its
// lock, the seen-ids files and the folders that hold them. The refusal names
// the path and why (on standard error and to the caller), and the file the
// link points at is left as it was.

#include "PrivateFiles.h"
#include "SettingsFixture.h"
#include "SettingsStore.h"
#include "UidStore.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <fcntl.h>
#include <functional>
#include <sys/stat.h>
#include <unistd.h>

using testfiles::ReadBytes;
using testfiles::WriteBytes;

namespace {

const QByteArray kVictim = "the victim's own text\n";

// What Body wrote on standard error.
QByteArray StandardError(const QString& Folder, const std::function<void()>& Body)
{
    const QString Path = Folder + QStringLiteral("/stderr.txt");
    std::fflush(stderr);
    const int Saved = ::dup(STDERR_FILENO);
    const int File = ::open(QFile::encodeName(Path).constData(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    ::dup2(File, STDERR_FILENO);
    ::close(File);
    Body();
    std::fflush(stderr);
    ::dup2(Saved, STDERR_FILENO);
    ::close(Saved);
    return ReadBytes(Path);
}

struct Place {
    const char* Name;
    // The path in the way, from the settings file and the state folder.
    std::function<QString(const QString& Ini, const QString& State, const TUidStore& Store)> Path;
    // Whether it is a folder (else a file).
    bool Folder;
    // Saves into it: the settings (true) or the seen ids (false).
    bool Settings;
};

struct Fault {
    const char* Name;
    // Puts the fault at Path, with Victim (a file, or a folder holding one) to lure the write.
    std::function<void(const QString& Path, bool Folder, const QString& Victim)> Make;
    const char* Why;
};

class PrivateFilesTest : public settingstest::SettingsTest {
protected:
    QString StatePath() const { return Dir.filePath(QStringLiteral("state/birchlow")); }
    TUidStore Store() const { return TUidStore(StatePath()); }
};

TEST_F(PrivateFilesTest, LinksAndOpenFoldersAreRefused)
{
    const std::vector<Place> Places = {
        {"the settings file", [](const QString& Ini, const QString&, const TUidStore&) { return Ini; }, false, true},
        {"its lock", [](const QString& Ini, const QString&, const TUidStore&) { return Ini + QStringLiteral(".lock"); },
         false, true},
        {"the settings folder",
         [](const QString& Ini, const QString&, const TUidStore&) { return QFileInfo(Ini).absolutePath(); }, true,
         true},
        {"a seen-ids file",
         [](const QString&, const QString&, const TUidStore& S) {
             return S.FileFor(QStringLiteral("mail.example.org"), 110, QStringLiteral("john"));
         },
         false, false},
        {"the state folder", [](const QString&, const QString& State, const TUidStore&) { return State; }, true,
         false},
    };
    const std::vector<Fault> Faults = {
        {"a symbolic link",
         [](const QString& Path, bool Folder, const QString& Victim) {
             ASSERT_TRUE(QFile::link(Folder ? QFileInfo(Victim).absolutePath() : Victim, Path));
         },
         "is a symbolic link"},
        {"a folder of another user",
         [](const QString& Path, bool, const QString&) {
             ASSERT_TRUE(QDir().mkpath(Path));
             ASSERT_EQ(::chown(QFile::encodeName(Path).constData(), 65534, 65534), 0);
         },
         "belongs to another user"},
        {"a folder all may write to",
         [](const QString& Path, bool, const QString&) {
             ASSERT_TRUE(QDir().mkpath(Path));
             ASSERT_EQ(::chmod(QFile::encodeName(Path).constData(), 0777), 0);
         },
         "may be written by others than its owner (mode 0777)"},
    };
    const QString Victims = Dir.filePath(QStringLiteral("victims"));
    ASSERT_TRUE(QDir().mkpath(Victims));
    for (const Place& P : Places) {
        for (const Fault& F : Faults) {
            // The folder faults are for folders only (another user's file is
            // not ours to replace either, but it is the folder that counts).
            if (!P.Folder && std::string(F.Name) != "a symbolic link")
                continue;
            if (std::string(F.Name) == "a folder of another user" && ::geteuid() != 0)
                continue;  // only root can give a folder away
            SCOPED_TRACE(std::string(P.Name) + ", " + F.Name);
            QDir(Dir.filePath(QStringLiteral("config"))).removeRecursively();
            QDir(Dir.filePath(QStringLiteral("state"))).removeRecursively();
            const TUidStore Store = this->Store();
            const QString Path = P.Path(IniPath, StatePath(), Store);
            // The victim is named as the file the program would write.
            const QString Target = P.Settings ? IniPath : Store.FileFor(QStringLiteral("mail.example.org"), 110,
                                                                        QStringLiteral("john"));
            const QString Victim = Victims + QLatin1Char('/') + QFileInfo(Target).fileName();
            ASSERT_TRUE(WriteBytes(Victim, kVictim, 0644));
            ASSERT_TRUE(QDir().mkpath(QFileInfo(Path).absolutePath()));
            F.Make(Path, P.Folder, Victim);

            bool Saved = true;
            QString Problem;
            const QByteArray Said = StandardError(Dir.path(), [&] {
                if (P.Settings) {
                    Saved = SettingsStore(IniPath).Write(
                        SettingsChange().Set(QStringLiteral("main"), QStringLiteral("host"), QStringLiteral("h")),
                        nullptr, &Problem);
                } else {
                    TMailboxState State;
                    State.Known = true;
                    State.Ids = {"id-1"};
                    Saved = Store.Save(QStringLiteral("mail.example.org"), 110, QStringLiteral("john"), State);
                }
            });
            EXPECT_FALSE(Saved);
            // The victim is untouched, in its text and in its mode.
            EXPECT_EQ(ReadBytes(Victim), kVictim);
            EXPECT_EQ(testfiles::ModeOf(Victim), 0644);
            // The refusal names the path and why, on standard error and to the caller.
            EXPECT_TRUE(Said.contains(QFile::encodeName(Path))) << Said.toStdString();
            EXPECT_TRUE(Said.contains(F.Why)) << Said.toStdString();
            if (P.Settings) {
                EXPECT_TRUE(Problem.contains(Path)) << Problem.toStdString();
                EXPECT_TRUE(Problem.contains(QString::fromLatin1(F.Why))) << Problem.toStdString();
            }
            if (!QFileInfo(Path).isSymLink())
                ::chmod(QFile::encodeName(Path).constData(), 0700);
        }
    }
}

// A private folder of the owner's (mode 0700 or 0755) is used as it is.
TEST_F(PrivateFilesTest, TheOwnersFoldersAreUsed)
{
    for (const mode_t Mode : {mode_t{0700}, mode_t{0755}}) {
        QDir(Dir.filePath(QStringLiteral("config"))).removeRecursively();
        const QString Folder = QFileInfo(IniPath).absolutePath();
        ASSERT_TRUE(QDir().mkpath(Folder));
        ASSERT_EQ(::chmod(QFile::encodeName(Folder).constData(), Mode), 0);
        QString Problem;
        EXPECT_TRUE(SettingsStore(IniPath).Write(
            SettingsChange().Set(QStringLiteral("main"), QStringLiteral("host"), QStringLiteral("h")), nullptr,
            &Problem));
        EXPECT_EQ(Problem, QString());
        EXPECT_EQ(PrivateFolderProblem(Folder), QString());
        EXPECT_EQ(PrivateFileProblem(IniPath), QString());
    }
}

}  // namespace
