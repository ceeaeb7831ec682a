#include "UidStore.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStandardPaths>
#include <algorithm>

#include "PrivateFiles.h"
#include "SettingsStore.h"

namespace {

constexpr const char* kMagic = "birchlow-seen 1";
// Ids are at most 70 bytes, so this holds MAX_SEEN_IDS of them with room.
constexpr qint64 kMaxFileSize = 8 * 1024 * 1024;

bool ValidId(std::string_view Id) {
    if (Id.empty() || Id.size() > 70) return false;
    return std::all_of(Id.begin(), Id.end(), [](char c) { return c >= 0x21 && c <= 0x7E; });
}

}  // namespace

TNewMessages FindNewMessages(const TMailboxState& Known, bool HasIds, const std::vector<pop3::UidlEntry>& Listing,
                             std::int32_t Count) {
    TNewMessages result;
    result.Next.Known = true;
    result.Next.Count = Count;
    result.Next.GuessTold = Known.GuessTold;
    if (HasIds) {
        // The newest ids are kept when there are more than the bound.
        const std::size_t skip = Listing.size() > MAX_SEEN_IDS ? Listing.size() - MAX_SEEN_IDS : 0;
        // A mailbox last seen without ids (UIDL failed then) has no ids to
        // compare with: this once, the count decides, and the ids are kept
        // from here on.
        const bool sinceCount = Known.Known && Known.ByCount;
        for (std::size_t i = 0; i < Listing.size(); ++i) {
            const pop3::UidlEntry& entry = Listing[i];
            const bool isNew =
                !Known.Known || (sinceCount ? entry.Number > Known.Count : Known.Ids.count(entry.Id) == 0);
            if (isNew) result.Numbers.push_back(entry.Number);
            if (i >= skip) result.Next.Ids.insert(entry.Id);
        }
        std::sort(result.Numbers.begin(), result.Numbers.end());
        return result;
    }
    result.Guess = true;
    result.Next.ByCount = true;
    const std::int32_t from = Known.Known ? Known.Count + 1 : 1;
    for (std::int32_t n = std::max(from, 1); n <= Count; ++n) result.Numbers.push_back(n);
    return result;
}

TUidStore::TUidStore(QString Folder) : FFolder(std::move(Folder)) {}

QString TUidStore::DefaultFolder() {
    QString base = qEnvironmentVariable("XDG_STATE_HOME");
    if (base.isEmpty() || !QDir::isAbsolutePath(base)) base = QDir::homePath() + QStringLiteral("/.local/state");
    return base + QStringLiteral("/birchlow");
}

QString TUidStore::FileFor(const QString& Host, std::int32_t Port, const QString& User) const {
    const QByteArray key =
        (NormalHostName(Host) + QLatin1Char('\n') + QString::number(Port) + QLatin1Char('\n') + User).toUtf8();
    const QByteArray hash = QCryptographicHash::hash(key, QCryptographicHash::Sha256).toHex().left(32);
    return FFolder + QStringLiteral("/seen-") + QString::fromLatin1(hash);
}

TMailboxState TUidStore::Load(const QString& Host, std::int32_t Port, const QString& User) const {
    TMailboxState state;
    QFile file(FileFor(Host, Port, User));
    const QFileInfo info(file);
    if (!info.isFile() || info.size() > kMaxFileSize || !file.open(QIODevice::ReadOnly)) return state;
    const QList<QByteArray> lines = file.readAll().split('\n');
    // Header: the magic line, then "mode", "count" and "guess-told" lines.
    if (lines.size() < 4 || lines[0] != kMagic) return state;
    TMailboxState read;
    bool countOk = false;
    if (lines[1] == "mode ids") {
        read.ByCount = false;
    } else if (lines[1] == "mode count") {
        read.ByCount = true;
    } else {
        return state;
    }
    if (!lines[2].startsWith("count ")) return state;
    read.Count = lines[2].mid(6).toInt(&countOk);
    if (!countOk || read.Count < 0) return state;
    if (lines[3] != "guess-told 0" && lines[3] != "guess-told 1") return state;
    read.GuessTold = lines[3].endsWith('1');
    for (qsizetype i = 4; i < lines.size(); ++i) {
        const QByteArray& line = lines[i];
        if (line.isEmpty() && i == lines.size() - 1) break;
        if (!ValidId(std::string_view(line.constData(), static_cast<std::size_t>(line.size())))) return state;
        if (read.Ids.size() >= MAX_SEEN_IDS) return state;
        read.Ids.insert(line.toStdString());
    }
    read.Known = true;
    return read;
}

bool TUidStore::Save(const QString& Host, std::int32_t Port, const QString& User, const TMailboxState& State) const {
    if (!MakePrivateFolder(FFolder)) return false;
    QByteArray content = kMagic;
    content += State.ByCount ? "\nmode count\n" : "\nmode ids\n";
    content += "count " + QByteArray::number(State.Count) + "\n";
    content += State.GuessTold ? "guess-told 1\n" : "guess-told 0\n";
    std::size_t written = 0;
    for (const std::string& id : State.Ids) {
        if (!ValidId(id) || written >= MAX_SEEN_IDS) continue;
        content.append(id.data(), static_cast<qsizetype>(id.size()));
        content += '\n';
        ++written;
    }
    return WritePrivateFile(FileFor(Host, Port, User), content);
}
