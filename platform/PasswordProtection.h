#pragma once
// Keeps the saved mailbox password unreadable outside this user's account on
// this machine. A random per-user key lives in a private key file in the
// user's data folder; the key that actually encrypts is derived from it and
// from the machine's identity plus the user id, so a copy of the settings file
// together with the key file does not open elsewhere or for someone else.
//
// Stored form: "sodium:v1:" followed by URL-safe base64 (no padding) of
// nonce || secretbox(UTF-8 password).

#include <QString>
#include <optional>

namespace platform {

class PasswordProtection {
public:
    // KeyPath: the key file. MachineIdPath: a file holding the machine's
    // identity; empty means the system's (/etc/machine-id, then
    // /var/lib/dbus/machine-id). If none can be read, the host name is used.
    explicit PasswordProtection(QString KeyPath = DefaultKeyPath(), QString MachineIdPath = QString());

    // $XDG_DATA_HOME/birchlow/password.key, else ~/.local/share/birchlow/password.key.
    static QString DefaultKeyPath();

    // Whether Stored carries the marker of a protected value.
    static bool IsProtected(const QString& Stored);

    // The protected form of Plain. Creates the key file when it is missing.
    // nullopt when the key cannot be made or read (an existing key file of the
    // wrong size, or readable by others, is left alone and refused).
    std::optional<QString> Protect(const QString& Plain) const;

    // The password behind Stored. A value without the marker is an old plain
    // password and is given back unchanged. nullopt when a protected value
    // cannot be restored: no usable key file (never created here), another
    // machine or user, or a damaged value.
    std::optional<QString> Unprotect(const QString& Stored) const;

private:
    QString KeyFile;
    QString MachineIdFile;
};

}  // namespace platform
