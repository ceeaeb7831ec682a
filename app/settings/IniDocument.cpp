/*
 * Splits an INI text into lines, edits them in place and joins them again, so untouched lines keep
 * their text. Lines and HadCr run in parallel, one entry per line, and must grow and shrink
 * together. After Parse the last piece is whatever follows the final '\n', empty when the text
 * ends in one; SetValue, RemoveSection and Text treat it specially. Nothing is cached: a lookup
 * scans from the top and so sees earlier edits at once.
 */
#include "IniDocument.h"

#include <algorithm>

namespace {

// The name of the section a line opens, if it is a section line.
std::optional<QString> SectionOf(const QString& Line)
{
    // Only blanks outside the brackets are cut: " [main] " opens "main", but "[ main ]" opens "
    // main ".
    const QString Bare = Line.trimmed();
    if (Bare.size() >= 2 && Bare.startsWith(QLatin1Char('[')) && Bare.endsWith(QLatin1Char(']')))
        return Bare.mid(1, Bare.size() - 2);
    return std::nullopt;
}

bool SameName(const QString& A, const QString& B)
{
    return A.compare(B, Qt::CaseInsensitive) == 0;
}

}  // namespace

IniDocument IniDocument::Parse(const QString& Text)
{
    IniDocument Document;
    Document.Lines = Text.split(QLatin1Char('\n'));
    Document.HadCr.reserve(Document.Lines.size());
    for (qsizetype I = 0; I < Document.Lines.size(); ++I) {
        QString& Line = Document.Lines[I];
        const bool Cr = Line.endsWith(QLatin1Char('\r'));
        if (Cr)
            Line.chop(1);
        Document.HadCr.append(Cr);
    }
    // Inserted lines copy the first line's line end; a text of a single piece has none to copy and
    // gets '\n'.
    Document.UseCrLf = Document.Lines.size() > 1 && Document.HadCr.first();
    return Document;
}

qsizetype IniDocument::FindKey(const QString& Section, const QString& Key) const
{
    // Lines above the first heading belong to no section. A section may have several blocks, and
    // the scan goes on into later ones until the key turns up.
    bool InSection = false;
    for (qsizetype I = 0; I < Lines.size(); ++I) {
        if (const std::optional<QString> Name = SectionOf(Lines[I])) {
            InSection = SameName(*Name, Section);
            continue;
        }
        if (!InSection)
            continue;
        const qsizetype Equals = Lines[I].indexOf(QLatin1Char('='));
        if (Equals >= 0 && SameName(Lines[I].left(Equals), Key))
            return I;
    }
    return -1;
}

std::optional<QString> IniDocument::Value(const QString& Section, const QString& Key) const
{
    const qsizetype At = FindKey(Section, Key);
    if (At < 0)
        return std::nullopt;
    // FindKey returns only lines with a '=', so indexOf cannot fail here; "a=b=c" gives "b=c".
    return Lines[At].mid(Lines[At].indexOf(QLatin1Char('=')) + 1);
}

QList<std::pair<QString, QString>> IniDocument::Entries(const QString& Section) const
{
    QList<std::pair<QString, QString>> Found;
    bool InSection = false;
    for (const QString& Line : Lines) {
        if (const std::optional<QString> Name = SectionOf(Line)) {
            InSection = SameName(*Name, Section);
            continue;
        }
        const qsizetype Equals = Line.indexOf(QLatin1Char('='));
        if (!InSection || Equals < 0)
            continue;
        const QString Key = Line.left(Equals);
        const bool Seen = std::any_of(Found.cbegin(), Found.cend(),
                                      [&](const std::pair<QString, QString>& E) { return SameName(E.first, Key); });
        if (!Seen)
            Found.append({Key, Line.mid(Equals + 1)});
    }
    return Found;
}

QStringList IniDocument::Sections() const
{
    QStringList Names;
    for (const QString& Line : Lines) {
        const std::optional<QString> Name = SectionOf(Line);
        if (Name && std::none_of(Names.cbegin(), Names.cend(), [&](const QString& N) { return SameName(N, *Name); }))
            Names.append(*Name);
    }
    return Names;
}

void IniDocument::Remove(const QString& Section, const QString& Key)
{
    // Searched afresh each time, since a removal shifts the indices of the lines after it.
    for (qsizetype At = FindKey(Section, Key); At >= 0; At = FindKey(Section, Key)) {
        Lines.removeAt(At);
        HadCr.removeAt(At);
    }
}

void IniDocument::RemoveSection(const QString& Section)
{
    bool InSection = false;
    // No step in the loop head: a removal moves the next line to I, which must be looked at too.
    for (qsizetype I = 0; I < Lines.size();) {
        if (const std::optional<QString> Name = SectionOf(Lines[I]))
            InSection = SameName(*Name, Section);
        // The piece after the last line end is not a line of its own.
        if (InSection && I + 1 < Lines.size()) {
            Lines.removeAt(I);
            HadCr.removeAt(I);
        } else {
            ++I;
        }
    }
    // The last piece is emptied, not removed, so the line before it keeps its line end:
    // "[a]\nx=1\n[b]\ny=2" without b is "[a]\nx=1\n".
    if (InSection && !Lines.isEmpty())
        Lines.last().clear();
}

qsizetype IniDocument::EndOfSection(const QString& Section) const
{
    qsizetype End = -1;
    for (qsizetype I = 0; I < Lines.size(); ++I) {
        const std::optional<QString> Name = SectionOf(Lines[I]);
        if (End < 0) {
            if (Name && SameName(*Name, Section))
                End = I + 1;
            continue;
        }
        if (Name)
            break;
        // Blank lines and comments after the last key stay below a new one: for "[a]", "x=1", "",
        // "[b]" the result is 2.
        if (Lines[I].contains(QLatin1Char('=')))
            End = I + 1;
    }
    return End;
}

void IniDocument::InsertLine(qsizetype At, const QString& Line)
{
    Lines.insert(At, Line);
    HadCr.insert(At, UseCrLf);
}

void IniDocument::SetValue(const QString& Section, const QString& Key, const QString& Value)
{
    if (const qsizetype At = FindKey(Section, Key); At >= 0) {
        Lines[At] = Lines[At].left(Lines[At].indexOf(QLatin1Char('=')) + 1) + Value;
        return;
    }

    // From here on every line has its line end, so new lines go before the
    // empty piece at the very end.
    if (!Lines.last().isEmpty()) {
        // This piece was last and had no line end; now that another follows, it gets the text's
        // usual one.
        HadCr.last() = UseCrLf;
        Lines.append(QString());
        HadCr.append(false);
    }
    qsizetype At = EndOfSection(Section);
    if (At < 0) {
        // At is the empty last piece, and each insertion pushes it down. "a=1\n" becomes
        // "a=1\n\n[s]\nk=v\n"; an empty text gets no blank line first.
        At = Lines.size() - 1;
        if (At > 0 && !Lines[At - 1].trimmed().isEmpty())
            InsertLine(At++, QString());
        InsertLine(At++, QLatin1Char('[') + Section + QLatin1Char(']'));
    }
    InsertLine(At, Key + QLatin1Char('=') + Value);
}

QString IniDocument::Text() const
{
    QString Out;
    for (qsizetype I = 0; I < Lines.size(); ++I) {
        Out += Lines[I];
        if (I + 1 < Lines.size())
            Out += HadCr[I] ? QStringLiteral("\r\n") : QStringLiteral("\n");
    }
    return Out;
}
