/*
 * Checks how settings and the protected password survive saving and loading, from a missing file
 * to a write that breaks off halfway. The tests work on the fixture's IniPath and KeyPath: they
 * fill the file by Save or as raw text, then judge it by Load, by its bytes and by StoredPass,
 * because Load alone does not show in which form the password is stored. Where a user's edit is
 * played through, the loaded and the typed values go through ValuesToSave before Save, which
 * carries KeepStoredPass along. Loops reuse the same files, so a case may start with what the
 * previous one left.
 */
#include "SettingsFixture.h"

#include <QDir>
#include <QFileInfo>
#include <QStringList>

#include <gtest/gtest.h>

#include <csignal>
#include <functional>
#include <sys/resource.h>
#include <vector>

#include <sodium.h>
#include <unistd.h>

using platform::PasswordProtection;
using testfiles::ModeOf;
using testfiles::ReadBytes;
using testfiles::WriteBytes;

namespace {

using settingstest::SettingsTest;
using settingstest::Values;

// The values hold what a line-based format could lose or misread: outer blanks and tabs, equals
// signs, a section name, comment signs and characters outside the basic plane.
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
    // Each save goes over the previous one, so a value left behind would show; the last case
    // empties three boxes that were full before.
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
    // Reading must not even make the folder, which a lock or an early write would need.
    EXPECT_FALSE(QFileInfo::exists(QFileInfo(IniPath).absolutePath()));
    EXPECT_FALSE(QFileInfo::exists(KeyPath));
}

// Each text is loaded without a save before it, which fixes the reading rules apart from what Save
// happens to write.
TEST_F(SettingsTest, ReadsHandWrittenFiles)
{
    struct Case {
        const char* Name;
        QByteArray Text;
        SettingsValues Expected;
    };
    // What a missing port line loads as; a line "port=" with nothing after it gives an empty port
    // instead.
    const QString Port = QStringLiteral("110");
    // Names match without regard to case, and the first hit counts: host=a, HOST=b and a later
    // [MAIN] with host=c give "a". Blanks are part of a name, so "host =b" sets no host. Only the
    // first equals sign splits, so host=a=b=c gives "a=b=c".
    const std::vector<Case> Cases = {
        {"empty file", "", SettingsValues()},
        {"only host", "[main]\nhost=h\n", Values("h", "", "", Port)},
        {"only user and port", "[main]\nuser=u\nport=995\n", Values("", "u", "", "995")},
        {"empty port stays empty", "[main]\nport=\n", Values("", "", "", "")},
        {"no section", "host=h\nuser=u\n", SettingsValues()},
        {"other sections ignored", "[other]\nhost=x\n[main]\nuser=u\n[more]\nport=1\n", Values("", "u", "", Port)},
        {"key names without regard to case", "[main]\nHost=a\nUSER=b\nPass=c\npORt=d\n", Values("a", "b", "c", "d")},
        {"blanks belong to key names", "[main]\nhost =b\n host=c\nname=e\n", SettingsValues()},
        {"the first of two keys counts", "[main]\nhost=a\nHOST=b\n[MAIN]\nhost=c\n", Values("a", "", "", Port)},
        {"section name without regard to case", "[Main]\nhost=h\n[OTHER]\n[MAIN]\nuser=u\n",
         Values("h", "u", "", Port)},
        {"section name is not trimmed inside", "[ main ]\nhost=h\n", SettingsValues()},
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
    // Five lines that each end in a newline split into six pieces, the last one empty; a further
    // line or a missing final newline changes the count or that piece.
    const QStringList Lines = QString::fromUtf8(ReadBytes(IniPath)).split(QLatin1Char('\n'));
    ASSERT_EQ(Lines.size(), 6);
    EXPECT_EQ(Lines[0], QStringLiteral("[main]"));
    EXPECT_EQ(Lines[1], QStringLiteral("host=h"));
    EXPECT_EQ(Lines[2], QStringLiteral("user=u"));
    // Only the prefix can be compared, as what follows depends on the key made for this test.
    EXPECT_TRUE(Lines[3].startsWith(QStringLiteral("pass=sodium:v2:"))) << Lines[3].toStdString();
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
        // Without this, " p@ss\t" written in clear as "p@ss" would go unnoticed.
        EXPECT_FALSE(Bytes.contains(Pass.trimmed().toUtf8()));
        // The password must also be there in protected form; a save that simply dropped it would
        // pass the two checks above.
        EXPECT_TRUE(PasswordProtection::IsProtected(StoredPass()));
        EXPECT_EQ(Settings().Load().Pass, Pass);
    }
}

