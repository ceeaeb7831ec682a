#include "PasswordProtection.h"

#include "DesktopKeyStore.h"
#include "FileKeyStore.h"
#include "SecretServiceKeyStore.h"

#include <QDir>
#include <QFile>
#include <QStringList>

#include <sodium.h>

#include <unistd.h>

#include <utility>
#include <vector>

namespace platform {

namespace {

constexpr char Marker[] = "sodium:v1:";
constexpr int Base64Variant = sodium_base64_VARIANT_URLSAFE_NO_PADDING;
// Separates this use of the key from any other the key might get later.
constexpr char Purpose[] = "birchlow password key v1";
// A machine identity longer than this is not a machine-id file.
constexpr qint64 MaxMachineIdBytes = 4096;

static_assert(SecretKey::Size == crypto_secretbox_KEYBYTES);
static_assert(SecretKey::Size >= crypto_generichash_KEYBYTES_MIN);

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

// The key that encrypts: the stored key, bound to this machine and user.
bool DeriveKey(const SecretKey& StoredKey, const QString& MachineIdPath, SecretKey& Out)
{
    QByteArray Input(Purpose, sizeof Purpose);  // the terminating zero separates the parts
    Input += MachineIdentity(MachineIdPath);
    Input += '\0';
    Input += "uid:" + QByteArray::number(static_cast<qulonglong>(::getuid()));
    const int Rc = crypto_generichash(Out.Bytes.data(), Out.Bytes.size(),
                                      reinterpret_cast<const unsigned char*>(Input.constData()),
                                      static_cast<unsigned long long>(Input.size()), StoredKey.Bytes.data(),
                                      StoredKey.Bytes.size());
    return Rc == 0;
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
    : PasswordProtection(std::make_shared<FileKeyStore>(std::move(KeyPath)), std::move(MachineIdPath))
{
}

PasswordProtection::PasswordProtection(std::shared_ptr<KeyStore> Keys, QString MachineIdPath)
    : Keys(std::move(Keys))
    , MachineIdFile(std::move(MachineIdPath))
{
}

PasswordProtection PasswordProtection::ForDesktop()
{
    return PasswordProtection(std::make_shared<DesktopKeyStore>(std::make_shared<SecretServiceKeyStore>(),
                                                                FileKeyStore(DefaultKeyPath())));
}

QString PasswordProtection::DefaultKeyPath()
{
    return DataHome() + QStringLiteral("/birchlow/password.key");
}

bool PasswordProtection::IsProtected(const QString& Stored)
{
    return Stored.startsWith(QLatin1String(Marker));
}

std::optional<QString> PasswordProtection::Protect(const QString& Plain, KeyFault* Fault) const
{
    const auto NoCrypto = [Fault] {
        if (Fault != nullptr)
            *Fault = KeyFault{KeyFault::Kind::NoCrypto, DefaultKeyPath()};
        return std::nullopt;
    };
    if (!SodiumReady())
        return NoCrypto();
    const std::optional<SecretKey> StoredKey = Keys->KeyToProtect(Fault);
    if (!StoredKey)
        return std::nullopt;
    SecretKey Working;
    if (!DeriveKey(*StoredKey, MachineIdFile, Working))
        return NoCrypto();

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
        return NoCrypto();

    std::vector<char> Text(sodium_base64_ENCODED_LEN(Box.size(), Base64Variant));
    sodium_bin2base64(Text.data(), Text.size(), Box.data(), Box.size(), Base64Variant);
    return QLatin1String(Marker) + QString::fromLatin1(Text.data());
}

std::optional<QString> PasswordProtection::Unprotect(const QString& Stored, KeyFault* Fault) const
{
    if (!IsProtected(Stored))
        return Stored;
    if (!SodiumReady())
        return std::nullopt;

    const QByteArray Text = Stored.mid(static_cast<qsizetype>(sizeof Marker - 1)).toUtf8();
    std::vector<unsigned char> Box(static_cast<size_t>(Text.size()) / 4 * 3 + 3);
    size_t BoxSize = 0;
    if (sodium_base642bin(Box.data(), Box.size(), Text.constData(), static_cast<size_t>(Text.size()), nullptr,
                          &BoxSize, nullptr, Base64Variant)
        != 0)
        return std::nullopt;
    if (BoxSize < crypto_secretbox_NONCEBYTES + crypto_secretbox_MACBYTES)
        return std::nullopt;

    const size_t CipherSize = BoxSize - crypto_secretbox_NONCEBYTES;
    const size_t MessageSize = CipherSize - crypto_secretbox_MACBYTES;
    std::vector<unsigned char> Message(MessageSize + 1);  // never empty, so never a null buffer
    // A wrong key fails the authentication, so each candidate can be tried.
    for (const SecretKey& StoredKey : Keys->KeysToOpen(Fault)) {
        SecretKey Working;
        if (!DeriveKey(StoredKey, MachineIdFile, Working))
            continue;
        if (crypto_secretbox_open_easy(Message.data(), Box.data() + crypto_secretbox_NONCEBYTES, CipherSize,
                                       Box.data(), Working.Bytes.data())
            != 0)
            continue;
        const QString Plain =
            QString::fromUtf8(reinterpret_cast<const char*>(Message.data()), static_cast<qsizetype>(MessageSize));
        Wipe(Message);
        return Plain;
    }
    return std::nullopt;
}

}  // namespace platform
