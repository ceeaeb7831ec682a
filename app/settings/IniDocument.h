#pragma once
// The lines of an INI text, kept as they are, so that setting a value changes
// that one line and leaves every other section, key and comment alone.
//
// A section starts at a line "[name]" (blanks around the brackets allowed);
// a key line is "name=value", split at its first '='. Section and key names
// are matched without regard to case, as INI readers do; the value is taken
// exactly as written. Where a key appears twice, the first one counts.

#include <QString>
#include <QStringList>

#include <optional>
#include <utility>

class IniDocument {
public:
    // Text without a byte order mark; "\n" or "\r\n" line ends.
    static IniDocument Parse(const QString& Text);

    std::optional<QString> Value(const QString& Section, const QString& Key) const;

    // Every key of Section with its value, in file order; a key that appears
    // again later is left out (the first one counts).
    QList<std::pair<QString, QString>> Entries(const QString& Section) const;

    // The names of the sections, in file order, each once (as first written).
    QStringList Sections() const;

    // Replaces the value of the key's line, or adds the line at the end of
    // the section (adding the section at the end of the text if it has none).
    // Value must hold no line break.
    void SetValue(const QString& Section, const QString& Key, const QString& Value);

    // Takes the key's line out (every line of that key in the section, so
    // that no later duplicate comes to count instead). Nothing else moves.
    void Remove(const QString& Section, const QString& Key);

    // Takes Section out: its heading and every line up to the next section
    // (blank lines and comments in it too), in each place it appears.
    void RemoveSection(const QString& Section);

    QString Text() const;

private:
    // Index of the line of Key in Section, or -1.
    qsizetype FindKey(const QString& Section, const QString& Key) const;
    // Index after the last key line of the first Section block, or -1 when
    // there is no such section.
    qsizetype EndOfSection(const QString& Section) const;
    void InsertLine(qsizetype At, const QString& Line);

    QStringList Lines;  // without their line ends; '\r' removed
    QList<bool> HadCr;  // whether each line ended in "\r\n"
    bool UseCrLf = false;
};
