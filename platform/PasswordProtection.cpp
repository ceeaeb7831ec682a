/*
 * Encrypts a password into marked text and opens it again, with a working key that is derived
 * afresh for each call and not stored. Protect asks the key store for one key, derives the working
 * key, encrypts under a random nonce and encodes the result behind the newer marker. Unprotect
 * goes the other way and tries the keys the store offers until one authenticates. Both sides must
 * build the derivation input and the owner data byte for byte alike, so a change to either helper
 * makes values already saved impossible to open.
 */
#include "PasswordProtection.h"

#include "DesktopKeyStore.h"
#include "FileKeyStore.h"
#include "SecretServiceKeyStore.h"

#include <QDir>
#include <QFile>
#include <QStringList>

#include <sodium.h>

#include <unistd.h>

#include <cstring>

#include <utility>
#include <vector>

namespace platform {

namespace {

// Unprotect cuts a marker off by its array size less the closing zero, 11 - 1 = 10 characters
// here, so these must stay arrays and not become pointers.
constexpr char OldMarker[] = "sodium:v1:";
constexpr char Marker[] = "sodium:v2:";
constexpr int Base64Variant = sodium_base64_VARIANT_URLSAFE_NO_PADDING;
// Separate this use of the key from any other the key might get later.
constexpr char OldPurpose[] = "birchlow password key v1";
constexpr char Purpose[] = "birchlow password key v2";
// A machine identity longer than this is not a machine-id file.
constexpr qint64 MaxMachineIdBytes = 4096;

static_assert(SecretKey::Size == crypto_secretbox_KEYBYTES);
static_assert(SecretKey::Size == crypto_aead_xchacha20poly1305_ietf_KEYBYTES);
static_assert(SecretKey::Size >= crypto_generichash_KEYBYTES_MIN);

bool SodiumReady()
{
    // Runs once, at the first call, and the answer is kept. sodium_init gives 1 when the library
    // was started before, which is why success is tested as >= 0.
    static const bool Ready = sodium_init() >= 0;
    return Ready;
}

void Wipe(QByteArray& Bytes)
{
    // sodium_memzero is not optimised away as a plain memset may be. Calling data() detaches a
    // shared QByteArray, so only a buffer with no other copies is really cleared.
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
    // The first candidate with any content wins. The order and the prefixes added below are part
    // of the derived key, so changing them would lock out existing values.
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
    // One byte less than the array is offered, so the zero at the end survives even a name that
    // fills the rest.
    char Host[256] = {};
    if (::gethostname(Host, sizeof Host - 1) != 0)
        Host[0] = '\0';
    return QByteArrayLiteral("host:") + QByteArray(Host);
}

// The key that encrypts: the stored key, bound to this machine and user.
bool DeriveKey(const SecretKey& StoredKey, const QString& MachineIdPath, SecretKey& Out,
               const char* Use = Purpose)
{
    // For user id 1000 and machine id abc the input is the purpose, a zero, machine-id:abc, a zero
    // and uid:1000. The stored key goes in separately, as the key of the hash, so the input alone
    // does not give the working key.
    QByteArray Input(Use, static_cast<qsizetype>(std::strlen(Use)) + 1);  // the zero separates the parts
    Input += MachineIdentity(MachineIdPath);
    Input += '\0';
    Input += "uid:" + QByteArray::number(static_cast<qulonglong>(::getuid()));
    const int Rc = crypto_generichash(Out.Bytes.data(), Out.Bytes.size(),
                                      reinterpret_cast<const unsigned char*>(Input.constData()),
                                      static_cast<unsigned long long>(Input.size()), StoredKey.Bytes.data(),
                                      StoredKey.Bytes.size());
    return Rc == 0;
}

// The associated data of the new form: the owner, each part ended by a zero
// byte so that no two owners give the same bytes.
QByteArray OwnerData(const PasswordOwner& Owner)
{
    QByteArray Data("host:");
    Data += Owner.Host.toUtf8();
    Data += '\0';
    Data += "user:";
    Data += Owner.User.toUtf8();
    Data += '\0';
    return Data;
}

// The bytes behind the base64 text of a stored value.
std::optional<std::vector<unsigned char>> Decoded(const QString& Text)
{
    const QByteArray Bytes = Text.toUtf8();
    // Sized a little too large on purpose: 10 characters give 10 / 4 * 3 + 3 = 9 bytes of room for
    // the 7 they hold. Size then trims it. With no end pointer passed, trailing characters that
    // are not base64 make the call fail.
    std::vector<unsigned char> Box(static_cast<size_t>(Bytes.size()) / 4 * 3 + 3);
    size_t Size = 0;
    if (sodium_base642bin(Box.data(), Box.size(), Bytes.constData(), static_cast<size_t>(Bytes.size()), nullptr,
                          &Size, nullptr, Base64Variant)
        != 0)
        return std::nullopt;
    Box.resize(Size);
    return Box;
}

QString DataHome()
{
    // A relative XDG_DATA_HOME is invalid and is to be ignored.
    const QString Xdg = qEnvironmentVariable("XDG_DATA_HOME");
    if (!Xdg.isEmpty() && QDir::isAbsolutePath(Xdg))
        return Xdg;
    return QDir::homePath() + QStringLiteral("/.local/share");
}

// Whether Stored is in the older form that is not bound to its owner.
bool IsOlderForm(const QString& Stored)
{
    return Stored.startsWith(QLatin1String(OldMarker));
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
    return Stored.startsWith(QLatin1String(Marker)) || IsOlderForm(Stored);
}

std::optional<QString> PasswordProtection::Protect(const QString& Plain, const PasswordOwner& Owner,
                                                   KeyFault* Fault) const
{
    const auto NoCrypto = [Fault] {
        if (Fault != nullptr)
            *Fault = KeyFault{KeyFault::Kind::NoCrypto, DefaultKeyPath()};
        return std::nullopt;
    };
    if (!SodiumReady())
        return NoCrypto();
    // The store writes its own reason into Fault, so it is not overwritten here.
    const std::optional<SecretKey> StoredKey = Keys->KeyToProtect(Fault);
    if (!StoredKey)
        return std::nullopt;
    SecretKey Working;
    if (!DeriveKey(*StoredKey, MachineIdFile, Working))
        return NoCrypto();

    QByteArray Message = Plain.toUtf8();
    const QByteArray Data = OwnerData(Owner);
    const size_t MessageSize = static_cast<size_t>(Message.size());
    constexpr size_t NonceSize = crypto_aead_xchacha20poly1305_ietf_NPUBBYTES;
    // Holds the nonce, the ciphertext and the tag in one piece. A password of 8 bytes takes 24 + 8
    // + 16 = 48 bytes, which become 64 characters of base64 after the marker.
    std::vector<unsigned char> Box(NonceSize + MessageSize + crypto_aead_xchacha20poly1305_ietf_ABYTES);
    unsigned char* const Nonce = Box.data();
    // A fresh nonce each time means that saving the same password twice gives different text.
    randombytes_buf(Nonce, NonceSize);
    unsigned long long CipherSize = 0;
    const int Rc = crypto_aead_xchacha20poly1305_ietf_encrypt(
        Box.data() + NonceSize, &CipherSize, reinterpret_cast<const unsigned char*>(Message.constData()), MessageSize,
        reinterpret_cast<const unsigned char*>(Data.constData()), static_cast<unsigned long long>(Data.size()),
        nullptr, Nonce, Working.Bytes.data());
    // Cleared before the result is looked at, so the failing path leaves no plain bytes in this
    // buffer either.
    Wipe(Message);
    if (Rc != 0)
        return NoCrypto();

    std::vector<char> Text(sodium_base64_ENCODED_LEN(Box.size(), Base64Variant));
    sodium_bin2base64(Text.data(), Text.size(), Box.data(), Box.size(), Base64Variant);
    return QLatin1String(Marker) + QString::fromLatin1(Text.data());
}

std::optional<QString> PasswordProtection::Unprotect(const QString& Stored, const PasswordOwner& Owner,
                                                     KeyFault* Fault) const
{
    // Comes before the library check, so an unmarked value is returned even when libsodium cannot
    // start.
    if (!IsProtected(Stored))
        return Stored;
    if (!SodiumReady())
        return std::nullopt;
    const bool Older = IsOlderForm(Stored);
    const std::optional<std::vector<unsigned char>> Box =
        Decoded(Stored.mid(static_cast<qsizetype>(Older ? sizeof OldMarker - 1 : sizeof Marker - 1)));
    if (!Box)
        return std::nullopt;
    const size_t NonceSize = Older ? crypto_secretbox_NONCEBYTES : crypto_aead_xchacha20poly1305_ietf_NPUBBYTES;
    const size_t TagSize = Older ? crypto_secretbox_MACBYTES : crypto_aead_xchacha20poly1305_ietf_ABYTES;
    // Keeps the subtractions below from wrapping around. Exactly nonce plus tag is allowed: that
    // is an empty password, with a MessageSize of 0.
    if (Box->size() < NonceSize + TagSize)
        return std::nullopt;

    const unsigned char* const Nonce = Box->data();
    const unsigned char* const Cipher = Box->data() + NonceSize;
    const size_t CipherSize = Box->size() - NonceSize;
    const size_t MessageSize = CipherSize - TagSize;
    const QByteArray Data = OwnerData(Owner);
    std::vector<unsigned char> Message(MessageSize + 1);  // never empty, so never a null buffer
    // A wrong key fails the authentication, so each candidate can be tried.
    for (const SecretKey& StoredKey : Keys->KeysToOpen(Fault)) {
        SecretKey Working;
        // The purpose must match the form, since a value in the older form was encrypted with a
        // key derived from OldPurpose. If the derivation fails, the next key is tried.
        if (!DeriveKey(StoredKey, MachineIdFile, Working, Older ? OldPurpose : Purpose))
            continue;
        const int Rc = Older
            ? crypto_secretbox_open_easy(Message.data(), Cipher, CipherSize, Nonce, Working.Bytes.data())
            : crypto_aead_xchacha20poly1305_ietf_decrypt(
                  Message.data(), nullptr, nullptr, Cipher, CipherSize,
                  reinterpret_cast<const unsigned char*>(Data.constData()),
                  static_cast<unsigned long long>(Data.size()), Nonce, Working.Bytes.data());
        if (Rc != 0)
            continue;
        // The length is given explicitly because the buffer has one spare byte that is not part of
        // the password.
        const QString Plain =
            QString::fromUtf8(reinterpret_cast<const char*>(Message.data()), static_cast<qsizetype>(MessageSize));
        Wipe(Message);
        return Plain;
    }
    return std::nullopt;
}

}  // namespace platform
