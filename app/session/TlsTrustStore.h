#pragma once
// What the program remembers about servers and how their sessions are
// protected, kept in the settings file (through SettingsStore) in sections of
// its own:
//
//   [tls-pins]           host=SHA-256 fingerprint of a certificate the user
//                        accepted for that host although it failed its checks
//   [tls-hosts]          host=1 for every host that has shown it speaks TLS
//                        (offered STLS, or was tried on the POP3S port); such
//                        a host never gets a login in clear
//   [plain-text-logins]  host/user=1 where the user agreed that this user's
//                        password may go to this host unencrypted
//
// Host names match as NormalHostName has them (any case, no trailing dot);
// in the file they are percent-encoded (user names too, upper-case letters
// included, as keys match in any case), so no typed name can break the file.
//
// Each change is written at once, merged into the file as it is on disk, so
// records that another copy of the program wrote meanwhile stay. Load reads
// the file again and sees them. The lookups are plain functions, so a caller
// can ask "would this session need a question?" without asking anything.

#include "SettingsStore.h"

#include <QString>
#include <map>
#include <set>

class TlsTrustStore {
public:
    explicit TlsTrustStore(QString Path);

    // Reads the records from the file (a missing or unusable file holds
    // nothing; changes made in this run that could not be written stay).
    void Load();

    // The fingerprint accepted for Host; empty when there is none.
    QString Pin(const QString& Host) const;
    // Host has shown it speaks TLS: nothing goes to it in clear.
    bool SpokeTls(const QString& Host) const;
    // The user agreed to send User's password to Host unencrypted.
    bool PlainTextAllowed(const QString& Host, const QString& User) const;

    // Remember and write at once. The memory holds even when the file cannot
    // be written (false), for as long as the program runs.
    bool SetPin(const QString& Host, const QString& Fingerprint);
    bool NoteTls(const QString& Host);
    bool AllowPlainText(const QString& Host, const QString& User);
    // Forgets that Host speaks TLS, its pin, and every answer given about
    // logins in clear to it, so the next login in clear asks again: for a
    // server that really stopped offering TLS, on the user's deliberate word
    // only.
    bool ReleaseHost(const QString& Host);
    // Forgets the answer about logins in clear for User at Host alone (a
    // mailbox the user no longer keeps).
    bool ForgetLogin(const QString& Host, const QString& User);

private:
    bool Apply(const SettingsChange& Change);
    void TakeFrom(const IniDocument& Document);

    SettingsStore FStore;
    std::map<QString, QString> FPins;
    std::set<QString> FTlsHosts;
    std::set<QString> FPlainLogins;
    SettingsChange FUnwritten;  // changes of this run that the file could not take
};
