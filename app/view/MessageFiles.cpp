/*
 * Turns the name a sender gave an attachment into a plain file name, and writes received bytes to
 * disk. The writers give back an empty text or the reason for the failure. A path the user named
 * is replaced in one step at the end of the write, while an attachment goes under a name not yet
 * taken in its folder.
 */
#include "MessageFiles.h"
#include "ViewWords.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>

#include "TemporaryFiles.h"

namespace {

// Counted in bytes of UTF-8, not characters: 200 bytes hold 100 Cyrillic letters.
constexpr qsizetype kMaxNameBytes = 200;

}  // namespace

QString CleanAttachmentName(const QString& Name) {
    QString name = Name;
    // Both separators count on every platform: "C:\docs\a.txt" and "../a.txt" both give "a.txt".
    // With neither, the result is -1 and the name stays whole.
    const qsizetype slash = std::max(name.lastIndexOf(QLatin1Char('/')), name.lastIndexOf(QLatin1Char('\\')));
    if (slash >= 0) name = name.mid(slash + 1);
    QString clean;
    clean.reserve(name.size());
    for (const QChar c : name) {
        const auto category = c.category();
        if (category == QChar::Other_Control || category == QChar::Other_Format || c == QChar(0x2028) ||
            c == QChar(0x2029)) {
            continue;
        }
        clean.append(c);
    }
    // Blanks and dots at the ends: no hidden file, no "..".
    qsizetype begin = 0;
    // Trimming comes after the removal above; the other way round, an invisible mark in front of
    // ".profile" would shield its dot.
    qsizetype end = clean.size();
    const auto trimmed = [](QChar c) { return c.isSpace() || c == QLatin1Char('.'); };
    while (begin < end && trimmed(clean.at(begin))) ++begin;
    while (end > begin && trimmed(clean.at(end - 1))) --end;
    clean = clean.mid(begin, end - begin);
    // Within the byte limit, cut between characters, the extension kept.
    if (clean.toUtf8().size() > kMaxNameBytes) {
        const qsizetype dot = clean.lastIndexOf(QLatin1Char('.'));
        // The extension is kept when it has at most 16 characters, its dot included; a longer tail
        // is cut like the rest. 150 Cyrillic letters and ".pdf" take 304 bytes, so the stem
        // shrinks to 98 letters: 196 + 4 = 200.
        QString extension = dot > 0 && clean.size() - dot <= 16 ? clean.mid(dot) : QString();
        QString stem = clean.left(clean.size() - extension.size());
        while (!stem.isEmpty() && (stem + extension).toUtf8().size() > kMaxNameBytes) {
            // A character beyond U+FFFF is two units in a QString; removing one alone would leave
            // half a pair.
            stem.chop(stem.size() >= 2 && stem.at(stem.size() - 1).isLowSurrogate() ? 2 : 1);
        }
        clean = stem + extension;
    }
    if (clean.isEmpty()) clean = QStringLiteral("attachment");
    return clean;
}

// QSaveFile collects the bytes in a temporary file and puts it in place of Path on commit, so a
// failed write leaves an older file there as it was.
QString WriteMessageFile(const QString& Path, std::string_view Bytes) {
    QSaveFile file(Path);
    if (!file.open(QIODevice::WriteOnly)) return file.errorString();
    const QString error = WriteAll(file, Bytes);
    if (!error.isEmpty()) {
        file.cancelWriting();
        return error;
    }
    if (!file.commit()) return file.errorString();
    return QString();
}

QString WriteAttachmentFile(const QString& Folder, const QString& Name, std::string_view Bytes, QString& Written) {
    const QDir folder(Folder);
    if (!folder.exists()) return ViewWords::tr("The folder %1 does not exist").arg(Folder);
    const QString name = CleanAttachmentName(Name);
    // Split at the last dot: "a.tar.gz" gives the stem "a.tar" and the extension ".gz".
    const qsizetype dot = name.lastIndexOf(QLatin1Char('.'));
    const QString stem = dot > 0 ? name.left(dot) : name;
    const QString extension = dot > 0 ? name.mid(dot) : QString();
    for (int n = 1; n <= 1000; ++n) {
        const QString candidate = n == 1 ? name : QStringLiteral("%1 (%2)%3").arg(stem).arg(n).arg(extension);
        const QString path = folder.absoluteFilePath(candidate);
        // The cleaned name has no separator: the file is a child of Folder.
        if (QFileInfo(path).absolutePath() != QFileInfo(folder.absolutePath()).absoluteFilePath()) {
            return ViewWords::tr("The name %1 is not fit for a file").arg(candidate);
        }
        QFile file(path);
        // NewOnly: O_EXCL, so neither an existing file nor a link is written through.
        if (!file.open(QIODevice::WriteOnly | QIODevice::NewOnly)) {
            // exists() follows links and is false for one whose target is gone, hence the second
            // test. A taken name moves on to the next number; another failure, such as a folder
            // without write permission, ends the search at once.
            if (QFileInfo::exists(path) || QFileInfo(path).isSymLink()) continue;
            return file.errorString();
        }
        const QString error = WriteAll(file, Bytes);
        file.close();
        if (!error.isEmpty()) {
            file.remove();
            return error;
        }
        Written = path;
        return QString();
    }
    return ViewWords::tr("Too many files named %1 in %2").arg(name, Folder);
}

QString WritePrivateTemporary(std::string_view Bytes, QString& Written) {
    return TTemporaryFiles::ForThisRun().Write(Bytes, Written);
}
