#include "PrivateFiles.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>
#include <QStringList>

bool MakePrivateFolder(const QString& Folder)
{
    const QString Clean = QDir::cleanPath(QFileInfo(Folder).absoluteFilePath());
    const QStringList Parts = Clean.split(QLatin1Char('/'), Qt::SkipEmptyParts);
    constexpr QFileDevice::Permissions Private =
        QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner;
    QString Current;
    for (const QString& Part : Parts) {
        Current += QLatin1Char('/') + Part;
        const QFileInfo Info(Current);
        if (Info.exists()) {
            if (!Info.isDir())
                return false;
            continue;
        }
        if (!QDir().mkdir(Current, Private)) {
            if (!QFileInfo(Current).isDir())
                return false;
            continue;  // made by someone else meanwhile
        }
        if (!QFile::setPermissions(Current, Private))
            return false;
    }
    return true;
}

bool WritePrivateFile(const QString& Path, const QByteArray& Content)
{
    // The explicit flush matters: commit() alone does not notice a write that
    // fails halfway through the buffered text and would rename the cut file.
    QSaveFile File(Path);
    if (!File.open(QIODevice::WriteOnly))
        return false;
    if (!File.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner)
        || File.write(Content) != Content.size() || !File.flush() || File.error() != QFileDevice::NoError) {
        File.cancelWriting();
        return false;
    }
    return File.commit();
}
