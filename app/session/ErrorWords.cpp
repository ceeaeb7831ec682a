#include "ErrorWords.h"

#include <QRegularExpression>
#include <cerrno>

#include "CodePage.h"
#include "SessionWords.h"

namespace {

// The component's texts, as they read once converted from Windows-1251.
const QString kCodePrefix = QStringLiteral("Ошибка: ");
const QString kTlsPrefix = QStringLiteral("Ошибка TLS: ");
const QString kPeerClosed = QStringLiteral("Сервер закрыл соединение");
const QString kStartupFailed = QStringLiteral("Ошибка иницилизации Winsock");
const QString kCommandTooLong = QStringLiteral("Команда не отправлена: слишком длинная");
const QString kCommandBadCharacter = QStringLiteral("Команда не отправлена: недопустимый символ (CR, LF или NUL)");
const QString kStlsRefused = QStringLiteral("сервер отказал в STLS");

// An error number as the component writes it: decimal digits only.
bool IsNumber(const QString& Text, int* Value) {
    if (Text.isEmpty() || Text.size() > 9) return false;
    for (const QChar c : Text) {
        if (c < QLatin1Char('0') || c > QLatin1Char('9')) return false;
    }
    *Value = Text.toInt();
    return true;
}

// The platform layer's TLS failures that have words of their own: OpenSSL's
// reasons and the certificate checks' failures, as OpenSSL words them, and
// the layer's own. They are the source texts, so a translation words them
// anew ("certificate expired") and no translation shows them as they came.
constexpr const char* kTlsFailures[] = {
    QT_TRANSLATE_NOOP("session", "certificate has expired"),
    QT_TRANSLATE_NOOP("session", "certificate is not yet valid"),
    QT_TRANSLATE_NOOP("session", "self-signed certificate"),
    QT_TRANSLATE_NOOP("session", "self signed certificate"),
    QT_TRANSLATE_NOOP("session", "self-signed certificate in certificate chain"),
    QT_TRANSLATE_NOOP("session", "self signed certificate in certificate chain"),
    QT_TRANSLATE_NOOP("session", "unable to get local issuer certificate"),
    QT_TRANSLATE_NOOP("session", "unable to get issuer certificate"),
    QT_TRANSLATE_NOOP("session", "unable to verify the first certificate"),
    QT_TRANSLATE_NOOP("session", "hostname mismatch"),
    QT_TRANSLATE_NOOP("session", "Hostname mismatch"),
    QT_TRANSLATE_NOOP("session", "IP address mismatch"),
    QT_TRANSLATE_NOOP("session", "certificate revoked"),
    QT_TRANSLATE_NOOP("session", "certificate not trusted"),
    QT_TRANSLATE_NOOP("session", "certificate verify failed"),
    QT_TRANSLATE_NOOP("session", "wrong version number"),
    QT_TRANSLATE_NOOP("session", "unsupported protocol"),
    QT_TRANSLATE_NOOP("session", "tlsv1 alert protocol version"),
    QT_TRANSLATE_NOOP("session", "no protocols available"),
    QT_TRANSLATE_NOOP("session", "sslv3 alert handshake failure"),
    QT_TRANSLATE_NOOP("session", "the server closed the connection"),
    QT_TRANSLATE_NOOP("session", "unexpected eof while reading"),
    QT_TRANSLATE_NOOP("session", "TLS failure"),
};

// The reason for a code this function knows; empty for any other.
QString KnownReason(int Code) {
    switch (Code) {
        case ECONNREFUSED: return SessionWords::tr("connection refused");
        case EHOSTUNREACH: return SessionWords::tr("no route to host");
        case ENETUNREACH: return SessionWords::tr("network unreachable");
        case ENETDOWN: return SessionWords::tr("the network is down");
        case EHOSTDOWN: return SessionWords::tr("the host is down");
        case ECONNRESET: return SessionWords::tr("the connection was reset");
        case ECONNABORTED: return SessionWords::tr("the connection was aborted");
        case EPIPE: return SessionWords::tr("the server closed the connection");
        case ETIMEDOUT: return SessionWords::tr("the connection timed out");
        case EADDRNOTAVAIL: return SessionWords::tr("address not available");
        case EACCES:
        case EPERM: return SessionWords::tr("connection not permitted");
        case EPROTO: return SessionWords::tr("TLS failure");
        case ENOTCONN: return SessionWords::tr("not connected");
        case EMFILE:
        case ENFILE: return SessionWords::tr("too many open files");
        case ENOBUFS:
        case ENOMEM: return SessionWords::tr("out of memory");
        default: return QString();
    }
}

}  // namespace

