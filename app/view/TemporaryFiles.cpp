/*
 * Keeps message copies on disk for as long as another program may need them. Write makes a copy in
 * the private folder and records it in FCopies, HandedOver adds the process reading it, and
 * RemoveOwn later uses that record to decide what may go. RemoveStale works from the folder's
 * contents instead, so it also reaches copies that no object remembers.
 */
#include "TemporaryFiles.h"
#include "ViewWords.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryFile>

#include <algorithm>
#include <cerrno>
#include <csignal>

#include "PrivateFiles.h"

namespace {

// RemoveStale finds copies by the glob birchlow-*.eml, so the two must change together.
// QTemporaryFile replaces the XXXXXX.
const QString kPattern = QStringLiteral("birchlow-XXXXXX.eml");

// Signal 0 delivers nothing and only tests that the process exists; EPERM means it exists but
// belongs to another user. Zero and negative ids are turned away first, because kill takes them as
// process groups.
bool Running(qint64 Pid) {
    if (Pid <= 0) return false;
    return ::kill(static_cast<pid_t>(Pid), 0) == 0 || errno == EPERM;
}

}  // namespace

// A device may take fewer bytes than offered, so the rest is offered again from at. A write of 0
// counts as failure, or the loop would never end.
QString WriteAll(QFileDevice& File, std::string_view Bytes) {
    qint64 at = 0;
    const auto size = static_cast<qint64>(Bytes.size());
    while (at < size) {
        const qint64 wrote = File.write(Bytes.data() + at, size - at);
        if (wrote <= 0) return File.errorString();
        at += wrote;
    }
    return QString();
}

TTemporaryFiles::TTemporaryFiles(QString Folder) : FFolder(std::move(Folder)) {}

TTemporaryFiles::~TTemporaryFiles() { RemoveOwn(); }

QString TTemporaryFiles::DefaultFolder() {
    const QString runtime = qEnvironmentVariable("XDG_RUNTIME_DIR");
    if (!runtime.isEmpty() && QDir::isAbsolutePath(runtime)) return runtime + QStringLiteral("/birchlow");
    QString cache = qEnvironmentVariable("XDG_CACHE_HOME");
    if (cache.isEmpty() || !QDir::isAbsolutePath(cache)) cache = QDir::homePath() + QStringLiteral("/.cache");
    return cache + QStringLiteral("/birchlow");
}

TTemporaryFiles& TTemporaryFiles::ForThisRun() {
    static TTemporaryFiles files;
    return files;
}

QString TTemporaryFiles::Write(std::string_view Bytes, QString& Written) {
    QString problem;
    if (!MakePrivateFolder(FFolder, &problem)) {
        return problem.isEmpty() ? ViewWords::tr("The folder %1 cannot be made").arg(FFolder) : problem;
    }
    QTemporaryFile file(QDir(FFolder).absoluteFilePath(kPattern));
    // Otherwise the copy would vanish with this local object, before a handler could open it.
    file.setAutoRemove(false);
    if (!file.open()) return file.errorString();
    file.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner);
    const QString error = WriteAll(file, Bytes);
    file.close();
    if (!error.isEmpty()) {
        file.remove();
        return error;
    }
    Written = file.fileName();
    // Pid 0 means not handed over: RemoveOwn removes such a copy without any grace.
    FCopies.push_back(TCopy{Written, 0, QDateTime::currentDateTimeUtc()});
    return QString();
}

void TTemporaryFiles::HandedOver(const QString& Path, qint64 Pid) {
    for (TCopy& copy : FCopies) {
        if (copy.Path == Path) {
            copy.Pid = Pid;
            copy.Handed = QDateTime::currentDateTimeUtc();
        }
    }
}

void TTemporaryFiles::RemoveStale(std::chrono::seconds MaxAge) {
    // Only a folder that is ours is cleaned: nothing is removed through a link.
    if (!QFileInfo(FFolder).isDir() || !PrivateFolderProblem(FFolder).isEmpty()) return;
    const QDateTime before = QDateTime::currentDateTimeUtc().addSecs(-MaxAge.count());
    const QFileInfoList entries = QDir(FFolder).entryInfoList({QStringLiteral("birchlow-*.eml")},
                                                             QDir::Files | QDir::Hidden | QDir::System);
    for (const QFileInfo& entry : entries) {
        const bool own = std::any_of(FCopies.begin(), FCopies.end(),
                                     [&](const TCopy& copy) { return copy.Path == entry.absoluteFilePath(); });
        if (!own && entry.lastModified().toUTC() < before) QFile::remove(entry.absoluteFilePath());
    }
}

void TTemporaryFiles::RemoveOwn(std::chrono::seconds Grace) {
    const QDateTime now = QDateTime::currentDateTimeUtc();
    std::vector<TCopy> kept;
    for (const TCopy& copy : FCopies) {
        // With the default grace of 300 seconds, a running handler started 299 seconds ago keeps
        // its copy; at 300 it is removed.
        if (Running(copy.Pid) && copy.Handed.secsTo(now) < Grace.count()) {
            kept.push_back(copy);
        } else {
            QFile::remove(copy.Path);
        }
    }
    FCopies = std::move(kept);
}

void RemoveStaleTemporaries() { TTemporaryFiles::ForThisRun().RemoveStale(); }
