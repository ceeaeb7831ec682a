// The choice between keyring and key file, against a stand-in keyring that
// can refuse a key or forget it: the key file goes only once the keyring
// gives its key back, and every key there is may open a stored value.

#include "DesktopKeyStore.h"
#include "PasswordProtection.h"

#include "FileHelpers.h"

#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <memory>
#include <vector>

using platform::DesktopKeyStore;
using platform::FileKeyStore;
using platform::PasswordProtection;
using platform::SecretKey;
using platform::SecretServiceKeyStore;
using testfiles::ReadBytes;
using testfiles::WriteBytes;

namespace {

// Runs a DesktopKeyStore over an in-memory keyring and a real key file in a temporary directory,
// and tells which key was used by what opens under which protection. The keyring is shared with
// the store, so a test can flip its flags or fill Held between calls and the store meets the
// change on its next request. Desktop goes through keyring and file together, FileOnly through the
// file alone, and Only through a separate keyring with one chosen key; all three use the same
// machine id file.
class StandInKeyring : public SecretServiceKeyStore {
public:
    bool Answers = true;   // false: as a keyring that is not there
    bool TakesKeys = true;  // false: Add is refused
    bool Forgets = false;   // Add says yes, but the key is not there afterwards
    std::vector<SecretKey> Held;
    int Adds = 0;

    Result Keys(std::vector<SecretKey>& Out) override
    {
        // Cleared before the check, so a keyring that does not answer hands back no keys from an
        // earlier call.
        Out.clear();
        if (!Answers)
            return Result::Unavailable;
        Out = Held;
        // An empty keyring that answers is Missing, not Unavailable; the tests expect a first key
        // to be made in the keyring for the one and in the file for the other.
        return Held.empty() ? Result::Missing : Result::Found;
    }
    Result Add(const SecretKey& Key) override
    {
        // Counted before the refusal below, so refused attempts show in Adds too.
        ++Adds;
        if (!Answers || !TakesKeys)
            return Result::Unavailable;
        // With Forgets set, the result is still Found but Held stays as it was, so only a later
        // Keys call shows that the key is not there.
        if (!Forgets)
            Held.push_back(Key);
        return Result::Found;
    }
    QString Problem() const override { return QStringLiteral("stand-in"); }
};

class DesktopKeyStoreTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(Dir.isValid());
        // The data directory is not made here, so the first save of a key file has to make it.
        KeyPath = Dir.filePath(QStringLiteral("data/password.key"));
        MachineId = Dir.filePath(QStringLiteral("machine-id"));
        ASSERT_TRUE(WriteBytes(MachineId, "9f8e7d6c5b4a39281706f5e4d3c2b1a0\n", 0644));
        Keyring = std::make_shared<StandInKeyring>();
        Keys = std::make_shared<DesktopKeyStore>(Keyring, FileKeyStore(KeyPath));
    }

    // Each call makes a new protection over the same Keys, so what InUse reports afterwards comes
    // from the store these calls went through.
    PasswordProtection Desktop() const { return PasswordProtection(Keys, MachineId); }
    PasswordProtection FileOnly() const { return PasswordProtection(KeyPath, MachineId); }
    // Protection over a keyring that holds just Key.
    PasswordProtection Only(const SecretKey& Key) const
    {
        auto Single = std::make_shared<StandInKeyring>();
        Single->Held = {Key};
        // The file path differs from KeyPath, so the test's own key file cannot supply a second
        // key.
        return PasswordProtection(std::make_shared<DesktopKeyStore>(Single, FileKeyStore(Dir.filePath("none"))),
                                  MachineId);
    }

    // Declared first and so destroyed last; its destructor removes the directory with the files in
    // it.
    QTemporaryDir Dir;
    QString KeyPath;
    QString MachineId;
    std::shared_ptr<StandInKeyring> Keyring;
    std::shared_ptr<DesktopKeyStore> Keys;
};