QString ErrorReason(int Code) {
    const QString known = KnownReason(Code);
    return known.isEmpty() ? SessionWords::tr("error %1").arg(Code) : known;
}

QString TlsReason(const std::string& Failure) {
    for (const char* known : kTlsFailures) {
        if (Failure == known) return SessionWords::tr(known);
    }
    return QString::fromUtf8(Failure.data(), static_cast<qsizetype>(Failure.size()));
}

QString ComponentErrorText(const std::string& Win1251Text) {
    const QString text = platform::FromWin1251(Win1251Text);
    int code = 0;
    if (text.startsWith(kCodePrefix) && IsNumber(text.mid(kCodePrefix.size()), &code)) {
        // The error number the system gave: "error: 111".
        return SessionWords::tr("Ошибка: %1").arg(code);
    }
    if (text.startsWith(kTlsPrefix)) {
        const QString reason = text.mid(kTlsPrefix.size());
        // "TLS error: " and the reason; "the server refused STLS".
        return SessionWords::tr("Ошибка TLS: %1")
            .arg(reason == kStlsRefused ? SessionWords::tr("сервер отказал в STLS") : reason);
    }
    // "The server closed the connection."
    if (text == kPeerClosed) return SessionWords::tr("Сервер закрыл соединение");
    // "Socket layer start-up failed."
    if (text == kStartupFailed) return SessionWords::tr("Ошибка иницилизации Winsock");
    // "Command not sent: too long."
    if (text == kCommandTooLong) return SessionWords::tr("Команда не отправлена: слишком длинная");
    // "Command not sent: a forbidden character (CR, LF or NUL)."
    if (text == kCommandBadCharacter) {
        return SessionWords::tr("Команда не отправлена: недопустимый символ (CR, LF или NUL)");
    }
    static const QRegularExpression answer(QStringLiteral("^Ответ сервера на (\\S+) длиннее предела \\((\\d+) байт\\); соединение закрыто$"));
    static const QRegularExpression greeting(QStringLiteral("^Приветствие сервера длиннее предела \\((\\d+) байт\\); соединение закрыто$"));
    if (const QRegularExpressionMatch m = answer.match(text); m.hasMatch()) {
        // "The server's answer to %1 is longer than the bound (%2 bytes); the connection is closed."
        return SessionWords::tr("Ответ сервера на %1 длиннее предела (%2 байт); соединение закрыто")
            .arg(m.captured(1), m.captured(2));
    }
    if (const QRegularExpressionMatch m = greeting.match(text); m.hasMatch()) {
        // "The server's greeting is longer than the bound (%1 bytes); the connection is closed."
        return SessionWords::tr("Приветствие сервера длиннее предела (%1 байт); соединение закрыто").arg(m.captured(1));
    }
    return text;
}

QString FailureReason(const std::string& Win1251Text) {
    const QString text = platform::FromWin1251(Win1251Text);
    int code = 0;
    if (text.startsWith(kCodePrefix) && IsNumber(text.mid(kCodePrefix.size()), &code)) {
        // A reason and its error number: "connection refused (111)".
        if (KnownReason(code).isEmpty()) return ErrorReason(code);
        return SessionWords::tr("%1 (%2)").arg(KnownReason(code)).arg(code);
    }
    if (text.startsWith(kTlsPrefix)) {
        const QString reason = text.mid(kTlsPrefix.size());
        if (IsNumber(reason, &code)) {
            if (KnownReason(code).isEmpty()) return SessionWords::tr("TLS failed: %1").arg(ErrorReason(code));
            return SessionWords::tr("TLS failed: %1 (%2)").arg(KnownReason(code)).arg(code);
        }
        if (reason == kStlsRefused) return SessionWords::tr("the server refused STLS");
        const QByteArray failure = reason.toUtf8();
        return SessionWords::tr("TLS failed: %1").arg(TlsReason(failure.toStdString()));
    }
    if (text == kPeerClosed) return SessionWords::tr("the server closed the connection");
    return ComponentErrorText(Win1251Text);
}
