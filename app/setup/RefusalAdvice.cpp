/*
 * Turns a server's refusal into one sentence of advice. RefusalAdvice takes the response code out
 * of the reply once, then walks the table from the top and translates the advice of the first row
 * that matches; the order of the rows therefore decides between several that fit. Rows marked for
 * Microsoft are passed over unless IsMicrosoftHost accepts the host.
 */
#include "RefusalAdvice.h"

#include <QCoreApplication>
#include <QStringList>

namespace {

enum class TMatch {
    Contains,      // the text anywhere in the reply, any case
    ResponseCode,  // the bracketed code right after "-ERR", any case
};

// One row of the table. Text is looked for in the reply or compared with its code, as How says,
// and Advice stays untranslated until the row is chosen.
struct TRefusal {
    TMatch How;
    const char* Text;
    bool MicrosoftOnly;  // only from a Microsoft host
    const char* Advice;
};

// The first row that matches gives the sentence: providers' own replies come
// before the general response codes they may carry.
constexpr TRefusal kRefusals[] = {
    {TMatch::Contains, "Application-specific password required", false,
     QT_TRANSLATE_NOOP("setup",
                       "The provider wants an app password here: make one in your account's security settings "
                       "and type it instead of your usual password.")},
    {TMatch::Contains, "not enabled for POP access", false,
     QT_TRANSLATE_NOOP("setup",
                       "POP is switched off for this account: switch it on in the provider's web mail settings "
                       "(Gmail: Settings, Forwarding and POP/IMAP), then connect again.")},
    {TMatch::Contains, "Username and password not accepted", false,
     QT_TRANSLATE_NOOP("setup",
                       "The user name or password was not accepted: check both; with two-step verification on, "
                       "the provider wants an app password instead of your usual one.")},
    {TMatch::Contains, "Authentication failure: unknown user name or bad password", true,
     QT_TRANSLATE_NOOP("setup",
                       "Microsoft accepts no passwords for POP, only OAuth 2.0 sign-in: this account cannot log "
                       "in with a password.")},
    {TMatch::ResponseCode, "AUTH", false,
     QT_TRANSLATE_NOOP("setup",
                       "The server did not accept the login: check the user name and password, or whether the "
                       "provider wants an app password.")},
    {TMatch::ResponseCode, "SYS/TEMP", false,
     QT_TRANSLATE_NOOP("setup", "The server has a passing problem: try again in a while.")},
    {TMatch::ResponseCode, "SYS/PERM", false,
     QT_TRANSLATE_NOOP("setup",
                       "The server refuses this account for a lasting reason: the provider's web mail or support "
                       "can tell why.")},
    {TMatch::ResponseCode, "IN-USE", false,
     QT_TRANSLATE_NOOP("setup",
                       "Another program is using the mailbox now: close it or wait for it to finish, then connect "
                       "again.")},
    {TMatch::ResponseCode, "LOGIN-DELAY", false,
     QT_TRANSLATE_NOOP("setup",
                       "The server allows a login only every so many minutes: wait a while, then connect again.")},
};

// The response code of a reply: the bracketed word after "-ERR", without
// brackets; empty when there is none.
QString ResponseCode(const QString& Reply) {
    // "-ERR [SYS/TEMP] busy" loses its first four characters, then its blanks, and gives
    // "SYS/TEMP". A reply passed without "-ERR" works the same way.
    QString text = Reply.trimmed();
    if (text.startsWith(QLatin1String("-ERR"), Qt::CaseInsensitive)) text = text.mid(4).trimmed();
    // Brackets further on are ordinary text: "-ERR busy [AUTH]" has no code.
    if (!text.startsWith(QLatin1Char('['))) return QString();
    const qsizetype end = text.indexOf(QLatin1Char(']'));
    if (end < 0) return QString();
    // For "[AUTH]" the closing bracket is at 5, so four characters are taken from position 1.
    return text.mid(1, end - 1).trimmed();
}

// Code is what ResponseCode gave for Reply; when it is empty, no ResponseCode row matches. The
// slash in the family test keeps words whole: "SYS/TEMP/DISK" matches the row "SYS/TEMP",
// "SYS/TEMPORARY" does not.
bool Matches(const TRefusal& Row, const QString& Reply, const QString& Code) {
    const QString text = QString::fromLatin1(Row.Text);
    if (Row.How == TMatch::Contains) return Reply.contains(text, Qt::CaseInsensitive);
    // "SYS/TEMP" also covers a longer code of the same family, as RFC 3206 allows.
    return Code.compare(text, Qt::CaseInsensitive) == 0 ||
           Code.startsWith(text + QLatin1Char('/'), Qt::CaseInsensitive);
}

}  // namespace

bool IsMicrosoftHost(const QString& Host) {
    QString host = Host.trimmed().toLower();
    // A fully qualified name may end in a dot, which would defeat both comparisons below.
    if (host.endsWith(QLatin1Char('.'))) host.chop(1);
    static const QStringList domains = {QStringLiteral("outlook.com"), QStringLiteral("office365.com"),
                                        QStringLiteral("hotmail.com"), QStringLiteral("live.com"),
                                        QStringLiteral("office.com")};
    for (const QString& domain : domains) {
        // The added dot ties the match to a label boundary: "outlook.office365.com" passes,
        // "myoffice365.com" does not.
        if (host == domain || host.endsWith(QLatin1Char('.') + domain)) return true;
    }
    return false;
}

QString RefusalAdvice(const QString& Reply, const QString& Host) {
    const QString code = ResponseCode(Reply);
    for (const TRefusal& row : kRefusals) {
        // From another host the same words go on to the later rows, so a reply that also carries
        // [AUTH] gets the general sentence about the login.
        if (row.MicrosoftOnly && !IsMicrosoftHost(Host)) continue;
        // A reply with both [AUTH] and "Username and password not accepted" gets the advice for
        // the words, because that row stands higher.
        if (Matches(row, Reply, code)) return QCoreApplication::translate("setup", row.Advice);
    }
    return QString();
}
