#pragma once
// The password key in a private file of its own (mode 0600, in a folder only
// its owner may enter). A file that others may use, that belongs to someone
// else, that is not a plain file or not exactly a key's size is never trusted
// and never touched: it is reported as a KeyFault.
//
// A new key file appears in one step: the key is written to a temporary file
// in the same folder and linked to its name only when it is complete, so a
// reader never sees half a key, and of two first saves at the same moment one
// makes the key and the other takes it.

#include "KeyFault.h"
#include "KeyStore.h"
#include "SecretKey.h"

#include <QString>

namespace platform {

class FileKeyStore : public KeyStore {
public:
    explicit FileKeyStore(QString Path);

    // KeyStore: the one key in the file; made on first use.
    std::vector<SecretKey> KeysToOpen(KeyFault* Fault = nullptr) override;
    std::optional<SecretKey> KeyToProtect(KeyFault* Fault = nullptr) override;

    const QString& Path() const { return KeyPath; }

    enum class Result { Found, Missing, Fault };

    // The key in the file. Missing when there is no file (or no folder).
    Result Read(SecretKey& Out, KeyFault* Fault = nullptr) const;

    // Puts Key into a new key file. When a key file is there already (made
    // meanwhile by someone else), that one is kept and read into Out; else Out
    // is Key. Found on success.
    Result Add(const SecretKey& Key, SecretKey& Out, KeyFault* Fault = nullptr) const;

    // The key in the file, made afresh when there is none.
    Result ReadOrCreate(SecretKey& Out, KeyFault* Fault = nullptr) const;

    // Removes the key file. True when it is gone.
    bool Remove() const;

private:
    QString KeyPath;
};

}  // namespace platform
