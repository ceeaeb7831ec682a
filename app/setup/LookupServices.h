#pragma once
// The network lookups behind the settings search, each behind an interface
// that tests replace: fetching an autoconfig file over HTTPS, and asking DNS
// for SRV records. The search gives each request its own time limit and
// drops the request when it runs out.
//
// A request calls its Done once, from the event loop (never from inside the
// call that started it). Destroying the TPendingLookup that the call
// returned cancels the request; its Done is then never called.

#include <QByteArray>
#include <QString>
#include <QUrl>
#include <functional>
#include <memory>
#include <vector>

class TPendingLookup {
public:
    virtual ~TPendingLookup() = default;
};

// Problem is empty when Body is the document fetched.
using TFetchDone = std::function<void(const QByteArray& Body, const QString& Problem)>;

class TConfigFetcher {
public:
    virtual ~TConfigFetcher() = default;
    virtual std::unique_ptr<TPendingLookup> Fetch(const QUrl& Url, TFetchDone Done) = 0;
};

struct TSrvTarget {
    QString Host;
    int Port = 0;
    int Priority = 0;
    int Weight = 0;
};

// Problem is empty when the answer came (Targets may then be empty: no records).
using TSrvDone = std::function<void(const std::vector<TSrvTarget>& Targets, const QString& Problem)>;

class TSrvResolver {
public:
    virtual ~TSrvResolver() = default;
    virtual std::unique_ptr<TPendingLookup> LookupSrv(const QString& Name, TSrvDone Done) = 0;
};

struct TLookupServices {
    std::shared_ptr<TConfigFetcher> Fetcher;
    std::shared_ptr<TSrvResolver> Resolver;
    int FetchLimitMs = 4000;  // for each autoconfig address
    int SrvLimitMs = 3000;    // for each SRV query
};

// The real ones: HTTPS through Qt's network access (certificates checked,
// nothing but https followed) and DNS through QDnsLookup.
TLookupServices NetworkLookupServices();
