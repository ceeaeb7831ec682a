/*
 * Keeps one secret key in a file and hands it out only after the opened file has passed checks on
 * its type, owner, mode and size. KeysToOpen goes through Read alone, while KeyToProtect goes
 * through ReadOrCreate, which makes a random key and calls Add only when Read says Missing. Add
 * fills a temporary file, flushes it and gives it the final name without replacing anything.
 * KeyPath is the only state, so several users of one path meet on the disk and depend on that
 * order of steps.
 */
#include "FileKeyStore.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStringList>

#include <cerrno>
#include <cstdio>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/types.h>
#include <unistd.h>

#include <utility>

namespace platform {

namespace {

KeyFault MakeFault(KeyFault::Kind What, const QString& Path, int Error = 0)
{
    KeyFault Fault;
    Fault.What = What;
    Fault.Path = Path;
    Fault.Error = Error;
    return Fault;
}

void Report(KeyFault* Out, KeyFault Fault)
{
    if (Out != nullptr)
        *Out = std::move(Fault);
}

// Creates Folder and any missing parents, each new one private to the user.
// 0 on success, else the errno of the step that failed.
int MakePrivateFolder(const QString& Folder)
{
    // Works down from the root: for /a/b it looks at /a and then at /a/b. A relative Folder is
    // made absolute first, and a folder that exists already keeps its mode.
    const QString Clean = QDir::cleanPath(QFileInfo(Folder).absoluteFilePath());
    const QStringList Parts = Clean.split(QLatin1Char('/'), Qt::SkipEmptyParts);
    QString Current;
    for (const QString& Part : Parts) {
        Current += QLatin1Char('/') + Part;
        const QByteArray Native = QFile::encodeName(Current);
        struct stat Info {};
        if (::stat(Native.constData(), &Info) == 0) {
            if (!S_ISDIR(Info.st_mode))
                return ENOTDIR;
            continue;
        }
        if (errno != ENOENT)
            return errno;
        if (::mkdir(Native.constData(), 0700) == 0) {
            // The umask may have taken bits away; the owner needs all three.
            if (::chmod(Native.constData(), 0700) != 0)
                return errno;
        } else if (errno != EEXIST) {
            return errno;
        }
    }
    return 0;
}

bool ReadAll(int Fd, unsigned char* Data, size_t Size)
{
    // One read may deliver less than was asked for, so 20 bytes and then 12 complete a 32-byte
    // key. A signal only repeats the call; an end of file before Size is a failure.
    size_t Done = 0;
    while (Done < Size) {
        const ssize_t Got = ::read(Fd, Data + Done, Size - Done);
        if (Got < 0 && errno == EINTR)
            continue;
        if (Got <= 0)
            return false;
        Done += static_cast<size_t>(Got);
    }
    return true;
}

bool WriteAll(int Fd, const unsigned char* Data, size_t Size)
{
    size_t Done = 0;
    while (Done < Size) {
        const ssize_t Put = ::write(Fd, Data + Done, Size - Done);
        if (Put < 0 && errno == EINTR)
            continue;
        if (Put <= 0)
            return false;
        Done += static_cast<size_t>(Put);
    }
    return true;
}

// Flushing a file does not cover its entry in the folder, so the folder is flushed on its own.
// This is best effort: errors are not passed on.
void SyncFolder(const QByteArray& Folder)
{
    const int Fd = ::open(Folder.constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (Fd >= 0) {
        ::fsync(Fd);
        ::close(Fd);
    }
}

// Gives the complete temporary file Temp the name Final, unless Final exists.
// 0 on success, else errno (EEXIST when Final is there already). Filesystems
// without hard links get the same one-step rename that refuses to replace.
int LinkIntoPlace(const QByteArray& Temp, const QByteArray& Final)
{
    if (::link(Temp.constData(), Final.constData()) == 0) {
        ::unlink(Temp.constData());
        return 0;
    }
    // Saved at once because the unlink below may change errno. Only the three codes tested next
    // lead on to the rename; EEXIST goes straight back to Add.
    const int LinkError = errno;
    if (LinkError != EPERM && LinkError != EOPNOTSUPP && LinkError != ENOSYS) {
        ::unlink(Temp.constData());
        return LinkError;
    }
    // On success the name Temp is gone already, so there is nothing left to unlink.
    const int Rc = ::renameat2(AT_FDCWD, Temp.constData(), AT_FDCWD, Final.constData(), RENAME_NOREPLACE);
    const int RenameError = errno;
    if (Rc == 0)
        return 0;
    ::unlink(Temp.constData());
    return RenameError;
}

}  // namespace

FileKeyStore::FileKeyStore(QString Path)
    : KeyPath(std::move(Path))
{
}

// Missing leaves Out and Fault untouched, which lets ReadOrCreate tell an absent file from an
// unfit one. Once the file has been opened, a failure wipes Out.
FileKeyStore::Result FileKeyStore::Read(SecretKey& Out, KeyFault* Fault) const
{
    const QByteArray Native = QFile::encodeName(KeyPath);
    // No following links, and no waiting for a writer should a pipe be there.
    const int Fd = ::open(Native.constData(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK);
    if (Fd < 0) {
        const int Error = errno;
        if (Error == ENOENT)
            return Result::Missing;
        if (Error == ELOOP)
            Report(Fault, MakeFault(KeyFault::Kind::NotAFile, KeyPath));
        else if (Error == ENOTDIR)
            Report(Fault, MakeFault(KeyFault::Kind::FolderUnusable, KeyPath, Error));
        else
            Report(Fault, MakeFault(KeyFault::Kind::Unreadable, KeyPath, Error));
        return Result::Fault;
    }

    // The checks use the open descriptor and not the path, so they hold for the very file that is
    // read, even if the name is given to another one meanwhile.
    KeyFault Found = MakeFault(KeyFault::Kind::Unreadable, KeyPath);
    bool Ok = false;
    struct stat Info {};
    if (::fstat(Fd, &Info) != 0) {
        Found.Error = errno;
    } else if (!S_ISREG(Info.st_mode)) {
        Found.What = KeyFault::Kind::NotAFile;
    } else if (Info.st_uid != ::getuid()) {
        // Tested before the mode, since the chmod advised for an open file would not help with a
        // file of another account.
        Found.What = KeyFault::Kind::OtherOwner;
        Found.Owner = Info.st_uid;
    } else if ((Info.st_mode & 077) != 0) {
        // Mode 0644 leaves 044 under the mask and is refused; 0600 and 0400 leave 0 and pass.
        Found.What = KeyFault::Kind::OpenToOthers;
        Found.Mode = Info.st_mode & 07777;
    } else if (Info.st_size == 0) {
        Found.What = KeyFault::Kind::Empty;
    } else if (Info.st_size != static_cast<off_t>(Out.Bytes.size())) {
        Found.What = KeyFault::Kind::WrongSize;
        Found.Size = Info.st_size;
    } else {
        Ok = ReadAll(Fd, Out.Bytes.data(), Out.Bytes.size());
        if (!Ok)
            Found.Error = errno != 0 ? errno : EIO;
    }
    ::close(Fd);
    if (!Ok) {
        Out.Wipe();
        Report(Fault, std::move(Found));
        return Result::Fault;
    }
    return Result::Found;
}

FileKeyStore::Result FileKeyStore::Add(const SecretKey& Key, SecretKey& Out, KeyFault* Fault) const
{
    const QFileInfo Info(KeyPath);
    if (const int Error = MakePrivateFolder(Info.absolutePath()); Error != 0) {
        Report(Fault, MakeFault(KeyFault::Kind::FolderUnusable, KeyPath, Error));
        return Result::Fault;
    }

    // The temporary file is made owner-only from the start, so the key is
    // never readable by anyone else, not even for a moment.
    const QByteArray Final = QFile::encodeName(Info.absoluteFilePath());
    const QByteArray Folder = QFile::encodeName(Info.absolutePath());
    // It sits in the same folder because neither a link nor a rename can cross filesystems. For
    // password.key the pattern is .password.key.new-XXXXXX, and mkostemp writes the name it really
    // used back into Temp.
    QByteArray Temp = Folder + "/." + QFile::encodeName(Info.fileName()) + ".new-XXXXXX";
    const int Fd = ::mkostemp(Temp.data(), O_CLOEXEC);
    if (Fd < 0) {
        Report(Fault, MakeFault(KeyFault::Kind::FolderUnusable, KeyPath, errno));
        return Result::Fault;
    }
    // The data must reach the disk before the final name does, or a crash could leave a named file
    // without its key. The chain stops at the first step that fails.
    bool Written = ::fchmod(Fd, 0600) == 0 && WriteAll(Fd, Key.Bytes.data(), Key.Bytes.size()) && ::fsync(Fd) == 0;
    int Error = errno;
    if (::close(Fd) != 0 && Written) {
        Written = false;
        Error = errno;
    }
    if (!Written) {
        ::unlink(Temp.constData());
        Report(Fault, MakeFault(KeyFault::Kind::Unwritable, KeyPath, Error != 0 ? Error : EIO));
        return Result::Fault;
    }

    Error = LinkIntoPlace(Temp, Final);
    // Both writers then go on with the key on disk, and Key is dropped. That file has to pass the
    // same checks as any other.
    if (Error == EEXIST)
        return Read(Out, Fault);  // someone else's key came first: use it
    if (Error != 0) {
        Report(Fault, MakeFault(KeyFault::Kind::Unwritable, KeyPath, Error));
        return Result::Fault;
    }
    // Make the new name itself durable; losing it would lose every password
    // protected with the key.
    SyncFolder(Folder);
    Out = Key;
    return Result::Found;
}

FileKeyStore::Result FileKeyStore::ReadOrCreate(SecretKey& Out, KeyFault* Fault) const
{
    const Result Existing = Read(Out, Fault);
    // A fault ends here too: an empty or damaged file is reported, not replaced by a fresh key.
    if (Existing != Result::Missing)
        return Existing;
    SecretKey Fresh;
    if (!SecretKey::MakeRandom(Fresh)) {
        Report(Fault, MakeFault(KeyFault::Kind::NoCrypto, KeyPath));
        return Result::Fault;
    }
    return Add(Fresh, Out, Fault);
}

std::vector<SecretKey> FileKeyStore::KeysToOpen(KeyFault* Fault)
{
    SecretKey Key;
    if (Read(Key, Fault) != Result::Found)
        return {};
    return {Key};
}

std::optional<SecretKey> FileKeyStore::KeyToProtect(KeyFault* Fault)
{
    SecretKey Key;
    if (ReadOrCreate(Key, Fault) != Result::Found)
        return std::nullopt;
    return Key;
}

bool FileKeyStore::Remove() const
{
    const QByteArray Native = QFile::encodeName(KeyPath);
    // A file that was not there counts as removed.
    if (::unlink(Native.constData()) != 0)
        return errno == ENOENT;
    SyncFolder(QFile::encodeName(QFileInfo(KeyPath).absolutePath()));
    return true;
}

}  // namespace platform
