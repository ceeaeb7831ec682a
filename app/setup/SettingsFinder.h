#pragma once
// Finds a mailbox's POP3 server, port, kind of TLS and user name from its
// address, trying in turn:
//
//   1. the bundled provider database (no network at all; a provider it knows
//      is the answer, also when that provider offers no POP3)
//   2. https://autoconfig.<domain>/mail/config-v1.1.xml
//   3. https://<domain>/.well-known/autoconfig/mail/config-v1.1.xml
//   4. the DNS SRV records _pop3s._tcp.<domain> (TLS from the first byte)
//   5. the DNS SRV records _pop3._tcp.<domain> (STLS)
//
// Within a provider file a server with TLS from the first byte comes before
// one with STLS, and that before one in plain text. A source that offers only
// plain text is kept while the later ones are tried; it is the answer only
// when nothing else is found, and its note then says so. A source that does
// not answer within its time limit is dropped and the next one tried. Host
// names from the network are taken only when they are plain host names.

#include <QObject>
#include <QString>
#include <QStringList>
#include <memory>
#include <optional>

#include "ClientConfig.h"
#include "LookupServices.h"
#include "MailAddress.h"

class QTimer;

struct TFoundSettings {
    bool Found = false;
    QString Host;
    int Port = 0;
    TTlsMode Tls = TTlsMode::Plain;
    QString User;     // as the provider writes it: whole address or local part
    QString Note;     // for the user; empty when there is nothing to say
    QString Source;   // where the settings came from
    QString Problem;  // not found: why, for the user
};

class TSettingsFinder : public QObject {
    Q_OBJECT
public:
    explicit TSettingsFinder(TLookupServices Services, QObject* Parent = nullptr);
    ~TSettingsFinder() override;

    // Starts a search; Finished follows once, from the event loop. A search
    // still running is dropped first.
    void Find(const QString& Address);
    void Cancel();
    bool Running() const { return FRunning; }
    // What each source gave during the latest search, one line each.
    const QStringList& Trail() const { return FTrail; }

signals:
    void Finished(const TFoundSettings& Result);
    // The source being asked now, for the user to see.
    void Asking(const QString& Source);

private:
    enum class TStep { Bundled, Autoconfig, WellKnown, SrvPop3s, SrvPop3, End };
    void Run(TStep Step);
    void Next();
    void Fetched(const QUrl& Url, const QByteArray& Body, const QString& Problem);
    void Resolved(const QString& Name, TTlsMode Tls, const std::vector<TSrvTarget>& Targets, const QString& Problem);
    // Takes a provider file's answer: true when the search is over.
    bool TakeConfig(const TClientConfig& Config, const QString& Source);
    bool Offer(TFoundSettings Found);
    void Finish(TFoundSettings Result);
    // Runs Then from the event loop, unless another search or step has begun.
    void Later(std::function<void()> Then);

    TLookupServices FServices;
    QTimer* FLimit = nullptr;
    std::unique_ptr<TPendingLookup> FPending;
    bool FRunning = false;
    unsigned FGeneration = 0;  // counts steps, so a late answer is known as late
    TStep FStep = TStep::End;
    TMailAddress FAddress;
    std::optional<TFoundSettings> FPlainOnly;  // the first plain-text answer, kept in reserve
    QString FNoPopNote;  // a provider file that named no POP3 server
    QStringList FTrail;
};

Q_DECLARE_METATYPE(TFoundSettings)
