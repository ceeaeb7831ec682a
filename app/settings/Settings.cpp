#include "Settings.h"
#include "SettingsWords.h"

#include "IniDocument.h"
#include "SettingsStore.h"

#include <cstdio>

#include <utility>

namespace {

constexpr qsizetype MaxValueLength = 2047;
const QString MainSection = QStringLiteral("main");
const QString HostKey = QStringLiteral("host");
const QString UserKey = QStringLiteral("user");
const QString PassKey = QStringLiteral("pass");
const QString PortKey = QStringLiteral("port");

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

// The server and user a stored password belongs to: the names as they are
// used for the session (blanks around cut, the host as NormalHostName has it).
platform::PasswordOwner OwnerOf(const SettingsValues& Values)
{
    return {NormalHostName(OneLine(Values.Host)), OneLine(Values.User).trimmed()};
}

}  // namespace

SettingsFile::SettingsFile(QString Path, platform::PasswordProtection Protection)
    : Store(std::move(Path))
    , FProtection(std::move(Protection))
{
}

QString SettingsFile::DefaultPath()
{
    return SettingsStore::DefaultPath();
}

QString SettingsFile::Path() const
{
    return Store.Path();
}

SettingsValues SettingsFile::Load() const
{
    const std::optional<IniDocument> Document = Store.Read();
    if (!Document)
        return SettingsValues{};
    return ReadAccount(*Document, MainSection, FProtection, Path());
}

SaveResult SettingsFile::Save(const SettingsValues& Values) const
{
    SaveResult Result;
    const SettingsChange Change = AccountChange(MainSection, Values, FProtection, &Result.PassFault);
    Result.Written = Store.Write(Change, nullptr, &Result.Problem);
    return Result;
}

SettingsValues ReadAccount(const IniDocument& Document, const QString& Section,
                           const platform::PasswordProtection& Protection, const QString& PathForNotes)
{
    SettingsValues Values;
    const auto Read = [&](const QString& Key, QString& Into) {
        if (const std::optional<QString> Value = Document.Value(Section, Key))
            Into = Limited(*Value);
    };
    Read(HostKey, Values.Host);
    Read(UserKey, Values.User);
    Read(PortKey, Values.Port);
    QString StoredPass;
    Read(PassKey, StoredPass);

    platform::KeyFault Fault;  // its Path stays empty unless a key file is at fault
    if (const std::optional<QString> Pass = Protection.Unprotect(StoredPass, OwnerOf(Values), &Fault)) {
        Values.Pass = *Pass;
    } else {
        // Not restored here, but perhaps elsewhere or later, or for the
        // server and user it was saved for: it stays stored.
        Values.KeepStoredPass = true;
        if (PathForNotes.isEmpty())
            return Values;
        QString Why = SettingsWords::tr("the stored password cannot be restored here for this server and user; it "
                                     "stays in %1 until a new one is typed.")
                          .arg(PathForNotes);
        if (!Fault.Path.isEmpty())
            Why += QLatin1Char(' ') + platform::DescribeKeyFault(Fault);
        Note(Why);
    }
    return Values;
}

SettingsChange AccountChange(const QString& Section, const SettingsValues& Values,
                             const platform::PasswordProtection& Protection,
                             std::optional<platform::KeyFault>* PassFault)
{
    SettingsChange Change;
    Change.Set(Section, HostKey, OneLine(Values.Host));
    Change.Set(Section, UserKey, OneLine(Values.User));
    if (!Values.KeepStoredPass) {
        if (Values.Pass.isEmpty()) {
            Change.Set(Section, PassKey, QString());
        } else {
            // Never the password in clear: without its key the stored one stays.
            platform::KeyFault Fault;
            if (const std::optional<QString> Protected = Protection.Protect(Values.Pass, OwnerOf(Values), &Fault))
                Change.Set(Section, PassKey, *Protected);
            else if (PassFault != nullptr)
                *PassFault = Fault;
        }
    }
    Change.Set(Section, PortKey, OneLine(Values.Port));
    return Change;
}

QString OneLineValue(QString Value)
{
    return OneLine(std::move(Value));
}

SettingsValues ValuesToSave(const SettingsValues& Loaded, SettingsValues Typed)
{
    Typed.KeepStoredPass = Loaded.KeepStoredPass && Typed.Pass == Loaded.Pass;
    return Typed;
}

QString PasswordNotSavedText(const platform::KeyFault& Fault)
{
    return SettingsWords::tr("The password was not saved.\n\n%1\n\nThe other settings were saved; the password "
                          "stored before was left as it was.")
        .arg(platform::DescribeKeyFault(Fault));
}
