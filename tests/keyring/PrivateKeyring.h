#pragma once
// A desktop keyring of a test's own: a session bus (dbus-daemon) and an
// unlocked GNOME Keyring on it (or another Secret Service program), both with
// a private HOME and XDG_RUNTIME_DIR in a temporary folder, so the user's own
// keyring is never touched. Both are stopped, and the folder removed, when
// the object goes.
//
// Plain POSIX: the test process itself never opens a bus connection; it asks
// the keyring through the command-line tools gdbus and secret-tool.

#include <string>
#include <sys/types.h>
#include <vector>

namespace keyringtest {

class PrivateKeyring {
public:
    // Throws std::runtime_error when the bus or the keyring does not come up.
    PrivateKeyring();
    // The same with Service (a program and its arguments) serving the
    // keyring in place of GNOME Keyring.
    explicit PrivateKeyring(const std::vector<std::string>& Service);
    ~PrivateKeyring();
    PrivateKeyring(const PrivateKeyring&) = delete;
    PrivateKeyring& operator=(const PrivateKeyring&) = delete;

    // The bus address, for DBUS_SESSION_BUS_ADDRESS.
    const std::string& Address() const { return BusAddress; }

    // Stops the keyring daemon where it is (SIGSTOP): it then answers nothing.
    void Pause();
    void Resume();
    // Locks the keyring's login collection.
    bool Lock();

    // What secret-tool finds under the program's schema, secrets included.
    std::string BirchlowItems() const;
    // How many items that is.
    int BirchlowItemCount() const;
    // The object paths the collection Name (e.g. "login") lists as its items.
    std::string CollectionItems(const std::string& Name) const;

    // Runs a program with the bus in its environment; its standard output.
    std::string Run(const std::vector<std::string>& Argv) const;

private:
    std::vector<std::string> Environment() const;

    std::string Folder;
    std::string BusAddress;
    pid_t BusPid = -1;
    pid_t KeyringPid = -1;
};

}  // namespace keyringtest
