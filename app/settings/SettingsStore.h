#pragma once
// The one place where the settings file is read and written. Every part of
// the program that keeps something in it (the main values, the TLS records,
// the answers about plain-text logins, ...) goes through here.
//
// Reading is guarded: only a regular file (or a link to one) of up to 1 MiB
// is read; anything else gives an empty document and a message on standard
// error, and is never replaced.
//
// Writing merges. A writer says which keys it owns in this save (the ones it
// sets and the ones it removes) in a SettingsChange. Write then takes an
// advisory lock (flock on "<file>.lock" beside the file), re-reads what is on
// disk now, changes only those keys, keeps every other line as it is (other
// sections, other keys, comments, whatever another copy of the program wrote
// since), and replaces the file in one step, readable by its owner only. Two
// copies saving at the same moment thus both keep their changes.
//
// The lock file is left in place after use: removing it would let a third
// copy lock a new file while a second still holds the old one.

#include "IniDocument.h"

#include <QString>

#include <functional>
#include <optional>
#include <vector>

// The keys one save owns, and what becomes of each.
class SettingsChange {
public:
    // Key in Section gets Value (which must hold no line break).
    SettingsChange& Set(const QString& Section, const QString& Key, const QString& Value);
    // Key's line leaves Section.
    SettingsChange& Remove(const QString& Section, const QString& Key);
    // Every key of Section for which Matches (given the key as the file has
    // it) is true leaves it: also keys another copy of the program wrote.
    SettingsChange& RemoveWhere(const QString& Section, std::function<bool(const QString& Key)> Matches);

    // Section leaves the file whole (heading, keys, comments in it).
    SettingsChange& RemoveSection(const QString& Section);

    // Other's steps after these.
    SettingsChange& Append(const SettingsChange& Other);

    bool IsEmpty() const { return Steps.empty(); }
    void ApplyTo(IniDocument& Document) const;

private:
    struct Step {
        QString Section;
        QString Key;
        std::optional<QString> Value;  // nullopt: removed
        std::function<bool(const QString&)> Matches = {};  // set: every matching key is removed
        bool WholeSection = false;
    };
    std::vector<Step> Steps;
};

class SettingsStore {
public:
    explicit SettingsStore(QString Path = DefaultPath());

    // $XDG_CONFIG_HOME/birchlow/birchlow.ini, else ~/.config/birchlow/birchlow.ini.
    static QString DefaultPath();

    QString Path() const { return FilePath; }

    // What the file holds now: an empty document when there is no file.
    // nullopt when the file is there but is not one this program reads (not
    // a regular file, too large, unreadable); a message on standard error
    // says so unless Quiet.
    std::optional<IniDocument> Read(bool Quiet = false) const;

    // Applies Change to the file as it is on disk now, under the lock (see
    // above). An empty change writes nothing and succeeds. False, with the
    // file left as it was, when the file cannot be locked or written, or when
    // what is there is not a settings file this program reads. Written, when
    // given, receives the document as written. A link in the place of the
    // file, its lock or its folder, or a folder that is not private, is
    // refused (see PrivateFiles.h): Problem, when given, then says which path
    // and why.
    bool Write(const SettingsChange& Change, IniDocument* Written = nullptr, QString* Problem = nullptr) const;

private:
    QString FilePath;
};

// Host names as the user means them: without regard to case, blanks around
// or a trailing dot; an IP address in its usual text form.
QString NormalHostName(const QString& Host);
