#include "Settings.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>
#include <QStringList>

#include <utility>

namespace {

constexpr qsizetype MaxValueLength = 2047;
const QString MainSection = QStringLiteral("main");
const QString HostKey = QStringLiteral("host");
const QString UserKey = QStringLiteral("user");
const QString PassKey = QStringLiteral("pass");
const QString PortKey = QStringLiteral("port");

QString ConfigHome()
{
    // A relative XDG_CONFIG_HOME is invalid and is to be ignored.
    const QString Xdg = qEnvironmentVariable("XDG_CONFIG_HOME");
    if (!Xdg.isEmpty() && QDir::isAbsolutePath(Xdg))
        return Xdg;
    return QDir::homePath() + QStringLiteral("/.config");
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

bool HasLineBreak(const QString& Value)
{
    return Value.contains(QLatin1Char('\n')) || Value.contains(QLatin1Char('\r'));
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
    QFile File(FilePath);
    if (!File.open(QIODevice::ReadOnly))
        return Values;

    QString Text = QString::fromUtf8(File.readAll());
    if (Text.startsWith(QChar(0xFEFF)))
        Text.remove(0, 1);

    bool InMain = false;
    QString StoredPass;
    const QStringList Lines = Text.split(QLatin1Char('\n'));
    for (QString Line : Lines) {
        if (Line.endsWith(QLatin1Char('\r')))
            Line.chop(1);

        const QString Bare = Line.trimmed();
        if (Bare.startsWith(QLatin1Char('[')) && Bare.endsWith(QLatin1Char(']'))) {
            InMain = Bare.mid(1, Bare.size() - 2) == MainSection;
            continue;
        }
        if (!InMain)
            continue;

        const qsizetype Equals = Line.indexOf(QLatin1Char('='));
        if (Equals < 0)
            continue;
        const QString Key = Line.left(Equals);
        const QString Value = Limited(Line.mid(Equals + 1));
        if (Key == HostKey)
            Values.Host = Value;
        else if (Key == UserKey)
            Values.User = Value;
        else if (Key == PassKey)
            StoredPass = Value;
        else if (Key == PortKey)
            Values.Port = Value;
    }

    // A protected password that cannot be restored here is as good as none.
    Values.Pass = Protection.Unprotect(StoredPass).value_or(QString());
    return Values;
}

bool SettingsFile::Save(const SettingsValues& Values) const
{
    for (const QString* Value : {&Values.Host, &Values.User, &Values.Pass, &Values.Port}) {
        if (HasLineBreak(*Value))
            return false;
    }

    QString StoredPass;
    if (!Values.Pass.isEmpty()) {
        std::optional<QString> Protected = Protection.Protect(Values.Pass);
        if (!Protected)
            return false;  // never fall back to the password in clear
        StoredPass = std::move(*Protected);
    }

    const QByteArray Content = (QStringLiteral("[main]\n") + HostKey + QLatin1Char('=') + Values.Host
                                + QLatin1Char('\n') + UserKey + QLatin1Char('=') + Values.User + QLatin1Char('\n')
                                + PassKey + QLatin1Char('=') + StoredPass + QLatin1Char('\n') + PortKey
                                + QLatin1Char('=') + Values.Port + QLatin1Char('\n'))
                                   .toUtf8();

    if (!MakePrivateFolder(QFileInfo(FilePath).absolutePath()))
        return false;

    // The new text goes to a temporary file beside the old one, made private
    // before anything is written to it, and replaces the old file in one step.
    // The explicit flush matters: commit() alone does not notice a write that
    // fails halfway through the buffered text and would rename the cut file.
    QSaveFile File(FilePath);
    if (!File.open(QIODevice::WriteOnly))
        return false;
    if (!File.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner)
        || File.write(Content) != Content.size() || !File.flush() || File.error() != QFileDevice::NoError) {
        File.cancelWriting();
        return false;
    }
    return File.commit();
}
