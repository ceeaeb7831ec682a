/*
 * Shows notices on the desktop over the D-Bus session bus and builds their texts from check
 * results. Notify asks the notification service what it can do, sends the notice and keeps the id
 * that comes back. That id lets the next notice replace this one, and lets ActionInvoked pick out
 * a click on it before emitting Activated. NoticeSummary and NoticeBody give the plain text that
 * Notify takes.
 */
#include "Notifier.h"
#include "WatchWords.h"

#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusInterface>
#include <QDBusReply>
#include <QVariantMap>

#include "ShortLine.h"

namespace {

const QString kService = QStringLiteral("org.freedesktop.Notifications");
const QString kPath = QStringLiteral("/org/freedesktop/Notifications");
const QString kInterface = QStringLiteral("org.freedesktop.Notifications");
// How many of the new messages the notice names.
constexpr std::size_t kNamed = 5;
// The longest reason of a failure that a notice shows.
constexpr int kReasonLimit = 500;
// Each call through the interface blocks the calling thread, so this bounds how long a service
// that does not answer can hold up Notify; it applies to each call, not to both together.
constexpr int kCallTimeoutMs = 3000;

}  // namespace

TNotifier::TNotifier(QObject* Parent) : QObject(Parent) {}

bool TNotifier::Notify(const QString& Summary, const QString& Body, bool Actionable) {
    QDBusConnection bus = QDBusConnection::sessionBus();
    if (!bus.isConnected()) return false;
    QDBusInterface service(kService, kPath, kInterface, bus);
    if (!service.isValid()) return false;
    service.setTimeout(kCallTimeoutMs);
    // A service that reads markup in the body gets the text escaped.
    QString body = Body;
    const QDBusReply<QStringList> capabilities = service.call(QStringLiteral("GetCapabilities"));
    if (capabilities.isValid() && capabilities.value().contains(QStringLiteral("body-markup"))) {
        body = body.toHtmlEscaped();
    }
    // FListening stays false when the connection fails, so the next actionable notice tries again.
    if (Actionable && !FListening) {
        FListening = bus.connect(kService, kPath, kInterface, QStringLiteral("ActionInvoked"), this,
                                 SLOT(ActionInvoked(uint, QString)));
    }
    QStringList actions;
    // Actions go in pairs, a key and then its label; "default" is the key for a click on the
    // notice itself.
    if (Actionable) actions << QStringLiteral("default") << WatchWords::tr("Show Birchlow");
    QVariantMap hints;
    hints.insert(QStringLiteral("category"), QStringLiteral("email.arrived"));
    hints.insert(QStringLiteral("desktop-entry"), QStringLiteral("birchlow"));
    // An FLastId of 0, before the first success, asks for a new notice; another value replaces
    // that one. The -1 leaves the display time to the service.
    const QDBusReply<uint> reply =
        service.call(QStringLiteral("Notify"), QStringLiteral("Birchlow"), FLastId, QStringLiteral("mail-unread"),
                     Summary, body, actions, hints, -1);
    if (!reply.isValid()) return false;
    FLastId = reply.value();
    return true;
}

void TNotifier::ActionInvoked(uint Id, const QString&) {
    // The signal may concern another program's notice, so the id must match. The key is not looked
    // at because only one action is offered.
    if (Id != 0 && Id == FLastId) emit Activated();
}

QString NoticeSummary(const TCheckResult& Result, bool NameMailbox) {
    const bool failed = Result.Outcome == TCheckResult::TOutcome::Failed;
    const std::size_t count = Result.Messages.size();
    if (NameMailbox && !Result.Mailbox.isEmpty()) {
        const QString name = ShortLine(Result.Mailbox);
        if (failed) return WatchWords::tr("Birchlow: the check of %1 failed").arg(name);
        return count == 1 ? WatchWords::tr("%1: 1 new message").arg(name)
                          : WatchWords::tr("%1: %2 new messages").arg(name).arg(count);
    }
    if (failed) return WatchWords::tr("Birchlow: the check failed");
    return count == 1 ? WatchWords::tr("1 new message") : WatchWords::tr("%1 new messages").arg(count);
}

QString NoticeBody(const TCheckResult& Result) {
    if (Result.Outcome == TCheckResult::TOutcome::Failed) return ShortLine(Result.Reason, kReasonLimit);
    QStringList lines;
    std::size_t named = 0;
    // Walks from the back, where the newest messages are. With 8 messages, 5 are named and the
    // line after the loop says "and 3 more".
    for (auto it = Result.Messages.rbegin(); it != Result.Messages.rend() && named < kNamed; ++it, ++named) {
        const QString from = it->From.isEmpty() ? WatchWords::tr("(unknown sender)") : ShortLine(it->From);
        const QString subject = it->Subject.isEmpty() ? WatchWords::tr("(no subject)") : ShortLine(it->Subject);
        lines << from + QStringLiteral(": ") + subject;
    }
    if (Result.Messages.size() > named) lines << WatchWords::tr("and %1 more").arg(Result.Messages.size() - named);
    if (Result.TellGuess) {
        lines << WatchWords::tr("(This server gives no message ids: new mail is counted, which is a guess.)");
    }
    return lines.join(QLatin1Char('\n'));
}
