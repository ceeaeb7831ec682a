// The OAuth 2.0 providers as data (built in, added and overridden by the
// settings file) and the refresh tokens kept per mailbox.

#include "OAuthProviders.h"
#include "RefreshTokens.h"

#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace {

// Parses a literal in memory, so the provider tests need no settings file. Inside the Tokens
// fixture below, a member of the same name hides this helper and returns a path instead.
IniDocument Ini(const char* Text) { return IniDocument::Parse(QString::fromUtf8(Text)); }

TEST(Providers, BuiltInServeTheirHostsWithXOAuth2AndNoClientIdByDefault)
{
    const auto Providers = BuiltInProviders();
    // Mixed case and the final dot of a fully qualified name must both be ignored by the lookup.
    // The ASSERT after it guards the dereferences that follow, since an empty optional must not be
    // read.
    const auto Microsoft = ProviderForHost(Providers, QStringLiteral("Outlook.Office365.com."));
    ASSERT_TRUE(Microsoft.has_value());
    EXPECT_EQ(Microsoft->Name, QStringLiteral("Microsoft"));
    EXPECT_EQ(Microsoft->Mechanism, QStringLiteral("XOAUTH2"));
    EXPECT_TRUE(Microsoft->Scopes.contains(QStringLiteral("offline_access")));
    const auto Google = ProviderForHost(Providers, QStringLiteral("pop.gmail.com"));
    ASSERT_TRUE(Google.has_value());
    EXPECT_EQ(Google->Scopes, QStringList{QStringLiteral("https://mail.google.com/")});
    EXPECT_TRUE(Google->ClientId.isEmpty());
    EXPECT_FALSE(ProviderForHost(Providers, QStringLiteral("pop.example.org")).has_value());
    // An empty host has to match nothing, just like an unknown one, and not fall through to some
    // first entry.
    EXPECT_FALSE(ProviderForHost(Providers, QString()).has_value());
}

TEST(Providers, SectionAddsAProviderForItsHosts)
{
    QStringList Problems;
    // The text after "oauth2-provider " in the section header becomes the provider's name. The
    // values are untidy on purpose: a double space in scope, an upper-case host with a final dot,
    // a lower-case mechanism and a client_secret that is present but empty. None of these may be
    // reported as a problem.
    const auto Providers = ProvidersFrom(Ini("[main]\nHost=pop.example.org\n"
                                             "[oauth2-provider Example]\n"
                                             "authorization_endpoint=https://id.example.org/authorize\n"
                                             "token_endpoint=https://id.example.org/token\n"
                                             "client_id=birchlow-desktop\n"
                                             "client_secret=\n"
                                             "scope=openid  email mail\n"
                                             "hosts=pop.example.org, POP2.example.org.\n"
                                             "mechanism=oauthbearer\n"),
                                         &Problems);
    EXPECT_TRUE(Problems.isEmpty()) << Problems.join(QLatin1Char('\n')).toStdString();
    // Asked in lower case and without the dot, while the section lists POP2 with one, so the
    // configured hosts must be normalised as well as the host asked for.
    const auto P = ProviderForHost(Providers, QStringLiteral("pop2.example.org"));
    ASSERT_TRUE(P.has_value());
    EXPECT_EQ(P->Name, QStringLiteral("Example"));
    EXPECT_EQ(P->ClientId, QStringLiteral("birchlow-desktop"));
    EXPECT_TRUE(P->ClientSecret.isEmpty());
    // Exactly three scopes: the double space between openid and email must not produce an empty
    // one.
    EXPECT_EQ(P->Scopes, (QStringList{QStringLiteral("openid"), QStringLiteral("email"), QStringLiteral("mail")}));
    // Written as oauthbearer in the section, but handed out in upper case.
    EXPECT_EQ(P->Mechanism, QStringLiteral("OAUTHBEARER"));
    EXPECT_EQ(P->TokenEndpoint, QUrl(QStringLiteral("https://id.example.org/token")));
    EXPECT_TRUE(ProviderForHost(Providers, QStringLiteral("pop.example.org")).has_value());
}

