// The key file: it appears whole or not at all, first saves at the same
// moment agree on one key, and nothing in its place makes a reader wait.

#include "FileKeyStore.h"
#include "PasswordProtection.h"

#include "FileHelpers.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <future>
#include <optional>
#include <thread>
#include <vector>

using platform::FileKeyStore;
using platform::KeyFault;
using platform::PasswordProtection;
using platform::SecretKey;
using testfiles::ModeOf;
using testfiles::ReadBytes;
using testfiles::WriteBytes;

namespace {

// Runs FileKeyStore against real files in a temporary directory, both directly and through
// PasswordProtection, and compares its results with the bytes, modes and names found on disk. The
// fixture only prepares paths and a machine id file; the key's directory is left missing, so a
// first save has to make it. Tests that need something else in place before the store runs make
// the directory themselves.
class FileKeyStoreTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(Dir.isValid());
        KeyPath = Dir.filePath(QStringLiteral("data/birchlow/password.key"));
        MachineId = Dir.filePath(QStringLiteral("machine-id"));
        ASSERT_TRUE(WriteBytes(MachineId, "5e1f0c9a7b3d4e2f8a6c1b0d9e7f3a25\n", 0644));
    }

    QStringList FilesBesideKey(const QString& Key) const
    {
        // Hidden is needed because temporary key files have names starting with a dot; without it
        // a leftover would go unseen.
        return QDir(QFileInfo(Key).absolutePath()).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot);
    }

    QTemporaryDir Dir;
    QString KeyPath;
    QString MachineId;
};

// Each round, several first saves race for a key file that is not there yet;
// every password they protect must open with the one key that is left.
TEST_F(FileKeyStoreTest, FirstSavesAtTheSameMomentAgree)
{
    constexpr int Rounds = 40;
    constexpr int Savers = 6;
    int Failed = 0;
    for (int Round = 0; Round < Rounds; ++Round) {
        // Each round has a directory of its own, such as round-0/birchlow, so no earlier key is
        // found and making the directories is part of the race.
        const QString Key = Dir.filePath(QStringLiteral("round-%1/birchlow/password.key").arg(Round));
        std::atomic<int> Ready{0};
        // Sized before the threads start and never resized, so each thread can write its own
        // element without a lock.
        std::vector<std::optional<QString>> Stored(Savers);
        std::vector<std::thread> Threads;
        for (int I = 0; I < Savers; ++I) {
            Threads.emplace_back([&, I] {
                const PasswordProtection Protection(Key, MachineId);
                ++Ready;
                // Each thread counts itself in and spins until all 6 are there, so the Protect
                // calls start as close together as possible.
                while (Ready.load() < Savers) {
                }
                Stored[I] = Protection.Protect(QStringLiteral("secret-%1").arg(I), testfiles::TestOwner());
            });
        }
        for (std::thread& T : Threads)
            T.join();

        const PasswordProtection After(Key, MachineId);
        for (int I = 0; I < Savers; ++I) {
            // A save that gave nothing counts as failed, and testing it first keeps an empty
            // optional from being dereferenced. A saver that used a key other than the one left on
            // disk fails at Unprotect.
            if (!Stored[I] || After.Unprotect(*Stored[I], testfiles::TestOwner()) != QStringLiteral("secret-%1").arg(I))
                ++Failed;
        }
        // Savers that lost the race must not leave their temporary files behind either.
        EXPECT_EQ(FilesBesideKey(Key), QStringList{QStringLiteral("password.key")}) << "round " << Round;
        EXPECT_EQ(ModeOf(Key), 0600);
    }
    EXPECT_EQ(Failed, 0) << "of " << Rounds * Savers << " saves";
}

TEST_F(FileKeyStoreTest, AKeyThereAlreadyIsNeverReplaced)
{
    const FileKeyStore Store(KeyPath);
    SecretKey First;
    ASSERT_EQ(Store.ReadOrCreate(First), FileKeyStore::Result::Found);
    const QByteArray OnDisk = ReadBytes(KeyPath);

    SecretKey Other;
    ASSERT_TRUE(SecretKey::MakeRandom(Other));
    SecretKey Out;
    // Found here means that a key is in place, not that Other was stored: Out receives the key
    // already on disk.
    EXPECT_EQ(Store.Add(Other, Out), FileKeyStore::Result::Found);
    EXPECT_TRUE(Out == First);
    EXPECT_FALSE(Out == Other);
    EXPECT_EQ(ReadBytes(KeyPath), OnDisk);
    EXPECT_EQ(FilesBesideKey(KeyPath), QStringList{QStringLiteral("password.key")});
}

