/*
 * Builds the list of OAuth 2.0 providers and finds the one that serves a mail host. ProvidersFrom
 * starts from the built-in entries, lays each matching settings section over a copy, and takes the
 * copy into the list only if its addresses, mechanism and hosts hold up. ProviderForHost then
 * searches that list from the end. Host names go through NormalHostName when read from the
 * settings and when looked up, so both sides compare alike. IsSafeTokenUrl is also the check that
 * OAuthClient makes before it sends a request.
 */
#include "OAuthProviders.h"

#include "SettingsStore.h"

#include <QCoreApplication>
#include <QHostAddress>

#include <algorithm>

#ifndef BIRCHLOW_GOOGLE_CLIENT_ID
// Used only when the build defines no value of its own. A build must give a string literal, since
// BuiltInProviders hands it to QStringLiteral.
#define BIRCHLOW_GOOGLE_CLIENT_ID ""
#endif
#ifndef BIRCHLOW_GOOGLE_CLIENT_SECRET
#define BIRCHLOW_GOOGLE_CLIENT_SECRET ""
#endif
#ifndef BIRCHLOW_MICROSOFT_CLIENT_ID
#define BIRCHLOW_MICROSOFT_CLIENT_ID ""
#endif

namespace {

// The blank at the end belongs to the prefix: it separates the provider's name and keeps other
// sections that begin with "oauth2-" from matching.
const QString SectionPrefix = QStringLiteral("oauth2-provider ");

bool IsLoopbackHost(const QString& Host)
{
    if (Host.compare(QStringLiteral("localhost"), Qt::CaseInsensitive) == 0)
        return true;
    const QHostAddress Address(Host);
    return !Address.isNull() && Address.isLoopback();
}

// Blank pieces are dropped after trimming, so "a, ,b" split at commas gives "a" and "b".
QStringList Split(const QString& Text, QChar By)
{
    QStringList Parts;
    for (const QString& Part : Text.split(By, Qt::SkipEmptyParts)) {
        const QString Bare = Part.trimmed();
        if (!Bare.isEmpty())
            Parts.append(Bare);
    }
    return Parts;
}

// Text must be marked with QT_TRANSLATE_NOOP in the same "signin" context, or the translation will
// not be found. Name takes the place of its %1.
QString Problem(const char* Text, const QString& Name)
{
    return QCoreApplication::translate("signin", Text).arg(Name);
}

}  // namespace

bool IsSafeTokenUrl(const QUrl& Url)
{
    if (!Url.isValid() || Url.host().isEmpty())
        return false;
    const QString Scheme = Url.scheme().toLower();
    if (Scheme == QStringLiteral("https"))
        return true;
    return Scheme == QStringLiteral("http") && IsLoopbackHost(Url.host());
}

// Mechanism is not set here, so both keep the XOAUTH2 of the struct's default.
std::vector<OAuthProvider> BuiltInProviders()
{
    OAuthProvider Google;
    Google.Name = QStringLiteral("Google");
    Google.AuthorizationEndpoint = QUrl(QStringLiteral("https://accounts.google.com/o/oauth2/v2/auth"));
    Google.TokenEndpoint = QUrl(QStringLiteral("https://oauth2.googleapis.com/token"));
    Google.ClientId = QStringLiteral(BIRCHLOW_GOOGLE_CLIENT_ID);
    Google.ClientSecret = QStringLiteral(BIRCHLOW_GOOGLE_CLIENT_SECRET);
    Google.Scopes = {QStringLiteral("https://mail.google.com/")};
    Google.Hosts = {QStringLiteral("pop.gmail.com"), QStringLiteral("pop.googlemail.com")};

    OAuthProvider Microsoft;
    Microsoft.Name = QStringLiteral("Microsoft");
    Microsoft.AuthorizationEndpoint =
        QUrl(QStringLiteral("https://login.microsoftonline.com/common/oauth2/v2.0/authorize"));
    Microsoft.TokenEndpoint = QUrl(QStringLiteral("https://login.microsoftonline.com/common/oauth2/v2.0/token"));
    Microsoft.ClientId = QStringLiteral(BIRCHLOW_MICROSOFT_CLIENT_ID);
    // Microsoft issues a refresh token only when offline_access is among the scopes; without it
    // there would be nothing to keep for Refresh.
    Microsoft.Scopes = {QStringLiteral("https://outlook.office.com/POP.AccessAsUser.All"),
                        QStringLiteral("offline_access")};
    Microsoft.Hosts = {QStringLiteral("outlook.office365.com"), QStringLiteral("pop-mail.outlook.com"),
                       QStringLiteral("pop3.live.com")};
    return {Google, Microsoft};
}

