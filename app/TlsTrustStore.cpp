/*
 * Remembers, per host, an accepted certificate fingerprint and whether TLS has worked, both in
 * memory and in two sections of a shared INI file. Key gives lookups, changes and loaded lines the
 * same form of a host name. Load fills the map and the set; the setters change them and call Save,
 * which rereads the file, leaves out the two sections and appends them anew from memory. So Load
 * has to come before the first change, or the next write drops the entries stored earlier.
 */
#include "TlsTrustStore.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>
#include <QStringList>
#include <QUrl>
#include <utility>

namespace {

const QString kPinsSection = QStringLiteral("tls-pins");
const QString kHostsSection = QStringLiteral("tls-hosts");

// Different spellings of a host share one key: " Mail.Example.org" becomes "mail.example.org", and
// "[::1]" becomes "%5B%3A%3A1%5D". With '=' and brackets encoded, a key can neither be split at
// the wrong '=' nor pass for a section header.
QString Key(const QString& Host) {
    return QString::fromLatin1(QUrl::toPercentEncoding(Host.trimmed().toLower(), QByteArray(), QByteArray("~")));
}

// The section a header line opens, or an empty text when it is no header.
QString SectionOf(const QString& Line) {
    const QString bare = Line.trimmed();
    if (bare.size() < 2 || !bare.startsWith(QLatin1Char('[')) || !bare.endsWith(QLatin1Char(']'))) return {};
    return bare.mid(1, bare.size() - 2).trimmed().toLower();
}

bool Ours(const QString& Section) { return Section == kPinsSection || Section == kHostsSection; }

QStringList Lines(const QString& Path) {
    QFile file(Path);
    if (!file.open(QIODevice::ReadOnly)) return {};
    QString text = QString::fromUtf8(file.readAll());
    if (text.startsWith(QChar(0xFEFF))) text.remove(0, 1);
    QStringList lines = text.split(QLatin1Char('\n'));
    for (QString& line : lines) {
        if (line.endsWith(QLatin1Char('\r'))) line.chop(1);
    }
    // Text that ends in a newline splits into one empty piece too many; kept, it could add a blank
    // line to the file on a Save.
    if (!lines.isEmpty() && lines.back().isEmpty()) lines.removeLast();
    return lines;
}

bool MakePrivateFolder(const QString& Folder) {
    if (QFileInfo(Folder).isDir()) return true;
    return QDir().mkpath(Folder) &&
           QFile::setPermissions(Folder, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
}

}  // namespace

TlsTrustStore::TlsTrustStore(QString Path) : FPath(std::move(Path)) {}

void TlsTrustStore::Load() {
    FPins.clear();
    FTlsHosts.clear();
    QString section;
    for (const QString& line : Lines(FPath)) {
        const QString header = SectionOf(line);
        if (!header.isEmpty()) {
            section = header;
            continue;
        }
        const qsizetype equals = line.indexOf(QLatin1Char('='));
        if (!Ours(section) || equals <= 0) continue;
        // Decoding and encoding again brings a line edited by hand, with capitals or "%5b" for
        // "%5B", to the form that Pin and SpokeTls look up.
        const QString key = Key(QUrl::fromPercentEncoding(line.left(equals).trimmed().toLatin1()));
        const QString value = line.mid(equals + 1).trimmed();
        if (section == kPinsSection && !value.isEmpty()) FPins[key] = value.toUpper();
        if (section == kHostsSection && value == QLatin1String("1")) FTlsHosts.insert(key);
    }
}

QString TlsTrustStore::Pin(const QString& Host) const {
    const auto it = FPins.find(Key(Host));
    return it == FPins.end() ? QString() : it->second;
}

bool TlsTrustStore::SpokeTls(const QString& Host) const { return FTlsHosts.count(Key(Host)) != 0; }

bool TlsTrustStore::SetPin(const QString& Host, const QString& Fingerprint) {
    FPins[Key(Host)] = Fingerprint.trimmed().toUpper();
    return Save();
}

bool TlsTrustStore::NoteTls(const QString& Host) {
    // A host already in the set needs no write, so later TLS sessions with it leave the disk
    // alone.
    if (!FTlsHosts.insert(Key(Host)).second) return true;
    return Save();
}

bool TlsTrustStore::Save() const {
    // Everything of the file but our sections, as it is.
    QStringList kept;
    bool skipping = false;
    for (const QString& line : Lines(FPath)) {
        const QString header = SectionOf(line);
        // The state changes only at a header, so everything from one of our headers up to the next
        // foreign one is left out, wherever it stands.
        if (!header.isEmpty()) skipping = Ours(header);
        if (!skipping) kept.append(line);
    }
    if (!FPins.empty()) {
        kept.append(QLatin1Char('[') + kPinsSection + QLatin1Char(']'));
        for (const auto& [host, fingerprint] : FPins) kept.append(host + QLatin1Char('=') + fingerprint);
    }
    if (!FTlsHosts.empty()) {
        kept.append(QLatin1Char('[') + kHostsSection + QLatin1Char(']'));
        for (const QString& host : FTlsHosts) kept.append(host + QStringLiteral("=1"));
    }
    const QByteArray content = kept.isEmpty() ? QByteArray() : (kept.join(QLatin1Char('\n')) + QLatin1Char('\n')).toUtf8();
    QFile current(FPath);
    // Nothing is written when the bytes already match, or when there is no file and nothing to
    // remember.
    if (current.open(QIODevice::ReadOnly) ? current.readAll() == content : content.isEmpty()) return true;

    if (!MakePrivateFolder(QFileInfo(FPath).absolutePath())) return false;
    QSaveFile file(FPath);
    if (!file.open(QIODevice::WriteOnly)) return false;
    if (!file.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner) ||
        file.write(content) != content.size() || !file.flush()) {
        file.cancelWriting();
        return false;
    }
    return file.commit();
}
