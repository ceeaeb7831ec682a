/*
 * Runs the settings search as a chain of steps on the event loop. Find checks the address and
 * posts the first step; Run asks one source, and its answer comes back through Later to Fetched or
 * Resolved, which either end the search or call Next. One timer and one pending request serve the
 * current step. FGeneration rises whenever a step or search ends, so that calls still queued from
 * before do nothing. Finish is the one place that emits Finished.
 */
#include "SettingsFinder.h"
#include "SetupWords.h"

#include <QCoreApplication>
#include <QTimer>
#include <algorithm>

#include "BundledProviders.h"
#include "ProviderNotes.h"

namespace {

QString Tr(const char* Text) { return QCoreApplication::translate("setup", Text); }

}  // namespace

TSettingsFinder::TSettingsFinder(TLookupServices Services, QObject* Parent)
    : QObject(Parent), FServices(std::move(Services)) {
    // Lets the result travel through queued connections.
    qRegisterMetaType<TFoundSettings>();
    FLimit = new QTimer(this);
    FLimit->setSingleShot(true);
    // The request is destroyed first, so its Done can no longer come; then the search goes on as
    // after any other failure.
    connect(FLimit, &QTimer::timeout, this, [this] {
        FPending.reset();
        FTrail << SetupWords::tr("no answer in time");
        Next();
    });
}

// The request goes while the other members still exist, so no answer can reach a finder that is
// half gone.
TSettingsFinder::~TSettingsFinder() { FPending.reset(); }

// Ends the search without emitting Finished. Raising FGeneration also silences calls that Later
// has already queued.
void TSettingsFinder::Cancel() {
    ++FGeneration;
    FLimit->stop();
    FPending.reset();
    FRunning = false;
}

// The generation is noted now and compared when the call runs: one queued at 4 does nothing if
// Next has since made it 5. That keeps an answer and a timeout that come close together from both
// moving the search on.
void TSettingsFinder::Later(std::function<void()> Then) {
    const unsigned generation = FGeneration;
    QTimer::singleShot(0, this, [this, generation, Then = std::move(Then)] {
        if (generation == FGeneration) Then();
    });
}

void TSettingsFinder::Find(const QString& Address) {
    Cancel();
    FRunning = true;
    FTrail.clear();
    FPlainOnly.reset();
    FNoPopNote.clear();
    const std::optional<TMailAddress> address = ParseMailAddress(Address);
    if (!address) {
        TFoundSettings result;
        result.Problem = Tr(QT_TRANSLATE_NOOP("setup", "“%1” is not an e-mail address.")).arg(Address.trimmed());
        // Posted rather than called, so that Finished comes after Find has returned for a bad
        // address too.
        Later([this, result] { Finish(result); });
        return;
    }
    FAddress = *address;
    Later([this] { Run(TStep::Bundled); });
}

// Relies on the order of TStep, which is the order of the search. End is last and does not call
// Next, so the cast stays within the enumeration.
void TSettingsFinder::Next() {
    ++FGeneration;
    FLimit->stop();
    FPending.reset();
    Run(static_cast<TStep>(static_cast<int>(FStep) + 1));
}

