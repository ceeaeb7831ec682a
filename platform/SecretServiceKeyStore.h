#pragma once
// The password key in the desktop's keyring, through the Secret Service on
// the session bus (GNOME Keyring, KWallet), by libsecret.
//
// Items carry the schema "org.birchlow.PasswordKey" and the label "Birchlow
// password key"; the secret is the key as text. Every call has a time limit:
// a keyring that does not answer in time counts as absent, and is not asked
// again for the rest of the run. No call ever unlocks a keyring or shows a
// prompt: a locked keyring counts as absent too.
//
// Only a session bus named in the environment (DBUS_SESSION_BUS_ADDRESS, or
// the "bus" socket in XDG_RUNTIME_DIR) is asked; none is ever started.
//
// The calls are virtual so that a test can stand in for a keyring that
// misbehaves in ways a real one cannot be made to on demand.

#include "SecretKey.h"

#include <QString>

#include <chrono>
#include <vector>

namespace platform {

class SecretServiceKeyStore {
public:
    static constexpr std::chrono::milliseconds DefaultTimeLimit{3000};

    explicit SecretServiceKeyStore(std::chrono::milliseconds TimeLimit = DefaultTimeLimit);
    virtual ~SecretServiceKeyStore() = default;

    enum class Result { Found, Missing, Unavailable };

    // Every Birchlow key in the keyring, the oldest first. Missing when the
    // keyring answers and holds none.
    virtual Result Keys(std::vector<SecretKey>& Out);

    // Adds Key to the default keyring as a new item (never replacing one).
    // Found on success.
    virtual Result Add(const SecretKey& Key);

    // Why the last call found no keyring, in words.
    virtual QString Problem() const { return LastProblem; }

    // Whether a session bus is named in the environment.
    static bool SessionBusNamed();

private:
    std::chrono::milliseconds Limit;
    bool GivenUp = false;  // it did not answer in time once: absent for the rest of the run
    QString LastProblem;
};

}  // namespace platform
