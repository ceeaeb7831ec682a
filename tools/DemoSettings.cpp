// birchlow-demo-settings: writes Birchlow's settings file for a demo or test
// session, with the password in the protected form the program itself uses.
//
//   birchlow-demo-settings HOST PORT USER < password
//
// The password is read from the first line of standard input, so it never
// shows in a process list. The file goes where the program looks for it,
// which here must be a folder of its own: XDG_CONFIG_HOME and XDG_DATA_HOME
// have to be set to absolute paths, and an existing settings file is never
// replaced, so a user's real settings and key cannot be overwritten by
// mistake. The file is read back after writing and must give the same values.

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QString>

#include <cstdio>
#include <iostream>
#include <string>

#include "Settings.h"

namespace {

int Fail(const QString& Text)
{
    std::fprintf(stderr, "birchlow-demo-settings: %s\n", Text.toLocal8Bit().constData());
    return 1;
}

bool AbsoluteEnvironmentPath(const char* Name)
{
    const QString Value = qEnvironmentVariable(Name);
    return !Value.isEmpty() && QDir::isAbsolutePath(Value);
}

}  // namespace

int main(int argc, char* argv[])
{
    QCoreApplication Application(argc, argv);
    const QStringList Arguments = QCoreApplication::arguments();
    if (Arguments.size() != 4) {
        std::fprintf(stderr, "usage: birchlow-demo-settings HOST PORT USER < password\n");
        return 2;
    }
    for (const char* Name : {"XDG_CONFIG_HOME", "XDG_DATA_HOME"}) {
        if (!AbsoluteEnvironmentPath(Name))
            return Fail(QStringLiteral("%1 must name the demo's own folder (an absolute path)")
                            .arg(QString::fromLatin1(Name)));
    }

    SettingsFile Settings;
    if (QFileInfo::exists(Settings.Path()))
        return Fail(QStringLiteral("%1 exists already; not replacing it").arg(Settings.Path()));

    std::string Line;
    if (!std::getline(std::cin, Line))
        return Fail(QStringLiteral("no password on standard input"));
    if (!Line.empty() && Line.back() == '\r')
        Line.pop_back();

    SettingsValues Values;
    Values.Host = Arguments.at(1);
    Values.Port = Arguments.at(2);
    Values.User = Arguments.at(3);
    Values.Pass = QString::fromStdString(Line);
    if (Values.Pass.isEmpty())
        return Fail(QStringLiteral("the password is empty"));

    if (!Settings.Save(Values))
        return Fail(QStringLiteral("cannot write %1").arg(Settings.Path()));

    const SettingsValues Stored = Settings.Load();
    if (Stored.Host != Values.Host || Stored.Port != Values.Port || Stored.User != Values.User
        || Stored.Pass != Values.Pass)
        return Fail(QStringLiteral("%1 does not read back as written").arg(Settings.Path()));

    std::printf("%s\n", Settings.Path().toLocal8Bit().constData());
    return 0;
}
