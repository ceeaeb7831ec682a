#include "TlsTrustStore.h"

#include <QUrl>
#include <utility>

namespace {

const QString kPinsSection = QStringLiteral("tls-pins");
const QString kHostsSection = QStringLiteral("tls-hosts");
const QString kPlainSection = QStringLiteral("plain-text-logins");
const QString kYes = QStringLiteral("1");

QString HostKey(const QString& Host) {
    return QString::fromLatin1(QUrl::toPercentEncoding(NormalHostName(Host), QByteArray(), QByteArray("~")));
}

// A host key read from the file, put in today's form.
QString KeyFromFile(const QString& Key) {
    return HostKey(QUrl::fromPercentEncoding(Key.trimmed().toLatin1()));
}

// User names are kept as they are, case included; keys of the file match in
// any case, so upper-case letters are encoded too.
QString LoginKey(const QString& Host, const QString& User) {
    return HostKey(Host) + QLatin1Char('/') +
           QString::fromLatin1(QUrl::toPercentEncoding(User, QByteArray(), QByteArray("~ABCDEFGHIJKLMNOPQRSTUVWXYZ")));
}

QString LoginKeyFromFile(const QString& Key) {
    const qsizetype slash = Key.indexOf(QLatin1Char('/'));
    if (slash <= 0) return {};
    return KeyFromFile(Key.left(slash)) + Key.mid(slash).trimmed();
}

}  // namespace

TlsTrustStore::TlsTrustStore(QString Path) : FStore(std::move(Path)) {}

void TlsTrustStore::Load() {
    IniDocument document = FStore.Read(true).value_or(IniDocument::Parse(QString()));
    FUnwritten.ApplyTo(document);
    TakeFrom(document);
}

void TlsTrustStore::TakeFrom(const IniDocument& Document) {
    FPins.clear();
    FTlsHosts.clear();
    FPlainLogins.clear();
    for (const auto& [key, value] : Document.Entries(kPinsSection)) {
        if (!value.trimmed().isEmpty()) FPins.emplace(KeyFromFile(key), value.trimmed().toUpper());
    }
    for (const auto& [key, value] : Document.Entries(kHostsSection)) {
        if (value.trimmed() == kYes) FTlsHosts.insert(KeyFromFile(key));
    }
    for (const auto& [key, value] : Document.Entries(kPlainSection)) {
        const QString login = LoginKeyFromFile(key);
        if (value.trimmed() == kYes && !login.isEmpty()) FPlainLogins.insert(login);
    }
}

QString TlsTrustStore::Pin(const QString& Host) const {
    const auto it = FPins.find(HostKey(Host));
    return it == FPins.end() ? QString() : it->second;
}

bool TlsTrustStore::SpokeTls(const QString& Host) const { return FTlsHosts.count(HostKey(Host)) != 0; }

bool TlsTrustStore::PlainTextAllowed(const QString& Host, const QString& User) const {
    return FPlainLogins.count(LoginKey(Host, User)) != 0;
}

bool TlsTrustStore::SetPin(const QString& Host, const QString& Fingerprint) {
    return Apply(SettingsChange().Set(kPinsSection, HostKey(Host), Fingerprint.trimmed().toUpper()));
}

bool TlsTrustStore::NoteTls(const QString& Host) {
    return Apply(SettingsChange().Set(kHostsSection, HostKey(Host), kYes));
}

bool TlsTrustStore::AllowPlainText(const QString& Host, const QString& User) {
    return Apply(SettingsChange().Set(kPlainSection, LoginKey(Host, User), kYes));
}

// The host's records in every form the file may hold them, and the answers
// about logins in clear to it for every user (another copy may have added
// one since this one last read the file).
bool TlsTrustStore::ReleaseHost(const QString& Host) {
    const QString host = HostKey(Host);
    const auto sameHost = [host](const QString& Key) { return KeyFromFile(Key) == host; };
    const auto loginToHost = [host](const QString& Key) {
        const qsizetype slash = Key.indexOf(QLatin1Char('/'));
        return slash > 0 && KeyFromFile(Key.left(slash)) == host;
    };
    return Apply(SettingsChange()
                     .RemoveWhere(kHostsSection, sameHost)
                     .RemoveWhere(kPinsSection, sameHost)
                     .RemoveWhere(kPlainSection, loginToHost));
}

bool TlsTrustStore::ForgetLogin(const QString& Host, const QString& User) {
    const QString login = LoginKey(Host, User);
    return Apply(SettingsChange().RemoveWhere(
        kPlainSection, [login](const QString& Key) { return LoginKeyFromFile(Key) == login; }));
}

// Writes Change merged into the file, and takes up what the file holds now
// (records of other copies included). When the file cannot take it, the
// change still counts in memory, and is tried again with the next one.
bool TlsTrustStore::Apply(const SettingsChange& Change) {
    SettingsChange all = FUnwritten;
    all.Append(Change);
    IniDocument written = IniDocument::Parse(QString());
    if (FStore.Write(all, &written)) {
        FUnwritten = SettingsChange();
        TakeFrom(written);
        return true;
    }
    FUnwritten = std::move(all);
    Load();
    return false;
}
