/*
 * Checks that a password protected with a key file and a machine identity comes back only when
 * both are the same again, and that a key file in a bad state is refused rather than used or
 * overwritten. The tests build their PasswordProtection objects afresh on paths inside a temporary
 * folder, so nothing but the files carries over from one call to the next. Protect comes first in
 * most tests because it creates the key that Unprotect needs. A refusal shows as std::nullopt,
 * which is distinct from an empty password. The last test leaves the fixture aside and checks how
 * the default key path follows the environment.
 */
#include "PasswordProtection.h"

#include "FileHelpers.h"

#include <QDir>
#include <QFileInfo>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <functional>
#include <vector>

using platform::PasswordProtection;
using testfiles::ModeOf;
using testfiles::ReadBytes;
using testfiles::WriteBytes;

namespace {

// Must match the prefix that Protect writes. DamagedValueIsNotRestored also uses its length to
// find where the encoded data starts.
constexpr char Marker[] = "sodium:v2:";
constexpr int KeySize = 32;

class PasswordProtectionTest : public ::testing::Test {
protected:
    // Only the two machine-id files are written here. The key file and its folders are left
    // absent, which the tests of key creation depend on. A failed ASSERT in SetUp keeps the test
    // body from running.
    void SetUp() override
    {
        ASSERT_TRUE(Dir.isValid());
        KeyPath = Dir.filePath(QStringLiteral("data/birchlow/password.key"));
        MachineId = Dir.filePath(QStringLiteral("machine-id"));
        OtherMachineId = Dir.filePath(QStringLiteral("other-machine-id"));
        ASSERT_TRUE(WriteBytes(MachineId, "4f1c2a7be0d94c3f8a51e6b7d2c09a13\n", 0644));
        ASSERT_TRUE(WriteBytes(OtherMachineId, "9b0e7d65c4a34f21b8e3f0a1c6d7e584\n", 0644));
    }

    // Gives a new object on each call, so a Protect followed by an Unprotect has to go through the
    // key file on disk.
    PasswordProtection Protection() const { return PasswordProtection(KeyPath, MachineId); }

    // A protected value made with the fixture's key and machine.
    QString ProtectedValue(const QString& Plain) const
    {
        const std::optional<QString> Stored = Protection().Protect(Plain, testfiles::TestOwner());
        // ASSERT_TRUE cannot be used in a function that returns a value. After a failure the test
        // goes on with an empty string.
        EXPECT_TRUE(Stored.has_value());
        return Stored.value_or(QString());
    }

