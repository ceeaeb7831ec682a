/*
 * Gives each settings test its own temporary folder and lets it put the settings file into a
 * chosen state, then look at what is on disk. SettingsFile objects are built afresh from the
 * fixture's paths, so the tests see only what was really stored. The editing helpers read the
 * whole file, change the text and write it back through WriteIni. Comparison and printing of
 * SettingsValues are defined here so that GoogleTest can check whole sets of values at once.
 */
#pragma once
// The fixture the settings-file tests share: a temporary folder with a
// settings path, a key path and two machine identities.

#include "Settings.h"

#include "FileHelpers.h"

#include <QDir>
#include <QFileInfo>
#include <QStringList>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <ostream>
#include <utility>

// Lets GoogleTest print the values of a failed comparison.
inline bool operator==(const SettingsValues& A, const SettingsValues& B)
{
    // A field left out here could differ without failing a test.
    return A.Host == B.Host && A.User == B.User && A.Pass == B.Pass && A.Port == B.Port;
}

// GoogleTest finds this by argument-dependent lookup, so it must stay in the namespace of
// SettingsValues. The quotes make empty and blank values visible.
inline void PrintTo(const SettingsValues& V, std::ostream* Out)
{
    *Out << "{host=\"" << V.Host.toStdString() << "\" user=\"" << V.User.toStdString() << "\" pass=\""
         << V.Pass.toStdString() << "\" port=\"" << V.Port.toStdString() << "\"}";
}

namespace settingstest {

using platform::PasswordProtection;
using testfiles::ReadBytes;
using testfiles::WriteBytes;

// All four arguments have the same type, so the compiler does not notice a swapped order.
inline SettingsValues Values(QString Host, QString User, QString Pass, QString Port)
{
    SettingsValues V;
    V.Host = std::move(Host);
    V.User = std::move(User);
    V.Pass = std::move(Pass);
    V.Port = std::move(Port);
    return V;
}

class SettingsTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // Neither the settings file nor its folder is created, so a test starts as on a first run.
        ASSERT_TRUE(Dir.isValid());
        IniPath = Dir.filePath(QStringLiteral("config/birchlow/birchlow.ini"));
        KeyPath = Dir.filePath(QStringLiteral("data/birchlow/password.key"));
        MachineId = Dir.filePath(QStringLiteral("machine-id"));
        OtherMachineId = Dir.filePath(QStringLiteral("other-machine-id"));
        ASSERT_TRUE(WriteBytes(MachineId, "0d7c3b1e55a04f6f9c2b8e41a7f36d20\n", 0644));
        ASSERT_TRUE(WriteBytes(OtherMachineId, "e3a9f8b27c1d4e5a86b0c4d2f1e79a35\n", 0644));
    }

    SettingsFile Settings() const { return SettingsFile(IniPath, PasswordProtection(KeyPath, MachineId)); }

    // Writes the settings file by hand, as an older version or a user might.
    void WriteIni(const QByteArray& Text)
    {
        // A failed ASSERT leaves only this helper; the calling test goes on.
        ASSERT_TRUE(QDir().mkpath(QFileInfo(IniPath).absolutePath()));
        ASSERT_TRUE(WriteBytes(IniPath, Text, 0600));
    }

    // The value of the pass line as it is in the file.
    QString StoredPass() const
    {
        const QStringList Lines = QString::fromUtf8(ReadBytes(IniPath)).split(QLatin1Char('\n'));
        for (const QString& Line : Lines) {
            // Takes the first match in any section; "pass=" is five characters, so "pass=abc"
            // gives "abc".
            if (Line.startsWith(QLatin1String("pass=")))
                return Line.mid(5);
        }
        return QString();
    }

    void ReplaceStoredPass(const QString& Stored)
    {
        QString Text = QString::fromUtf8(ReadBytes(IniPath));
        // The line feed in the search text keeps a longer value with the same start from matching,
        // so the pass line must end in one.
        Text.replace(QStringLiteral("pass=") + StoredPass() + QLatin1Char('\n'),
                     QStringLiteral("pass=") + Stored + QLatin1Char('\n'));
        WriteIni(Text.toUtf8());
    }

    void ReplaceHost(const QString& Host)
    {
        // Splitting keeps the empty piece after a final line feed, so joining restores it:
        // "host=a\n" becomes "host=b\n".
        QStringList Lines = QString::fromUtf8(ReadBytes(IniPath)).split(QLatin1Char('\n'));
        for (QString& Line : Lines) {
            if (Line.startsWith(QLatin1String("host=")))
                Line = QStringLiteral("host=") + Host;
        }
        WriteIni(Lines.join(QLatin1Char('\n')).toUtf8());
    }

    QStringList FilesBesideIni() const
    {
        // Hidden entries are included so that leftover dot files show up; the settings file itself
        // is listed too.
        return QDir(QFileInfo(IniPath).absolutePath()).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot);
    }

    // Deletes the folder and its contents when the fixture object is destroyed, after each test.
    QTemporaryDir Dir;
    QString IniPath;
    QString KeyPath;
    QString MachineId;
    QString OtherMachineId;
};

}  // namespace settingstest
