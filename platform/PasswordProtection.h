#pragma once
// Keeps the saved mailbox password unreadable outside this user's account on
// this machine. A random per-user key lives in a key store (see KeyStore.h:
// the desktop keyring, or a private key file);
// the key that actually encrypts is derived from it and from the machine's
// identity plus the user id, so a copy of the settings file together with the
// key does not open elsewhere or for someone else.
//
// The stored value is also bound to the server and user it is for: it opens
// only for the same host and user name, so pointing the settings at another
// server does not send the password there.
//
// Stored form: "sodium:v2:" followed by URL-safe base64 (no padding) of
// nonce || XChaCha20-Poly1305(UTF-8 password), with the host and user name
// as associated data. The older "sodium:v1:" form (nonce || secretbox, bound
// to machine and user only) still opens for any host; it is replaced by the
// new form at the next save.

#include "KeyFault.h"
#include "KeyStore.h"

#include <QString>

#include <memory>
#include <optional>

namespace platform {

// Who a stored password is for. Host as the program matches host names
// (lower case, no trailing dot); User as it goes to the server.
struct PasswordOwner {
    QString Host;
    QString User;
};

class PasswordProtection {
public:
    // The key in the file KeyPath. MachineIdPath: a file holding the
    // machine's identity; empty means the system's (/etc/machine-id, then
    // /var/lib/dbus/machine-id). If none can be read, the host name is used.
    explicit PasswordProtection(QString KeyPath, QString MachineIdPath = QString());
    // The key wherever Keys keeps it.
    explicit PasswordProtection(std::shared_ptr<KeyStore> Keys, QString MachineIdPath = QString());

    // The key in the desktop's keyring where one answers, else in the file
    // DefaultKeyPath() (see DesktopKeyStore).
    static PasswordProtection ForDesktop();

    // $XDG_DATA_HOME/birchlow/password.key, else ~/.local/share/birchlow/password.key.
    static QString DefaultKeyPath();

    // Whether Stored carries the marker of a protected value.
    static bool IsProtected(const QString& Stored);

    // The protected form of Plain. Makes the key when there is none. nullopt
    // when no key can be had (the store's fault is then in Fault); a key file
    // that is not right is left as it is.
    std::optional<QString> Protect(const QString& Plain, const PasswordOwner& Owner,
                                   KeyFault* Fault = nullptr) const;

    // The password behind Stored. A value without the marker is an old plain
    // password and is given back unchanged. nullopt when a protected value
    // cannot be restored: no usable key (never made here; Fault tells of a
    // key file that is not right), another machine or user account, another
    // Owner, or a damaged value.
    std::optional<QString> Unprotect(const QString& Stored, const PasswordOwner& Owner,
                                     KeyFault* Fault = nullptr) const;

private:
    std::shared_ptr<KeyStore> Keys;
    QString MachineIdFile;
};

}  // namespace platform