std::vector<OAuthProvider> ProvidersFrom(const IniDocument& Settings, QStringList* Problems)
{
    std::vector<OAuthProvider> Providers = BuiltInProviders();
    for (const QString& Section : Settings.Sections()) {
        if (!Section.startsWith(SectionPrefix, Qt::CaseInsensitive))
            continue;
        const QString Name = Section.mid(SectionPrefix.size()).trimmed();
        if (Name.isEmpty())
            continue;
        // The search covers the providers that earlier sections added as well, so a later section
        // of the same name builds on them.
        auto Known = std::find_if(Providers.begin(), Providers.end(),
                                  [&](const OAuthProvider& P) { return P.Name.compare(Name, Qt::CaseInsensitive) == 0; });
        // The section is applied to a copy, which lets a faulty one be dropped whole. A new
        // provider starts with empty endpoints and hosts and must name them to pass the checks
        // below.
        OAuthProvider Provider = Known != Providers.end() ? *Known : OAuthProvider{};
        Provider.Name = Known != Providers.end() ? Known->Name : Name;
        // Keys the section leaves out keep their earlier values and unknown keys are passed over.
        // An address that strict parsing refuses becomes an invalid QUrl and is caught by the
        // checks after the loop. The mechanism is put in upper case for the comparison there and
        // in SendTokenAuth.
        for (const auto& [RawKey, RawValue] : Settings.Entries(Section)) {
            const QString Key = RawKey.trimmed().toLower();
            const QString Value = RawValue.trimmed();
            if (Key == QStringLiteral("authorization_endpoint"))
                Provider.AuthorizationEndpoint = QUrl(Value, QUrl::StrictMode);
            else if (Key == QStringLiteral("token_endpoint"))
                Provider.TokenEndpoint = QUrl(Value, QUrl::StrictMode);
            else if (Key == QStringLiteral("client_id"))
                Provider.ClientId = Value;
            else if (Key == QStringLiteral("client_secret"))
                Provider.ClientSecret = Value;
            else if (Key == QStringLiteral("scope"))
                Provider.Scopes = Split(Value, QLatin1Char(' '));
            else if (Key == QStringLiteral("hosts")) {
                // The section's hosts replace the earlier ones and do not add to them. An empty
                // value leaves none, and the section is then refused.
                Provider.Hosts.clear();
                for (const QString& Host : Split(Value, QLatin1Char(',')))
                    Provider.Hosts.append(NormalHostName(Host));
            } else if (Key == QStringLiteral("mechanism"))
                Provider.Mechanism = Value.toUpper();
        }

        // The checks form one chain, so a section with several faults reports the first one only.
        QString Why;
        // The sign-in page opens in the browser: only a web address may.
        const QString PageScheme = Provider.AuthorizationEndpoint.scheme().toLower();
        if (!Provider.AuthorizationEndpoint.isValid() || Provider.AuthorizationEndpoint.host().isEmpty() ||
            (PageScheme != QStringLiteral("https") && PageScheme != QStringLiteral("http")))
            Why = Problem(QT_TRANSLATE_NOOP("signin", "OAuth 2.0 provider %1: authorization_endpoint is not a web address."), Name);
        else if (!IsSafeTokenUrl(Provider.TokenEndpoint))
            Why = Problem(QT_TRANSLATE_NOOP("signin", "OAuth 2.0 provider %1: token_endpoint must be an https address "
                                                    "(plain http only on this machine)."),
                          Name);
        else if (Provider.Mechanism != QStringLiteral("XOAUTH2") && Provider.Mechanism != QStringLiteral("OAUTHBEARER"))
            Why = Problem(QT_TRANSLATE_NOOP("signin", "OAuth 2.0 provider %1: mechanism must be xoauth2 or oauthbearer."), Name);
        else if (Provider.Hosts.isEmpty())
            Why = Problem(QT_TRANSLATE_NOOP("signin", "OAuth 2.0 provider %1: hosts names no POP server."), Name);
        if (!Why.isEmpty()) {
            if (Problems != nullptr)
                Problems->append(Why);
            // A broken override leaves the built-in entry as it was.
            continue;
        }
        // An override keeps its provider's place in the list, while a new provider goes to the
        // end, where ProviderForHost looks first. A new section with hosts=pop.gmail.com is thus
        // found before Google.
        if (Known != Providers.end())
            *Known = Provider;
        else
            Providers.push_back(Provider);
    }
    return Providers;
}

// Returns a copy, so the result stays valid when the list changes or goes away.
std::optional<OAuthProvider> ProviderForHost(const std::vector<OAuthProvider>& Providers, const QString& Host)
{
    const QString Wanted = NormalHostName(Host);
    if (Wanted.isEmpty())
        return std::nullopt;
    // A provider from the settings comes after the built-in ones and wins.
    for (auto It = Providers.rbegin(); It != Providers.rend(); ++It) {
        if (It->Hosts.contains(Wanted, Qt::CaseInsensitive))
            return *It;
    }
    return std::nullopt;
}
