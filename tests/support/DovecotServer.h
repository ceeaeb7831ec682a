#pragma once
// A real Dovecot POP3 server for one test, on 127.0.0.1 and a free port, with
// a private mailbox filled from the test's messages. Everything lives in a
// temporary folder that Stop() removes.
//
//   std::string why;
//   if (!testsupport::DovecotServer::Available(&why)) GTEST_SKIP() << why;
//   testsupport::DovecotServer server({"From: a@b\nSubject: one\n\nHi\n"});
//   std::string error;
//   ASSERT_TRUE(server.Start(&error)) << error;
//   ... connect to 127.0.0.1:server.Port() as server.User() ...
//
// Dovecot is started through scripts/dovecot-pop3 and stays a direct child
// of the test process. It is also asked to receive SIGTERM if the thread that
// started it dies, so a test killed on timeout does not leave it running;
// call Start() from a thread that lives as long as the server is needed.
//
// Pitfalls worth knowing: RETR renames the message file (its flags gain
// "S"), DELE takes effect only at QUIT, and repeated failed logins from
// 127.0.0.1 are delayed more and more by Dovecot, so tests of bad passwords
// want a server of their own.

#include <string>
#include <sys/types.h>
#include <cstdint>
#include <vector>

namespace testsupport {

class DovecotServer {
public:
    // True when Dovecot (with its POP3 part) and the launcher script are
    // installed and the process runs as root; otherwise `why` tells what is
    // missing.
    static bool Available(std::string* why);

    // messages[n-1] becomes message n: a full RFC 822 text with LF or CRLF
    // line ends. Neither user nor password may contain ':'.
    explicit DovecotServer(std::vector<std::string> messages, std::string user = "demo",
                           std::string password = "secret");
    ~DovecotServer();

    DovecotServer(const DovecotServer&) = delete;
    DovecotServer& operator=(const DovecotServer&) = delete;

    // Before Start: Dovecot also speaks TLS with this certificate chain and
    // key (PEM files), offering STLS on Port() and TLS from the first byte
    // on TlsPort(): the given port, or a free one when it is 0.
    void EnableTls(std::string certificateFile, std::string keyFile, uint16_t tlsPort = 0);

    // Before Start: users sign in with OAuth 2.0 bearer tokens (SASL XOAUTH2
    // and OAUTHBEARER) instead of the password. Dovecot validates each token
    // itself: a JWT signed with HS256 under `key` (raw bytes), issued by
    // `issuer`, whose "email" claim is the user (see TestJwt.h).
    void EnableOAuth2(std::string issuer, std::string key);

    // Writes the mailbox and configuration, starts Dovecot and waits (up to
    // about 10 s, and a second more for every 10,000 messages) until it greets
    // on its port. On failure returns false with
    // the reason and the end of Dovecot's log in `error`. Call once.
    bool Start(std::string* error);

    uint16_t Port() const { return port_; }
    uint16_t TlsPort() const { return tlsPort_; }
    // Everything Dovecot has logged so far.
    std::string Log() const;
    std::string User() const { return user_; }
    std::string Password() const { return password_; }
    // The temporary folder holding dovecot.conf, dovecot.log and mail/.
    std::string Folder() const { return folder_; }

    // While the server runs: puts a message behind the others, as a delivery
    // would; the next session sees it. False when it cannot be written.
    bool AddMessage(const std::string& message);

    // Names of the message files now in the Maildir's cur/ and new/, sorted.
    std::vector<std::string> MailFiles() const;

    // Stops Dovecot (SIGTERM, SIGKILL after about 5 s), waits for it and
    // removes the folder. Idempotent; the destructor calls it.
    void Stop();

private:
    bool Launch(std::string* error);
    void Terminate();
    std::string Maildir() const;
    std::string LogTail() const;

    std::vector<std::string> messages_;
    std::string user_;
    std::string password_;
    std::string folder_;
    uint16_t port_ = 0;
    pid_t pid_ = -1;
    std::string tlsCertificate_;
    std::string tlsKey_;
    uint16_t tlsPortWanted_ = 0;
    uint16_t tlsPort_ = 0;
    std::string oauth2Issuer_;
    std::string oauth2Key_;
};

}  // namespace testsupport