void TSettingsFinder::Run(TStep Step) {
    FStep = Step;
    const QString domain = FAddress.Domain;
    switch (Step) {
        case TStep::Bundled: {
            const std::optional<TClientConfig> config = BundledProvider(domain);
            if (!config) {
                FTrail << SetupWords::tr("bundled provider database: %1 not listed").arg(domain);
                return Next();
            }
            FTrail << SetupWords::tr("bundled provider database: %1").arg(config->Id);
            // The database's word is final for a provider it knows.
            if (!TakeConfig(*config, Tr(QT_TRANSLATE_NOOP("setup", "the bundled provider database")))) {
                // TakeConfig gave no TLS settings. If it kept a plain-text answer, that is the
                // result at once, since later sources are not asked for a listed provider;
                // otherwise the search fails with the note on missing POP3, if there is one.
                TFoundSettings result = FPlainOnly.value_or(TFoundSettings{});
                if (!result.Found) {
                    result.Note = FNoPopNote;
                    result.Problem = Tr(QT_TRANSLATE_NOOP("setup", "No POP3 server is known for %1."))
                                         .arg(FAddress.Whole);
                }
                Finish(result);
            }
            return;
        }
        case TStep::Autoconfig:
        case TStep::WellKnown: {
            QUrl url;
            url.setScheme(QStringLiteral("https"));
            if (Step == TStep::Autoconfig) {
                url.setHost(QStringLiteral("autoconfig.") + domain);
                url.setPath(QStringLiteral("/mail/config-v1.1.xml"));
            } else {
                url.setHost(domain);
                url.setPath(QStringLiteral("/.well-known/autoconfig/mail/config-v1.1.xml"));
            }
            emit Asking(url.toString());
            const unsigned generation = FGeneration;
            // The limit runs from the start of the request. Whichever comes first, the answer or
            // the timeout, stops the other.
            FLimit->start(FServices.FetchLimitMs);
            FPending = FServices.Fetcher->Fetch(url, [this, generation, url](const QByteArray& Body, const QString& Problem) {
                if (generation != FGeneration) return;
                // Fetched destroys the pending request, which is still running its own handler at
                // this point; Later puts that off until the handler has returned.
                Later([this, url, Body, Problem] { Fetched(url, Body, Problem); });
            });
            return;
        }
        case TStep::SrvPop3s:
        case TStep::SrvPop3: {
            const bool ssl = Step == TStep::SrvPop3s;
            const QString name = (ssl ? QStringLiteral("_pop3s._tcp.") : QStringLiteral("_pop3._tcp.")) + domain;
            // An SRV record does not tell the kind of TLS, so it follows from the service name
            // asked for.
            const TTlsMode tls = ssl ? TTlsMode::Ssl : TTlsMode::StartTls;
            emit Asking(QStringLiteral("DNS SRV %1").arg(name));
            const unsigned generation = FGeneration;
            FLimit->start(FServices.SrvLimitMs);
            FPending = FServices.Resolver->LookupSrv(
                name, [this, generation, name, tls](const std::vector<TSrvTarget>& Targets, const QString& Problem) {
                    if (generation != FGeneration) return;
                    Later([this, name, tls, Targets, Problem] { Resolved(name, tls, Targets, Problem); });
                });
            return;
        }
        case TStep::End: {
            // The plain-text answer kept by Offer is used only now that the sources with TLS have
            // failed.
            if (FPlainOnly) return Finish(*FPlainOnly);
            TFoundSettings result;
            result.Note = FNoPopNote;
            result.Problem = Tr(QT_TRANSLATE_NOOP("setup", "No POP3 settings were found for %1."))
                                 .arg(FAddress.Whole);
            return Finish(result);
        }
    }
}

// A fetch problem, a document that cannot be parsed and a file without usable TLS settings all
// lead to Next; the trail tells them apart.
void TSettingsFinder::Fetched(const QUrl& Url, const QByteArray& Body, const QString& Problem) {
    FLimit->stop();
    FPending.reset();
    if (!Problem.isEmpty()) {
        FTrail << QStringLiteral("%1: %2").arg(Url.toString(), Problem);
        return Next();
    }
    QString why;
    const std::optional<TClientConfig> config = ParseClientConfig(Body, &why);
    if (!config) {
        FTrail << QStringLiteral("%1: %2").arg(Url.toString(), why);
        return Next();
    }
    FTrail << QStringLiteral("%1: provider %2").arg(Url.toString(), config->Id);
    // True means that Finished has already been emitted, so nothing more may be done for this
    // search.
    if (TakeConfig(*config, Url.toString())) return;
    Next();
}