TEST_F(SettingsTest, EmptyPasswordIsStoredEmptyWithoutAKey)
{
    ASSERT_TRUE(Settings().Save(Values(QStringLiteral("h"), QStringLiteral("u"), QString(), QStringLiteral("110"))));
    EXPECT_EQ(StoredPass(), QString());
    // The newlines on both sides prove that the line is there and holds nothing after the equals
    // sign.
    EXPECT_TRUE(ReadBytes(IniPath).contains("\npass=\n"));
    // Nothing needs protecting, so no key may be made.
    EXPECT_FALSE(QFileInfo::exists(KeyPath));
    EXPECT_EQ(Settings().Load().Pass, QString());
}

TEST_F(SettingsTest, FilesAndFoldersArePrivate)
{
    ASSERT_TRUE(Settings().Save(Values(QStringLiteral("h"), QStringLiteral("u"), QStringLiteral("p"),
                                       QStringLiteral("110"))));
    EXPECT_EQ(ModeOf(IniPath), 0600);
    EXPECT_EQ(ModeOf(IniPath + QStringLiteral(".lock")), 0600);
    EXPECT_EQ(ModeOf(KeyPath), 0600);
    EXPECT_EQ(ModeOf(QFileInfo(IniPath).absolutePath()), 0700);
    // The folder above the program's own is made by the save too, and has to be just as private.
    EXPECT_EQ(ModeOf(Dir.filePath(QStringLiteral("config"))), 0700);
    EXPECT_EQ(ModeOf(QFileInfo(KeyPath).absolutePath()), 0700);

    // An older file others could read becomes private on the next save.
    ASSERT_EQ(::chmod(QFile::encodeName(IniPath).constData(), 0644), 0);
    ASSERT_TRUE(Settings().Save(Values(QStringLiteral("h2"), QStringLiteral("u"), QStringLiteral("p"),
                                       QStringLiteral("110"))));
    EXPECT_EQ(ModeOf(IniPath), 0600);
    // Besides the settings only the lock file may remain; a temporary file left by a save would
    // show up here.
    EXPECT_EQ(FilesBesideIni(), (QStringList{QStringLiteral("birchlow.ini"), QStringLiteral("birchlow.ini.lock")}));
}

TEST_F(SettingsTest, PlainPasswordIsReadThenSavedProtected)
{
    WriteIni("[main]\nhost=mail.example.org\nuser=john\npass= old secret \nport=110\n");
    const SettingsValues Loaded = Settings().Load();
    EXPECT_EQ(Loaded.Pass, QStringLiteral(" old secret "));

    ASSERT_TRUE(Settings().Save(Loaded));
    // Searched without the outer blanks, so a trimmed copy left in clear would be found as well.
    EXPECT_FALSE(ReadBytes(IniPath).contains("old secret"));
    EXPECT_TRUE(PasswordProtection::IsProtected(StoredPass()));
    EXPECT_EQ(Settings().Load(), Loaded);
}

