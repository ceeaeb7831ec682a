#pragma once
// The checker's settings file: the mailbox host, user name, password and
// port, kept in an INI file with a single [main] section. Values are kept
// exactly as typed, blanks included. The password is only ever written in
// its protected form (see platform::PasswordProtection).

#include "PasswordProtection.h"

#include <QString>

struct SettingsValues {
    QString Host;
    QString User;
    QString Pass;
    QString Port = QStringLiteral("110");
};

class SettingsFile {
public:
    explicit SettingsFile(QString Path = DefaultPath(),
                          platform::PasswordProtection Protection = platform::PasswordProtection());

    // $XDG_CONFIG_HOME/birchlow/birchlow.ini, else ~/.config/birchlow/birchlow.ini.
    static QString DefaultPath();

    QString Path() const;

    // The saved values; a missing file or key gives the default. A stored
    // value is read up to 2047 characters. A protected password that cannot
    // be restored here reads as empty; an old plain one is taken as it is.
    SettingsValues Load() const;

    // Replaces the file with all four values at once. False when the file
    // cannot be written, a value holds a line break, or the password cannot be
    // protected; the file is then left as it was.
    bool Save(const SettingsValues& Values) const;

private:
    QString FilePath;
    platform::PasswordProtection Protection;
};
