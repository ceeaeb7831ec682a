#pragma once
// Stand-ins for the settings search's network lookups: a fetcher that sends
// every autoconfig URL to a local HTTPS server (through the real fetcher,
// certificate checks and all) or fails it as an unknown host, and a DNS
// resolver that gives scripted SRV answers. Both record what was asked, in
// order, and answer from the event loop as the real ones do.

#include <QMap>
#include <QPointer>
#include <QStringList>
#include <QTimer>
#include <optional>

#include "LookupServices.h"
#include "NetworkLookups.h"

namespace setuptest {

class TPendingFake final : public QObject, public TPendingLookup {};

// Sends https://HOST/PATH to https://127.0.0.1:PORT/PATH for the hosts it
// knows; every other host is not found.
class TLocalFetcher final : public TConfigFetcher {
public:
    QMap<QString, quint16> Ports;  // host -> local port
    QStringList Asked;             // the URLs asked for, as the search built them

    std::unique_ptr<TPendingLookup> Fetch(const QUrl& Url, TFetchDone Done) override {
        Asked << Url.toString();
        if (!Ports.contains(Url.host())) {
            auto pending = std::make_unique<TPendingFake>();
            QTimer::singleShot(0, pending.get(), [Done, Url] { Done({}, QStringLiteral("host %1 not found").arg(Url.host())); });
            return pending;
        }
        QUrl local = Url;
        local.setHost(QStringLiteral("127.0.0.1"));
        local.setPort(Ports.value(Url.host()));
        return FReal.Fetch(local, std::move(Done));
    }

private:
    THttpsFetcher FReal;
};

// The SRV answers by query name; a name with no entry has no records, and a
// name in Silent is never answered.
class TScriptedResolver final : public TSrvResolver {
public:
    QMap<QString, std::vector<TSrvTarget>> Answers;
    QStringList Silent;
    QStringList Asked;

    std::unique_ptr<TPendingLookup> LookupSrv(const QString& Name, TSrvDone Done) override {
        Asked << Name;
        auto pending = std::make_unique<TPendingFake>();
        if (Silent.contains(Name)) return pending;
        const std::vector<TSrvTarget> targets = Answers.value(Name);
        QTimer::singleShot(0, pending.get(), [Done, targets] { Done(targets, QString()); });
        return pending;
    }
};

}  // namespace setuptest