// The section says "microsoft" in lower case and still has to reach the built-in entry instead of
// adding a second provider. Only client_id changes; the endpoint and the spelling of the name stay
// those of the built-in.
TEST(Providers, SectionOverridesOnlyTheKeysItNames)
{
    // The problem list is left out here, so callers that don't want the reasons may omit it.
    const auto Providers = ProvidersFrom(Ini("[oauth2-provider microsoft]\nclient_id=my-registration\n"));
    const auto P = ProviderForHost(Providers, QStringLiteral("outlook.office365.com"));
    ASSERT_TRUE(P.has_value());
    EXPECT_EQ(P->ClientId, QStringLiteral("my-registration"));
    EXPECT_EQ(P->TokenEndpoint.host(), QStringLiteral("login.microsoftonline.com"));
    EXPECT_EQ(P->Name, QStringLiteral("Microsoft"));
}

// One refused section. Name becomes the suffix of the test's name, so it must be unique and made
// of characters that GoogleTest accepts there; Lines is the part of the section that follows the
// shared header.
struct BadSection {
    const char* Name;
    const char* Lines;
};

class ProviderRefused : public ::testing::TestWithParam<BadSection> {};

// Each row is parsed on its own; the provider must be missing from the result and exactly one
// problem must name the section.
TEST_P(ProviderRefused, IsLeftOutWithItsReason)
{
    // Header and client_id are the same for every row, so the reason for a refusal lies in the
    // row's own lines.
    const QString Text = QStringLiteral("[oauth2-provider Bad]\nclient_id=x\n") +
                         QString::fromUtf8(GetParam().Lines);
    QStringList Problems;
    const auto Providers = ProvidersFrom(IniDocument::Parse(Text), &Problems);
    // For the NoHosts row this lookup would fail even if the provider had been kept, so there the
    // count of problems below is what proves the refusal.
    EXPECT_FALSE(ProviderForHost(Providers, QStringLiteral("pop.bad.test")).has_value());
    // ASSERT, because the next line indexes the first problem and must not run on an empty list.
    ASSERT_EQ(Problems.size(), 1);
    EXPECT_TRUE(Problems[0].contains(QStringLiteral("Bad")));
}

// Each row breaks one thing and keeps the rest valid, so a single problem is expected. In the last
// row the hosts value " , " splits into nothing but blanks, which must count as no hosts at all.
INSTANTIATE_TEST_SUITE_P(
    Sections, ProviderRefused,
    ::testing::Values(
        BadSection{"PlainHttpTokenEndpointElsewhere",
                   "authorization_endpoint=https://a.test/auth\ntoken_endpoint=http://a.test/token\nhosts=pop.bad.test\n"},
        BadSection{"NoTokenEndpoint", "authorization_endpoint=https://a.test/auth\nhosts=pop.bad.test\n"},
        BadSection{"PageNotAWebAddress",
                   "authorization_endpoint=file:///etc/passwd\ntoken_endpoint=https://a.test/token\nhosts=pop.bad.test\n"},
        BadSection{"UnknownMechanism",
                   "authorization_endpoint=https://a.test/auth\ntoken_endpoint=https://a.test/token\nmechanism=plain\nhosts=pop.bad.test\n"},
        BadSection{"NoHosts",
                   "authorization_endpoint=https://a.test/auth\ntoken_endpoint=https://a.test/token\nhosts= , \n"}),
    [](const auto& Info) { return std::string(Info.param.Name); });

// An override that fails the endpoint rule is dropped as a whole: the lookup still finds the
// built-in with its own token endpoint, and the reason is reported once.
TEST(Providers, BrokenOverrideLeavesTheBuiltInAsItWas)
{
    QStringList Problems;
    const auto Providers =
        ProvidersFrom(Ini("[oauth2-provider Google]\ntoken_endpoint=http://evil.test/token\n"), &Problems);
    const auto P = ProviderForHost(Providers, QStringLiteral("pop.gmail.com"));
    ASSERT_TRUE(P.has_value());
    EXPECT_EQ(P->TokenEndpoint.host(), QStringLiteral("oauth2.googleapis.com"));
    EXPECT_EQ(Problems.size(), 1);
}

