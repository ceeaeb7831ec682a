/*
 * Checks folders and files before private data goes into them, then creates or replaces them. The
 * two Problem functions return a reason, or an empty string for no objection; MakePrivateFolder
 * and WritePrivateFile turn a reason into a refusal through Refuse. Other failures, such as a
 * failed mkdir or write, return false without a message and leave Problem untouched.
 */
#include "PrivateFiles.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>
#include <QStringList>

#include <cerrno>
#include <cstdio>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// Says on standard error that Path was refused, and hands the reason on.
bool Refuse(const QString& Why, QString* Problem)
{
    std::fprintf(stderr, "birchlow: %s\n", Why.toLocal8Bit().constData());
    if (Problem != nullptr)
        *Problem = Why;
    return false;
}

}  // namespace

QString PrivateFolderProblem(const QString& Folder)
{
    struct stat Info {};
    // lstat looks at the link itself, where stat would describe its target and the link test below
    // could never hold.
    if (::lstat(QFile::encodeName(Folder).constData(), &Info) != 0)
        return QString();
    if (S_ISLNK(Info.st_mode))
        return QCoreApplication::translate("settings",
                                           "%1 is a symbolic link; nothing is written through one").arg(Folder);
    if (!S_ISDIR(Info.st_mode))
        return QCoreApplication::translate("settings", "%1 is not a folder").arg(Folder);
    if (Info.st_uid != ::geteuid())
        return QCoreApplication::translate("settings", "the folder %1 belongs to another user").arg(Folder);
    // Only write access counts: 0755 passes, 0775 is refused. The message shows the mode as four
    // octal digits, the file type bits masked off.
    if ((Info.st_mode & (S_IWGRP | S_IWOTH)) != 0)
        return QCoreApplication::translate("settings",
                                           "the folder %1 may be written by others than its owner (mode %2)")
            .arg(Folder)
            .arg(Info.st_mode & 07777, 4, 8, QLatin1Char('0'));
    return QString();
}

QString PrivateFileProblem(const QString& Path)
{
    struct stat Info {};
    if (::lstat(QFile::encodeName(Path).constData(), &Info) != 0)
        return QString();
    if (S_ISLNK(Info.st_mode))
        return QCoreApplication::translate("settings",
                                           "%1 is a symbolic link; nothing is written through one").arg(Path);
    // Folders, pipes, sockets and devices all end here.
    if (!S_ISREG(Info.st_mode))
        return QCoreApplication::translate("settings", "%1 is not a regular file").arg(Path);
    return QString();
}

bool MakePrivateFolder(const QString& Folder, QString* Problem)
{
    // An absolute path lets the loop build every level from the root. Cleaning also drops a
    // trailing slash, which would make lstat follow a link in the final check.
    const QString Clean = QDir::cleanPath(QFileInfo(Folder).absoluteFilePath());
    const QStringList Parts = Clean.split(QLatin1Char('/'), Qt::SkipEmptyParts);
    constexpr QFileDevice::Permissions Private =
        QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner;
    QString Current;
    for (const QString& Part : Parts) {
        Current += QLatin1Char('/') + Part;
        const QFileInfo Info(Current);
        // exists() follows links and is false for a dangling one, so isSymLink catches that case
        // and the path fails at isDir. A parent that links to a folder is accepted.
        if (Info.exists() || Info.isSymLink()) {
            if (!Info.isDir())
                return false;
            continue;
        }
        if (!QDir().mkdir(Current, Private)) {
            if (!QFileInfo(Current).isDir())
                return false;
            continue;  // made by someone else meanwhile
        }
        // The umask may have taken bits from mkdir's mode; this sets exactly 0700.
        if (!QFile::setPermissions(Current, Private))
            return false;
    }
    // Runs for a folder just made as well, since someone else may have made it during the loop.
    if (const QString Why = PrivateFolderProblem(Clean); !Why.isEmpty())
        return Refuse(Why, Problem);
    return true;
}

bool WritePrivateFile(const QString& Path, const QByteArray& Content, QString* Problem)
{
    // The folder is checked first: in a folder only its owner may write to,
    // nobody else can put a link in place after the file's own check.
    const QString Folder = QFileInfo(Path).absolutePath();
    if (const QString Why = PrivateFolderProblem(Folder); !Why.isEmpty())
        return Refuse(Why, Problem);
    if (const QString Why = PrivateFileProblem(Path); !Why.isEmpty())
        return Refuse(Why, Problem);
    // The explicit flush matters: commit() alone does not notice a write that
    // fails halfway through the buffered text and would rename the cut file.
    QSaveFile File(Path);
    if (!File.open(QIODevice::WriteOnly))
        return false;
    // The order counts: the mode is narrowed while the temporary file is still empty, and a short
    // write is caught by comparing sizes.
    if (!File.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner)
        || File.write(Content) != Content.size() || !File.flush() || File.error() != QFileDevice::NoError) {
        File.cancelWriting();
        return false;
    }
    // Only here does the new content take the old file's place; every earlier return leaves the
    // old file alone.
    return File.commit();
}