void TSettingsFinder::Resolved(const QString& Name, TTlsMode Tls, const std::vector<TSrvTarget>& Targets,
                               const QString& Problem) {
    FLimit->stop();
    FPending.reset();
    if (!Problem.isEmpty()) {
        FTrail << QStringLiteral("DNS SRV %1: %2").arg(Name, Problem);
        return Next();
    }
    // The lowest priority first, the heaviest among equals; "." says the
    // service is not offered.
    std::vector<TSrvTarget> usable;
    for (const TSrvTarget& target : Targets) {
        // A port outside 1 to 65535 cannot be connected to. The target "." is dropped by the next
        // test, as PlainHostName finds it empty once the dot is gone.
        if (target.Port < 1 || target.Port > 65535) continue;
        if (!PlainHostName(target.Host)) continue;
        usable.push_back(target);
    }
    // With priority/weight pairs 20/100, 10/5 and 10/20, the record 10/20 comes first. Weight is a
    // plain ranking here, not a random share, and full ties keep the order of the answer.
    std::stable_sort(usable.begin(), usable.end(), [](const TSrvTarget& A, const TSrvTarget& B) {
        return A.Priority != B.Priority ? A.Priority < B.Priority : A.Weight > B.Weight;
    });
    if (usable.empty()) {
        FTrail << SetupWords::tr("DNS SRV %1: no usable record").arg(Name);
        return Next();
    }
    FTrail << QStringLiteral("DNS SRV %1: %2:%3").arg(Name, usable.front().Host).arg(usable.front().Port);
    TFoundSettings found;
    found.Found = true;
    // Has a value, because the loop above kept only targets that PlainHostName accepts.
    found.Host = *PlainHostName(usable.front().Host);
    found.Port = usable.front().Port;
    found.Tls = Tls;
    found.User = FAddress.Whole;
    found.Source = QStringLiteral("DNS SRV %1").arg(Name);
    found.Note = Tr(QT_TRANSLATE_NOOP("setup",
                                      "Found in the domain's DNS records; the user name is taken to be the whole "
                                      "address."));
    // Run passes Ssl or StartTls, so Offer ends the search here.
    if (!Offer(found)) Next();
}

// False means that this source did not end the search: it names no POP3 server, its host name is
// unusable, or its settings are plain text and went to Offer's reserve.
bool TSettingsFinder::TakeConfig(const TClientConfig& Config, const QString& Source) {
    const TPopServer* chosen = PreferredPopServer(Config);
    if (chosen == nullptr) {
        // The first such note stays, and is shown only if the search finds nothing.
        if (FNoPopNote.isEmpty()) FNoPopNote = ProviderNote(Config, nullptr);
        return false;
    }
    const QString hostText =
        ExpandUserPattern(chosen->Host, FAddress.Whole, FAddress.LocalPart, FAddress.Domain);
    // The check comes after the expansion, because parts of the address may have become part of
    // the name.
    const std::optional<QString> host = PlainHostName(hostText);
    if (!host) {
        FTrail << SetupWords::tr("%1: “%2” is not a host name").arg(Source, hostText);
        return false;
    }
    TFoundSettings found;
    found.Found = true;
    found.Host = *host;
    found.Port = chosen->Port;
    found.Tls = chosen->Tls;
    found.User = ExpandUserPattern(chosen->UserPattern, FAddress.Whole, FAddress.LocalPart, FAddress.Domain);
    found.Source = Source;
    found.Note = ProviderNote(Config, chosen);
    return Offer(found);
}

// Settings with TLS end the search; plain-text ones wait in reserve.
bool TSettingsFinder::Offer(TFoundSettings Found) {
    if (Found.Tls != TTlsMode::Plain) {
        Finish(std::move(Found));
        return true;
    }
    // Sources are asked in order of preference, so the first plain-text answer stays and later
    // ones are dropped.
    if (!FPlainOnly) {
        // ProviderNote already adds the warning for a plain-text server; the test keeps it from
        // appearing twice.
        if (!Found.Note.contains(PlainTextNote())) {
            Found.Note = Found.Note.isEmpty() ? PlainTextNote() : Found.Note + QLatin1Char(' ') + PlainTextNote();
        }
        FPlainOnly = std::move(Found);
    }
    return false;
}

// The state is settled before the signal, so a slot may start a new search at once. Result is a
// copy, which matters when it comes from FPlainOnly, as Find resets that.
void TSettingsFinder::Finish(TFoundSettings Result) {
    ++FGeneration;
    FLimit->stop();
    FPending.reset();
    FRunning = false;
    emit Finished(Result);
}
