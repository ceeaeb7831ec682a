#pragma once
// The checker's settings file: the mailbox host, user name, password and
// port, kept in section [main] of an INI file. Values are kept exactly as
// typed, blanks included. The password is only ever written in its protected
// form (see platform::PasswordProtection), bound to the host and user saved
// with it. A save changes only these four lines: other sections, keys and
// comments stay as they were (SettingsStore does the reading and writing).

#include "KeyFault.h"
#include "PasswordProtection.h"
#include "SettingsStore.h"

#include <QString>

#include <optional>

struct SettingsValues {
    QString Host;
    QString User;
    QString Pass;
    QString Port = QStringLiteral("110");
    // From Load: a protected password is stored that cannot be restored here
    // (another key, another machine, or saved with another host or user);
    // Pass is then empty.
    // To Save: leave the stored password as it is in the file; Pass is not
    // written.
    bool KeepStoredPass = false;
};

struct SaveResult {
    // The file holds the new values.
    bool Written = false;
    // The password could not be protected because of its key: the other
    // values were written and the stored password was left as it was.
    std::optional<platform::KeyFault> PassFault;
    // Not written because a link or a folder open to others was refused:
    // which path, and why.
    QString Problem;

    // Everything saved as asked.
    explicit operator bool() const { return Written && !PassFault; }
};

class SettingsFile {
public:
    explicit SettingsFile(QString Path = DefaultPath(),
                          platform::PasswordProtection Protection = platform::PasswordProtection::ForDesktop());

    // $XDG_CONFIG_HOME/birchlow/birchlow.ini, else ~/.config/birchlow/birchlow.ini.
    static QString DefaultPath();

    QString Path() const;
    // What protects the stored password (and other secrets kept beside it).
    const platform::PasswordProtection& Protection() const { return FProtection; }

    // The saved values; a missing file or key gives the default. A stored
    // value is read up to 2047 characters. An old plain password is taken as
    // it is. Only a regular file of up to 1 MiB is read: anything else gives
    // the defaults, with a message on standard error.
    SettingsValues Load() const;

    // Writes the four values into the file in one step. A line break in the
    // host, user or port becomes a blank, as one line of the file cannot hold
    // it. Not written (and the file left as it was) when the file cannot be
    // written, or when what is there is not a settings file this program can
    // read back (not a regular file, or too large).
    SaveResult Save(const SettingsValues& Values) const;

private:
    SettingsStore Store;
    platform::PasswordProtection FProtection;
};

// The four values kept in Section of Document, read as Load reads [main]
// (PathForNotes names the file in the note about a password that cannot be
// restored; empty: no note).
SettingsValues ReadAccount(const IniDocument& Document, const QString& Section,
                           const platform::PasswordProtection& Protection, const QString& PathForNotes);
// The change that writes Values into Section as Save writes [main]; a
// password that cannot be protected is left out, and PassFault (when given)
// says why.
SettingsChange AccountChange(const QString& Section, const SettingsValues& Values,
                             const platform::PasswordProtection& Protection,
                             std::optional<platform::KeyFault>* PassFault = nullptr);
// Value with each line break made a blank, as one line of the file holds it.
QString OneLineValue(QString Value);

// The values to save when the boxes hold Typed and Load gave Loaded: a stored
// password that could not be restored is kept while its box is still as it
// was loaded.
SettingsValues ValuesToSave(const SettingsValues& Loaded, SettingsValues Typed);

// The text of the box that says the password was not saved, and why.
QString PasswordNotSavedText(const platform::KeyFault& Fault);