// A stored password that cannot be restored here loads as an empty box, and
// stays stored while the box is left as it was: the key or the machine may
// be right again at the next start.
TEST_F(SettingsTest, PasswordThatCannotBeRestoredLoadsEmptyAndIsKept)
{
    const SettingsValues Saved =
        Values(QStringLiteral("mail.example.org"), QStringLiteral("john"), QStringLiteral("secret"), QStringLiteral("995"));
    // Lies in a folder that does not exist yet; the "other key file" case has it made.
    const QString OtherKey = Dir.filePath(QStringLiteral("other/password.key"));
    // Names a file that is never created, which stands for a machine without an id.
    const QString NoMachineId = Dir.filePath(QStringLiteral("no-machine-id"));
    // Gives settings on the same file that protect with another key or machine id, as if the file
    // had been carried elsewhere.
    const auto With = [&](const QString& Key, const QString& Machine) {
        return SettingsFile(IniPath, PasswordProtection(Key, Machine));
    };
    QByteArray KeyBytes;
    struct Case {
        // Repair has three forms: null means the value is lost for good and the last check is
        // skipped, an empty function means the Writer can still open it as it is, and the last
        // case really puts something back.
        const char* Name;
        std::function<SettingsFile()> Writer;   // saves the password
        std::function<SettingsFile()> Prepare;  // breaks something, gives the settings that load
        std::function<void()> Repair;           // puts it right again, if it can be
    };
    const auto Same = [&] { return Settings(); };
    const std::vector<Case> Cases = {
        {"damaged base64", Same,
         [&] {
             // The known prefix makes this count as a protected value that is damaged; without it
             // the text would load as a plain password.
             ReplaceStoredPass(QStringLiteral("sodium:v1:%%not base64%%"));
             return Settings();
         },
         nullptr},
        {"truncated", Same,
         [&] {
             // Takes away the end only, so the prefix still marks the value as protected.
             ReplaceStoredPass(StoredPass().chopped(8));
             return Settings();
         },
         nullptr},
        {"other machine", Same, [&] { return With(KeyPath, OtherMachineId); }, [] {}},
        {"machine id appeared", [&] { return With(KeyPath, NoMachineId); }, Same, [] {}},
        {"machine id vanished", Same, [&] { return With(KeyPath, NoMachineId); }, [] {}},
        {"other key file", Same,
         [&] {
             // Called to get a key file made at OtherKey, so this case meets a valid but wrong key
             // and not a missing one. EXPECT is used because ASSERT cannot return from a lambda
             // that gives a value.
             EXPECT_TRUE(PasswordProtection(OtherKey, MachineId).Protect(QStringLiteral("x"), testfiles::TestOwner()).has_value());
             return With(OtherKey, MachineId);
         },
         [] {}},
        {"key file gone", Same,
         [&] {
             // Kept before the file goes, since only these bytes can open the stored password
             // again.
             KeyBytes = ReadBytes(KeyPath);
             EXPECT_TRUE(QFile::remove(KeyPath));
             return Settings();
         },
         [&] { EXPECT_TRUE(WriteBytes(KeyPath, KeyBytes, 0600)); }},
    };
    for (const Case& C : Cases) {
        SCOPED_TRACE(C.Name);
        // Lets each Writer make its own key, free of what the previous case did to the old one.
        QFile::remove(KeyPath);
        ASSERT_TRUE(C.Writer().Save(Saved));
        // Proves that the password does open before Prepare, so a later empty box is due to that
        // step alone.
        ASSERT_EQ(C.Writer().Load(), Saved);

        const SettingsFile Broken = C.Prepare();
        const SettingsValues Loaded = Broken.Load();
        EXPECT_EQ(Loaded, Values(Saved.Host, Saved.User, QString(), Saved.Port));
        EXPECT_TRUE(Loaded.KeepStoredPass);
        // Read after Prepare: in the damaged cases it is the damaged text itself that has to stay.
        const QString Stored = StoredPass();

        // Closed with the box as it was loaded: the stored value stays.
        SettingsValues Typed = Loaded;
        // Only the port differs, so the password box counts as untouched. Saved as it stands, the
        // empty box would wipe the stored password; KeepStoredPass prevents that.
        Typed.Port = QStringLiteral("1995");
        const SaveResult Result = Broken.Save(ValuesToSave(Loaded, Typed));
        EXPECT_TRUE(Result.Written);
        // Keeping the stored value needs no key, so a missing or wrong key is no fault here.
        EXPECT_FALSE(Result.PassFault.has_value());
        EXPECT_EQ(StoredPass(), Stored);
        EXPECT_EQ(Broken.Load().Port, QStringLiteral("1995"));
        if (C.Repair) {
            C.Repair();
            // Loaded by the Writer and not by Settings(), since in "machine id appeared" only the
            // settings without an id can open the value.
            EXPECT_EQ(C.Writer().Load().Pass, Saved.Pass);
        }
    }
}

