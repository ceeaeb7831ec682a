// A key file that is not right never traps the user: the other values are
// saved, the stored password stays as it was, and the fault says what is
// wrong with which file and how to put it right.

#include "SettingsFixture.h"

#include <QFile>

#include <gtest/gtest.h>

#include <cerrno>
#include <functional>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

using platform::KeyFault;
using platform::PasswordProtection;
using settingstest::SettingsTest;
using settingstest::Values;
using testfiles::ModeOf;
using testfiles::ReadBytes;
using testfiles::WriteBytes;

namespace {

// Picks the cases that can run: only root may give a file to another owner, and root can read a
// file whose mode forbids it.
bool IsRoot()
{
    return ::getuid() == 0;
}

// Gives the path as the bytes that chmod and chown take; the temporary array lives until the call
// it is passed to has returned.
QByteArray Native(const QString& Path)
{
    return QFile::encodeName(Path);
}

class SettingsKeyFaultTest : public SettingsTest {
protected:
    // The password that must open again after each repair; its port 110 against 995 in Newer shows
    // whether the rest was saved.
    const SettingsValues Good =
        Values(QStringLiteral("mail.example.org"), QStringLiteral("john"), QStringLiteral("secret"), QStringLiteral("110"));
    // The same server and user (the stored password is bound to them), the
    // rest changed.
    const SettingsValues Newer =
        Values(QStringLiteral("mail.example.org"), QStringLiteral("john"), QStringLiteral("new secret"), QStringLiteral("995"));
};

TEST_F(SettingsKeyFaultTest, KeyFileFaultSavesTheRestAndKeepsThePassword)
{
    const QString Moved = Dir.filePath(QStringLiteral("moved.key"));
    // Empty while the table below is built; the lambdas hold it by reference, so they use the key
    // read in the current round.
    QByteArray Key;
    struct Case {
        const char* Name;
        bool NeedsRoot;
        bool NotAsRoot;
        KeyFault::Kind Expected;
        std::function<void()> Break;
        std::function<void()> Repair;
    };
    // Returns the step instead of doing it, so a table entry can run it later. Mode is copied
    // because the parameter is gone by then.
    const auto Chmod = [&](mode_t Mode) { return [&, Mode] { ASSERT_EQ(::chmod(Native(KeyPath), Mode), 0); }; };
    // Its remove goes unchecked, since after the folder case nothing is left at the path.
    const auto PutBack = [&] {
        QFile::remove(KeyPath);
        ASSERT_TRUE(WriteBytes(KeyPath, Key, 0600));
    };
    const std::vector<Case> Cases = {
        {"readable by others", false, false, KeyFault::Kind::OpenToOthers, Chmod(0644), Chmod(0600)},
        {"writable by the group", false, false, KeyFault::Kind::OpenToOthers, Chmod(0620), Chmod(0600)},
        {"another owner", true, false, KeyFault::Kind::OtherOwner,
         [&] { ASSERT_EQ(::chown(Native(KeyPath), 65534, 65534), 0); },
         [&] { ASSERT_EQ(::chown(Native(KeyPath), ::getuid(), ::getgid()), 0); }},
        {"empty", false, false, KeyFault::Kind::Empty, [&] { ASSERT_TRUE(WriteBytes(KeyPath, QByteArray(), 0600)); },
         PutBack},
        {"one byte too many", false, false, KeyFault::Kind::WrongSize,
         [&] { ASSERT_TRUE(WriteBytes(KeyPath, Key + "x", 0600)); }, PutBack},
        {"a symbolic link", false, false, KeyFault::Kind::NotAFile,
         [&] {
             // The link leads to the intact key, so the link itself is the only thing wrong.
             ASSERT_TRUE(QFile::rename(KeyPath, Moved));
             ASSERT_TRUE(QFile::link(Moved, KeyPath));
         },
         [&] {
             // Removes the link and not its target; the path must be free because QFile::rename
             // does not overwrite.
             ASSERT_TRUE(QFile::remove(KeyPath));
             ASSERT_TRUE(QFile::rename(Moved, KeyPath));
         }},
        {"a folder in its place", false, false, KeyFault::Kind::NotAFile,
         [&] {
             ASSERT_TRUE(QFile::remove(KeyPath));
             ASSERT_TRUE(QDir().mkdir(KeyPath));
         },
         [&] {
             // QFile::remove in PutBack cannot take away a folder, so it has to go first.
             ASSERT_TRUE(QDir().rmdir(KeyPath));
             PutBack();
         }},
        {"not readable by its owner", false, true, KeyFault::Kind::Unreadable, Chmod(0200), Chmod(0600)},
    };
    for (const Case& C : Cases) {
        SCOPED_TRACE(C.Name);
        if ((C.NeedsRoot && !IsRoot()) || (C.NotAsRoot && IsRoot()))
            continue;  // the system would not let this fault be made here
        // With no key there the next save makes a new one, so nothing of the previous case's key
        // is carried over.
        QFile::remove(KeyPath);
        ASSERT_TRUE(Settings().Save(Good));
        // Must be read before Break: the stored password opens only with these same bytes, and
        // some repairs write them back.
        Key = ReadBytes(KeyPath);
        const QString StoredBefore = StoredPass();
        // Two empty strings would make the later comparison pass without proving anything.
        ASSERT_FALSE(StoredBefore.isEmpty());

        C.Break();
        // Taken after Break, so the check below shows that Save does not mend the mode itself:
        // 0644 has to stay 0644.
        const int ModeBefore = ModeOf(KeyPath);
        const SaveResult Result = Settings().Save(Newer);
        EXPECT_TRUE(Result.Written);
        ASSERT_TRUE(Result.PassFault.has_value());
        EXPECT_EQ(Result.PassFault->What, C.Expected);
        EXPECT_EQ(Result.PassFault->Path, KeyPath);
        // Written speaks for the file alone; the result as a whole is false as soon as the
        // password was not stored.
        EXPECT_FALSE(static_cast<bool>(Result));

        // The other values are saved; the stored password and the key are as they were.
        EXPECT_EQ(StoredPass(), StoredBefore);
        // Pass is left out here, since the key is still broken at this point.
        const SettingsValues Loaded = Settings().Load();
        EXPECT_EQ(Loaded.Host, Newer.Host);
        EXPECT_EQ(Loaded.User, Newer.User);
        EXPECT_EQ(Loaded.Port, Newer.Port);
        EXPECT_EQ(ModeOf(KeyPath), ModeBefore);

        C.Repair();
        // The old password comes back, not "new secret". It can open because Newer kept the host
        // and user it is bound to.
        EXPECT_EQ(Settings().Load().Pass, Good.Pass);
    }
}

TEST_F(SettingsKeyFaultTest, KeyFolderThatCannotBeMadeKeepsThePassword)
{
    // A plain file where a folder is needed makes creating the key folder fail with ENOTDIR, for
    // root as well.
    const QString Blocker = Dir.filePath(QStringLiteral("blocker"));
    ASSERT_TRUE(WriteBytes(Blocker, "a plain file", 0644));
    const QString BlockedKey = Blocker + QStringLiteral("/birchlow/password.key");
    const SettingsFile Blocked(IniPath, PasswordProtection(BlockedKey, MachineId));
    // The password lies here in clear with blanks around it, so any rewriting of that line would
    // show.
    WriteIni("[main]\nhost=h\nuser=u\npass= old plain \nport=110\n");

    const SaveResult Result = Blocked.Save(Newer);
    EXPECT_TRUE(Result.Written);
    ASSERT_TRUE(Result.PassFault.has_value());
    EXPECT_EQ(Result.PassFault->What, KeyFault::Kind::FolderUnusable);
    EXPECT_EQ(Result.PassFault->Error, ENOTDIR);
    EXPECT_EQ(Result.PassFault->Path, BlockedKey);
    // Host, user and port are replaced in place, while the pass line stays byte for byte, even
    // though host and user changed.
    EXPECT_EQ(ReadBytes(IniPath), QByteArray("[main]\nhost=mail.example.org\nuser=john\npass= old plain \nport=995\n"));
    EXPECT_EQ(ReadBytes(Blocker), QByteArray("a plain file"));
}

// The box names the key file, what is wrong with it and what to do about it.
TEST(KeyFaultText, NamesTheFileTheFaultAndTheRemedy)
{
    const QString Path = QStringLiteral("/home/ann/.local/share/birchlow/password.key");
    const QString Quoted = QStringLiteral("'/home/ann/.local/share/birchlow/password.key'");
    struct Case {
        KeyFault Fault;
        QStringList Words;
    };
    // Fills in only the kind and the path; details such as mode, owner, size or errno are set
    // below where the text has to show them.
    const auto Fault = [&](KeyFault::Kind What) {
        KeyFault F;
        F.What = What;
        F.Path = Path;
        return F;
    };
    KeyFault Open = Fault(KeyFault::Kind::OpenToOthers);
    // An octal literal; the text must show it in octal too, as "0644" and not as 420.
    Open.Mode = 0644;
    KeyFault Owner = Fault(KeyFault::Kind::OtherOwner);
    Owner.Owner = 1234;
    KeyFault Size = Fault(KeyFault::Kind::WrongSize);
    Size.Size = 33;
    KeyFault Unreadable = Fault(KeyFault::Kind::Unreadable);
    Unreadable.Error = EACCES;
    KeyFault Folder = Fault(KeyFault::Kind::FolderUnusable);
    Folder.Error = ENOTDIR;
    KeyFault Full = Fault(KeyFault::Kind::Unwritable);
    Full.Error = ENOSPC;
    // Words are fragments that the text must contain. The comma after the folder path proves that
    // the folder is named, not the key file below it.
    const std::vector<Case> Cases = {
        {Open, {QStringLiteral("other users"), QStringLiteral("0644"), QStringLiteral("chmod 600 ") + Quoted}},
        {Owner, {QStringLiteral("another account"), QStringLiteral("1234"), QStringLiteral("chown"),
                 QStringLiteral("rm ") + Quoted}},
        {Fault(KeyFault::Kind::Empty), {QStringLiteral("is empty"), QStringLiteral("rm ") + Quoted}},
        {Size, {QStringLiteral("33 bytes"), QStringLiteral("rm ") + Quoted}},
        {Fault(KeyFault::Kind::NotAFile), {QStringLiteral("not a regular file"), QStringLiteral("rm ") + Quoted}},
        {Unreadable, {QStringLiteral("Permission denied"), QStringLiteral("chmod 600 ") + Quoted}},
        {Folder,
         {QStringLiteral("/home/ann/.local/share/birchlow,"), QStringLiteral("Not a directory"),
          QStringLiteral("mkdir -p '/home/ann/.local/share/birchlow'")}},
        {Full, {QStringLiteral("No space left on device")}},
        {Fault(KeyFault::Kind::NoCrypto), {QStringLiteral("libsodium")}},
    };
    for (const Case& C : Cases) {
        const QString Text = platform::DescribeKeyFault(C.Fault);
        SCOPED_TRACE(Text.toStdString());
        // A folder fault is about the folder, so its text need not hold the full key path.
        if (C.Fault.What != KeyFault::Kind::FolderUnusable) {
            EXPECT_TRUE(Text.contains(Path));
        }
        for (const QString& Word : C.Words)
            EXPECT_TRUE(Text.contains(Word)) << Word.toStdString();
        const QString Box = PasswordNotSavedText(C.Fault);
        EXPECT_TRUE(Box.startsWith(QStringLiteral("The password was not saved.")));
        EXPECT_TRUE(Box.contains(Text));
        EXPECT_TRUE(Box.contains(QStringLiteral("other settings were saved")));
    }
    // A path with a quote in it stays one shell word.
    KeyFault Odd = Fault(KeyFault::Kind::OpenToOthers);
    // Inside single quotes the shell knows no escape, so the quote becomes '\'': close the word
    // part, add an escaped quote, open again.
    Odd.Path = QStringLiteral("/tmp/it's/password.key");
    EXPECT_TRUE(platform::DescribeKeyFault(Odd).contains(QStringLiteral("chmod 600 '/tmp/it'\\''s/password.key'")));
}

}  // namespace
