/*
 * Builds the SASL response for the chosen mechanism from user and token and hands it to the POP3
 * session.
 */
#include "TokenAuth.h"

#include "CodePage.h"
#include "Sasl.h"
#include "Wipe.h"

#include <optional>
#include <string>

void SendTokenAuth(TKrPop3List& Session, const QString& Mechanism, const QString& User, const QString& Token) {
    const std::string user = platform::ToWireText(User);
    std::string token = Token.toStdString();
    const std::string mechanism = Mechanism.toStdString();
    // The comparison is exact, which suits the upper case that ProvidersFrom stores; any other
    // mechanism gets the XOAUTH2 form.
    std::optional<std::string> response = mechanism == pop3::kOAuthBearer ? pop3::OAuthBearerResponse(user, token)
                                                                          : pop3::XOAuth2Response(user, token);
    pop3::Wipe(token);
    Session.Auth(mechanism, response.value_or(std::string()));
    if (response) pop3::Wipe(*response);
}