// Whoever can write the settings file cannot send the stored password to a
// server of their choice: it opens only with the host and user it was saved
// with (host names as the user means them), and otherwise stays stored, the
// box empty, until a new password is typed.
TEST_F(SettingsTest, StoredPasswordOpensOnlyForItsServerAndUser)
{
    const SettingsValues Saved =
        Values(QStringLiteral(" Mail.Example.org "), QStringLiteral("john"), QStringLiteral("secret"), QStringLiteral("110"));
    struct Case {
        const char* Host;
        const char* User;
        bool Opens;
    };
    // Host names match without regard to case, outer blanks or a final dot. For the user outer
    // blanks do not count but case does: " john " opens, "John" does not.
    const std::vector<Case> Cases = {
        {"mail.example.org.", "john", true},
        {"MAIL.EXAMPLE.ORG", " john ", true},
        {"attacker.example", "john", false},
        {"192.0.2.66", "john", false},
        {"mail.example.org", "John", false},
        {"mail.example.org", "", false},
    };
    for (const Case& C : Cases) {
        SCOPED_TRACE(std::string(C.Host) + "/" + C.User);
        // Puts back host, user and password each time, because the save at the end of a round
        // leaves the changed ones in the file.
        ASSERT_TRUE(Settings().Save(Saved));
        const QString Stored = StoredPass();
        QString Text = QString::fromUtf8(ReadBytes(IniPath));
        // Changes the host behind the program's back. The search text has the blanks of
        // Saved.Host, since the file keeps them and the replacement would otherwise find nothing.
        Text.replace(QStringLiteral("host= Mail.Example.org \n"), QStringLiteral("host=%1\n").arg(QLatin1String(C.Host)));
        Text.replace(QStringLiteral("user=john\n"), QStringLiteral("user=%1\n").arg(QLatin1String(C.User)));
        WriteIni(Text.toUtf8());
        const SettingsValues Loaded = Settings().Load();
        EXPECT_EQ(Loaded.Pass, C.Opens ? Saved.Pass : QString());
        // The flag tells an empty box that hides a stored password from one that is really empty.
        EXPECT_EQ(Loaded.KeepStoredPass, !C.Opens);
        ASSERT_TRUE(Settings().Save(ValuesToSave(Loaded, Loaded)));
        if (!C.Opens) {
            // Saved under the foreign host or user the value is not bound anew, so it still
            // belongs to the server and user it was stored for.
            EXPECT_EQ(StoredPass(), Stored);
        }
    }
}

