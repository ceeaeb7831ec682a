#pragma once
// The real network lookups of the settings search (LookupServices.h).
//
// THttpsFetcher fetches only https URLs and follows a redirect only to
// another https URL, at most three times. The server's certificate must pass
// Qt's checks (chain, validity, name) against the system's authorities; where
// SSL_CERT_FILE names a file of authorities, those take their place, as they
// do for the mail sessions' TLS. A document larger than 1 MiB is refused.
//
// TDnsSrvResolver asks the system's DNS servers through QDnsLookup.

#include <QObject>

#include "LookupServices.h"

class QNetworkAccessManager;

class THttpsFetcher final : public TConfigFetcher {
public:
    THttpsFetcher();
    ~THttpsFetcher() override;
    std::unique_ptr<TPendingLookup> Fetch(const QUrl& Url, TFetchDone Done) override;

private:
    std::unique_ptr<QNetworkAccessManager> FManager;
};

class TDnsSrvResolver final : public TSrvResolver {
public:
    std::unique_ptr<TPendingLookup> LookupSrv(const QString& Name, TSrvDone Done) override;
};

constexpr qint64 MAX_CONFIG_BYTES = 1024 * 1024;
constexpr int MAX_CONFIG_REDIRECTS = 3;