// The rule shown by these pairs: https to any named host, plain http only to loopback, and no
// other scheme.
TEST(Providers, PlainHttpOnlyOnThisMachine)
{
    EXPECT_TRUE(IsSafeTokenUrl(QUrl(QStringLiteral("https://id.example.org/token"))));
    EXPECT_TRUE(IsSafeTokenUrl(QUrl(QStringLiteral("http://127.0.0.1:8080/token"))));
    // The whole 127 block is loopback, not just its first address.
    EXPECT_TRUE(IsSafeTokenUrl(QUrl(QStringLiteral("http://127.5.0.1/token"))));
    EXPECT_TRUE(IsSafeTokenUrl(QUrl(QStringLiteral("http://[::1]/token"))));
    EXPECT_TRUE(IsSafeTokenUrl(QUrl(QStringLiteral("http://localhost/token"))));
    EXPECT_FALSE(IsSafeTokenUrl(QUrl(QStringLiteral("http://id.example.org/token"))));
    // This name merely begins like a loopback address and belongs to a foreign domain, so
    // comparing prefixes would wrongly let it through.
    EXPECT_FALSE(IsSafeTokenUrl(QUrl(QStringLiteral("http://127.0.0.1.example.org/token"))));
    // Loopback alone is not enough: the scheme is checked too.
    EXPECT_FALSE(IsSafeTokenUrl(QUrl(QStringLiteral("ftp://127.0.0.1/token"))));
    // The scheme is right but there is no host to connect to, so it is refused.
    EXPECT_FALSE(IsSafeTokenUrl(QUrl(QStringLiteral("https:///token"))));
}

// Gives each test a temporary directory with its own settings file, key file and machine id.
// Store() builds a new object on every call, so a token that Load returns was not carried over in
// the object that saved it.
class Tokens : public ::testing::Test {
protected:
    QTemporaryDir Dir;
    QString Ini() const { return Dir.filePath(QStringLiteral("birchlow.ini")); }
    QString Key() const { return Dir.filePath(QStringLiteral("password.key")); }
    // Writes the machine id on the first call only; later calls find the file and return the same
    // path. The id must stay the same between stores, or a token saved by one could not be opened
    // by the next. File is closed when it goes out of scope, before the caller uses the path.
    QString Machine() const
    {
        const QString Path = Dir.filePath(QStringLiteral("machine-id"));
        QFile File(Path);
        if (!File.exists() && File.open(QIODevice::WriteOnly))
            File.write("0123456789abcdef0123456789abcdef\n");
        return Path;
    }
    RefreshTokens Store() const { return RefreshTokens(SettingsStore(Ini()), platform::PasswordProtection(Key(), Machine())); }
    // Gives empty bytes when the file can't be opened. A check that something is absent would then
    // pass for the wrong reason, so pair it with a check for text that must be there.
    QByteArray FileBytes() const
    {
        QFile File(Ini());
        return File.open(QIODevice::ReadOnly) ? File.readAll() : QByteArray();
    }
};

