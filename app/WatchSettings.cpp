/*
 * Reads and writes the check interval in the settings file, and turns saved settings into the
 * account a background check logs in with. CheckAccountFor joins the loaded values with what
 * TlsTrustStore remembers about the host, and puts the reason into Unusable when the values do not
 * suffice for a login. The interval functions go through IniDocument and share the size limit in
 * ReadText.
 */
#include "WatchSettings.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHostAddress>
#include <QSaveFile>
#include <algorithm>

#include "CodePage.h"
#include "IniDocument.h"
#include "ReplyParsing.h"
#include "TlsTrustStore.h"

namespace {

const QString kSection = QStringLiteral("watch");
const QString kInterval = QStringLiteral("interval");
const QString kFromWindow = QStringLiteral("connect once from the Birchlow window");
constexpr qint64 kMaxSettingsSize = 1024 * 1024;

QString ReadText(const QString& Path) {
    QFile file(Path);
    const QFileInfo info(file);
    if (!info.isFile() || info.size() > kMaxSettingsSize || !file.open(QIODevice::ReadOnly)) return QString();
    return QString::fromUtf8(file.readAll());
}

}  // namespace

// Gives 0 for a missing key, for text that is no whole number, such as "5x", and for a number that
// is not in CHECK_INTERVALS.
int LoadCheckInterval(const QString& SettingsPath) {
    const auto value = IniDocument::Parse(ReadText(SettingsPath)).Value(kSection, kInterval);
    if (!value) return 0;
    bool ok = false;
    const int minutes = value->trimmed().toInt(&ok);
    if (!ok || std::find(std::begin(CHECK_INTERVALS), std::end(CHECK_INTERVALS), minutes) == std::end(CHECK_INTERVALS)) {
        return 0;
    }
    return minutes;
}

// Minutes is stored unchecked: a value outside CHECK_INTERVALS is written, but LoadCheckInterval
// reads it back as 0.
bool SaveCheckInterval(const QString& SettingsPath, int Minutes) {
    const QFileInfo info(SettingsPath);
    // ReadText returns an empty text for such a path, so going on would put a document holding
    // just the interval in its place. A path where nothing exists yet passes and starts a new
    // file.
    if (info.exists() && (!info.isFile() || info.size() > kMaxSettingsSize)) return false;
    IniDocument document = IniDocument::Parse(ReadText(SettingsPath));
    document.SetValue(kSection, kInterval, QString::number(Minutes));
    const QString folder = info.absolutePath();
    if (!QFileInfo(folder).isDir() &&
        !(QDir().mkpath(folder) &&
          QFile::setPermissions(folder, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner))) {
        return false;
    }
    const QByteArray content = document.Text().toUtf8();
    QSaveFile file(SettingsPath);
    if (!file.open(QIODevice::WriteOnly)) return false;
    if (!file.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner) ||
        file.write(content) != content.size()) {
        file.cancelWriting();
        return false;
    }
    return file.commit();
}

bool PlainTextAllowedForCheck(const QString& Host, const QString&) {
    const QString host = Host.trimmed();
    if (host.compare(QStringLiteral("localhost"), Qt::CaseInsensitive) == 0) return true;
    const QHostAddress address(host);
    return !address.isNull() && address.isLoopback();
}

TCheckAccount CheckAccountFor(const SettingsValues& Values, const QString& SettingsPath) {
    TCheckAccount account;
    account.Host = Values.Host.trimmed();
    account.User = Values.User.trimmed();
    account.Password = Values.Pass;
    const auto port = pop3::StrToInt(pop3::Trim(platform::ToWin1251(Values.Port)));
    // The first reason that fits wins. KeepStoredPass has to be tested before the empty password,
    // since a password that could not be restored is also loaded as empty and would be reported as
    // not saved.
    if (account.Host.isEmpty() || account.User.isEmpty()) {
        account.Unusable = QStringLiteral("no account is saved; %1").arg(kFromWindow);
    } else if (!port || *port < 1 || *port > 65535) {
        account.Unusable = QStringLiteral("the saved port '%1' is not a port number").arg(Values.Port.trimmed());
    } else if (Values.KeepStoredPass) {
        account.Unusable = QStringLiteral("the saved password cannot be restored here; %1").arg(kFromWindow);
    } else if (pop3::Trim(platform::ToWireText(Values.Pass)).empty()) {
        account.Unusable = QStringLiteral("no password is saved; %1").arg(kFromWindow);
    }
    // A number out of range is copied too, so 70000 ends up in Port with Unusable set; text that
    // does not parse leaves the default Port.
    if (port) account.Port = *port;
    TlsTrustStore trust(SettingsPath);
    trust.Load();
    account.TlsPin = trust.Pin(account.Host);
    account.RequireTls = trust.SpokeTls(account.Host);
    account.PlainTextAllowed = PlainTextAllowedForCheck(account.Host, account.User);
    return account;
}
