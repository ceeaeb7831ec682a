/*
 * Works out which messages of a mailbox are new and keeps what was last seen in a small text file
 * for that mailbox. Load gives a TMailboxState, FindNewMessages or NewListedMessages compares it
 * with the server's answer, and the state to keep, from FindNewMessages or ListedState, goes back
 * through Save. The comparing functions touch no file, and the store itself holds only its folder.
 * Load and Save must agree on the order of the header lines and on what a valid id is.
 */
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
// Ids are at most 70 bytes and a line each, so this holds MAX_SEEN_IDS of
// them and the header.
constexpr qint64 kMaxFileSize = qint64{MAX_SEEN_IDS} * 71 + 4096;

// Accepts 1 to 70 printable ASCII bytes without a space. A line end is thus refused too, so an id
// cannot break the format of one id per line.
bool ValidId(std::string_view Id) {
    if (Id.empty() || Id.size() > 70) return false;
    return std::all_of(Id.begin(), Id.end(), [](char c) { return c >= 0x21 && c <= 0x7E; });
}

// Whether message Number with Id is new to Known. A mailbox last seen
// without ids (UIDL failed then) has no ids to compare with: the count
// decides.
bool IsNewTo(const TMailboxState& Known, std::int32_t Number, std::string_view Id) {
    if (!Known.Known) return true;
    // With a kept count of 5, message 6 is new and message 5 is not.
    return Known.ByCount ? Number > Known.Count : Known.Ids.count(Id) == 0;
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
        // Kept by count before: this once, the count decides, and the ids
        // are kept from here on.
        for (std::size_t i = 0; i < Listing.size(); ++i) {
            // Each entry is compared, but only the last MAX_SEEN_IDS go into Next: of 1000003
            // entries, skip is 3 and the ids of the first three are not kept.
            const pop3::UidlEntry& entry = Listing[i];
            if (IsNewTo(Known, entry.Number, entry.Id)) result.Numbers.push_back(entry.Number);
            if (i >= skip) result.Next.Ids.insert(std::string_view(entry.Id));
        }
        std::sort(result.Numbers.begin(), result.Numbers.end());
        return result;
    }
    result.Guess = true;
    result.Next.ByCount = true;
    // A kept count of 7 and a count of 9 now give 8 and 9. If the count fell to 5, the loop adds
    // nothing, and Next carries the 5 that later arrivals are measured from.
    const std::int32_t from = Known.Known ? Known.Count + 1 : 1;
    for (std::int32_t n = std::max(from, 1); n <= Count; ++n) result.Numbers.push_back(n);
    return result;
}

std::vector<std::int32_t> NewListedMessages(const TMailboxState& Known, bool HasIds, std::string_view Answer,
                                            std::int32_t Listed) {
    if (!HasIds) return FindNewMessages(Known, false, {}, Listed).Numbers;
    std::vector<std::int32_t> numbers;
    pop3::ForEachUidl(Answer, [&](std::int32_t Number, std::string_view Id) {
        if (Number <= Listed && IsNewTo(Known, Number, Id)) numbers.push_back(Number);
    });
    std::sort(numbers.begin(), numbers.end());
    return numbers;
}

TMailboxState ListedState(const TMailboxState& Known, bool HasIds, std::string_view Answer, std::int32_t Listed,
                          std::int32_t ServerCount) {
    TMailboxState state;
    state.Known = true;
    state.GuessTold = Known.GuessTold;
    // A negative Listed becomes 0, so the cast to an unsigned size further down cannot wrap round.
    state.Count = std::max(Listed, 0);
    // With 100 listed of 250 on the server this is 250; with all 250 listed it is 0.
    state.Capped = ServerCount > state.Count ? ServerCount : 0;
    if (!HasIds) {
        state.ByCount = true;
        return state;
    }
    // Room for the usual id of a dozen or two bytes; the set grows past it
    // if it must.
    const auto listed = std::min(static_cast<std::size_t>(state.Count), MAX_SEEN_IDS);
    state.Ids.reserve(listed, listed * 20);
    pop3::ForEachUidl(Answer, [&state](std::int32_t Number, std::string_view Id) {
        if (Number <= state.Count && state.Ids.size() < MAX_SEEN_IDS) state.Ids.insert(Id);
    });
    return state;
}

TUidStore::TUidStore(QString Folder) : FFolder(std::move(Folder)) {}

QString TUidStore::DefaultFolder() {
    QString base = qEnvironmentVariable("XDG_STATE_HOME");
    // The XDG rules call a relative path here invalid, so it is treated like an unset variable.
    if (base.isEmpty() || !QDir::isAbsolutePath(base)) base = QDir::homePath() + QStringLiteral("/.local/state");
    return base + QStringLiteral("/birchlow");
}

