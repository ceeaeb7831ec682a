#pragma once
// Desktop notifications through org.freedesktop.Notifications on the
// session bus. Without a bus or a notification service Notify says so and
// nothing else happens. A notice that is activated (clicked) emits
// Activated.

#include <QObject>
#include <QString>

#include "CheckSession.h"

class TNotifier : public QObject {
    Q_OBJECT
public:
    explicit TNotifier(QObject* Parent = nullptr);

    // Shows Summary and Body (plain text), replacing the notice this object
    // showed last. Actionable: the notice offers to show the window. False
    // when no notification service took it.
    bool Notify(const QString& Summary, const QString& Body, bool Actionable);

signals:
    void Activated();

private slots:
    void ActionInvoked(uint Id, const QString& Key);

private:
    uint FLastId = 0;
    bool FListening = false;
};

// The notice for a check: "3 new messages" and the newest few senders and
// subjects, newest first; or, for a failed check, why it failed. With
// NameMailbox (where more than one mailbox is watched) the summary names the
// mailbox: "Work: 3 new messages".
QString NoticeSummary(const TCheckResult& Result, bool NameMailbox = false);
QString NoticeBody(const TCheckResult& Result);
