#pragma once
// The provider files of the autoconfiguration format (clientConfig 1.1), as
// the bundled provider database holds them and as a provider's own
// autoconfig address serves them. Only what finding a POP3 server needs is
// read: the provider's id, name and domains, and each POP3 server with its
// host, port, kind of TLS, user name pattern and sign-in methods.

#include <QByteArray>
#include <QString>
#include <QStringList>
#include <optional>
#include <vector>

enum class TTlsMode { Ssl, StartTls, Plain };

// "ssl", "starttls" or "plain".
QString TlsModeName(TTlsMode Mode);

struct TPopServer {
    QString Host;         // as the file has it
    int Port = 0;
    TTlsMode Tls = TTlsMode::Plain;
    QString UserPattern;  // with %EMAILADDRESS%, %EMAILLOCALPART%, %EMAILDOMAIN%
    QStringList Authentication;  // "password-cleartext", "OAuth2", ...
};

struct TClientConfig {
    QString Id;  // the emailProvider id, e.g. "googlemail.com"
    QString DisplayName;
    QStringList Domains;  // lower case
    std::vector<TPopServer> PopServers;  // in the file's order
};

// The provider in Xml, or nothing (with the reason in *Problem) when the
// text is not a well-formed clientConfig with an emailProvider. A POP3 server
// entry with no host name or a port outside 1..65535 is left out.
std::optional<TClientConfig> ParseClientConfig(const QByteArray& Xml, QString* Problem = nullptr);

// The server a client should use: the first with TLS from the first byte,
// else the first with STLS, else the first in plain text. Null when there is
// none.
const TPopServer* PreferredPopServer(const TClientConfig& Config);

// The user name the pattern gives for an address.
QString ExpandUserPattern(const QString& Pattern, const QString& Address, const QString& LocalPart,
                          const QString& Domain);
