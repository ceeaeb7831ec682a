#pragma once
// Small file and environment helpers shared by the settings tests.

#include <QByteArray>
#include <QFile>
#include <QString>

#include "FileModes.h"
#include "PasswordProtection.h"

#include <sys/stat.h>

#include <optional>

namespace testfiles {

// The server and user the protection tests store their passwords for.
inline platform::PasswordOwner TestOwner()
{
    return {QStringLiteral("mail.example.org"), QStringLiteral("john")};
}

inline QByteArray ReadBytes(const QString& Path)
{
    QFile File(Path);
    if (!File.open(QIODevice::ReadOnly))
        return {};
    return File.readAll();
}

// Writes Bytes to Path (replacing it) and gives it the mode Mode.
inline bool WriteBytes(const QString& Path, const QByteArray& Bytes, mode_t Mode = 0600)
{
    QFile File(Path);
    if (!File.open(QIODevice::WriteOnly | QIODevice::Truncate))
        return false;
    const bool Written = File.write(Bytes) == Bytes.size();
    File.close();
    return Written && ::chmod(QFile::encodeName(Path).constData(), Mode) == 0;
}

using testsupport::ModeOf;

// Sets or clears an environment variable for one scope, then restores it.
class EnvOverride {
public:
    EnvOverride(const char* Name, std::optional<QByteArray> Value)
        : VarName(Name)
    {
        if (qEnvironmentVariableIsSet(Name))
            Saved = qgetenv(Name);
        if (Value)
            qputenv(Name, *Value);
        else
            qunsetenv(Name);
    }
    ~EnvOverride()
    {
        if (Saved)
            qputenv(VarName, *Saved);
        else
            qunsetenv(VarName);
    }
    EnvOverride(const EnvOverride&) = delete;
    EnvOverride& operator=(const EnvOverride&) = delete;

private:
    const char* VarName;
    std::optional<QByteArray> Saved;
};

}  // namespace testfiles
