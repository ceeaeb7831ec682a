#pragma once
// Where the password key is kept on a desktop: in the keyring (Secret
// Service) where one answers, else in the key file as before.
//
// - Keyring answers: new keys go there and never into a file. A key found in
//   the file is added to the keyring, read back, and only then is the file
//   removed. Every key the keyring holds may open a stored value (two first
//   saves at once may each have added one); new values take the oldest.
// - No keyring (no session bus, none answering in time, locked): the key
//   file, as without a desktop. Nothing is removed or replaced because a
//   store is missing, so a stored password is never lost to that.
//
// Which store is in use is said once on standard error, and again only when
// it changes during the run. Falling back to the key file is said at the
// first run that does so and then only when its reason changes (the note
// said last is kept beside the key file, "<key file>.noted"), or when
// SetVerboseNotes(true) has been called: a timer's runs stay quiet.

#include "FileKeyStore.h"
#include "KeyStore.h"
#include "SecretServiceKeyStore.h"

#include <QString>

#include <memory>

namespace platform {

// Whether falling back to the key file is said on every run (--verbose).
void SetVerboseNotes(bool Verbose);

class DesktopKeyStore : public KeyStore {
public:
    // Keyring may be null: no keyring is ever asked.
    DesktopKeyStore(std::shared_ptr<SecretServiceKeyStore> Keyring, FileKeyStore File);

    std::vector<SecretKey> KeysToOpen(KeyFault* Fault = nullptr) override;
    std::optional<SecretKey> KeyToProtect(KeyFault* Fault = nullptr) override;

    enum class Store { None, Keyring, File };
    // The store the last call used.
    Store InUse() const { return Using; }

private:
    // The keyring's keys, once the key file (if any) has been moved there;
    // nullopt when no keyring answers.
    std::optional<std::vector<SecretKey>> KeyringKeys();
    // Adds Key to the keyring; true once it is read back from there.
    bool PutIntoKeyring(const SecretKey& Key, std::vector<SecretKey>& Keys);
    void Use(Store Now);
    QString NotedPath() const;
    // Keeps the fallback note said in this run, once the key file's folder
    // is there.
    void RememberNoted();

    std::shared_ptr<SecretServiceKeyStore> Keyring;
    FileKeyStore File;
    Store Using = Store::None;
    Store Said = Store::None;
    QString ToNote;
};

}  // namespace platform