// The older protected form, not bound to a server, still opens; the next save
// replaces it with the bound one.
TEST_F(SettingsTest, OlderProtectedFormIsReadAndReplaced)
{
    // Done only to have a key file made; WriteIni below replaces the settings themselves.
    ASSERT_TRUE(Settings().Save(Values(QStringLiteral("h"), QStringLiteral("u"), QStringLiteral("x"), QStringLiteral("110"))));
    const QByteArray Key = ReadBytes(KeyPath);
    ASSERT_EQ(Key.size(), 32);
    // The older form, made here as that version made it: a secretbox under a
    // key derived from the stored key, the machine and the user id.
    ASSERT_GE(sodium_init(), 0);
    // The text has 24 characters; the length 25 takes its closing zero byte along as a separator
    // before the next part.
    QByteArray Input("birchlow password key v1", 25);
    // The machine id goes in without its line end, and a zero byte parts it from the user id. A
    // single byte of difference gives another working key.
    Input += "machine-id:" + ReadBytes(MachineId).trimmed() + '\0' + "uid:" + QByteArray::number(::getuid());
    unsigned char Working[32];
    // A keyed hash: the stored key is the key, Input the message, and the 32 bytes that come out
    // are the secretbox key.
    ASSERT_EQ(crypto_generichash(Working, sizeof Working, reinterpret_cast<const unsigned char*>(Input.constData()),
                                 static_cast<unsigned long long>(Input.size()),
                                 reinterpret_cast<const unsigned char*>(Key.constData()), 32),
              0);
    const QByteArray Plain = "older secret";
    // Laid out as nonce, authentication tag, ciphertext: 24 + 16 + 12 bytes for "older secret", 52
    // in all.
    std::vector<unsigned char> Box(crypto_secretbox_NONCEBYTES + crypto_secretbox_MACBYTES + Plain.size());
    randombytes_buf(Box.data(), crypto_secretbox_NONCEBYTES);
    // Reads the nonce from the front of Box and writes tag and ciphertext right behind it, so the
    // nonce must be filled in first.
    ASSERT_EQ(crypto_secretbox_easy(Box.data() + crypto_secretbox_NONCEBYTES,
                                    reinterpret_cast<const unsigned char*>(Plain.constData()),
                                    static_cast<unsigned long long>(Plain.size()), Box.data(), Working),
              0);
    // The length counts the closing zero: 52 bytes give 70 characters without padding, so 71 are
    // reserved. The array made from Text.data() below ends at that zero.
    std::vector<char> Text(sodium_base64_ENCODED_LEN(Box.size(), sodium_base64_VARIANT_URLSAFE_NO_PADDING));
    sodium_bin2base64(Text.data(), Text.size(), Box.data(), Box.size(), sodium_base64_VARIANT_URLSAFE_NO_PADDING);
    WriteIni("[main]\nhost=mail.example.org\nuser=john\npass=sodium:v1:" + QByteArray(Text.data()) + "\nport=110\n");

    const SettingsValues Loaded = Settings().Load();
    EXPECT_EQ(Loaded.Pass, QStringLiteral("older secret"));
    // An older value that opens counts as restored, so the next save protects it afresh instead of
    // keeping it.
    EXPECT_FALSE(Loaded.KeepStoredPass);
    ASSERT_TRUE(Settings().Save(ValuesToSave(Loaded, Loaded)));
    EXPECT_TRUE(StoredPass().startsWith(QStringLiteral("sodium:v2:"))) << StoredPass().toStdString();
    EXPECT_EQ(Settings().Load().Pass, QStringLiteral("older secret"));
    // Now bound: it no longer follows the host elsewhere.
    ReplaceHost(QStringLiteral("attacker.example"));
    EXPECT_EQ(Settings().Load().Pass, QString());
}

TEST_F(SettingsTest, PasswordTypedOverAnUnrestorableOneReplacesIt)
{
    ASSERT_TRUE(Settings().Save(Values(QStringLiteral("h"), QStringLiteral("u"), QStringLiteral("old"), QStringLiteral("110"))));
    // The same file and key with another machine id: enough to make the stored password impossible
    // to restore.
    const SettingsFile OtherMachine(IniPath, PasswordProtection(KeyPath, OtherMachineId));
    const SettingsValues Loaded = OtherMachine.Load();
    ASSERT_TRUE(Loaded.KeepStoredPass);
    const QString Before = StoredPass();

    // A single blank counts as typed too, because the box was loaded empty. Both rounds start from
    // the same Loaded values.
    for (const QString& Typed : {QStringLiteral("new"), QStringLiteral(" ")}) {
        // This variable hides the helper function Values inside the loop.
        SettingsValues Values = Loaded;
        Values.Pass = Typed;
        EXPECT_FALSE(ValuesToSave(Loaded, Values).KeepStoredPass);
        ASSERT_TRUE(OtherMachine.Save(ValuesToSave(Loaded, Values)));
        EXPECT_NE(StoredPass(), Before);
        // The new password is protected for this other machine, so the settings that could not
        // open the old one can open it.
        EXPECT_EQ(OtherMachine.Load().Pass, Typed);
    }
    // A restored password is never held back, whatever the box holds.
    const SettingsValues Restored = OtherMachine.Load();
    EXPECT_FALSE(Restored.KeepStoredPass);
    // The box is unchanged here as well, yet nothing is kept back: the flag is only for a password
    // that did not load.
    EXPECT_FALSE(ValuesToSave(Restored, Restored).KeepStoredPass);
}