// A temporary file left by a save that was cut short is not a key, and does
// not keep the next save from making one.
TEST_F(FileKeyStoreTest, LeftoverOfAnInterruptedSaveIsNoKey)
{
    // The store has not run yet, so the directory for the leftover has to be made here.
    ASSERT_TRUE(QDir().mkpath(QFileInfo(KeyPath).absolutePath()));
    const QString Leftover = QFileInfo(KeyPath).absolutePath() + QStringLiteral("/.password.key.new-Ab12Cd");
    ASSERT_TRUE(WriteBytes(Leftover, QByteArray(7, 'k'), 0600));
    const FileKeyStore Store(KeyPath);
    SecretKey Key;
    // Missing rather than Fault: the leftover is not looked at, and so ReadOrCreate is free to
    // make a key.
    EXPECT_EQ(Store.Read(Key), FileKeyStore::Result::Missing);
    EXPECT_EQ(Store.ReadOrCreate(Key), FileKeyStore::Result::Found);
    EXPECT_EQ(ReadBytes(KeyPath).size(), 32);
    EXPECT_EQ(ReadBytes(Leftover), QByteArray(7, 'k'));
}

TEST_F(FileKeyStoreTest, ReadNamesWhatIsWrong)
{
    const FileKeyStore Store(KeyPath);
    SecretKey Key;
    ASSERT_EQ(Store.ReadOrCreate(Key), FileKeyStore::Result::Found);
    // A valid key, so that in the two mode cases only the mode is wrong; cut to 31 bytes or
    // doubled to 64 it gives the wrong sizes.
    const QByteArray Good = ReadBytes(KeyPath);
    struct Case {
        const char* Name;
        QByteArray Content;
        mode_t Mode;
        KeyFault::Kind Expected;
    };
    const Case Cases[] = {
        {"others may read", Good, 0604, KeyFault::Kind::OpenToOthers},
        {"group may read", Good, 0640, KeyFault::Kind::OpenToOthers},
        {"empty", QByteArray(), 0600, KeyFault::Kind::Empty},
        {"short", Good.left(31), 0600, KeyFault::Kind::WrongSize},
        {"long", Good + Good, 0600, KeyFault::Kind::WrongSize},
    };
    for (const Case& C : Cases) {
        SCOPED_TRACE(C.Name);
        // Sets content and mode anew each time, so nothing of the previous case carries over.
        ASSERT_TRUE(WriteBytes(KeyPath, C.Content, C.Mode));
        KeyFault Fault;
        EXPECT_EQ(Store.Read(Key, &Fault), FileKeyStore::Result::Fault);
        EXPECT_EQ(Fault.What, C.Expected);
        EXPECT_EQ(Fault.Path, KeyPath);
        if (C.Expected == KeyFault::Kind::WrongSize) {
            EXPECT_EQ(Fault.Size, C.Content.size());
        }
        if (C.Expected == KeyFault::Kind::OpenToOthers) {
            EXPECT_EQ(Fault.Mode, C.Mode);
        }
        // Nothing made afresh over it either.
        EXPECT_EQ(Store.ReadOrCreate(Key, &Fault), FileKeyStore::Result::Fault);
        // The faulty content must still be there, since a new key written over it would make
        // values protected under the old one unreadable.
        EXPECT_EQ(ReadBytes(KeyPath), C.Content);
    }
}

TEST_F(FileKeyStoreTest, PipeInPlaceOfTheKeyIsAFaultNotAWait)
{
    ASSERT_TRUE(QDir().mkpath(QFileInfo(KeyPath).absolutePath()));
    const QByteArray Native = QFile::encodeName(KeyPath);
    // A plain open of a pipe for reading blocks until something opens it for writing, which is the
    // wait this test looks for.
    ASSERT_EQ(::mkfifo(Native.constData(), 0600), 0);
    // launch::async forces a separate thread; a deferred task would not start during wait_for and
    // would never be ready.
    auto Reading = std::async(std::launch::async, [&] {
        SecretKey Key;
        KeyFault Fault;
        const FileKeyStore::Result Result = FileKeyStore(KeyPath).Read(Key, &Fault);
        return std::make_pair(Result, Fault.What);
    });
    if (Reading.wait_for(std::chrono::seconds(3)) != std::future_status::ready) {
        // Let the stuck reader go before failing.
        const int Writer = ::open(Native.constData(), O_WRONLY);
        ::close(Writer);
        // The open and close above give the reader its writer and then end of file. Without them
        // FAIL would hang too, as a future from std::async waits for its task when destroyed.
        Reading.wait();
        FAIL() << "reading the key waited for a writer";
    }
    const auto [Result, Kind] = Reading.get();
    EXPECT_EQ(Result, FileKeyStore::Result::Fault);
    EXPECT_EQ(Kind, KeyFault::Kind::NotAFile);
}

TEST_F(FileKeyStoreTest, RemoveTakesTheFileAway)
{
    const FileKeyStore Store(KeyPath);
    SecretKey Key;
    ASSERT_EQ(Store.ReadOrCreate(Key), FileKeyStore::Result::Found);
    EXPECT_TRUE(Store.Remove());
    EXPECT_FALSE(QFileInfo::exists(KeyPath));
    // The same Store sees the file gone, so it does not answer from a key it read earlier.
    EXPECT_EQ(Store.Read(Key), FileKeyStore::Result::Missing);
    EXPECT_TRUE(Store.Remove());  // gone already is gone
}

}  // namespace
