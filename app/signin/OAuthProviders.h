#pragma once
// Who signs a mailbox in with OAuth 2.0: the providers as data. Google and
// Microsoft are built in (their client ids empty unless the build gives
// them); a section "[oauth2-provider NAME]" of the settings file adds a
// provider or overrides the keys it names of one with that name:
//
//   [oauth2-provider NAME]
//   authorization_endpoint=https://...
//   token_endpoint=https://...
//   client_id=...
//   client_secret=...        (optional)
//   scope=...                (space-separated)
//   hosts=pop.example.org    (comma-separated POP host names it serves)
//   mechanism=xoauth2        (or oauthbearer)
//
// A mailbox whose host is among a provider's hosts signs in with it.

#include "IniDocument.h"

#include <QString>
#include <QStringList>
#include <QUrl>

#include <optional>
#include <vector>

struct OAuthProvider {
    QString Name;                  // as the section names it, e.g. "Microsoft"
    QUrl AuthorizationEndpoint;
    QUrl TokenEndpoint;
    QString ClientId;              // empty: not registered in this build or these settings
    QString ClientSecret;          // only where the provider wants one from native apps
    QStringList Scopes;
    QStringList Hosts;             // as NormalHostName gives them
    QString Mechanism = QStringLiteral("XOAUTH2");  // or "OAUTHBEARER"
};

// The providers of this build, before the settings file adds to them.
std::vector<OAuthProvider> BuiltInProviders();

// The built-in providers with the settings' sections applied. A section
// that leaves a provider unusable (an endpoint that is not https, or not on
// this machine when plain http; an unknown mechanism; no hosts) is left out,
// and Problems, when given, gets a line saying why.
std::vector<OAuthProvider> ProvidersFrom(const IniDocument& Settings, QStringList* Problems = nullptr);

// The provider that serves Host, if any.
std::optional<OAuthProvider> ProviderForHost(const std::vector<OAuthProvider>& Providers, const QString& Host);

// Whether Url may carry tokens: https, or http to this machine (127.0.0.0/8,
// ::1, localhost), for tests and local servers.
bool IsSafeTokenUrl(const QUrl& Url);
