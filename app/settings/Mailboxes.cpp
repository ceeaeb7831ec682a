/*
 * Keeps a list of mailboxes as sections of the settings file. Load reads the file and sorts its
 * mailboxes into usable and skipped ones; Keep and Forget read it afresh, gather their edits in
 * one SettingsChange and pass that to a single FStore.Write. Mailboxes are matched by the string
 * MailboxIdentity builds, not by section name or display name. The book holds no list between
 * calls, so a result is only as fresh as its last read.
 */
#include "Mailboxes.h"
#include "SettingsWords.h"

#include "IniDocument.h"

#include <QCoreApplication>
#include <QCryptographicHash>

#include <cstdio>
#include <utility>

namespace {

const QString MainSection = QStringLiteral("main");
const QString SectionPrefix = QStringLiteral("mailbox-");
const QString NameKey = QStringLiteral("name");
const QString WatchKey = QStringLiteral("watch");
// These four keys are spelled again in Settings.cpp, where AccountChange writes them and
// ReadAccount reads them. Both sets must agree, or CopyOfMain and Forget would look under other
// names.
const QString HostKey = QStringLiteral("host");
const QString UserKey = QStringLiteral("user");
const QString PassKey = QStringLiteral("pass");
const QString PortKey = QStringLiteral("port");

void Note(const QString& Text)
{
    std::fprintf(stderr, "birchlow: %s\n", Text.toLocal8Bit().constData());
}

// Why a mailbox with these values cannot be used; empty when it can.
QString ProblemOf(const SettingsValues& Values)
{
    if (Values.Host.trimmed().isEmpty())
        return SettingsWords::tr("no host");
    bool Number = false;
    // toInt clears Number for empty text and for a number too big for an int, so those are refused
    // along with 0 and 65536.
    const int Port = Values.Port.trimmed().toInt(&Number);
    if (!Number || Port < 1 || Port > 65535)
        return SettingsWords::tr("the port '%1' is not a number from 1 to 65535").arg(Values.Port.trimmed());
    return QString();
}

bool Yes(const QString& Value)
{
    // Anything but "0", "false" and "no" counts as yes, even an empty value: "watch= No " is no,
    // "watch=" is yes.
    const QString Bare = Value.trimmed();
    return Bare != QLatin1String("0") && Bare.compare(QLatin1String("false"), Qt::CaseInsensitive) != 0 &&
           Bare.compare(QLatin1String("no"), Qt::CaseInsensitive) != 0;
}

// Path names the file in notes; empty: no notes.
MailboxList Read(const IniDocument& Document, const platform::PasswordProtection& Protection,
                 const QString& Path)
{
    MailboxList List;
    bool AnySection = false;
    for (const QString& Section : Document.Sections()) {
        if (!IsMailboxSection(Section))
            continue;
        // Set before the section is judged: a file whose only mailbox section is unusable does not
        // fall back to [main].
        AnySection = true;
        KeptMailbox Mailbox;
        Mailbox.Section = Section;
        Mailbox.Values = ReadAccount(Document, Section, Protection, Path);
        Mailbox.Name = Document.Value(Section, NameKey).value_or(QString()).trimmed();
        if (Mailbox.Name.isEmpty())
            Mailbox.Name = DefaultMailboxName(Mailbox.Values);
        Mailbox.Watched = Yes(Document.Value(Section, WatchKey).value_or(QStringLiteral("1")));
        Mailbox.Problem = ProblemOf(Mailbox.Values);
        (Mailbox.Problem.isEmpty() ? List.Usable : List.Skipped).push_back(std::move(Mailbox));
    }
    if (!AnySection) {
        // Before the first Keep, [main] is the one mailbox there is.
        KeptMailbox Main;
        Main.Values = ReadAccount(Document, MainSection, Protection, Path);
        Main.Name = DefaultMailboxName(Main.Values);
        if (!Main.Values.Host.trimmed().isEmpty())
            List.Usable.push_back(std::move(Main));
    }
    return List;
}

// The lines of [main] copied as they are into Section (the password stays
// protected as it was, whether or not it can be restored here).
SettingsChange CopyOfMain(const IniDocument& Document, const QString& Section, const QString& Name)
{
    SettingsChange Change;
    Change.Set(Section, NameKey, Name);
    for (const QString& Key : {HostKey, UserKey, PassKey, PortKey}) {
        // A key that [main] lacks is left out, not written empty. The password is bound to host
        // and user, so it is copied together with them.
        if (const std::optional<QString> Value = Document.Value(MainSection, Key))
            Change.Set(Section, Key, *Value);
    }
    Change.Set(Section, WatchKey, QStringLiteral("1"));
    return Change;
}

}  // namespace

QString DefaultMailboxName(const SettingsValues& Values)
{
    return Values.User.trimmed() + QLatin1Char('@') + Values.Host.trimmed();
}

QString MailboxIdentity(const QString& Host, const QString& Port, const QString& User)
{
    bool Number = false;
    const int Value = Port.trimmed().toInt(&Number);
    // A numeric port is written out anew, so "0995" and " 995 " are the same mailbox; other text
    // is compared as it stands, trimmed.
    const QString PortText = Number ? QString::number(Value) : Port.trimmed();
    // Line breaks in host and user become blanks first, as '\n' is what parts the three fields.
    return NormalHostName(OneLineValue(Host)) + QLatin1Char('\n') + PortText + QLatin1Char('\n') +
           OneLineValue(User).trimmed();
}