TEST_F(SettingsTest, LongValuesAreCut)
{
    const QString Long2047(2047, QLatin1Char('h'));
    struct Case {
        const char* Name;
        QByteArray Line;
        QString Expected;
    };
    // The limit is 2047 UTF-16 units after decoding, not bytes: 3000 Cyrillic letters take 6000
    // bytes but are cut to 2047 letters. Of 2046 letters and two blanks one blank stays. The emoji
    // takes two units, 2046 + 2 = 2048, so it goes as a whole and 2046 remain.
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
    // Length is the only thing wrong with these lines, so each key keeps its first 2047
    // characters.
    const SettingsValues Loaded = Settings().Load();
    EXPECT_EQ(Loaded.User, QString(2047, QLatin1Char('u')));
    EXPECT_EQ(Loaded.Pass, QString(2047, QLatin1Char('p')));
    EXPECT_EQ(Loaded.Port, QString(2047, QLatin1Char('1')));
}

TEST_F(SettingsTest, ProtectedPasswordCutShortIsLost)
{
    // Protection makes the stored text longer than the password, so the limit is reached well
    // before 2047 typed characters: 1000 still fit, 1600 do not.
    const QString ShortEnough(1000, QLatin1Char('s'));
    ASSERT_TRUE(Settings().Save(Values(QStringLiteral("h"), QString(), ShortEnough, QStringLiteral("110"))));
    ASSERT_LE(StoredPass().size(), 2047);
    EXPECT_EQ(Settings().Load().Pass, ShortEnough);

    const QString TooLong(1600, QLatin1Char('s'));
    ASSERT_TRUE(Settings().Save(Values(QStringLiteral("h"), QString(), TooLong, QStringLiteral("110"))));
    ASSERT_GT(StoredPass().size(), 2047);
    // The file holds the full value, but loading cuts it, and a protected value without its end
    // cannot be opened. The other values load as usual.
    EXPECT_EQ(Settings().Load(), Values(QStringLiteral("h"), QString(), QString(), QStringLiteral("110")));
}

TEST_F(SettingsTest, SaveBelowARegularFileFails)
{
    const QString Blocker = Dir.filePath(QStringLiteral("blocker"));
    ASSERT_TRUE(WriteBytes(Blocker, "not a folder", 0644));
    // In the first path the regular file stands where the settings folder should be, in the second
    // where that folder's parent should be.
    for (const QString& Path : {Blocker + QStringLiteral("/birchlow.ini"),
                                Blocker + QStringLiteral("/birchlow/birchlow.ini")}) {
        SCOPED_TRACE(Path.toStdString());
        const SettingsFile File(Path, PasswordProtection(KeyPath, MachineId));
        EXPECT_FALSE(File.Save(Values(QStringLiteral("h"), QStringLiteral("u"), QStringLiteral("p"),
                                      QStringLiteral("110"))));
        // A failed save must not replace or empty the file that is in its way.
        EXPECT_EQ(ReadBytes(Blocker), QByteArray("not a folder"));
    }
}

