/*
 * Chooses how a connection logs in and, where a provider serves the host, gets an access token
 * ready beforehand. BeforeConnect answers at once or has Start run an OAuthClient and returns
 * Waiting. When the client finishes, the token goes into FAccess and Ready lets the caller run
 * BeforeConnect again, which now finds it and sets FActive. Authenticate and TokenRefused work
 * from FActive, so they do nothing unless the last BeforeConnect returned Token.
 */
#include "WindowSignIn.h"
#include "WindowWords.h"

#include "CodePage.h"
#include "Desktop.h"
#include "TokenAuth.h"

#include <QCoreApplication>

#include <utility>

namespace {

// A token that ends sooner than this is refreshed before the session starts.
constexpr qint64 RefreshMargin = 120;


}  // namespace

TWindowSignIn::TWindowSignIn(QWidget* Window, QString SettingsPath, platform::PasswordProtection Protection)
    : QObject(nullptr), FWindow(Window), FStore(SettingsPath), FTokens(SettingsStore(SettingsPath), std::move(Protection))
{
}

QString TWindowSignIn::Key(const MailboxId& Mailbox) const { return RefreshTokens::KeyOf(Mailbox); }

TWindowSignIn::Route TWindowSignIn::BeforeConnect(const QString& Host, const QString& User, bool PasswordTyped)
{
    // Cleared ahead of every return, so a password login cannot pick up the provider or mailbox of
    // the session before it.
    FActive.reset();
    // The token that has just come is for this Connect, however short its life.
    const QString HandedOver = std::exchange(FHandedOver, QString());
    const std::optional<IniDocument> Settings = FStore.Read(true);
    FProvider = ProviderForHost(ProvidersFrom(Settings.value_or(IniDocument::Parse(QString()))), Host);
    if (!FProvider)
        return Route::Password;
    FMailbox = {Host.trimmed(), User.trimmed()};
    const bool Kept = FTokens.Load(FMailbox).has_value();
    if (FProvider->ClientId.isEmpty()) {
        if (PasswordTyped)
            return Route::Password;
        platform::ShowOkBox(
            FWindow, QStringLiteral("Birchlow"),
            WindowWords::tr("%1 signs this mailbox in with OAuth 2.0, and this copy of Birchlow has no client id for %2.\n\n"
               "Type an app password if %2 gives you one, or add a client id registered with %2 to the "
               "settings file %3:\n\n[oauth2-provider %2]\nclient_id=...")
                .arg(Host.trimmed(), FProvider->Name, FStore.Path()),
            platform::BoxIcon::None);
        return Route::Stopped;
    }
    // A typed password is the user's choice, unless a sign-in is already kept.
    if (PasswordTyped && !Kept)
        return Route::Password;
    // With a token that has 60 seconds left, FreshFor(RefreshMargin) fails, so it is used only if
    // HandedOver names this mailbox. The exchange above emptied FHandedOver, so a later Connect
    // with the same token goes on to a refresh or the browser.
    const auto Fresh = FAccess.find(Key(FMailbox));
    if (Fresh != FAccess.end() &&
        (Fresh->second.FreshFor(RefreshMargin) || (HandedOver == Key(FMailbox) && Fresh->second.FreshFor(0)))) {
        FActive.emplace(*FProvider, FMailbox);
        return Route::Token;
    }
    if (Kept) {
        Start(false);
        return Route::Waiting;
    }
    if (!platform::AskYesNo(FWindow, QStringLiteral("Birchlow"),
                            WindowWords::tr("%1 signs in with %2. Sign in now in your web browser?")
                                .arg(FMailbox.User.isEmpty() ? FMailbox.Host : FMailbox.User, FProvider->Name)))
        return Route::Stopped;
    Start(true);
    return Route::Waiting;
}

void TWindowSignIn::Start(bool Interactive)
{
    // Assigning destroys a client still under way, and its connections go with it, so a superseded
    // attempt cannot report here.
    FClient = std::make_unique<OAuthClient>(*FProvider, FMailbox, FTokens);
    connect(FClient.get(), &OAuthClient::Finished, this, [this](const AccessToken& Token) {
        FAccess[Key(FMailbox)] = Token;
        FHandedOver = Key(FMailbox);
        // The client is still emitting this signal, so it must not be deleted here. release()
        // empties FClient and deleteLater() leaves the deletion to the event loop.
        FClient.release()->deleteLater();
        if (Status)
            Status(QString());
        // Last, because Ready may lead straight back into BeforeConnect, which needs the token and
        // FHandedOver already stored.
        if (Ready)
            Ready();
    });
    connect(FClient.get(), &OAuthClient::Failed, this, [this, Interactive](OAuthClient::Failure Why, const QString& Detail) {
        FClient.release()->deleteLater();
        if (Status)
            Status(QString());
        // A kept token that no longer works: the window offers the sign-in.
        if (!Interactive && Why == OAuthClient::Failure::SignInNeeded) {
            if (platform::AskYesNo(FWindow, QStringLiteral("Birchlow"),
                                   WindowWords::tr("The sign-in of %1 with %2 has ended. Sign in again in your web browser?")
                                       .arg(FMailbox.User, FProvider->Name))) {
                // FClient was released above, so a new client can take its place. It runs with
                // Interactive true, so its own failure goes to Failed instead of asking again.
                Start(true);
                return;
            }
        }
        if (Failed)
            Failed(OAuthClient::Describe(Why, Detail));
    });
    if (Status)
        Status(Interactive ? WindowWords::tr("Waiting for the sign-in in the web browser...") : WindowWords::tr("Renewing the sign-in..."));
    if (Interactive)
        FClient->SignIn();
    else
        FClient->Refresh();
}

bool TWindowSignIn::Authenticate(TKrPop3List& Session)
{
    if (!FActive)
        return false;
    const auto Token = FAccess.find(Key(FActive->second));
    SendTokenAuth(Session, FActive->first.Mechanism, FActive->second.User,
                  Token != FAccess.end() ? Token->second.Value : QString());
    return true;
}

std::string TWindowSignIn::Mechanism() const { return FActive ? FActive->first.Mechanism.toStdString() : std::string(); }

void TWindowSignIn::TokenRefused()
{
    // With the token gone from FAccess, the next BeforeConnect falls through to a refresh if a
    // refresh token is kept, else to the browser question.
    if (FActive)
        FAccess.erase(Key(FActive->second));
}