TEST_F(DesktopKeyStoreTest, KeyFileGoesOnlyOnceTheKeyringGivesTheKeyBack)
{
    struct Case {
        const char* Name;
        bool TakesKeys;
        bool Forgets;
        bool FileGoes;
    };
    const Case Cases[] = {
        {"keyring takes the key", true, false, true},
        {"keyring refuses the key", false, false, false},
        {"keyring says yes but does not hold it", true, true, false},
    };
    for (const Case& C : Cases) {
        SCOPED_TRACE(C.Name);
        // The refusing case leaves its file behind; without this the next case would start with
        // that old key.
        QFile::remove(KeyPath);
        // Keyring and store are replaced together, since the old store would go on using the old
        // keyring, with the first case's key in it.
        Keyring = std::make_shared<StandInKeyring>();
        Keys = std::make_shared<DesktopKeyStore>(Keyring, FileKeyStore(KeyPath));
        const std::optional<QString> Stored = FileOnly().Protect(QStringLiteral("secret"), testfiles::TestOwner());
        ASSERT_TRUE(Stored.has_value());
        // Read now, because the Unprotect below may take the file away.
        const QByteArray FileKey = ReadBytes(KeyPath);
        Keyring->TakesKeys = C.TakesKeys;
        Keyring->Forgets = C.Forgets;

        EXPECT_EQ(Desktop().Unprotect(*Stored, testfiles::TestOwner()), QStringLiteral("secret"));
        EXPECT_EQ(QFileInfo::exists(KeyPath), !C.FileGoes);
        if (!C.FileGoes) {
            EXPECT_EQ(ReadBytes(KeyPath), FileKey);
            // What the file key protected keeps opening, and a new value still opens later.
            const std::optional<QString> Again = Desktop().Protect(QStringLiteral("new"), testfiles::TestOwner());
            ASSERT_TRUE(Again.has_value());
            // Where Add says yes but keeps nothing, a value protected under the forgotten key
            // would fail to open here.
            EXPECT_EQ(Desktop().Unprotect(*Again, testfiles::TestOwner()), QStringLiteral("new"));
            EXPECT_EQ(Desktop().Unprotect(*Stored, testfiles::TestOwner()), QStringLiteral("secret"));
        } else {
            ASSERT_EQ(Keyring->Held.size(), 1u);
            // The same 32 bytes as in the file: the key was moved, not replaced by a new one.
            EXPECT_EQ(QByteArray(reinterpret_cast<const char*>(Keyring->Held[0].Bytes.data()), 32), FileKey);
            EXPECT_EQ(Keys->InUse(), DesktopKeyStore::Store::Keyring);
        }
    }
}

TEST_F(DesktopKeyStoreTest, EveryKeyOpensAndTheFirstProtects)
{
    SecretKey Older;
    SecretKey Newer;
    ASSERT_TRUE(SecretKey::MakeRandom(Older));
    ASSERT_TRUE(SecretKey::MakeRandom(Newer));
    Keyring->Held = {Older, Newer};
    // Protected under the second key in Held, so it opens below only if the store goes on past
    // Older.
    const std::optional<QString> UnderNewer = Only(Newer).Protect(QStringLiteral("one"), testfiles::TestOwner());
    ASSERT_TRUE(UnderNewer.has_value());
    EXPECT_EQ(Desktop().Unprotect(*UnderNewer, testfiles::TestOwner()), QStringLiteral("one"));

    const std::optional<QString> Fresh = Desktop().Protect(QStringLiteral("two"), testfiles::TestOwner());
    ASSERT_TRUE(Fresh.has_value());
    // Opens with Older alone, which shows that the first key in Held protected it.
    EXPECT_EQ(Only(Older).Unprotect(*Fresh, testfiles::TestOwner()), QStringLiteral("two"));
    EXPECT_EQ(Keyring->Adds, 0);
    EXPECT_FALSE(QFileInfo::exists(KeyPath));
}

TEST_F(DesktopKeyStoreTest, FirstKeyIsMadeInTheKeyringAndNowhereElse)
{
    const std::optional<QString> Stored = Desktop().Protect(QStringLiteral("secret"), testfiles::TestOwner());
    ASSERT_TRUE(Stored.has_value());
    EXPECT_EQ(Keyring->Adds, 1);
    ASSERT_EQ(Keyring->Held.size(), 1u);
    EXPECT_FALSE(QFileInfo::exists(KeyPath));
    // A keyring holding just this key opens the value, so the key that was added is also the one
    // that protected it.
    EXPECT_EQ(Only(Keyring->Held[0]).Unprotect(*Stored, testfiles::TestOwner()), QStringLiteral("secret"));
    EXPECT_EQ(Keys->InUse(), DesktopKeyStore::Store::Keyring);
}

TEST_F(DesktopKeyStoreTest, NoKeyringMeansTheFileAndNothingRemoved)
{
    Keyring->Answers = false;
    const std::optional<QString> Stored = Desktop().Protect(QStringLiteral("secret"), testfiles::TestOwner());
    ASSERT_TRUE(Stored.has_value());
    EXPECT_EQ(Keys->InUse(), DesktopKeyStore::Store::File);
    EXPECT_EQ(ReadBytes(KeyPath).size(), 32);
    EXPECT_EQ(FileOnly().Unprotect(*Stored, testfiles::TestOwner()), QStringLiteral("secret"));

    // Once the keyring answers, the key moves there and still opens the value.
    Keyring->Answers = true;
    // Unprotect alone sets off the move, through the same store that reported File above, so that
    // earlier choice does not stick.
    EXPECT_EQ(Desktop().Unprotect(*Stored, testfiles::TestOwner()), QStringLiteral("secret"));
    EXPECT_FALSE(QFileInfo::exists(KeyPath));
    EXPECT_EQ(Keyring->Held.size(), 1u);
}

}  // namespace
