#include "Settings.h"

#include "IniDocument.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>
#include <QStringList>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <utility>

namespace {

constexpr qsizetype MaxValueLength = 2047;
// Far more than four values and a few comments; a larger "settings file" is
// something else, and is neither read whole nor replaced.
constexpr qint64 MaxFileBytes = 1024 * 1024;
const QString MainSection = QStringLiteral("main");
const QString HostKey = QStringLiteral("host");
const QString UserKey = QStringLiteral("user");
const QString PassKey = QStringLiteral("pass");
const QString PortKey = QStringLiteral("port");
constexpr char ByteOrderMark[] = "\xEF\xBB\xBF";

QString ConfigHome()
{
    // A relative XDG_CONFIG_HOME is invalid and is to be ignored.
    const QString Xdg = qEnvironmentVariable("XDG_CONFIG_HOME");
    if (!Xdg.isEmpty() && QDir::isAbsolutePath(Xdg))
        return Xdg;
    return QDir::homePath() + QStringLiteral("/.config");
}

void Note(const QString& Text)
{
    std::fprintf(stderr, "birchlow: %s\n", Text.toLocal8Bit().constData());
}

// Longer stored values are cut, without leaving half a surrogate pair behind.
QString Limited(QString Value)
{
    if (Value.size() > MaxValueLength) {
        Value.truncate(MaxValueLength);
        if (Value.back().isHighSurrogate())
            Value.chop(1);
    }
    return Value;
}

// One line of the file cannot hold a line break: each becomes a blank.
QString OneLine(QString Value)
{
    Value.replace(QStringLiteral("\r\n"), QStringLiteral(" "));
    Value.replace(QLatin1Char('\r'), QLatin1Char(' '));
    Value.replace(QLatin1Char('\n'), QLatin1Char(' '));
    return Value;
}

// Creates Folder and any missing parents, each new one for the owner only.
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

struct FileText {
    enum class State { Missing, Read, Unusable } What = State::Missing;
    QByteArray Bytes;
    QString Problem;  // for Unusable: what is wrong, as a sentence part
};

// The settings file's bytes, if it is a regular file (links followed) of
// sane size. Never waits on a pipe and never reads a device.
FileText ReadSettingsText(const QString& Path)
{
    FileText Result;
    const QByteArray Native = QFile::encodeName(Path);
    const int Fd = ::open(Native.constData(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    if (Fd < 0) {
        if (errno != ENOENT && errno != ENOTDIR) {
            Result.What = FileText::State::Unusable;
            Result.Problem = QStringLiteral("cannot be read (%1)").arg(QString::fromLocal8Bit(std::strerror(errno)));
        }
        return Result;
    }
    Result.What = FileText::State::Unusable;
    struct stat Info {};
    if (::fstat(Fd, &Info) != 0) {
        Result.Problem = QStringLiteral("cannot be read (%1)").arg(QString::fromLocal8Bit(std::strerror(errno)));
    } else if (!S_ISREG(Info.st_mode)) {
        Result.Problem = QStringLiteral("is not a regular file");
    } else if (Info.st_size > MaxFileBytes) {
        Result.Problem = QStringLiteral("is larger than %1 bytes").arg(MaxFileBytes);
    } else {
        // Read one byte more than allowed, to notice a file that grew.
        Result.Bytes.resize(MaxFileBytes + 1);
        qint64 Done = 0;
        while (Done < Result.Bytes.size()) {
            const ssize_t Got = ::read(Fd, Result.Bytes.data() + Done, static_cast<size_t>(Result.Bytes.size() - Done));
            if (Got < 0 && errno == EINTR)
                continue;
            if (Got < 0) {
                Result.Problem = QStringLiteral("cannot be read (%1)").arg(QString::fromLocal8Bit(std::strerror(errno)));
                break;
            }
            if (Got == 0)
                break;
            Done += Got;
        }
        Result.Bytes.truncate(Done);
        if (Result.Problem.isEmpty() && Done > MaxFileBytes)
            Result.Problem = QStringLiteral("is larger than %1 bytes").arg(MaxFileBytes);
        if (Result.Problem.isEmpty())
            Result.What = FileText::State::Read;
        else
            Result.Bytes.clear();
    }
    ::close(Fd);
    return Result;
}

bool HasByteOrderMark(const QByteArray& Bytes)
{
    return Bytes.startsWith(ByteOrderMark);
}

IniDocument ParseBytes(const QByteArray& Bytes)
{
    return IniDocument::Parse(QString::fromUtf8(HasByteOrderMark(Bytes) ? Bytes.mid(3) : Bytes));
}

}  // namespace

SettingsFile::SettingsFile(QString Path, platform::PasswordProtection Protection)
    : FilePath(std::move(Path))
    , Protection(std::move(Protection))
{
}

QString SettingsFile::DefaultPath()
{
    return ConfigHome() + QStringLiteral("/birchlow/birchlow.ini");
}

QString SettingsFile::Path() const
{
    return FilePath;
}

SettingsValues SettingsFile::Load() const
{
    SettingsValues Values;
    const FileText File = ReadSettingsText(FilePath);
    if (File.What == FileText::State::Unusable)
        Note(QStringLiteral("the settings file %1 %2; the default settings are used.").arg(FilePath, File.Problem));
    if (File.What != FileText::State::Read)
        return Values;

    const IniDocument Document = ParseBytes(File.Bytes);
    const auto Read = [&](const QString& Key, QString& Into) {
        if (const std::optional<QString> Value = Document.Value(MainSection, Key))
            Into = Limited(*Value);
    };
    Read(HostKey, Values.Host);
    Read(UserKey, Values.User);
    Read(PortKey, Values.Port);
    QString StoredPass;
    Read(PassKey, StoredPass);

    platform::KeyFault Fault;  // its Path stays empty unless a key file is at fault
    if (const std::optional<QString> Pass = Protection.Unprotect(StoredPass, &Fault)) {
        Values.Pass = *Pass;
    } else {
        // Not restored here, but perhaps elsewhere or later: it stays stored.
        Values.KeepStoredPass = true;
        QString Why = QStringLiteral("the stored password cannot be restored here; it stays in %1 until a new "
                                     "one is typed.")
                          .arg(FilePath);
        if (!Fault.Path.isEmpty())
            Why += QLatin1Char(' ') + platform::DescribeKeyFault(Fault);
        Note(Why);
    }
    return Values;
}

SaveResult SettingsFile::Save(const SettingsValues& Values) const
{
    SaveResult Result;
    const FileText Old = ReadSettingsText(FilePath);
    if (Old.What == FileText::State::Unusable)
        return Result;  // not ours to replace
    IniDocument Document = ParseBytes(Old.Bytes);

    Document.SetValue(MainSection, HostKey, OneLine(Values.Host));
    Document.SetValue(MainSection, UserKey, OneLine(Values.User));
    if (!Values.KeepStoredPass) {
        if (Values.Pass.isEmpty()) {
            Document.SetValue(MainSection, PassKey, QString());
        } else {
            // Never the password in clear: without its key the stored one stays.
            platform::KeyFault Fault;
            if (const std::optional<QString> Protected = Protection.Protect(Values.Pass, &Fault))
                Document.SetValue(MainSection, PassKey, *Protected);
            else
                Result.PassFault = Fault;
        }
    }
    Document.SetValue(MainSection, PortKey, OneLine(Values.Port));

    QByteArray Content = Document.Text().toUtf8();
    if (HasByteOrderMark(Old.Bytes))
        Content.prepend(ByteOrderMark);

    if (!MakePrivateFolder(QFileInfo(FilePath).absolutePath()))
        return Result;

    // The new text goes to a temporary file beside the old one, made private
    // before anything is written to it, and replaces the old file in one step.
    // The explicit flush matters: commit() alone does not notice a write that
    // fails halfway through the buffered text and would rename the cut file.
    QSaveFile File(FilePath);
    if (!File.open(QIODevice::WriteOnly))
        return Result;
    if (!File.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner)
        || File.write(Content) != Content.size() || !File.flush() || File.error() != QFileDevice::NoError) {
        File.cancelWriting();
        return Result;
    }
    Result.Written = File.commit();
    return Result;
}

SettingsValues ValuesToSave(const SettingsValues& Loaded, SettingsValues Typed)
{
    Typed.KeepStoredPass = Loaded.KeepStoredPass && Typed.Pass == Loaded.Pass;
    return Typed;
}

QString PasswordNotSavedText(const platform::KeyFault& Fault)
{
    return QStringLiteral("The password was not saved.\n\n%1\n\nThe other settings were saved; the password "
                          "stored before was left as it was.")
        .arg(platform::DescribeKeyFault(Fault));
}
