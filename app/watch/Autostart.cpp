#include "Autostart.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>

namespace {

// An argument of an Exec line: in double quotes, with ", `, $ and \ escaped
// inside them; then, as for any string value of the file, each \ doubled.
// A % stands for itself only as %%.
QString ExecArgument(const QString& Argument) {
    QString quoted;
    for (const QChar c : Argument) {
        if (c == QLatin1Char('"') || c == QLatin1Char('`') || c == QLatin1Char('$') || c == QLatin1Char('\\')) {
            quoted += QLatin1Char('\\');
        }
        quoted += c;
    }
    quoted = QLatin1Char('"') + quoted + QLatin1Char('"');
    quoted.replace(QLatin1Char('\\'), QStringLiteral("\\\\"));
    quoted.replace(QLatin1Char('%'), QStringLiteral("%%"));
    return quoted;
}

}  // namespace

QString AutostartFile() {
    QString base = qEnvironmentVariable("XDG_CONFIG_HOME");
    if (base.isEmpty() || !QDir::isAbsolutePath(base)) base = QDir::homePath() + QStringLiteral("/.config");
    return base + QStringLiteral("/autostart/birchlow.desktop");
}

bool AutostartEnabled() { return QFileInfo(AutostartFile()).isFile(); }

QByteArray AutostartEntry(const QString& Program) {
    QString text = QStringLiteral(
        "[Desktop Entry]\n"
        "Type=Application\n"
        "Name=Birchlow\n"
        "Comment=Check a POP3 mailbox for new mail\n"
        "Icon=birchlow\n"
        "Exec=%1 --hidden\n"
        "Terminal=false\n"
        "X-GNOME-Autostart-enabled=true\n");
    return text.arg(ExecArgument(Program)).toUtf8();
}

bool SetAutostart(bool On, const QString& Program) {
    const QString path = AutostartFile();
    if (!On) return !QFileInfo::exists(path) || QFile::remove(path);
    // One line of the entry cannot hold a control character, and a relative
    // path would be looked up wherever the desktop starts it.
    if (!QDir::isAbsolutePath(Program)) return false;
    for (const QChar c : Program) {
        if (c.unicode() < 0x20 || c.unicode() == 0x7F) return false;
    }
    if (!QDir().mkpath(QFileInfo(path).absolutePath())) return false;
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly)) return false;
    file.write(AutostartEntry(Program));
    return file.commit();
}
