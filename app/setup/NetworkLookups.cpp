/*
 * Carries out the search's HTTPS fetches and DNS SRV queries, with one object for each request.
 * Fetch and LookupSrv start the request and hand its object to the caller; signals from Qt then
 * lead to one call of Done, with either a result or a problem text. Destroying the object first
 * disconnects those signals and aborts the request, so Done is not called.
 */
#include "NetworkLookups.h"
#include "SetupWords.h"

#include <QDnsLookup>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QPointer>
#include <QSslCertificate>
#include <QSslConfiguration>
#include <QTimer>

namespace {

// Built anew for each fetch, so the value SSL_CERT_FILE has at that moment counts.
QSslConfiguration TrustedConfiguration() {
    QSslConfiguration configuration = QSslConfiguration::defaultConfiguration();
    // The same switch OpenSSL honours for the mail sessions: a file of
    // authorities trusted instead of the system's.
    const QString file = qEnvironmentVariable("SSL_CERT_FILE");
    if (!file.isEmpty()) configuration.setCaCertificates(QSslCertificate::fromPath(file, QSsl::Pem));
    configuration.setPeerVerifyMode(QSslSocket::VerifyPeer);
    configuration.setProtocol(QSsl::TlsV1_2OrLater);
    return configuration;
}

// Being a QObject, it serves as the context of its connections and of Fetch's timer, which
// therefore end with it.
class TPendingFetch final : public QObject, public TPendingLookup {
public:
    explicit TPendingFetch(TFetchDone Done) : FDone(std::move(Done)) {}
    ~TPendingFetch() override { Release(); }

    void Watch(QNetworkReply* Reply) {
        FReply = Reply;
        // Under UserVerifiedRedirectPolicy the reply waits for redirectAllowed before it goes on,
        // so each hop is judged here; Finish aborts one that leaves https.
        connect(Reply, &QNetworkReply::redirected, this, [this](const QUrl& To) {
            if (To.scheme() == QLatin1String("https") && !To.host().isEmpty()) {
                emit FReply->redirectAllowed();
            } else {
                Finish({}, SetupWords::tr("redirected to %1, which is not https").arg(To.toDisplayString()));
            }
        });
        // Ends a large download early. Total is -1 while the size is unknown, and then the count
        // of received bytes decides.
        connect(Reply, &QNetworkReply::downloadProgress, this, [this](qint64 Received, qint64 Total) {
            if (Received > MAX_CONFIG_BYTES || Total > MAX_CONFIG_BYTES) {
                Finish({}, SetupWords::tr("the document is larger than %1 bytes").arg(MAX_CONFIG_BYTES));
            }
        });
        connect(Reply, &QNetworkReply::finished, this, [this] {
            if (!FReply) return;
            if (FReply->error() != QNetworkReply::NoError) return Finish({}, FReply->errorString());
            const int status = FReply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
            if (status != 200) return Finish({}, SetupWords::tr("HTTP status %1").arg(status));
            // One byte beyond the limit is enough to tell: a result of 1048577 bytes is too large,
            // 1048576 still passes.
            const QByteArray body = FReply->read(MAX_CONFIG_BYTES + 1);
            if (body.size() > MAX_CONFIG_BYTES) {
                return Finish({}, SetupWords::tr("the document is larger than %1 bytes").arg(MAX_CONFIG_BYTES));
            }
            Finish(body, QString());
        });
    }

    // A second call finds FDone empty and does nothing. The callback is moved to a local and
    // called last, after the reply is released, so it may destroy this object.
    void Finish(const QByteArray& Body, const QString& Problem) {
        if (!FDone) return;
        TFetchDone done = std::move(FDone);
        FDone = nullptr;
        Release();
        done(Body, Problem);
    }

private:
    // The order matters: abort emits finished, which would come back into the handlers if FReply
    // were still set and connected. The reply goes through deleteLater because this may run inside
    // one of its own signals.
    void Release() {
        if (!FReply) return;
        QNetworkReply* reply = FReply;
        FReply = nullptr;
        reply->disconnect(this);
        reply->abort();
        reply->deleteLater();
    }