QString TUidStore::FileFor(const QString& Host, std::int32_t Port, const QString& User) const {
    // The line ends keep the parts apart: without them, port 11 with user "0bob" and port 110 with
    // user "bob" would give the same key.
    const QByteArray key =
        (NormalHostName(Host) + QLatin1Char('\n') + QString::number(Port) + QLatin1Char('\n') + User).toUtf8();
    // 32 hex digits are the first 128 bits of the hash. The name has a fixed length, and no slash
    // from a user name can reach the path.
    const QByteArray hash = QCryptographicHash::hash(key, QCryptographicHash::Sha256).toHex().left(32);
    return FFolder + QStringLiteral("/seen-") + QString::fromLatin1(hash);
}

// The file is parsed into read, while state stays untouched. Each failure returns state, so the
// caller gets Known false and never a half-read mailbox.
TMailboxState TUidStore::Load(const QString& Host, std::int32_t Port, const QString& User, bool Ids) const {
    TMailboxState state;
    QFile file(FileFor(Host, Port, User));
    const QFileInfo info(file);
    if (!info.isFile() || info.size() > kMaxFileSize || !file.open(QIODevice::ReadOnly)) return state;
    // Header: the magic line, then "mode", "count" and "guess-told" lines,
    // and "capped" where the listing left messages out.
    const QByteArray content = Ids ? file.readAll() : file.read(4096);
    const std::string_view text(content.constData(), static_cast<std::size_t>(content.size()));
    std::size_t at = 0;
    // The next line, without its line end; false at the end of the text.
    const auto nextLine = [&text, &at](std::string_view& Line) {
        if (at >= text.size()) return false;
        std::size_t end = text.find('\n', at);
        if (end == std::string_view::npos) end = text.size();
        Line = text.substr(at, end - at);
        // After a last line without a line end this is one past the size, which the test at the
        // top takes as the end.
        at = end + 1;
        return true;
    };
    std::string_view line;
    TMailboxState read;
    if (!nextLine(line) || line != kMagic || !nextLine(line)) return state;
    if (line == "mode ids") {
        read.ByCount = false;
    } else if (line == "mode count") {
        read.ByCount = true;
    } else {
        return state;
    }
    const auto number = [](std::string_view Line, std::string_view Key, std::int32_t& Value) {
        // On a line shorter than Key, substr gives the whole line, which cannot equal Key, so the
        // subtraction below never goes negative.
        if (Line.substr(0, Key.size()) != Key) return false;
        bool ok = false;
        const QByteArray digits(Line.data() + Key.size(), static_cast<qsizetype>(Line.size() - Key.size()));
        Value = digits.toInt(&ok);
        return ok && Value >= 0;
    };
    if (!nextLine(line) || !number(line, "count ", read.Count)) return state;
    if (!nextLine(line) || (line != "guess-told 0" && line != "guess-told 1")) return state;
    read.GuessTold = line.back() == '1';
    // The "capped" line is optional. When the line read is something else, at goes back here so
    // that the loop below reads it as the first id. A valid id holds no space and so cannot pass
    // for a "capped" line.
    const std::size_t idsFrom = at;
    if (nextLine(line) && line.substr(0, 7) == "capped ") {
        if (!number(line, "capped ", read.Capped)) return state;
    } else {
        at = idsFrom;
    }
    read.Known = true;
    // Returning here also means that an id cut off by the 4096 byte read is never judged.
    if (!Ids) return read;
    while (nextLine(line)) {
        // One bad or surplus id discards the whole file, not just that line.
        if (!ValidId(line) || read.Ids.size() >= MAX_SEEN_IDS) return state;
        read.Ids.insert(line);
    }
    return read;
}

bool TUidStore::Save(const QString& Host, std::int32_t Port, const QString& User, const TMailboxState& State) const {
    if (!MakePrivateFolder(FFolder)) return false;
    QByteArray content = kMagic;
    content += State.ByCount ? "\nmode count\n" : "\nmode ids\n";
    content += "count " + QByteArray::number(State.Count) + "\n";
    content += State.GuessTold ? "guess-told 1\n" : "guess-told 0\n";
    if (State.Capped > 0) content += "capped " + QByteArray::number(State.Capped) + "\n";
    std::size_t written = 0;
    std::size_t bytes = 0;
    // A first pass adds up the bytes, one more per id for its line end, so that the appends below
    // need not keep growing the buffer.
    for (const std::string_view id : State.Ids) bytes += id.size() + 1;
    content.reserve(content.size() + static_cast<qsizetype>(bytes));
    for (const std::string_view id : State.Ids) {
        // Load would reject the whole file for one such id, so it is left out here.
        if (!ValidId(id) || written >= MAX_SEEN_IDS) continue;
        content.append(id.data(), static_cast<qsizetype>(id.size()));
        content += '\n';
        ++written;
    }
    return WritePrivateFile(FileFor(Host, Port, User), content);
}

// A file that does not exist counts as gone, and a failed removal of the first does not stop the
// attempt on the second.
bool TUidStore::Forget(const QString& Host, std::int32_t Port, const QString& User) const {
    bool gone = true;
    for (const QString& path : {FileFor(Host, Port, User), Listed().FileFor(Host, Port, User)}) {
        if (QFileInfo::exists(path) && !QFile::remove(path)) gone = false;
    }
    return gone;
}
