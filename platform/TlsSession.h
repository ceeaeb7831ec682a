#pragma once
// One TLS client session, with OpenSSL, over a connected non-blocking socket
// that the caller owns and watches. Nothing here blocks or waits: each call
// does what the socket allows at once and says what it is waiting for, so the
// socket layer can go on when its notifier says the socket is ready.
//
// The server's certificate is checked against the system's trust store
// (OpenSSL's default locations, which SSL_CERT_FILE and SSL_CERT_DIR can
// replace) and against the host name as the user gave it: chain, validity and
// name. A certificate that fails does not fail the handshake; the session
// then stands, Info() says why the certificate failed and the caller decides
// whether to go on. Nothing is sent on the session before that decision.
//
// Writes go through send() with MSG_NOSIGNAL (OpenSSL's own socket BIO would
// use write(), and a server that went away would kill the program with
// SIGPIPE).

#include <memory>
#include <string>
#include <vector>

#include "SocketLayer.h"

struct ssl_st;
struct ssl_ctx_st;

namespace platform {

class TlsSession {
public:
    // What a call is waiting for before it can go on.
    enum class Wait { None, Read, Write };

    // A client session on Fd for HostName (a name, or an IPv4/IPv6 address in
    // text form): TLS 1.2 or later, server name indication for a name, the
    // name check. Null, with the reason in *Failure, when it cannot be set up.
    static std::unique_ptr<TlsSession> Begin(int Fd, const std::string& HostName, std::string* Failure);
    ~TlsSession();
    TlsSession(const TlsSession&) = delete;
    TlsSession& operator=(const TlsSession&) = delete;

    // Carries the handshake on as far as the socket allows. Wait::Read or
    // Wait::Write while it goes on; Wait::None once it has ended, with *Error
    // 0 when it succeeded, otherwise an errno-style code (Info().Failure says
    // why in words).
    Wait Handshake(int* Error);
    bool Established() const { return FEstablished; }

    // Like recv: the bytes read (at most Length); 0 once the server has ended
    // the session or closed the connection; -1 with *Error EWOULDBLOCK when
    // nothing can be read now (*Waits says on what), or -1 with another
    // *Error when the session failed.
    int Read(char* Buffer, int Length, int* Error, Wait* Waits);
    // Like Read, but leaves the text where it is: 1 when there is text to
    // read, otherwise as Read. Records that carry no text (session tickets)
    // are taken care of on the way.
    int Peek(int* Error, Wait* Waits);
    // Takes all Length bytes; what the socket does not take at once is kept
    // for Flush. -1 with *Error when the session failed.
    int Write(const char* Buffer, int Length, int* Error);
    // Sends what Write kept. Wait::None when nothing is left (or the session
    // failed: *Error is then not 0), otherwise what it waits for.
    Wait Flush(int* Error);
    bool HasUnsent() const { return !FOut.empty(); }
    // TLS holds bytes it has taken off the socket and not handed out yet:
    // decrypted text, or a record not yet decrypted. The socket may show
    // nothing more to read while this is true.
    bool HasPending() const;

    TlsInfo Info() const;

    // Sends the close notification if the socket takes it at once.
    void Shutdown();

private:
    TlsSession() = default;
    int Fail(int SslError, int Errno);
    int Take(char* Buffer, int Length, bool Keep, int* Error, Wait* Waits);

    ssl_ctx_st* FContext = nullptr;
    ssl_st* FSsl = nullptr;
    bool FEstablished = false;
    std::string FFailure;
    std::string FOut;  // plain text Write took that TLS has not sent yet
    std::vector<int> FVerifyFailures;  // every failure of the certificate's checks, in order
};

}  // namespace platform
