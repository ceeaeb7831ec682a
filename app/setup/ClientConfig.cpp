/*
 * Turns a clientConfig XML text into a TClientConfig, picks the server to use from it and builds
 * the user name for an address. Parsing is a single forward pass: ParseClientConfig walks the
 * provider and hands the reader to ReadServer for each POP3 entry. Both must consume every element
 * they meet, up to its end tag, for the walk to stay in step. A bad server entry is dropped alone,
 * while malformed XML met on the way rejects the whole document.
 */
#include "ClientConfig.h"
#include "SetupWords.h"

#include <QXmlStreamReader>
#include <utility>

namespace {

std::optional<TTlsMode> ParseSocketType(const QString& Text) {
    const QString kind = Text.trimmed().toLower();
    if (kind == QLatin1String("ssl") || kind == QLatin1String("tls")) return TTlsMode::Ssl;
    if (kind == QLatin1String("starttls")) return TTlsMode::StartTls;
    if (kind == QLatin1String("plain")) return TTlsMode::Plain;
    return std::nullopt;
}

// Reads one incomingServer element (the reader stands on its start).
std::optional<TPopServer> ReadServer(QXmlStreamReader& Reader) {
    // The loop runs to the element's end even when a value is bad, so the caller can go on with
    // the next sibling. If hostname, port or socketType is repeated, the last one decides.
    TPopServer server;
    bool portRead = false, tlsRead = false;
    while (Reader.readNextStartElement()) {
        const auto name = Reader.name();
        if (name == QLatin1String("hostname")) {
            server.Host = Reader.readElementText().trimmed();
        } else if (name == QLatin1String("port")) {
            bool ok = false;
            server.Port = Reader.readElementText().trimmed().toInt(&ok);
            portRead = ok;
        } else if (name == QLatin1String("socketType")) {
            const std::optional<TTlsMode> mode = ParseSocketType(Reader.readElementText());
            if (mode) server.Tls = *mode;
            tlsRead = mode.has_value();
        } else if (name == QLatin1String("username")) {
            server.UserPattern = Reader.readElementText().trimmed();
        } else if (name == QLatin1String("authentication")) {
            server.Authentication << Reader.readElementText().trimmed();
        } else {
            // Without this the next read would step into the unknown element's children, and its
            // end tag would end the loop early.
            Reader.skipCurrentElement();
        }
    }
    // An entry with a missing or unknown socketType is dropped too. Tls starts as Plain, so
    // without tlsRead such a server would pass for a plain-text one.
    if (server.Host.isEmpty() || !portRead || server.Port < 1 || server.Port > 65535 || !tlsRead) return std::nullopt;
    return server;
}

}  // namespace

QString TlsModeName(TTlsMode Mode) {
    switch (Mode) {
        case TTlsMode::Ssl: return QStringLiteral("ssl");
        case TTlsMode::StartTls: return QStringLiteral("starttls");
        case TTlsMode::Plain: break;
    }
    return QStringLiteral("plain");
}

std::optional<TClientConfig> ParseClientConfig(const QByteArray& Xml, QString* Problem) {
    QXmlStreamReader reader(Xml);
    TClientConfig config;
    bool provider = false;
    if (!reader.readNextStartElement() || reader.name() != QLatin1String("clientConfig")) {
        if (Problem) *Problem = SetupWords::tr("not a clientConfig document");
        return std::nullopt;
    }
    while (reader.readNextStartElement()) {
        // Only the first emailProvider counts; later ones are skipped whole.
        if (reader.name() != QLatin1String("emailProvider") || provider) {
            reader.skipCurrentElement();
            continue;
        }
        provider = true;
        config.Id = reader.attributes().value(QLatin1String("id")).toString();
        while (reader.readNextStartElement()) {
            const auto name = reader.name();
            if (name == QLatin1String("domain")) {
                config.Domains << reader.readElementText().trimmed().toLower();
            } else if (name == QLatin1String("displayName")) {
                config.DisplayName = reader.readElementText().trimmed();
            } else if (name == QLatin1String("incomingServer") &&
                       reader.attributes().value(QLatin1String("type")) == QLatin1String("pop3")) {
                if (std::optional<TPopServer> server = ReadServer(reader)) config.PopServers.push_back(*server);
            } else {
                reader.skipCurrentElement();
            }
        }
    }
    // The reader's loops end the same way at an error as at an end tag, so only this check tells a
    // cut-off document from a complete one. It comes before the provider check so that the XML
    // error is the one reported.
    if (reader.hasError()) {
        if (Problem) *Problem = reader.errorString();
        return std::nullopt;
    }
    if (!provider) {
        if (Problem) *Problem = SetupWords::tr("no emailProvider in the document");
        return std::nullopt;
    }
    return config;
}

// The result points into Config.PopServers, so it is valid only while Config lives and that list
// is unchanged. For entries in the order Plain, StartTls, Ssl, the third is returned.
const TPopServer* PreferredPopServer(const TClientConfig& Config) {
    for (const TTlsMode mode : {TTlsMode::Ssl, TTlsMode::StartTls, TTlsMode::Plain}) {
        for (const TPopServer& server : Config.PopServers) {
            if (server.Tls == mode) return &server;
        }
    }
    return nullptr;
}

QString ExpandUserPattern(const QString& Pattern, const QString& Address, const QString& LocalPart,
                          const QString& Domain) {
    if (Pattern.isEmpty()) return Address;
    // One pass, so a placeholder's value is never read as a placeholder.
    const std::pair<QLatin1String, const QString*> fields[] = {{QLatin1String("%EMAILADDRESS%"), &Address},
                                                                {QLatin1String("%EMAILLOCALPART%"), &LocalPart},
                                                                {QLatin1String("%EMAILDOMAIN%"), &Domain}};
    QString user;
    // Each round moves i itself, by a whole placeholder or by one character. With the local part
    // "ann", "%EMAILLOCALPART%-pop" takes i from 0 to 16, then copies four characters, giving
    // "ann-pop". An unknown or lower-case placeholder is copied as it stands.
    for (qsizetype i = 0; i < Pattern.size();) {
        bool replaced = false;
        for (const auto& [name, value] : fields) {
            if (QStringView(Pattern).mid(i).startsWith(name)) {
                user += *value;
                i += name.size();
                replaced = true;
                break;
            }
        }
        if (!replaced) user += Pattern[i++];
    }
    return user;
}
