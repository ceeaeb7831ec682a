/*
 * Checks a typed address and turns its domain, or any host name, into lower-case ASCII.
 * ParseMailAddress splits the text and tests the local part itself, then hands the domain to
 * PlainHostName, which encodes it and puts each label through PlainLabel.
 */
#include "MailAddress.h"

#include <QStringList>
#include <QUrl>

namespace {

// Capitals fail here, so the name must be lowered first, as PlainHostName does.
bool PlainLabel(const QString& Label) {
    if (Label.isEmpty() || Label.size() > 63) return false;
    if (Label.startsWith(QLatin1Char('-')) || Label.endsWith(QLatin1Char('-'))) return false;
    for (const QChar c : Label) {
        const char16_t u = c.unicode();
        const bool fits = (u >= 'a' && u <= 'z') || (u >= '0' && u <= '9') || u == '-' || u == '_';
        if (!fits) return false;
    }
    return true;
}

}  // namespace

std::optional<QString> PlainHostName(const QString& Name) {
    QString name = Name.trimmed();
    // One dot goes at most: "." becomes empty and is refused.
    if (name.endsWith(QLatin1Char('.'))) name.chop(1);
    if (name.isEmpty()) return std::nullopt;
    // QUrl::toAce gives an empty result for names it cannot encode.
    const QString ascii = QString::fromLatin1(QUrl::toAce(name)).toLower();
    if (ascii.isEmpty() || ascii.size() > 253) return std::nullopt;
    const QStringList labels = ascii.split(QLatin1Char('.'));
    for (const QString& label : labels) {
        if (!PlainLabel(label)) return std::nullopt;
    }
    return ascii;
}

std::optional<TMailAddress> ParseMailAddress(const QString& Text) {
    const QString whole = Text.trimmed();
    const qsizetype at = whole.lastIndexOf(QLatin1Char('@'));
    if (at <= 0 || at == whole.size() - 1) return std::nullopt;
    const QString local = whole.left(at);
    if (local.size() > 64) return std::nullopt;
    for (const QChar c : local) {
        if (c.isSpace() || c.category() == QChar::Other_Control) return std::nullopt;
    }
    const QString domainText = whole.mid(at + 1);
    // PlainHostName would drop this dot without a word, so a typed domain ending in one is refused
    // before the call.
    if (domainText.endsWith(QLatin1Char('.'))) return std::nullopt;
    const std::optional<QString> domain = PlainHostName(domainText);
    if (!domain || !domain->contains(QLatin1Char('.'))) return std::nullopt;
    return TMailAddress{local + QLatin1Char('@') + *domain, local, *domain};
}