// A line break in a box (a pasted value) never blocks the save: the
// password is stored protected, which has none, and the other values get a
// blank in its place, so no line of the file can turn into another key.
TEST_F(SettingsTest, LineBreaksNeverBlockTheSave)
{
    struct Case {
        const char* Name;
        SettingsValues Typed;
        SettingsValues Expected;
    };
    // A lone CR or LF becomes one blank, and CR LF together also one: "a\r\nb" gives "a b".
    // Written as typed, "h\nport=1" would put a port line above the real one, and as the first of
    // two keys counts, the port would load as 1.
    const std::vector<Case> Cases = {
        {"password with a trailing newline", Values("h", "u", "secret\n", "110"), Values("h", "u", "secret\n", "110")},
        {"password with CR LF inside", Values("h", "u", "new\r\nsecret", "110"), Values("h", "u", "new\r\nsecret", "110")},
        {"host that would add a port line", Values("h\nport=1", "u", "p", "110"), Values("h port=1", "u", "p", "110")},
        {"user with a CR", Values("h", "u\r", "p", "110"), Values("h", "u ", "p", "110")},
        {"user with CR LF", Values("h", "a\r\nb", "p", "110"), Values("h", "a b", "p", "110")},
        {"port with a newline", Values("h", "u", "p", "110\n"), Values("h", "u", "p", "110 ")},
        {"section line in the host", Values("h\n[other]", "u", "p", "110"), Values("h [other]", "u", "p", "110")},
    };
    for (const Case& C : Cases) {
        SCOPED_TRACE(C.Name);
        const SaveResult Saved = Settings().Save(C.Typed);
        EXPECT_TRUE(Saved.Written);
        EXPECT_FALSE(Saved.PassFault.has_value());
        EXPECT_EQ(Settings().Load(), C.Expected);
        const QStringList Lines = QString::fromUtf8(ReadBytes(IniPath)).split(QLatin1Char('\n'));
        // Six pieces mean five lines, so no typed value has added one.
        ASSERT_EQ(Lines.size(), 6);
        EXPECT_EQ(Lines[0], QStringLiteral("[main]"));
        // Also fixes the position: a line slipped in by host or user would push the password
        // further down.
        EXPECT_TRUE(Lines[3].startsWith(QStringLiteral("pass=sodium:v2:")));
    }
    EXPECT_EQ(FilesBesideIni(), (QStringList{QStringLiteral("birchlow.ini"), QStringLiteral("birchlow.ini.lock")}));
}

TEST_F(SettingsTest, WriteErrorLeavesThePreviousFile)
{
    const SettingsValues Good =
        Values(QStringLiteral("mail.example.org"), QStringLiteral("john"), QStringLiteral("secret"), QStringLiteral("110"));
    // Makes the key file as well, so the limited save below needs no new key and fails on the
    // settings text.
    ASSERT_TRUE(Settings().Save(Good));
    const QByteArray Before = ReadBytes(IniPath);

    // Let the process write no file longer than a few bytes, so writing the
    // new text fails halfway (EFBIG instead of the default signal).
    rlimit Old {};
    ASSERT_EQ(::getrlimit(RLIMIT_FSIZE, &Old), 0);
    // By default this signal ends the process; ignored, the write returns an error that Save can
    // report.
    const auto OldHandler = std::signal(SIGXFSZ, SIG_IGN);
    rlimit Small = Old;
    // Only the soft limit goes down, so the process may raise it again without special rights.
    // Sixteen bytes end within the host line, after "[main]\nhost=othe".
    Small.rlim_cur = 16;
    ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &Small), 0);
    // Kept in a variable and checked only once the limit is back: an ASSERT that left the test
    // here would leave the limit on for the tests after it.
    const bool Saved = Settings()
                           .Save(Values(QStringLiteral("other.example.org"), QStringLiteral("jane"),
                                        QStringLiteral("new"), QStringLiteral("995")))
                           .Written;
    ::setrlimit(RLIMIT_FSIZE, &Old);
    // Comes after the limit is restored, so no write can meet the small limit with the default
    // action in force.
    std::signal(SIGXFSZ, OldHandler);

    EXPECT_FALSE(Saved);
    // Compared byte for byte, since a half-written file could still load some of its values.
    EXPECT_EQ(ReadBytes(IniPath), Before);
    EXPECT_EQ(Settings().Load(), Good);
    // The text that was written in part must not be left lying beside the settings.
    EXPECT_EQ(FilesBesideIni(), (QStringList{QStringLiteral("birchlow.ini"), QStringLiteral("birchlow.ini.lock")}));
}

TEST(SettingsPath, FollowsXdgConfigHome)
{
    using testfiles::EnvOverride;
    // Gives the fallback a known base, so the expected paths do not depend on who runs the test.
    const EnvOverride Home("HOME", QByteArray("/home/someone"));
    struct Case {
        // nullopt stands for a variable that is not set, as distinct from one that is set but
        // empty.
        std::optional<QByteArray> XdgConfigHome;
        QString Expected;
    };
    // Only an absolute path counts. Unset, empty and relative values all fall back to .config
    // below HOME, as the XDG rules ask for relative ones.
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
        // Built after the override is in place, so settings made without a path must settle on the
        // same default.
        EXPECT_EQ(SettingsFile().Path(), C.Expected);
    }
}

}  // namespace
