#pragma once
// What the program remembers about servers and TLS, kept in the settings
// file in two sections of its own:
//
//   [tls-pins]    host=SHA-256 fingerprint of a certificate the user accepted
//                 for that host although it failed its checks
//   [tls-hosts]   host=1 for every host that has once completed TLS
//
// Host names are kept in lower case, with anything but letters, digits, '.',
// '-' and '_' percent-encoded, so no typed name can break the file. Writing
// touches only these two sections: every other line of the file stays as it
// was. The file is replaced in one step and stays readable by its owner only.

#include <QString>
#include <map>
#include <set>

class TlsTrustStore {
public:
    explicit TlsTrustStore(QString Path);

    // Reads the two sections from the file (a missing file holds nothing).
    void Load();

    // The fingerprint accepted for Host; empty when there is none.
    QString Pin(const QString& Host) const;
    // Host has completed TLS before.
    bool SpokeTls(const QString& Host) const;

    // Remember and write at once. The memory holds even when the file cannot
    // be written (false), for as long as the program runs.
    bool SetPin(const QString& Host, const QString& Fingerprint);
    bool NoteTls(const QString& Host);

    // Writes the two sections into the file as they are now.
    bool Save() const;

private:
    QString FPath;
    std::map<QString, QString> FPins;
    std::set<QString> FTlsHosts;
};
