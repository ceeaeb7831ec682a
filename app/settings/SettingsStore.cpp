#include "SettingsStore.h"
#include "SettingsWords.h"

#include "PrivateFiles.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHostAddress>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

#include <utility>

namespace {

// Far more than a few values, records and comments; a larger "settings file"
// is something else, and is neither read whole nor replaced.
constexpr qint64 MaxFileBytes = 1024 * 1024;
constexpr char ByteOrderMark[] = "\xEF\xBB\xBF";
// How long a save waits for another copy of the program to finish its own.
constexpr auto LockPatience = std::chrono::seconds(5);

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
            Result.Problem = SettingsWords::tr("cannot be read (%1)").arg(QString::fromLocal8Bit(std::strerror(errno)));
        }
        return Result;
    }
    Result.What = FileText::State::Unusable;
    struct stat Info {};
    if (::fstat(Fd, &Info) != 0) {
        Result.Problem = SettingsWords::tr("cannot be read (%1)").arg(QString::fromLocal8Bit(std::strerror(errno)));
    } else if (!S_ISREG(Info.st_mode)) {
        Result.Problem = SettingsWords::tr("is not a regular file");
    } else if (Info.st_size > MaxFileBytes) {
        Result.Problem = SettingsWords::tr("is larger than %1 bytes").arg(MaxFileBytes);
    } else {
        // Read one byte more than allowed, to notice a file that grew.
        Result.Bytes.resize(MaxFileBytes + 1);
        qint64 Done = 0;
        while (Done < Result.Bytes.size()) {
            const ssize_t Got = ::read(Fd, Result.Bytes.data() + Done, static_cast<size_t>(Result.Bytes.size() - Done));
            if (Got < 0 && errno == EINTR)
                continue;
            if (Got < 0) {
                Result.Problem = SettingsWords::tr("cannot be read (%1)").arg(QString::fromLocal8Bit(std::strerror(errno)));
                break;
            }
            if (Got == 0)
                break;
            Done += Got;
        }
        Result.Bytes.truncate(Done);
        if (Result.Problem.isEmpty() && Done > MaxFileBytes)
            Result.Problem = SettingsWords::tr("is larger than %1 bytes").arg(MaxFileBytes);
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

// Holds the advisory lock of the settings file while it lives.
class FileLock {
public:
    explicit FileLock(const QString& Path)
    {
        const QByteArray Native = QFile::encodeName(Path);
        Fd = ::open(Native.constData(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
        if (Fd < 0)
            return;
        const auto Until = std::chrono::steady_clock::now() + LockPatience;
        while (::flock(Fd, LOCK_EX | LOCK_NB) != 0) {
            if ((errno != EWOULDBLOCK && errno != EINTR) || std::chrono::steady_clock::now() > Until) {
                ::close(Fd);
                Fd = -1;
                return;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
    }
    ~FileLock()
    {
        if (Fd >= 0)
            ::close(Fd);  // closing lets the lock go
    }
    FileLock(const FileLock&) = delete;
    FileLock& operator=(const FileLock&) = delete;

    bool Held() const { return Fd >= 0; }

private:
    int Fd = -1;
};

}  // namespace

SettingsChange& SettingsChange::Set(const QString& Section, const QString& Key, const QString& Value)
{
    Steps.push_back({Section, Key, Value});
    return *this;
}

SettingsChange& SettingsChange::Remove(const QString& Section, const QString& Key)
{
    Steps.push_back({Section, Key, std::nullopt});
    return *this;
}

SettingsChange& SettingsChange::RemoveWhere(const QString& Section, std::function<bool(const QString& Key)> Matches)
{
    Steps.push_back({Section, QString(), std::nullopt, std::move(Matches)});
    return *this;
}

SettingsChange& SettingsChange::RemoveSection(const QString& Section)
{
    Steps.push_back({Section, QString(), std::nullopt, {}, true});
    return *this;
}

SettingsChange& SettingsChange::Append(const SettingsChange& Other)
{
    Steps.insert(Steps.end(), Other.Steps.begin(), Other.Steps.end());
    return *this;
}

void SettingsChange::ApplyTo(IniDocument& Document) const
{
    for (const Step& S : Steps) {
        if (S.WholeSection) {
            Document.RemoveSection(S.Section);
        } else if (S.Matches) {
            for (const auto& [Key, Value] : Document.Entries(S.Section)) {
                if (S.Matches(Key))
                    Document.Remove(S.Section, Key);
            }
        } else if (S.Value)
            Document.SetValue(S.Section, S.Key, *S.Value);
        else
            Document.Remove(S.Section, S.Key);
    }
}

SettingsStore::SettingsStore(QString Path)
    : FilePath(std::move(Path))
{
}

QString SettingsStore::DefaultPath()
{
    return ConfigHome() + QStringLiteral("/birchlow/birchlow.ini");
}

std::optional<IniDocument> SettingsStore::Read(bool Quiet) const
{
    const FileText File = ReadSettingsText(FilePath);
    if (File.What == FileText::State::Unusable) {
        if (!Quiet)
            //: %2 says what is wrong with the file: "cannot be read (...)", "is not a regular file",
            //: "is larger than ... bytes".
            Note(SettingsWords::tr("the settings file %1 %2; the default settings are used.").arg(FilePath, File.Problem));
        return std::nullopt;
    }
    return ParseBytes(File.Bytes);
}

bool SettingsStore::Write(const SettingsChange& Change, IniDocument* Written, QString* Problem) const
{
    if (Change.IsEmpty()) {
        if (Written != nullptr)
            *Written = Read(true).value_or(IniDocument::Parse(QString()));
        return true;
    }
    if (!MakePrivateFolder(QFileInfo(FilePath).absolutePath(), Problem))
        return false;
    // The lock is opened without following a link (O_NOFOLLOW); one in its
    // place is said so rather than left to look like a lock held elsewhere.
    const QString LockPath = FilePath + QStringLiteral(".lock");
    if (const QString Why = PrivateFileProblem(LockPath); !Why.isEmpty()) {
        Note(Why);
        if (Problem != nullptr)
            *Problem = Why;
        return false;
    }
    const FileLock Lock(LockPath);
    if (!Lock.Held())
        return false;

    // What is on disk now, not what was loaded at start: another copy may
    // have written since.
    const FileText Old = ReadSettingsText(FilePath);
    if (Old.What == FileText::State::Unusable)
        return false;  // not ours to replace
    IniDocument Document = ParseBytes(Old.Bytes);
    Change.ApplyTo(Document);

    QByteArray Content = Document.Text().toUtf8();
    if (HasByteOrderMark(Old.Bytes))
        Content.prepend(ByteOrderMark);

    // A temporary file, private from the first byte, replaces the old one.
    if (!WritePrivateFile(FilePath, Content, Problem))
        return false;
    if (Written != nullptr)
        *Written = std::move(Document);
    return true;
}

QString NormalHostName(const QString& Host)
{
    QString Name = Host.trimmed();
    QString Bare = Name;
    if (Bare.startsWith(QLatin1Char('[')) && Bare.endsWith(QLatin1Char(']')))
        Bare = Bare.mid(1, Bare.size() - 2);
    if (QHostAddress Address; Address.setAddress(Bare))
        return Address.toString().toLower();
    while (Name.endsWith(QLatin1Char('.')))
        Name.chop(1);
    return Name.toLower();
}
