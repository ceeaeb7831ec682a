/*
 * Turns a KeyFault into a translated message with advice, often a command to paste.
 * DescribeKeyFault picks the text by the kind of fault and fills in just the fields that kind
 * uses, such as the mode, owner, size or errno. Paths appear plain in the sentences but quoted by
 * ShellWord inside commands.
 */
#include "KeyFault.h"
#include "PlatformWords.h"

#include <QFileInfo>

#include <pwd.h>
#include <unistd.h>

#include <cstring>

namespace platform {

namespace {

// A path as a shell word, so a suggested command can be pasted as it is.
QString ShellWord(const QString& Path)
{
    QString Quoted = Path;
    // A quote cannot stand inside single quotes, so each one closes the word, adds an escaped
    // quote and opens it again: it's becomes 'it'\''s'.
    Quoted.replace(QLatin1Char('\''), QStringLiteral("'\\''"));
    return QLatin1Char('\'') + Quoted + QLatin1Char('\'');
}

QString ErrorText(int Error)
{
    return QString::fromLocal8Bit(std::strerror(Error));
}

QString AccountName()
{
    // The entry lies in storage that later calls may overwrite, so its name is copied into a
    // QString at once. Without an entry the numeric id is used, which chown accepts as well.
    if (const passwd* Entry = ::getpwuid(::getuid()); Entry != nullptr && Entry->pw_name != nullptr)
        return QString::fromLocal8Bit(Entry->pw_name);
    return QString::number(::getuid());
}

}  // namespace

QString DescribeKeyFault(const KeyFault& Fault)
{
    const QString File = Fault.Path;
    const QString Word = ShellWord(File);
    // A fragment without capital or full stop, because the messages below put it into the middle
    // of their own sentences.
    const QString TypeAgain = PlatformWords::tr("remove it (rm %1) and type the password again").arg(Word);
    switch (Fault.What) {
    case KeyFault::Kind::OpenToOthers:
        // The mode is shown in octal with at least four digits, so 420 appears as 0644. Passing
        // the texts to one arg call keeps a %2 inside a path from being taken for a place marker.
        return PlatformWords::tr("The key file %1 can be used by other users (its mode is %2). "
                              "Make it private: chmod 600 %3")
            .arg(File, QString::number(Fault.Mode, 8).rightJustified(4, QLatin1Char('0')), Word);
    case KeyFault::Kind::OtherOwner:
        return PlatformWords::tr("The key file %1 belongs to another account (user id %2). "
                              "Give it back to yours (sudo chown %3 %4) or %5.")
            .arg(File, QString::number(Fault.Owner), AccountName(), Word, TypeAgain);
    case KeyFault::Kind::Empty:
        return PlatformWords::tr("The key file %1 is empty. To start afresh, %2.").arg(File, TypeAgain);
    case KeyFault::Kind::WrongSize:
        return PlatformWords::tr("The key file %1 is damaged: it holds %2 bytes instead of 32. "
                              "To start afresh, %3; a password stored with it cannot be restored.")
            .arg(File, QString::number(Fault.Size), TypeAgain);
    case KeyFault::Kind::NotAFile:
        return PlatformWords::tr("The key file %1 is not a regular file (a link, folder, device or pipe "
                              "is in its place). Put the key file itself there, or %2.")
            .arg(File, TypeAgain);
    case KeyFault::Kind::Unreadable:
        return PlatformWords::tr("The key file %1 cannot be read: %2. Make it readable for you: chmod 600 %3")
            .arg(File, ErrorText(Fault.Error), Word);
    case KeyFault::Kind::FolderUnusable: {
        // The fault carries the path of the key file, but the advice concerns the folder around
        // it.
        const QString Folder = QFileInfo(File).absolutePath();
        return PlatformWords::tr("The folder of the key file, %1, cannot be used: %2. "
                              "Make it a folder you can write to: mkdir -p %3 && chmod 700 %3")
            .arg(Folder, ErrorText(Fault.Error), ShellWord(Folder));
    }
    case KeyFault::Kind::Unwritable:
        return PlatformWords::tr("The key file %1 cannot be written: %2. Make room on the disk or fix what "
                              "the message names, then type the password again.")
            .arg(File, ErrorText(Fault.Error));
    case KeyFault::Kind::NoCrypto:
        return PlatformWords::tr("The encryption library (libsodium) could not start, so the key file %1 "
                              "cannot be used. Check the installation of libsodium.")
            .arg(File);
    }
    return QString();
}

}  // namespace platform