    QTemporaryDir Dir;
    QString KeyPath;
    QString MachineId;
    QString OtherMachineId;
};

TEST_F(PasswordProtectionTest, RestoresWhatItProtected)
{
    // Covers outer blanks that trimming would lose, text beyond ASCII and Latin-1, characters with
    // a meaning in settings files, a long value and the empty password.
    const QString Passwords[] = {
        QStringLiteral("secret"),
        QStringLiteral(" p@ss\t"),
        QStringLiteral("пароль Ёжик"),
        QStringLiteral("emoji 😀 and = ; # [main]"),
        QString(700, QLatin1Char('x')),
        QString(),
    };
    for (const QString& Plain : Passwords) {
        // Cut to 40 characters so that the value of 700 does not flood the failure message.
        SCOPED_TRACE(Plain.left(40).toStdString());
        const QString Stored = ProtectedValue(Plain);
        EXPECT_TRUE(PasswordProtection::IsProtected(Stored));
        EXPECT_TRUE(Stored.startsWith(QLatin1String(Marker)));
        // Every string contains the empty string, so the check for leaked plain text would fail
        // for the empty password.
        if (!Plain.isEmpty()) {
            EXPECT_FALSE(Stored.contains(Plain));
        }
        // Printable ASCII only, so it fits on one line of a text file.
        for (const QChar C : Stored)
            EXPECT_TRUE(C.unicode() > 0x20 && C.unicode() < 0x7F) << "character " << int(C.unicode());
        const std::optional<QString> Restored = Protection().Unprotect(Stored, testfiles::TestOwner());
        // Has to stop the test here, because the next line dereferences the optional.
        ASSERT_TRUE(Restored.has_value());
        EXPECT_EQ(*Restored, Plain);
    }
}

TEST_F(PasswordProtectionTest, SamePasswordGivesDifferentValuesEachTime)
{
    const QString First = ProtectedValue(QStringLiteral("secret"));
    const QString Second = ProtectedValue(QStringLiteral("secret"));
    // Key, machine and password are the same in both calls, so the difference must come from
    // something fresh in each Protect. Equal passwords therefore cannot be recognised by comparing
    // stored values.
    EXPECT_NE(First, Second);
    EXPECT_EQ(Protection().Unprotect(First, testfiles::TestOwner()), QStringLiteral("secret"));
    EXPECT_EQ(Protection().Unprotect(Second, testfiles::TestOwner()), QStringLiteral("secret"));
}

TEST_F(PasswordProtectionTest, FirstProtectCreatesPrivateKeyFile)
{
    ASSERT_FALSE(QFileInfo::exists(KeyPath));
    // Called only for its side effect of creating the key file; the value is not needed.
    ProtectedValue(QStringLiteral("secret"));

    ASSERT_TRUE(QFileInfo::exists(KeyPath));
    EXPECT_EQ(ModeOf(KeyPath), 0600);
    // Both folder levels were missing, so both must come out private: data/birchlow here and its
    // parent data on the next line.
    EXPECT_EQ(ModeOf(QFileInfo(KeyPath).absolutePath()), 0700);
    EXPECT_EQ(ModeOf(Dir.filePath(QStringLiteral("data"))), 0700);
    const QByteArray Key = ReadBytes(KeyPath);
    EXPECT_EQ(Key.size(), KeySize);

    // Later calls keep using the same key.
    ProtectedValue(QStringLiteral("other"));
    EXPECT_EQ(ReadBytes(KeyPath), Key);
}

TEST_F(PasswordProtectionTest, EachNewKeyIsRandom)
{
    // A second key path in the same temporary folder, with the same machine id, so the key files
    // are the only thing compared.
    const QString OtherKey = Dir.filePath(QStringLiteral("other/password.key"));
    ProtectedValue(QStringLiteral("secret"));
    ASSERT_TRUE(PasswordProtection(OtherKey, MachineId).Protect(QStringLiteral("secret"), testfiles::TestOwner()).has_value());
    EXPECT_NE(ReadBytes(KeyPath), ReadBytes(OtherKey));
}

TEST_F(PasswordProtectionTest, UnprotectNeverCreatesKeyFile)
{
    const QString OtherKey = Dir.filePath(QStringLiteral("other/password.key"));
    // Made under another key path so that a well-formed value exists while KeyPath is still
    // absent.
    const std::optional<QString> Stored = PasswordProtection(OtherKey, MachineId).Protect(QStringLiteral("secret"), testfiles::TestOwner());
    ASSERT_TRUE(Stored.has_value());

    EXPECT_EQ(Protection().Unprotect(*Stored, testfiles::TestOwner()), std::nullopt);
    EXPECT_FALSE(QFileInfo::exists(KeyPath));
    // The folder is checked too, since making it and then failing on the file would also leave a
    // trace.
    EXPECT_FALSE(QFileInfo::exists(QFileInfo(KeyPath).absolutePath()));
}

TEST_F(PasswordProtectionTest, ValueWithoutMarkerIsGivenBackAsItIs)
{
    // The near misses show that the marker is matched exactly: another version number, capital
    // letters or a leading blank makes the value plain text.
    const QString Values[] = {
        QString(),
        QStringLiteral("secret"),
        QStringLiteral(" p@ss\t"),
        QStringLiteral("sodium:v3:AAAA"),
        QStringLiteral("SODIUM:v1:AAAA"),
        QStringLiteral(" sodium:v1:AAAA"),
    };
    for (const QString& Value : Values) {
        SCOPED_TRACE(Value.toStdString());
        EXPECT_FALSE(PasswordProtection::IsProtected(Value));
        EXPECT_EQ(Protection().Unprotect(Value, testfiles::TestOwner()), Value);
    }
    // Handing back plain text must not create a key.
    EXPECT_FALSE(QFileInfo::exists(KeyPath));
}

TEST_F(PasswordProtectionTest, DamagedValueIsNotRestored)
{
    const QString Good = ProtectedValue(QStringLiteral("a reasonably long secret"));
    // The array size counts the closing zero, so 11 - 1 = 10 is the index of the first encoded
    // character.
    const qsizetype Body = static_cast<qsizetype>(sizeof Marker - 1);
    // Puts 'A' at the index, or 'B' where an 'A' already stands, so the result always differs from
    // Good while keeping its length and staying within the base64 letters.
    const auto Flipped = [&](qsizetype At) {
        QString Bad = Good;
        Bad[At] = Bad[At] == QLatin1Char('A') ? QLatin1Char('B') : QLatin1Char('A');
        return Bad;
    };
    struct Case {
        const char* Name;
        QString Stored;
    };
    // The cases break different layers: the encoding, the length and the content. The single '*'
    // replaces the character at index 10 + 10 = 20, so the length stays right and only the
    // alphabet is wrong. The change near the end avoids the very last character, whose low bits
    // base64 may leave unused. Eight letters decode to 6 bytes, too few for a nonce and a tag.
    const std::vector<Case> Cases = {
        {"not base64", Good.left(Body) + QStringLiteral("!!not*base64!!")},
        {"character outside base64 inside", Good.left(Body + 10) + QLatin1Char('*') + Good.mid(Body + 11)},
        {"padding added", Good + QStringLiteral("==")},
        {"nonce changed", Flipped(Body + 3)},
        {"ciphertext changed", Flipped(Good.size() - 6)},
        {"cut by one character", Good.chopped(1)},
        {"cut by four characters", Good.chopped(4)},
        {"cut to half", Good.left(Body + (Good.size() - Body) / 2)},
        {"marker only", Good.left(Body)},
        {"shorter than nonce and tag", Good.left(Body) + QStringLiteral("AAAAAAAA")},
        {"extra data appended", Good + QStringLiteral("AAAA")},
    };
    // Shows first that the undamaged value opens; otherwise every refusal below could have some
    // other cause.
    ASSERT_EQ(Protection().Unprotect(Good, testfiles::TestOwner()), QStringLiteral("a reasonably long secret"));
    for (const Case& C : Cases) {
        SCOPED_TRACE(C.Name);
        // Guards against a case that damages nothing.
        ASSERT_NE(C.Stored, Good);
        // The marker survives in every case, so the value must be refused and not handed back as
        // plain text.
        EXPECT_TRUE(PasswordProtection::IsProtected(C.Stored));
        EXPECT_EQ(Protection().Unprotect(C.Stored, testfiles::TestOwner()), std::nullopt);
    }
}

TEST_F(PasswordProtectionTest, ValueIsBoundToTheMachine)
{
    const QString Stored = ProtectedValue(QStringLiteral("secret"));
    EXPECT_EQ(PasswordProtection(KeyPath, OtherMachineId).Unprotect(Stored, testfiles::TestOwner()), std::nullopt);

    // The same key file copied elsewhere still needs this machine.
    const QString Copy = Dir.filePath(QStringLiteral("copy.key"));
    // QFile::copy carries the permissions over, so the copy stays private and is not refused for
    // its mode.
    ASSERT_TRUE(QFile::copy(KeyPath, Copy));
    EXPECT_EQ(PasswordProtection(Copy, OtherMachineId).Unprotect(Stored, testfiles::TestOwner()), std::nullopt);
    EXPECT_EQ(PasswordProtection(Copy, MachineId).Unprotect(Stored, testfiles::TestOwner()), QStringLiteral("secret"));
}

TEST_F(PasswordProtectionTest, ValueIsBoundToTheKeyFile)
{
    const QString Stored = ProtectedValue(QStringLiteral("secret"));
    const QString OtherKey = Dir.filePath(QStringLiteral("other/password.key"));
    // Run to create the second key file. Without it the next check would pass merely because no
    // key exists.
    ASSERT_TRUE(PasswordProtection(OtherKey, MachineId).Protect(QStringLiteral("x"), testfiles::TestOwner()).has_value());
    EXPECT_EQ(PasswordProtection(OtherKey, MachineId).Unprotect(Stored, testfiles::TestOwner()), std::nullopt);

    // A key file replaced by a new one no longer opens the old value.
    ASSERT_TRUE(QFile::remove(KeyPath));
    // QFile::copy does not overwrite an existing file, so the old key has to be removed before
    // this.
    ASSERT_TRUE(QFile::copy(OtherKey, KeyPath));
    EXPECT_EQ(Protection().Unprotect(Stored, testfiles::TestOwner()), std::nullopt);
}

TEST_F(PasswordProtectionTest, MachineIdIsTakenWithoutSurroundingBlanks)
{
    const QString Bare = Dir.filePath(QStringLiteral("bare-id"));
    // The same id that SetUp writes, but without the line feed.
    ASSERT_TRUE(WriteBytes(Bare, "4f1c2a7be0d94c3f8a51e6b7d2c09a13", 0644));
    const QString Stored = ProtectedValue(QStringLiteral("secret"));
    EXPECT_EQ(PasswordProtection(KeyPath, Bare).Unprotect(Stored, testfiles::TestOwner()), QStringLiteral("secret"));
}

TEST_F(PasswordProtectionTest, UnreadableMachineIdFallsBackToHostName)
{
    const QString Missing = Dir.filePath(QStringLiteral("no-such-id"));
    const QString Empty = Dir.filePath(QStringLiteral("empty-id"));
    // Holds only a line feed, so nothing is left once the blanks are taken off.
    ASSERT_TRUE(WriteBytes(Empty, "\n", 0644));

    const std::optional<QString> Stored = PasswordProtection(KeyPath, Missing).Protect(QStringLiteral("secret"), testfiles::TestOwner());
    ASSERT_TRUE(Stored.has_value());
    EXPECT_EQ(PasswordProtection(KeyPath, Missing).Unprotect(*Stored, testfiles::TestOwner()), QStringLiteral("secret"));
    // A missing id and a blank one must lead to the same identity, so a value made under one opens
    // under the other.
    EXPECT_EQ(PasswordProtection(KeyPath, Empty).Unprotect(*Stored, testfiles::TestOwner()), QStringLiteral("secret"));
    // A machine that has an id is a different machine.
    EXPECT_EQ(Protection().Unprotect(*Stored, testfiles::TestOwner()), std::nullopt);
}

TEST_F(PasswordProtectionTest, KeyFileOthersCanReadIsRefusedAndKept)
{
    const QString Stored = ProtectedValue(QStringLiteral("secret"));
    const QByteArray Key = ReadBytes(KeyPath);
    // Each mode grants group or others at least one right that 0600 does not. The trace prints it
    // in decimal, so 0644 appears as 420.
    for (const mode_t Mode : {mode_t(0644), mode_t(0640), mode_t(0604), mode_t(0660), mode_t(0666)}) {
        SCOPED_TRACE(Mode);
        ASSERT_TRUE(WriteBytes(KeyPath, Key, Mode));
        EXPECT_EQ(Protection().Protect(QStringLiteral("secret"), testfiles::TestOwner()), std::nullopt);
        EXPECT_EQ(Protection().Unprotect(Stored, testfiles::TestOwner()), std::nullopt);
        // The refused file must keep its bytes and its mode: replacing the key would make values
        // stored under it unreadable for good.
        EXPECT_EQ(ReadBytes(KeyPath), Key);
        EXPECT_EQ(ModeOf(KeyPath), static_cast<int>(Mode));
    }
    // Made private again, it is the user's key once more.
    ASSERT_TRUE(WriteBytes(KeyPath, Key, 0600));
    EXPECT_EQ(Protection().Unprotect(Stored, testfiles::TestOwner()), QStringLiteral("secret"));
}

TEST_F(PasswordProtectionTest, KeyFileOfWrongSizeIsRefusedAndKept)
{
    // The key file is placed by hand before any Protect, so its folder must be made first.
    ASSERT_TRUE(QDir().mkpath(QFileInfo(KeyPath).absolutePath()));
    // Gives 0, 1, 31, 33 and 64 bytes: empty, nearly empty, one off on either side, and double.
    // The mode is 0600, so size is what sets these files apart from a usable key.
    for (const int Size : {0, 1, KeySize - 1, KeySize + 1, 2 * KeySize}) {
        SCOPED_TRACE(Size);
        const QByteArray Content(Size, '\x5a');
        ASSERT_TRUE(WriteBytes(KeyPath, Content, 0600));
        EXPECT_EQ(Protection().Protect(QStringLiteral("secret"), testfiles::TestOwner()), std::nullopt);
        EXPECT_EQ(ReadBytes(KeyPath), Content);
    }
}

TEST_F(PasswordProtectionTest, KeyFileThatIsASymlinkIsRefused)
{
    const QString Stored = ProtectedValue(QStringLiteral("secret"));
    const QString Real = Dir.filePath(QStringLiteral("real.key"));
    // The key keeps its content and mode under the new name, so only the link at KeyPath can cause
    // the refusal.
    ASSERT_TRUE(QFile::rename(KeyPath, Real));
    ASSERT_TRUE(QFile::link(Real, KeyPath));
    EXPECT_EQ(Protection().Unprotect(Stored, testfiles::TestOwner()), std::nullopt);
    EXPECT_EQ(Protection().Protect(QStringLiteral("secret"), testfiles::TestOwner()), std::nullopt);
}

TEST_F(PasswordProtectionTest, KeyFolderThatCannotBeMadeFailsProtect)
{
    const QString Blocker = Dir.filePath(QStringLiteral("blocker"));
    ASSERT_TRUE(WriteBytes(Blocker, "a plain file", 0644));
    // A plain file stands where a parent folder is needed, so creating the folder fails even for
    // root, whom permissions alone would not stop.
    const PasswordProtection Blocked(Blocker + QStringLiteral("/birchlow/password.key"), MachineId);
    EXPECT_EQ(Blocked.Protect(QStringLiteral("secret"), testfiles::TestOwner()), std::nullopt);
    EXPECT_EQ(ReadBytes(Blocker), QByteArray("a plain file"));
}

TEST(PasswordProtectionPath, FollowsXdgDataHome)
{
    using testfiles::EnvOverride;
    // Set for the whole test, since three of the four cases fall back to it: unset, empty and
    // relative.
    const EnvOverride Home("HOME", QByteArray("/home/someone"));
    struct Case {
        std::optional<QByteArray> XdgDataHome;
        QString Expected;
    };
    const Case Cases[] = {
        {QByteArray("/srv/data"), QStringLiteral("/srv/data/birchlow/password.key")},
        {std::nullopt, QStringLiteral("/home/someone/.local/share/birchlow/password.key")},
        {QByteArray(""), QStringLiteral("/home/someone/.local/share/birchlow/password.key")},
        {QByteArray("relative/data"), QStringLiteral("/home/someone/.local/share/birchlow/password.key")},
    };
    for (const Case& C : Cases) {
        SCOPED_TRACE(C.XdgDataHome.value_or("(unset)").toStdString());
        // Lives for one pass of the loop. DefaultKeyPath must read the environment on every call,
        // as a remembered first result would fail the second case.
        const EnvOverride Xdg("XDG_DATA_HOME", C.XdgDataHome);
        EXPECT_EQ(PasswordProtection::DefaultKeyPath(), C.Expected);
    }
}

}  // namespace
