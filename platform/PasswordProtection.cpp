#include "PasswordProtection.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStringList>

#include <sodium.h>

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/types.h>
#include <unistd.h>

#include <array>
#include <utility>
#include <vector>

namespace platform {

namespace {

constexpr char Marker[] = "sodium:v1:";
constexpr int Base64Variant = sodium_base64_VARIANT_URLSAFE_NO_PADDING;
// Separates this use of the key from any other the key file might get later.
constexpr char Purpose[] = "birchlow password key v1";
// A machine identity longer than this is not a machine-id file.
constexpr qint64 MaxMachineIdBytes = 4096;

using Key = std::array<unsigned char, crypto_secretbox_KEYBYTES>;

// Wipes the key it holds when it goes out of scope.
struct KeyHolder {
    Key Bytes{};
    KeyHolder() = default;
    KeyHolder(const KeyHolder&) = delete;
    KeyHolder& operator=(const KeyHolder&) = delete;
    ~KeyHolder() { sodium_memzero(Bytes.data(), Bytes.size()); }
};

bool SodiumReady()
{
    static const bool Ready = sodium_init() >= 0;
    return Ready;
}

void Wipe(QByteArray& Bytes)
{
    if (!Bytes.isEmpty())
        sodium_memzero(Bytes.data(), static_cast<size_t>(Bytes.size()));
}

void Wipe(std::vector<unsigned char>& Bytes)
{
    if (!Bytes.empty())
        sodium_memzero(Bytes.data(), Bytes.size());
}

// Creates Folder and any missing parents, each new one private to the user.
bool MakePrivateFolder(const QString& Folder)
{
    const QString Clean = QDir::cleanPath(QFileInfo(Folder).absoluteFilePath());
    const QStringList Parts = Clean.split(QLatin1Char('/'), Qt::SkipEmptyParts);
    QString Current;
    for (const QString& Part : Parts) {
        Current += QLatin1Char('/') + Part;
        const QByteArray Native = QFile::encodeName(Current);
        struct stat Info {};
        if (::stat(Native.constData(), &Info) == 0) {
            if (!S_ISDIR(Info.st_mode))
                return false;
            continue;
        }
        if (errno != ENOENT)
            return false;
        if (::mkdir(Native.constData(), 0700) == 0) {
            // The umask may have taken bits away; the owner needs all three.
            if (::chmod(Native.constData(), 0700) != 0)
                return false;
        } else if (errno != EEXIST) {
            return false;
        }
    }
    return true;
}

bool ReadAll(int Fd, unsigned char* Data, size_t Size)
{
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

enum class KeyFileState { Read, Missing, Unusable };

// Reads the key file. A file that is not a plain file of exactly the key's
// size, that belongs to someone else, or that group or others may read, is
// unusable: it is left as it is and not trusted.
KeyFileState ReadKeyFile(const QString& Path, Key& Out)
{
    const QByteArray Native = QFile::encodeName(Path);
    const int Fd = ::open(Native.constData(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
    if (Fd < 0)
        return errno == ENOENT ? KeyFileState::Missing : KeyFileState::Unusable;

    bool Ok = false;
    struct stat Info {};
    if (::fstat(Fd, &Info) == 0 && S_ISREG(Info.st_mode) && (Info.st_mode & 077) == 0
        && Info.st_uid == ::getuid() && Info.st_size == static_cast<off_t>(Out.size())) {
        Ok = ReadAll(Fd, Out.data(), Out.size());
    }
    ::close(Fd);
    if (!Ok) {
        sodium_memzero(Out.data(), Out.size());
        return KeyFileState::Unusable;
    }
    return KeyFileState::Read;
}

enum class CreateResult { Created, AlreadyThere, Failed };

// Makes a new random key file. It is created owner-only from the start, so
// the key is never readable by anyone else, not even for a moment.
CreateResult CreateKeyFile(const QString& Path, Key& Out)
{
    const QFileInfo Info(Path);
    if (!MakePrivateFolder(Info.absolutePath()))
        return CreateResult::Failed;

    const QByteArray Native = QFile::encodeName(Info.absoluteFilePath());
    const int Fd = ::open(Native.constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (Fd < 0)
        return errno == EEXIST ? CreateResult::AlreadyThere : CreateResult::Failed;

    randombytes_buf(Out.data(), Out.size());
    const bool Ok = ::fchmod(Fd, 0600) == 0 && WriteAll(Fd, Out.data(), Out.size()) && ::fsync(Fd) == 0;
    const bool Closed = ::close(Fd) == 0;
    if (!Ok || !Closed) {
        ::unlink(Native.constData());
        sodium_memzero(Out.data(), Out.size());
        return CreateResult::Failed;
    }

    // Make the new name itself durable; losing it would lose every password
    // protected with the key.
    const QByteArray Folder = QFile::encodeName(Info.absolutePath());
    const int FolderFd = ::open(Folder.constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (FolderFd >= 0) {
        ::fsync(FolderFd);
        ::close(FolderFd);
    }
    return CreateResult::Created;
}

bool LoadKey(const QString& Path, bool CreateIfMissing, Key& Out)
{
    switch (ReadKeyFile(Path, Out)) {
    case KeyFileState::Read:
        return true;
    case KeyFileState::Unusable:
        return false;
    case KeyFileState::Missing:
        break;
    }
    if (!CreateIfMissing)
        return false;
    switch (CreateKeyFile(Path, Out)) {
    case CreateResult::Created:
        return true;
    case CreateResult::AlreadyThere:
        // Someone else made it just now: use theirs.
        return ReadKeyFile(Path, Out) == KeyFileState::Read;
    case CreateResult::Failed:
        break;
    }
    return false;
}

// What identifies this machine: its machine id, else its host name.
QByteArray MachineIdentity(const QString& MachineIdPath)
{
    const QStringList Candidates = MachineIdPath.isEmpty()
        ? QStringList{QStringLiteral("/etc/machine-id"), QStringLiteral("/var/lib/dbus/machine-id")}
        : QStringList{MachineIdPath};
    for (const QString& Candidate : Candidates) {
        QFile File(Candidate);
        if (!File.open(QIODevice::ReadOnly))
            continue;
        const QByteArray Id = File.read(MaxMachineIdBytes).trimmed();
        if (!Id.isEmpty())
            return QByteArrayLiteral("machine-id:") + Id;
    }
    char Host[256] = {};
    if (::gethostname(Host, sizeof Host - 1) != 0)
        Host[0] = '\0';
    return QByteArrayLiteral("host:") + QByteArray(Host);
}

// The key that encrypts: the key file's key, bound to this machine and user.
bool DeriveKey(const Key& FileKey, const QString& MachineIdPath, Key& Out)
{
    QByteArray Input(Purpose, sizeof Purpose);  // the terminating zero separates the parts
    Input += MachineIdentity(MachineIdPath);
    Input += '\0';
    Input += "uid:" + QByteArray::number(static_cast<qulonglong>(::getuid()));
    const int Rc = crypto_generichash(Out.data(), Out.size(),
                                      reinterpret_cast<const unsigned char*>(Input.constData()),
                                      static_cast<unsigned long long>(Input.size()),
                                      FileKey.data(), FileKey.size());
    return Rc == 0;
}

// The encryption key for this user on this machine.
bool WorkingKey(const QString& KeyPath, const QString& MachineIdPath, bool CreateIfMissing, Key& Out)
{
    if (!SodiumReady())
        return false;
    KeyHolder FileKey;
    if (!LoadKey(KeyPath, CreateIfMissing, FileKey.Bytes))
        return false;
    return DeriveKey(FileKey.Bytes, MachineIdPath, Out);
}

QString DataHome()
{
    // A relative XDG_DATA_HOME is invalid and is to be ignored.
    const QString Xdg = qEnvironmentVariable("XDG_DATA_HOME");
    if (!Xdg.isEmpty() && QDir::isAbsolutePath(Xdg))
        return Xdg;
    return QDir::homePath() + QStringLiteral("/.local/share");
}

}  // namespace

PasswordProtection::PasswordProtection(QString KeyPath, QString MachineIdPath)
    : KeyFile(std::move(KeyPath))
    , MachineIdFile(std::move(MachineIdPath))
{
}

QString PasswordProtection::DefaultKeyPath()
{
    return DataHome() + QStringLiteral("/birchlow/password.key");
}

bool PasswordProtection::IsProtected(const QString& Stored)
{
    return Stored.startsWith(QLatin1String(Marker));
}

std::optional<QString> PasswordProtection::Protect(const QString& Plain) const
{
    KeyHolder Working;
    if (!WorkingKey(KeyFile, MachineIdFile, true, Working.Bytes))
        return std::nullopt;

    QByteArray Message = Plain.toUtf8();
    const size_t MessageSize = static_cast<size_t>(Message.size());
    std::vector<unsigned char> Box(crypto_secretbox_NONCEBYTES + crypto_secretbox_MACBYTES + MessageSize);
    unsigned char* const Nonce = Box.data();
    randombytes_buf(Nonce, crypto_secretbox_NONCEBYTES);
    const int Rc = crypto_secretbox_easy(Box.data() + crypto_secretbox_NONCEBYTES,
                                         reinterpret_cast<const unsigned char*>(Message.constData()),
                                         MessageSize, Nonce, Working.Bytes.data());
    Wipe(Message);
    if (Rc != 0)
        return std::nullopt;

    std::vector<char> Text(sodium_base64_ENCODED_LEN(Box.size(), Base64Variant));
    sodium_bin2base64(Text.data(), Text.size(), Box.data(), Box.size(), Base64Variant);
    return QLatin1String(Marker) + QString::fromLatin1(Text.data());
}

std::optional<QString> PasswordProtection::Unprotect(const QString& Stored) const
{
    if (!IsProtected(Stored))
        return Stored;

    const QByteArray Text = Stored.mid(static_cast<qsizetype>(sizeof Marker - 1)).toUtf8();
    std::vector<unsigned char> Box(static_cast<size_t>(Text.size()) / 4 * 3 + 3);
    size_t BoxSize = 0;
    if (sodium_base642bin(Box.data(), Box.size(), Text.constData(), static_cast<size_t>(Text.size()), nullptr,
                          &BoxSize, nullptr, Base64Variant)
        != 0)
        return std::nullopt;
    if (BoxSize < crypto_secretbox_NONCEBYTES + crypto_secretbox_MACBYTES)
        return std::nullopt;

    KeyHolder Working;
    if (!WorkingKey(KeyFile, MachineIdFile, false, Working.Bytes))
        return std::nullopt;

    const size_t CipherSize = BoxSize - crypto_secretbox_NONCEBYTES;
    const size_t MessageSize = CipherSize - crypto_secretbox_MACBYTES;
    std::vector<unsigned char> Message(MessageSize + 1);  // never empty, so never a null buffer
    if (crypto_secretbox_open_easy(Message.data(), Box.data() + crypto_secretbox_NONCEBYTES, CipherSize,
                                   Box.data(), Working.Bytes.data())
        != 0)
        return std::nullopt;

    const QString Plain =
        QString::fromUtf8(reinterpret_cast<const char*>(Message.data()), static_cast<qsizetype>(MessageSize));
    Wipe(Message);
    return Plain;
}

}  // namespace platform
