#pragma once
// The permission bits of a file or folder, for tests that check what the
// program made private. Header only (it takes a QString), so Qt tests can use
// it without anything more to link.

#include <QFile>
#include <QString>

#include <sys/stat.h>

namespace testsupport {

// The permission bits of Path, or -1 when it does not exist.
inline int ModeOf(const QString& Path)
{
    struct stat Info {};
    if (::stat(QFile::encodeName(Path).constData(), &Info) != 0)
        return -1;
    return static_cast<int>(Info.st_mode & 07777);
}

}  // namespace testsupport