    TFetchDone FDone;
    // The reply is a child of the network manager. If the manager goes first, this turns null and
    // Release has nothing to do.
    QPointer<QNetworkReply> FReply;
};

class TPendingSrv final : public QObject, public TPendingLookup {
public:
    TPendingSrv(const QString& Name, TSrvDone Done) : FDone(std::move(Done)) {
        // Owned as a child, so it is deleted together with this object.
        FLookup = new QDnsLookup(QDnsLookup::SRV, Name, this);
        connect(FLookup, &QDnsLookup::finished, this, [this] {
            std::vector<TSrvTarget> targets;
            QString problem;
            switch (FLookup->error()) {
                case QDnsLookup::NoError:
                    for (const QDnsServiceRecord& record : FLookup->serviceRecords()) {
                        targets.push_back(TSrvTarget{record.target(), record.port(), record.priority(), record.weight()});
                    }
                    break;
                case QDnsLookup::NotFoundError: break;  // an answer: there are no such records
                // Other errors mean that no answer came; Done then gets the reason and an empty
                // list.
                default: problem = FLookup->errorString(); break;
            }
            TSrvDone done = std::move(FDone);
            FDone = nullptr;
            if (done) done(targets, problem);
        });
        FLookup->lookup();
    }
    ~TPendingSrv() override {
        // Disconnected before abort, which itself emits finished and would otherwise call Done
        // during destruction.
        FLookup->disconnect(this);
        if (FLookup->isFinished()) return;
        FLookup->abort();
    }

private:
    TSrvDone FDone;
    QDnsLookup* FLookup = nullptr;
};

}  // namespace

THttpsFetcher::THttpsFetcher() : FManager(std::make_unique<QNetworkAccessManager>()) {
    FManager->setRedirectPolicy(QNetworkRequest::UserVerifiedRedirectPolicy);
}

THttpsFetcher::~THttpsFetcher() = default;

std::unique_ptr<TPendingLookup> THttpsFetcher::Fetch(const QUrl& Url, TFetchDone Done) {
    auto pending = std::make_unique<TPendingFetch>(std::move(Done));
    // Even this refusal comes from the event loop, since Done must not run inside Fetch. With raw
    // as the timer's context, destroying the request also cancels the refusal.
    if (Url.scheme() != QLatin1String("https") || Url.host().isEmpty()) {
        TPendingFetch* raw = pending.get();
        const QString problem = SetupWords::tr("%1 is not an https address").arg(Url.toDisplayString());
        QTimer::singleShot(0, raw, [raw, problem] { raw->Finish({}, problem); });
        return pending;
    }
    QNetworkRequest request(Url);
    request.setSslConfiguration(TrustedConfiguration());
    request.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::UserVerifiedRedirectPolicy);
    request.setMaximumRedirectsAllowed(MAX_CONFIG_REDIRECTS);
    // Each fetch asks the server afresh, and cookies are neither sent nor stored.
    request.setAttribute(QNetworkRequest::CacheLoadControlAttribute, QNetworkRequest::AlwaysNetwork);
    request.setAttribute(QNetworkRequest::CookieSaveControlAttribute, QNetworkRequest::Manual);
    request.setAttribute(QNetworkRequest::CookieLoadControlAttribute, QNetworkRequest::Manual);
    pending->Watch(FManager->get(request));
    return pending;
}

std::unique_ptr<TPendingLookup> TDnsSrvResolver::LookupSrv(const QString& Name, TSrvDone Done) {
    return std::make_unique<TPendingSrv>(Name, std::move(Done));
}

// The time limits keep the defaults of TLookupServices.
TLookupServices NetworkLookupServices() {
    TLookupServices services;
    services.Fetcher = std::make_shared<THttpsFetcher>();
    services.Resolver = std::make_shared<TDnsSrvResolver>();
    return services;
}