QString MailboxIdentity(const SettingsValues& Values)
{
    return MailboxIdentity(Values.Host, Values.Port, Values.User);
}

QString SectionFor(const SettingsValues& Values)
{
    const QByteArray Digest =
        QCryptographicHash::hash(MailboxIdentity(Values).toUtf8(), QCryptographicHash::Sha256).toHex();
    // The first 32 of SHA-256's 64 hex digits. The name depends on MailboxIdentity's exact output,
    // so changing that gives new mailboxes other section names.
    return SectionPrefix + QString::fromLatin1(Digest.left(32));
}

bool IsMailboxSection(const QString& Section)
{
    // Case is ignored, as in IniDocument's own matching. The bare prefix is no mailbox section,
    // but any text after it will do, not just hex digits.
    return Section.startsWith(SectionPrefix, Qt::CaseInsensitive) && Section.size() > SectionPrefix.size();
}

MailboxBook::MailboxBook(SettingsStore Store, platform::PasswordProtection Protection)
    : FStore(std::move(Store))
    , FProtection(std::move(Protection))
{
}

MailboxBook::MailboxBook(const SettingsFile& Settings)
    : FStore(Settings.Path())
    , FProtection(Settings.Protection())
{
}

MailboxList MailboxBook::Load(bool Quiet) const
{
    const std::optional<IniDocument> Document = FStore.Read(Quiet);
    // A file that could not be read gives the same empty list as one without mailboxes.
    if (!Document)
        return MailboxList{};
    // The empty path also silences ReadAccount's note about a password that cannot be restored.
    MailboxList List = Read(*Document, FProtection, Quiet ? QString() : FStore.Path());
    if (!Quiet) {
        for (const KeptMailbox& Mailbox : List.Skipped)
            Note(SettingsWords::tr("the mailbox in section [%1] of %2 is skipped: %3.")
                     .arg(Mailbox.Section, FStore.Path(), Mailbox.Problem));
    }
    return List;
}

SaveResult MailboxBook::Keep(const SettingsValues& Values, const QString& Name) const
{
    SaveResult Result;
    const std::optional<IniDocument> Document = FStore.Read(true);
    if (!Document)
        return Result;
    const MailboxList List = Read(*Document, FProtection, QString());
    const QString Identity = MailboxIdentity(Values);

    SettingsChange Change;
    QString Section;
    // Skipped sections are searched too, so keeping a mailbox again updates its section instead of
    // adding a second. If several match, the last one met is taken.
    for (const std::vector<KeptMailbox>* Part : {&List.Usable, &List.Skipped}) {
        for (const KeptMailbox& Kept : *Part) {
            if (!Kept.Section.isEmpty() && MailboxIdentity(Kept.Values) == Identity)
                Section = Kept.Section;
        }
    }
    if (Section.isEmpty()) {
        Section = SectionFor(Values);
        // The first mailbox kept: [main]'s goes into a section of its own too.
        if (List.Usable.size() == 1 && List.Usable.front().Section.isEmpty()) {
            const KeptMailbox& Main = List.Usable.front();
            // Once any mailbox section exists, Read no longer looks at [main], so its mailbox
            // would drop out of the list without this copy. If it is the very mailbox being kept,
            // the section written below is already its own.
            if (MailboxIdentity(Main.Values) != Identity)
                Change.Append(CopyOfMain(*Document, SectionFor(Main.Values), Main.Name));
        }
        Change.Set(Section, NameKey, Name.isEmpty() ? OneLineValue(DefaultMailboxName(Values)) : OneLineValue(Name));
        Change.Set(Section, WatchKey, QStringLiteral("1"));
    } else if (!Name.isEmpty()) {
        Change.Set(Section, NameKey, OneLineValue(Name));
    }
    // If the password cannot be protected, PassFault is set but host, user and port are still in
    // the change, so Written can be true along with a PassFault.
    Change.Append(AccountChange(Section, Values, FProtection, &Result.PassFault));
    Result.Written = FStore.Write(Change, nullptr, &Result.Problem);
    return Result;
}

bool MailboxBook::Forget(const SettingsValues& Values) const
{
    const std::optional<IniDocument> Document = FStore.Read(true);
    if (!Document)
        return false;
    const QString Identity = MailboxIdentity(Values);
    SettingsChange Change;
    for (const QString& Section : Document->Sections()) {
        // Compares the raw values, so no password has to be opened, and removes every section that
        // matches, not just the first.
        if (IsMailboxSection(Section) &&
            MailboxIdentity(Document->Value(Section, HostKey).value_or(QString()),
                            Document->Value(Section, PortKey).value_or(QString()),
                            Document->Value(Section, UserKey).value_or(QString())) == Identity)
            Change.RemoveSection(Section);
    }
    // [main] keeps its host, user and port and loses only the password. Without a port line it
    // counts as port 110.
    if (MailboxIdentity(Document->Value(MainSection, HostKey).value_or(QString()),
                        Document->Value(MainSection, PortKey).value_or(QStringLiteral("110")),
                        Document->Value(MainSection, UserKey).value_or(QString())) == Identity)
        Change.Set(MainSection, PassKey, QString());
    return FStore.Write(Change);
}
