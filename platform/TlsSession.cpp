/*
 * Runs a TLS client session over a descriptor it does not own, with OpenSSL reading and writing
 * through a small BIO over recv and send. Begin sets up the context, the name check and that BIO.
 * Handshake is then repeated as the socket becomes ready, until it returns Wait::None; after that
 * Read, Peek and Write carry text. Write queues text in FOut and Flush drains it, so Flush has to
 * be repeated while text is left. Failed certificate checks gather in FVerifyFailures during the
 * handshake, and Info puts them into words.
 */
#include "TlsSession.h"

#include <arpa/inet.h>
#include <openssl/bio.h>
#include <openssl/err.h>
#include <openssl/ssl.h>
#include <openssl/x509v3.h>
#include <sys/socket.h>

#include <sodium.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <vector>

namespace platform {
namespace {

// ------------------------------------------------------------ socket BIO
// A source/sink BIO over the descriptor, sending with MSG_NOSIGNAL.

struct SocketEnd {
    int Fd = -1;
    // Set by BioRead and reported by BioCtrl, so that OpenSSL can tell the end of the stream from
    // a failed read.
    bool Eof = false;  // a read found the end of the stream
};

SocketEnd* EndOf(BIO* Bio) { return static_cast<SocketEnd*>(BIO_get_data(Bio)); }

// May send less than Length and then gives the smaller count. Only a full socket buffer or an
// interrupted call sets the retry flag: with it SSL_get_error answers SSL_ERROR_WANT_WRITE,
// without it the -1 counts as a broken connection.
int BioWrite(BIO* Bio, const char* Data, int Length) {
    BIO_clear_retry_flags(Bio);
    const ssize_t n = ::send(EndOf(Bio)->Fd, Data, static_cast<std::size_t>(Length), MSG_NOSIGNAL);
    if (n >= 0) return static_cast<int>(n);
    if (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR) BIO_set_retry_write(Bio);
    return -1;
}

int BioRead(BIO* Bio, char* Data, int Length) {
    // A flag left from an earlier call would make a hard error look like a wait.
    BIO_clear_retry_flags(Bio);
    const ssize_t n = ::recv(EndOf(Bio)->Fd, Data, static_cast<std::size_t>(Length), 0);
    if (n > 0) return static_cast<int>(n);
    if (n == 0) {
        EndOf(Bio)->Eof = true;
        return 0;
    }
    if (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR) BIO_set_retry_read(Bio);
    return -1;
}

long BioCtrl(BIO* Bio, int Command, long, void*) {
    switch (Command) {
        // The handshake flushes the BIO after its messages, and a result of 0 would count as a
        // failure to send them.
        case BIO_CTRL_FLUSH: return 1;  // nothing is buffered here
        case BIO_CTRL_EOF: return EndOf(Bio)->Eof ? 1 : 0;
        default: return 0;
    }
}

// BIO_new runs this, so a BIO starts with its own SocketEnd and Fd -1; Begin puts the real
// descriptor in afterwards. Without the init mark OpenSSL refuses to read or write through the
// BIO.
int BioCreate(BIO* Bio) {
    BIO_set_data(Bio, new SocketEnd);
    BIO_set_init(Bio, 1);
    return 1;
}

// Runs when SSL_free drops the BIO. Only the SocketEnd goes; the descriptor stays open, since the
// caller owns it.
int BioDestroy(BIO* Bio) {
    delete EndOf(Bio);
    BIO_set_data(Bio, nullptr);
    return 1;
}

BIO_METHOD* SocketMethod() {
    // Built once, on first use, and shared by the sessions, so that connections do not each use up
    // a new BIO type index.
    static BIO_METHOD* const method = [] {
        BIO_METHOD* m = BIO_meth_new(BIO_get_new_index() | BIO_TYPE_SOURCE_SINK, "birchlow socket");
        BIO_meth_set_write(m, BioWrite);
        BIO_meth_set_read(m, BioRead);
        BIO_meth_set_ctrl(m, BioCtrl);
        BIO_meth_set_create(m, BioCreate);
        BIO_meth_set_destroy(m, BioDestroy);
        return m;
    }();
    return method;
}

// The reason of the latest OpenSSL failure, in words.
std::string LastSslReason() {
    // Only looks at the queue; the callers clear it once they have copied the words.
    const unsigned long code = ERR_peek_last_error();
    if (code == 0) return "TLS failure";
    const char* reason = ERR_reason_error_string(code);
    if (reason != nullptr) return reason;
    char text[256];
    ERR_error_string_n(code, text, sizeof text);
    return text;
}

bool IsAddress(const std::string& Host) {
    unsigned char buffer[16];
    return ::inet_pton(AF_INET, Host.c_str(), buffer) == 1 || ::inet_pton(AF_INET6, Host.c_str(), buffer) == 1;
}

std::string Hex(const unsigned char* Bytes, unsigned Length) {
    std::string text;
    // Room for a colon, two digits and the closing zero. The bytes 0A FF come out as "0A:FF".
    char pair[4];
    for (unsigned i = 0; i < Length; ++i) {
        std::snprintf(pair, sizeof pair, i == 0 ? "%02X" : ":%02X", Bytes[i]);
        text += pair;
    }
    return text;
}

// Notes every failure of the certificate's checks and lets them go on, so
// that all of them are found (the caller decides, see SSL_VERIFY_NONE).
int NoteFailure(int Ok, X509_STORE_CTX* Store) {
    if (Ok == 1) return 1;
    auto* ssl = static_cast<SSL*>(X509_STORE_CTX_get_ex_data(Store, SSL_get_ex_data_X509_STORE_CTX_idx()));
    auto* failures = ssl == nullptr ? nullptr : static_cast<std::vector<int>*>(SSL_get_app_data(ssl));
    const int code = X509_STORE_CTX_get_error(Store);
    // The same code can come up for several certificates of one chain. It is noted once, so the
    // list keeps the order in which the codes were first found.
    if (failures != nullptr && std::find(failures->begin(), failures->end(), code) == failures->end()) {
        failures->push_back(code);
    }
    return 1;
}

std::string Utf8(const ASN1_STRING* Text) {
    unsigned char* out = nullptr;
    const int length = ASN1_STRING_to_UTF8(&out, Text);
    if (length < 0) return {};
    // The length is passed on because the text may hold zero bytes; out was allocated by OpenSSL
    // and has to be freed here after the copy.
    std::string text(reinterpret_cast<const char*>(out), static_cast<std::size_t>(length));
    OPENSSL_free(out);
    return text;
}

std::string CommonNameOf(X509* Certificate) {
    X509_NAME* subject = X509_get_subject_name(Certificate);
    // The search starts after index -1, that is at the first entry, so a subject with several
    // common names gives the first of them.
    const int at = subject == nullptr ? -1 : X509_NAME_get_index_by_NID(subject, NID_commonName, -1);
    if (at < 0) return {};
    return Utf8(X509_NAME_ENTRY_get_data(X509_NAME_get_entry(subject, at)));
}

std::vector<std::string> AltNamesOf(X509* Certificate) {
    std::vector<std::string> names;
    // A decoded copy that has to be freed below; null when the certificate has no such extension
    // or it cannot be decoded.
    auto* general = static_cast<GENERAL_NAMES*>(X509_get_ext_d2i(Certificate, NID_subject_alt_name, nullptr, nullptr));
    if (general == nullptr) return names;
    for (int i = 0; i < sk_GENERAL_NAME_num(general); ++i) {
        const GENERAL_NAME* name = sk_GENERAL_NAME_value(general, i);
        if (name->type == GEN_DNS) {
            names.push_back(Utf8(name->d.dNSName));
        } else if (name->type == GEN_IPADD) {
            const int length = ASN1_STRING_length(name->d.iPAddress);
            char text[INET6_ADDRSTRLEN] = {};
            if ((length == 4 || length == 16) &&
                ::inet_ntop(length == 4 ? AF_INET : AF_INET6, ASN1_STRING_get0_data(name->d.iPAddress), text,
                            sizeof text) != nullptr) {
                names.emplace_back(text);
            }
        }
    }
    GENERAL_NAMES_free(general);
    return names;
}

// The issuer in one line, UTF-8, with control characters escaped.
std::string IssuerOf(X509* Certificate) {
    BIO* out = BIO_new(BIO_s_mem());
    if (out == nullptr) return {};
    // With ASN1_STRFLGS_ESC_MSB taken out, bytes above 7F stay as they are, so a name that is not
    // ASCII remains UTF-8 instead of turning into escapes.
    X509_NAME_print_ex(out, X509_get_issuer_name(Certificate), 0, XN_FLAG_RFC2253 & ~ASN1_STRFLGS_ESC_MSB);
    char* data = nullptr;
    const long length = BIO_get_mem_data(out, &data);
    // data points into the BIO's own memory, so the copy has to be made before BIO_free.
    std::string text(data, length > 0 ? static_cast<std::size_t>(length) : 0);
    BIO_free(out);
    return text;
}

std::string TimeText(const ASN1_TIME* Time) {
    std::tm when{};
    if (Time == nullptr || ASN1_TIME_to_tm(Time, &when) != 1) return {};
    char text[32];
    return std::strftime(text, sizeof text, "%Y-%m-%d %H:%M:%S UTC", &when) > 0 ? text : std::string();
}

}  // namespace

// What is created goes into the session at once, so a return through fail frees it in the
// destructor. A name with a zero byte inside is refused as well, because c_str() would show
// OpenSSL only the part before it.
std::unique_ptr<TlsSession> TlsSession::Begin(int Fd, const std::string& HostName, std::string* Failure) {
    std::unique_ptr<TlsSession> session(new TlsSession);
    auto fail = [&](std::string Reason) {
        *Failure = std::move(Reason);
        ERR_clear_error();
        return nullptr;
    };
    // Without a name there is nothing to check the certificate against.
    if (HostName.empty() || HostName.find('\0') != std::string::npos) return fail("no host name to check");
    ERR_clear_error();
    session->FContext = SSL_CTX_new(TLS_client_method());
    SSL_CTX* context = session->FContext;
    if (context == nullptr || SSL_CTX_set_default_verify_paths(context) != 1 ||
        SSL_CTX_set_min_proto_version(context, TLS1_2_VERSION) != 1) {
        return fail(LastSslReason());
    }
    // The handshake completes whatever the certificate; the caller reads the
    // verdict from Info() and decides before anything is sent.
    SSL_CTX_set_verify(context, SSL_VERIFY_NONE, NoteFailure);
    // Partial writes let Flush drop what has gone and carry on with the rest. The moving buffer is
    // needed because FOut may be reallocated when Write appends to it between two attempts.
    SSL_CTX_set_mode(context, SSL_MODE_ENABLE_PARTIAL_WRITE | SSL_MODE_ACCEPT_MOVING_WRITE_BUFFER);

    session->FSsl = SSL_new(context);
    SSL* ssl = session->FSsl;
    if (ssl == nullptr) return fail(LastSslReason());
    X509_VERIFY_PARAM* check = SSL_get0_param(ssl);
    // A wildcard has to be a whole label: "*.example.org" can match a host, "w*.example.org"
    // cannot.
    X509_VERIFY_PARAM_set_hostflags(check, X509_CHECK_FLAG_NO_PARTIAL_WILDCARDS);
    // An address is compared with the certificate's address entries, and no server name is sent
    // for it, since that extension carries DNS names only.
    if (IsAddress(HostName)) {
        if (X509_VERIFY_PARAM_set1_ip_asc(check, HostName.c_str()) != 1) return fail(LastSslReason());
    } else if (SSL_set_tlsext_host_name(ssl, HostName.c_str()) != 1 || SSL_set1_host(ssl, HostName.c_str()) != 1) {
        return fail(LastSslReason());
    }
    BIO* bio = BIO_new(SocketMethod());
    if (bio == nullptr) return fail(LastSslReason());
    EndOf(bio)->Fd = Fd;
    // One BIO serves both directions. The SSL object takes over the single reference, so it is not
    // freed here.
    SSL_set_bio(ssl, bio, bio);
    SSL_set_connect_state(ssl);
    // NoteFailure finds the list through this pointer. It stays valid when the unique_ptr is
    // moved, because the session itself keeps its place on the heap.
    SSL_set_app_data(ssl, &session->FVerifyFailures);
    return session;
}

TlsSession::~TlsSession() {
    // A password may still wait unsent when the connection goes.
    sodium_memzero(FOut.data(), FOut.size());
    SSL_free(FSsl);
    SSL_CTX_free(FContext);
}

// Turns a failed call into an errno-style code and keeps its reason.
int TlsSession::Fail(int SslError, int Errno) {
    // EPROTO stands for failures within TLS, which have no errno. A failed system call keeps its
    // own number, and a closed connection becomes ECONNRESET.
    int code = EPROTO;
    if (SslError == SSL_ERROR_SYSCALL && Errno != 0) {
        FFailure = std::strerror(Errno);
        code = Errno;
    } else if (SslError == SSL_ERROR_SYSCALL || SslError == SSL_ERROR_ZERO_RETURN ||
               ERR_GET_REASON(ERR_peek_last_error()) == SSL_R_UNEXPECTED_EOF_WHILE_READING) {
        FFailure = "the server closed the connection";
        code = ECONNRESET;
    } else {
        FFailure = LastSslReason();
    }
    ERR_clear_error();
    return code;
}

TlsSession::Wait TlsSession::Handshake(int* Error) {
    *Error = 0;
    if (FEstablished) return Wait::None;
    // SSL_get_error also looks at this thread's error queue, so an old entry could turn a mere
    // wait into a failure. errno is zeroed so that a 0 afterwards means that no system call
    // failed.
    ERR_clear_error();
    errno = 0;
    const int result = SSL_do_handshake(FSsl);
    const int sysError = errno;
    if (result == 1) {
        FEstablished = true;
        return Wait::None;
    }
    const int sslError = SSL_get_error(FSsl, result);
    if (sslError == SSL_ERROR_WANT_READ) return Wait::Read;
    if (sslError == SSL_ERROR_WANT_WRITE) return Wait::Write;
    *Error = Fail(sslError, sysError);
    return Wait::None;
}

int TlsSession::Read(char* Buffer, int Length, int* Error, Wait* Waits) {
    return Take(Buffer, Length, false, Error, Waits);
}

int TlsSession::Peek(int* Error, Wait* Waits) {
    char byte = 0;
    return Take(&byte, 1, true, Error, Waits);
}

int TlsSession::Take(char* Buffer, int Length, bool Keep, int* Error, Wait* Waits) {
    *Error = 0;
    *Waits = Wait::None;
    // This 0 says nothing about the stream; the session is not touched.
    if (Length <= 0) return 0;
    ERR_clear_error();
    errno = 0;
    const int n = Keep ? SSL_peek(FSsl, Buffer, Length) : SSL_read(FSsl, Buffer, Length);
    if (n > 0) return n;
    const int sslError = SSL_get_error(FSsl, n);
    const int sysError = errno;
    if (sslError == SSL_ERROR_WANT_READ || sslError == SSL_ERROR_WANT_WRITE) {
        *Waits = sslError == SSL_ERROR_WANT_READ ? Wait::Read : Wait::Write;
        *Error = EWOULDBLOCK;
        return -1;
    }
    // The close notification, or the connection closed without one: either
    // way the server has said all it will say.
    if (sslError == SSL_ERROR_ZERO_RETURN || (sslError == SSL_ERROR_SYSCALL && sysError == 0) ||
        ERR_GET_REASON(ERR_peek_last_error()) == SSL_R_UNEXPECTED_EOF_WHILE_READING) {
        ERR_clear_error();
        return 0;
    }
    *Error = Fail(sslError, sysError);
    return -1;
}

// Counts text as taken once it is queued. If 20000 bytes are given and the socket holds up after
// 16384, the result is still 20000, *Error is 0 and 3616 bytes wait in FOut for Flush.
int TlsSession::Write(const char* Buffer, int Length, int* Error) {
    *Error = 0;
    if (Length > 0) FOut.append(Buffer, static_cast<std::size_t>(Length));
    Flush(Error);
    return *Error == 0 ? Length : -1;
}

TlsSession::Wait TlsSession::Flush(int* Error) {
    *Error = 0;
    while (!FOut.empty()) {
        ERR_clear_error();
        errno = 0;
        std::size_t written = 0;
        // A retry after WANT_WRITE passes the same bytes again (FOut only
        // grows at its end), as OpenSSL requires.
        const int result = SSL_write_ex(FSsl, FOut.data(), FOut.size(), &written);
        const int sysError = errno;
        if (result == 1) {
            // What went may have been a password: nothing of it stays behind.
            // The bytes left move to the front; the room they leave is wiped.
            const std::size_t left = FOut.size() - written;
            std::memmove(FOut.data(), FOut.data() + written, left);
            sodium_memzero(FOut.data() + left, written);
            FOut.resize(left);
            continue;
        }
        const int sslError = SSL_get_error(FSsl, result);
        if (sslError == SSL_ERROR_WANT_WRITE) return Wait::Write;
        if (sslError == SSL_ERROR_WANT_READ) return Wait::Read;
        *Error = Fail(sslError, sysError);
        sodium_memzero(FOut.data(), FOut.size());
        // Emptied so that HasUnsent turns false and nobody goes on waiting to send on a failed
        // session.
        FOut.clear();
        return Wait::None;
    }
    return Wait::None;
}

// SSL_pending counts decrypted text only; SSL_has_pending also sees a record that was read but not
// yet processed.
bool TlsSession::HasPending() const { return SSL_pending(FSsl) > 0 || SSL_has_pending(FSsl) == 1; }

TlsInfo TlsSession::Info() const {
    TlsInfo info;
    info.Active = true;
    info.Failure = FFailure;
    if (!FEstablished) return info;
    info.Protocol = SSL_get_version(FSsl);
    info.Cipher = SSL_get_cipher_name(FSsl);
    // Borrowed from the session, so it is not freed.
    X509* certificate = SSL_get0_peer_certificate(FSsl);
    if (certificate == nullptr) {
        info.VerifyError = "the server sent no certificate";
        return info;
    }
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned length = 0;
    if (X509_digest(certificate, EVP_sha256(), digest, &length) == 1) info.Fingerprint = Hex(digest, length);
    const long verdict = SSL_get_verify_result(FSsl);
    for (const int code : FVerifyFailures) info.VerifyErrors.emplace_back(X509_verify_cert_error_string(code));
    // The final verdict is a single code. It is added only when NoteFailure has not noted it, so a
    // bad verdict cannot leave VerifyErrors empty.
    if (verdict != X509_V_OK && std::find(FVerifyFailures.begin(), FVerifyFailures.end(), verdict) == FVerifyFailures.end()) {
        info.VerifyErrors.emplace_back(X509_verify_cert_error_string(verdict));
    }
    info.Verified = info.VerifyErrors.empty() && verdict == X509_V_OK && !info.Fingerprint.empty();
    if (!info.VerifyErrors.empty()) info.VerifyError = info.VerifyErrors.front();
    info.CommonName = CommonNameOf(certificate);
    info.AltNames = AltNamesOf(certificate);
    info.Issuer = IssuerOf(certificate);
    info.ValidFrom = TimeText(X509_get0_notBefore(certificate));
    info.ValidUntil = TimeText(X509_get0_notAfter(certificate));
    return info;
}

// Makes one attempt and does not wait for the server's own notification. The result is ignored,
// and the queue is cleared so that a failure here cannot colour a later call.
void TlsSession::Shutdown() {
    if (!FEstablished) return;
    ERR_clear_error();
    SSL_shutdown(FSsl);
    ERR_clear_error();
}

}  // namespace platform