TEST_F(Tokens, KeptPerMailboxProtectedAndNeverInClear)
{
    const MailboxId Alice{QStringLiteral("Outlook.Office365.com"), QStringLiteral("alice@example.org")};
    // The user name holds characters with a meaning in an INI file. KeyOf percent-encodes them
    // along with the "@" inside the user name, so the one bare "@" in the key separates user from
    // host.
    const MailboxId Bob{QStringLiteral("outlook.office365.com"), QStringLiteral("bob=[x]@example.org")};
    ASSERT_TRUE(Store().Save(Alice, QStringLiteral("M.C5-refresh-alice")));
    ASSERT_TRUE(Store().Save(Bob, QStringLiteral("M.C5-refresh-bob")));
    EXPECT_EQ(Store().Load(Alice), QStringLiteral("M.C5-refresh-alice"));
    // Same mailbox as Alice's although case and final dot differ, because the host is normalised
    // before it becomes part of the key.
    EXPECT_EQ(Store().Load({QStringLiteral("outlook.office365.com."), Alice.User}), QStringLiteral("M.C5-refresh-alice"));
    EXPECT_EQ(Store().Load(Bob), QStringLiteral("M.C5-refresh-bob"));
    // The user name alone does not identify a mailbox; the same user at another host has no token.
    EXPECT_FALSE(Store().Load({QStringLiteral("pop.gmail.com"), Alice.User}).has_value());
    const QByteArray Bytes = FileBytes();
    EXPECT_FALSE(Bytes.contains("refresh-alice"));
    EXPECT_FALSE(Bytes.contains("refresh-bob"));
    // Also proves that the file was read, without which the two checks above would mean nothing.
    EXPECT_TRUE(Bytes.contains("[oauth2-tokens]"));
    // The key of one mailbox cannot be made to break the line.
    EXPECT_EQ(RefreshTokens::KeyOf(Bob), QStringLiteral("bob%3D%5Bx%5D%40example.org@outlook.office365.com"));
}

TEST_F(Tokens, RotatedTokenReplacesTheOldAndForgetRemovesIt)
{
    const MailboxId Alice{QStringLiteral("pop.example.org"), QStringLiteral("alice")};
    ASSERT_TRUE(Store().Save(Alice, QStringLiteral("first")));
    // The second save goes to the same key, so it must replace the first token and not stand
    // beside it.
    ASSERT_TRUE(Store().Save(Alice, QStringLiteral("second")));
    EXPECT_EQ(Store().Load(Alice), QStringLiteral("second"));
    ASSERT_TRUE(Store().Forget(Alice));
    EXPECT_FALSE(Store().Load(Alice).has_value());
}

TEST_F(Tokens, TokenStoredForAnotherMailboxOrInClearIsNotTaken)
{
    const MailboxId Alice{QStringLiteral("pop.example.org"), QStringLiteral("alice")};
    ASSERT_TRUE(Store().Save(Alice, QStringLiteral("secret-refresh")));
    // Moved by hand under another mailbox's key: bound to Alice, it does not open.
    QByteArray Bytes = FileBytes();
    // Only the key changes; the protected value stays as it was saved for Alice. Her name needs no
    // encoding, so the plain text is found in the file.
    Bytes.replace("alice@pop.example.org", "mallory@pop.example.org");
    QFile File(Ini());
    ASSERT_TRUE(File.open(QIODevice::WriteOnly | QIODevice::Truncate));
    // The key is already in encoded form, as KeyOf would write it for plain@x, so the line's key
    // fits the mailbox asked for and the refusal rests on the unprotected value.
    File.write(Bytes + "plain%40x@pop.example.org=clear-token\n");
    // Closing flushes the bytes; the stores created below open the file anew and must see them.
    File.close();
    EXPECT_FALSE(Store().Load({QStringLiteral("pop.example.org"), QStringLiteral("mallory")}).has_value());
    EXPECT_FALSE(Store().Load({QStringLiteral("pop.example.org"), QStringLiteral("plain@x")}).has_value());
}

// A token is fresh only if it has a value, a valid expiry and at least the given margin left. With
// a margin of 60 seconds, 3600 left passes and 30 left fails. Now is passed in so that the clock
// can't move between building the token and asking.
TEST(AccessTokens, FreshOnlyWithTimeToSpare)
{
    const QDateTime Now = QDateTime::currentDateTimeUtc();
    EXPECT_TRUE((AccessToken{QStringLiteral("t"), Now.addSecs(3600)}).FreshFor(60, Now));
    EXPECT_FALSE((AccessToken{QStringLiteral("t"), Now.addSecs(30)}).FreshFor(60, Now));
    EXPECT_FALSE((AccessToken{QString(), Now.addSecs(3600)}).FreshFor(60, Now));
    EXPECT_FALSE((AccessToken{QStringLiteral("t"), QDateTime()}).FreshFor(60, Now));
}

}  // namespace
