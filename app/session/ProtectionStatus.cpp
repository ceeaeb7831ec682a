/*
 * Keeps two records, the session under way and the one before it, and words them as one line.
 * Begin opens the current record as Connecting, Tls or Plain settles it, and End moves it to the
 * last slot. PasswordSent changes the record only when it is Plain. Calls that don't fit the
 * current state leave it as it is.
 */
#include "ProtectionStatus.h"
#include "SessionWords.h"

void ProtectionStatus::Begin() {
    End();
    FCurrent = Session{Kind::Connecting, QString()};
}

void ProtectionStatus::Tls(const QString& Protocol, bool Verified) {
    if (!Running()) return;
    FCurrent = Session{Verified ? Kind::Verified : Kind::Pinned, Protocol};
}

void ProtectionStatus::Plain() {
    // Only from Connecting: once Tls has marked the session Verified or Pinned, a later call can't
    // relabel it as unencrypted.
    if (FCurrent.What == Kind::Connecting) FCurrent.What = Kind::Plain;
}

void ProtectionStatus::PasswordSent() {
    if (FCurrent.What == Kind::Plain) FCurrent.What = Kind::PlainPassword;
}

void ProtectionStatus::End() {
    // Without this return a second End would overwrite FLast with the empty current record.
    if (!Running()) return;
    FLast = FCurrent;
    FCurrent = Session{};
}

QString ProtectionStatus::Describe(const Session& S) {
    switch (S.What) {
        case Kind::None: return {};
        // "connecting, protection not known yet"
        case Kind::Connecting: return SessionWords::tr("защита ещё не известна");
        // "TLSv1.3, certificate verified"
        case Kind::Verified: return SessionWords::tr("%1, сертификат проверен").arg(S.Protocol);
        // "TLSv1.3, certificate accepted by you (pinned)"
        case Kind::Pinned: return SessionWords::tr("%1, сертификат принят вами (закреплён)").arg(S.Protocol);
        // "unencrypted"
        case Kind::Plain: return SessionWords::tr("без шифрования");
        // "unencrypted, the password went in clear"
        case Kind::PlainPassword: return SessionWords::tr("без шифрования, пароль передан открытым текстом");
    }
    return {};
}

QString ProtectionStatus::Text() const {
    QString text;
    // "Session: ..."
    if (Running()) text = SessionWords::tr("Сеанс: %1").arg(Describe(FCurrent));
    if (FLast.What != Kind::None) {
        if (!text.isEmpty()) text += QStringLiteral("   |   ");
        // "Last session: ..."
        text += SessionWords::tr("Прошлый сеанс: %1").arg(Describe(FLast));
    }
    return text;
}
