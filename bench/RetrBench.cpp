// RETR of a large message over loopback: the mail component on the Qt socket
// layer beside a minimal blocking client doing the same exchange, in plain
// text and over TLS (TLS from the first byte, as on the POP3S port, with a
// certificate of a test authority made here with the openssl tool and
// trusted through SSL_CERT_FILE). Each client runs in a process of its own
// (this program started again with --client), so its peak memory is its own;
// the server runs here.
//
//   retr_bench [megabytes ...]        default: 2 20
//
// Prints, per size and client, the median time from sending RETR to holding
// the whole reply (of 3 runs) and the client's peak resident memory.

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <openssl/err.h>
#include <openssl/ssl.h>

#include <QCoreApplication>
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "KrPop3List.h"
#include "PeakMemory.h"
#include "QtSocketLayer.h"
#include "ScriptedServer.h"
#include "TestPki.h"

namespace {

using Clock = std::chrono::steady_clock;

// A reply as Dovecot sends it: the status line announces the message's size.
std::string MakeReply(std::size_t Bytes) {
    std::string body;
    body.reserve(Bytes + 100);
    const std::string line = std::string(76, 'x') + "\r\n";
    while (body.size() < Bytes) body += line;
    return "+OK " + std::to_string(body.size()) + " octets\r\n" + body + ".\r\n";
}

// Prints "<microseconds> <reply bytes> <peak KB>" for the parent to read.
// RETR goes out once the capabilities are answered (the session is then
// secured, or known to stay plain).
int RunComponentClient(int Port, bool Tls) {
    int argc = 1;
    char name[] = "retr_bench";
    char* argv[] = {name, nullptr};
    QCoreApplication application(argc, argv);
    platform::QtSocketLayer layer;
    TKrPop3List pop(layer);
    Clock::time_point sent;
    long long micros = -1;
    std::size_t bytes = 0;
    pop.OnCapaRecv = [&](TKrPop3List*, std::string, bool) {
        sent = Clock::now();
        pop.Retr(1);
    };
    pop.OnTlsUntrusted = [&](TKrPop3List*, std::string, std::string) { QCoreApplication::exit(1); };
    pop.OnRetrRecv = [&](TKrPop3List*, std::string Answer, bool) {
        micros = std::chrono::duration_cast<std::chrono::microseconds>(Clock::now() - sent).count();
        bytes = Answer.size();
        pop.Quit();
    };
    pop.OnDisconnecing_To_Host = [&](TKrPop3List*, std::string) { QCoreApplication::quit(); };
    pop.OnError = [&](TKrPop3List*, std::string) { QCoreApplication::exit(1); };
    pop.OnTimeoutConnect = [&](TKrPop3List*) { QCoreApplication::exit(1); };
    pop.SetIsConnect(true);
    pop.SetHostName("localhost");
    pop.SetPort(Port);
    pop.SetImplicitTlsPort(Tls ? Port : 0);
    pop.Connect();
    if (QCoreApplication::exec() != 0 || micros < 0) return 1;
    std::printf("%lld %zu %ld\n", micros, bytes, bench::PeakKilobytes());
    return 0;
}

// The same exchange with blocking reads into one growing string, over the
// socket or over OpenSSL on it.
int RunRawClient(int Port, bool Tls) {
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(static_cast<std::uint16_t>(Port));
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) return 1;
    SSL_CTX* context = nullptr;
    SSL* ssl = nullptr;
    if (Tls) {
        context = SSL_CTX_new(TLS_client_method());
        SSL_CTX_set_default_verify_paths(context);
        SSL_CTX_set_verify(context, SSL_VERIFY_PEER, nullptr);
        ssl = SSL_new(context);
        SSL_set_tlsext_host_name(ssl, "localhost");
        SSL_set1_host(ssl, "localhost");
        SSL_set_fd(ssl, fd);
        if (SSL_connect(ssl) != 1) return 1;
    }
    auto receive = [&](char* Buffer, std::size_t Size) -> ssize_t {
        if (!Tls) return ::recv(fd, Buffer, Size, 0);
        std::size_t got = 0;
        return SSL_read_ex(ssl, Buffer, Size, &got) == 1 ? static_cast<ssize_t>(got) : -1;
    };
    auto transmit = [&](const char* Text) {
        if (Tls) {
            SSL_write(ssl, Text, static_cast<int>(std::strlen(Text)));
        } else {
            ::send(fd, Text, std::strlen(Text), 0);
        }
    };
    char buffer[8192];
    std::string reply;
    auto readUntil = [&](const std::string& End) {
        std::size_t from = 0;
        for (;;) {
            if (reply.find(End, from) != std::string::npos) return true;
            from = reply.size() >= End.size() ? reply.size() - End.size() + 1 : 0;
            const ssize_t n = receive(buffer, sizeof buffer);
            if (n <= 0) return false;
            reply.append(buffer, static_cast<std::size_t>(n));
        }
    };
    if (!readUntil("\r\n")) return 1;
    reply.clear();
    transmit("CAPA\r\n");
    if (!readUntil("\r\n")) return 1;
    reply.clear();
    const auto sent = Clock::now();
    transmit("RETR 1\r\n");
    if (!readUntil("\r\n.\r\n")) return 1;
    const long long micros = std::chrono::duration_cast<std::chrono::microseconds>(Clock::now() - sent).count();
    const std::size_t bytes = reply.size();
    transmit("QUIT\r\n");
    reply.clear();
    readUntil("\r\n");
    SSL_free(ssl);
    SSL_CTX_free(context);
    ::close(fd);
    std::printf("%lld %zu %ld\n", micros, bytes, bench::PeakKilobytes());
    return 0;
}

