/*
 * Puts together the sentences shown to the user about a provider. Without a POP3 server
 * ProviderNote gives one sentence and stops; otherwise it gathers, in this order, the table's note
 * for the provider, a word on OAuth 2.0 and the plain-text warning, and joins them with blanks.
 */
#include "ProviderNotes.h"

#include <QCoreApplication>

namespace {

// Providers whose POP access needs something done first, by the id of their
// file in the provider database.
struct TKnownProvider {
    // Must equal Config.Id in full, case included.
    const char* Id;
    // Only marked for translation here; Tr looks the text up when the note is made, in the
    // language then in use.
    const char* Note;
};

constexpr TKnownProvider kKnownProviders[] = {
    {"googlemail.com",
     QT_TRANSLATE_NOOP("setup",
                       "Gmail: switch POP on in Gmail's settings (Forwarding and POP/IMAP), and sign in with an app "
                       "password made in your Google account, not your usual password.")},
    {"yandex.ru",
     QT_TRANSLATE_NOOP("setup",
                       "Yandex takes only app passwords for POP: make one in your Yandex account and use it here.")},
    {"gmx.net",
     QT_TRANSLATE_NOOP("setup",
                       "GMX has POP switched off until you switch it on in its web mail settings, and switches it "
                       "off again after long disuse.")},
    {"gmx.com",
     QT_TRANSLATE_NOOP("setup",
                       "GMX has POP switched off until you switch it on in its web mail settings, and switches it "
                       "off again after long disuse.")},
};

QString Tr(const char* Text) { return QCoreApplication::translate("setup", Text); }

// An empty list counts as taking passwords. Otherwise one method beginning with "password-" is
// enough: "password-cleartext" passes, "OAuth2" alone does not.
bool TakesPassword(const TPopServer& Server) {
    if (Server.Authentication.isEmpty()) return true;
    for (const QString& method : Server.Authentication) {
        if (method.startsWith(QLatin1String("password-"), Qt::CaseInsensitive)) return true;
    }
    return false;
}

}  // namespace

// TSettingsFinder::Offer searches notes for exactly this text, so ProviderNote must add it
// unchanged.
QString PlainTextNote() {
    return Tr(QT_TRANSLATE_NOOP("setup",
                                "No encrypted connection was found for this server: the password would go in clear."));
}

QString ProviderNote(const TClientConfig& Config, const TPopServer* Chosen) {
    if (Chosen == nullptr) {
        const QString name = Config.DisplayName.isEmpty() ? Config.Id : Config.DisplayName;
        return Tr(QT_TRANSLATE_NOOP("setup", "%1 offers no POP3 access at all.")).arg(name);
    }
    QStringList notes;
    for (const TKnownProvider& known : kKnownProviders) {
        if (Config.Id == QLatin1String(known.Id)) notes << Tr(known.Note);
    }
    if (!TakesPassword(*Chosen)) {
        notes << Tr(QT_TRANSLATE_NOOP("setup",
                                      "This provider takes no password for POP, only OAuth 2.0 sign-in."));
    }
    if (Chosen->Tls == TTlsMode::Plain) notes << PlainTextNote();
    return notes.join(QLatin1Char(' '));
}