struct Result {
    long long Micros = 0;
    std::size_t Bytes = 0;
    long PeakKb = 0;
};

bool RunOnce(const char* Self, const std::string& Kind, const std::string& Reply, const testsupport::TestPki& Pki,
             Result* Out) {
    testsupport::ScriptedServer server;
    if (Kind.find("tls") != std::string::npos) server.StartTls(Pki.CertificateFile(), Pki.KeyFile());
    server.Send("+OK ready\r\n")
        .Expect("CAPA")
        .Send("-ERR\r\n")
        .Expect("RETR 1")
        .Send(Reply)
        .Expect("QUIT")
        .Send("+OK bye\r\n")
        .Close();
    server.Start();
    int pipeFds[2];
    if (::pipe(pipeFds) != 0) return false;
    // Only async-signal-safe calls between fork and exec: prepare first.
    const std::string port = std::to_string(server.Port());
    const pid_t pid = ::fork();
    if (pid == 0) {
        ::dup2(pipeFds[1], STDOUT_FILENO);
        ::close(pipeFds[0]);
        ::execl(Self, Self, "--client", Kind.c_str(), port.c_str(), static_cast<char*>(nullptr));
        _exit(127);
    }
    ::close(pipeFds[1]);
    std::string output;
    char buffer[256];
    ssize_t n;
    while ((n = ::read(pipeFds[0], buffer, sizeof buffer)) > 0) output.append(buffer, static_cast<std::size_t>(n));
    ::close(pipeFds[0]);
    int status = 0;
    ::waitpid(pid, &status, 0);
    server.WaitFinished(5000);
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) return false;
    return std::sscanf(output.c_str(), "%lld %zu %ld", &Out->Micros, &Out->Bytes, &Out->PeakKb) == 3;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc == 4 && std::string(argv[1]) == "--client") {
        const int port = std::atoi(argv[3]);
        const std::string kind = argv[2];
        const bool tls = kind.find("tls") != std::string::npos;
        return kind.rfind("component", 0) == 0 ? RunComponentClient(port, tls) : RunRawClient(port, tls);
    }
    std::vector<int> sizes;
    for (int i = 1; i < argc; ++i) sizes.push_back(std::atoi(argv[i]));
    if (sizes.empty()) sizes = {2, 20};

    testsupport::TestPki pki;
    std::string error;
    if (!pki.Make(&error)) {
        std::fprintf(stderr, "cannot make the test certificates: %s\n", error.c_str());
        return 1;
    }
    // The clients (child processes) trust the test authority.
    testsupport::TrustedAuthority trust(pki.CaFile());

    std::printf("RETR over loopback, median of 3 runs; peak = the client process's maximum resident set\n");
    std::printf("%-8s %-14s %12s %12s %14s\n", "size", "client", "time ms", "MB/s", "peak RSS MB");
    for (int megabytes : sizes) {
        const std::string reply = MakeReply(static_cast<std::size_t>(megabytes) * 1024 * 1024);
        for (const char* kind : {"component", "raw-socket", "component-tls", "raw-tls"}) {
            std::vector<Result> runs;
            for (int r = 0; r < 3; ++r) {
                Result result;
                if (!RunOnce(argv[0], kind, reply, pki, &result) || result.Bytes != reply.size()) {
                    std::fprintf(stderr, "%s client failed at %d MB\n", kind, megabytes);
                    return 1;
                }
                runs.push_back(result);
            }
            std::sort(runs.begin(), runs.end(), [](const Result& a, const Result& b) { return a.Micros < b.Micros; });
            const Result& median = runs[1];
            long peak = 0;
            for (const auto& r : runs) peak = std::max(peak, r.PeakKb);
            const double ms = static_cast<double>(median.Micros) / 1000.0;
            std::printf("%-8s %-14s %12.1f %12.1f %14.1f\n", (std::to_string(megabytes) + " MB").c_str(), kind, ms,
                        (static_cast<double>(reply.size()) / (1024.0 * 1024.0)) / (ms / 1000.0),
                        static_cast<double>(peak) / 1024.0);
        }
    }
    return 0;
}
