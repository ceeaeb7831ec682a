/*
 * Makes a throwaway certificate authority and a server certificate by running the openssl tool,
 * and points OpenSSL's default trust at a chosen authority for a limited time. Make creates the
 * temporary folder first, because Run keeps the tool's output and log there, and the key and
 * certificate files go there too. The accessors for those paths are therefore useful only after
 * Make has succeeded. TrustedAuthority works separately, through the process environment, and
 * restores it when destroyed.
 */
#include "TestPki.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>

namespace testsupport {
namespace {

constexpr const char* kOpenssl = "/usr/bin/openssl";

std::string ReadFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

}  // namespace

bool TestPki::Available(std::string* why) {
    if (::access(kOpenssl, X_OK) != 0) {
        if (why) *why = std::string(kOpenssl) + " not found (package openssl)";
        return false;
    }
    if (why) why->clear();
    return true;
}

TestPki::TestPki(std::vector<std::string> names) : names_(std::move(names)) {}

TestPki::~TestPki() {
    // The folder name stays empty until mkdtemp has succeeded, so there is nothing to remove
    // before that. The error_code overload keeps a failed removal from throwing out of the
    // destructor.
    if (!folder_.empty()) {
        std::error_code ec;
        std::filesystem::remove_all(folder_, ec);
    }
}

// Runs openssl with these arguments, its standard output into *output.
bool TestPki::Run(const std::vector<std::string>& args, std::string* output, std::string* error) {
    const std::string outPath = folder_ + "/openssl.out";
    const std::string logPath = folder_ + "/openssl.log";
    // The argument array is built before the fork, so the child only has to call dup2, execv and
    // _exit. The pointers refer to the strings in args, which outlive the call.
    std::vector<char*> argv;
    argv.push_back(const_cast<char*>(kOpenssl));
    for (const std::string& arg : args) argv.push_back(const_cast<char*>(arg.c_str()));
    argv.push_back(nullptr);
    const int out = ::open(outPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    // Opened for appending, so the log collects the messages of all runs, and the error text of a
    // failed run also shows those of earlier ones. The output file is truncated each time.
    const int log = ::open(logPath.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0600);
    // If either file cannot be opened, no child is started, and the -1 leads to the same failure
    // path as a failed fork.
    const pid_t pid = out >= 0 && log >= 0 ? ::fork() : -1;
    if (pid == 0) {
        ::dup2(out, STDOUT_FILENO);
        ::dup2(log, STDERR_FILENO);
        ::execv(kOpenssl, argv.data());
        ::_exit(127);
    }
    if (out >= 0) ::close(out);
    if (log >= 0) ::close(log);
    int status = 0;
    if (pid < 0 || ::waitpid(pid, &status, 0) != pid || !WIFEXITED(status) || WEXITSTATUS(status) != 0) {
        if (error) *error = "openssl " + args.front() + " failed:\n" + ReadFile(logPath);
        return false;
    }
    if (output) *output = ReadFile(outPath);
    return true;
}

bool TestPki::Make(std::string* error) {
    std::string why;
    if (!Available(&why)) {
        if (error) *error = why;
        return false;
    }
    char folderTemplate[] = "/tmp/birchlow-pki.XXXXXX";
    if (::mkdtemp(folderTemplate) == nullptr) {
        if (error) *error = std::string("mkdtemp: ") + std::strerror(errno);
        return false;
    }
    folder_ = folderTemplate;
    // Dovecot's processes read the certificate from here.
    ::chmod(folder_.c_str(), 0755);

    std::string altNames;
    for (const std::string& name : names_) altNames += (altNames.empty() ? "" : ",") + name;
    {
        // The inner scope closes the stream, so the text is on disk before openssl reads it.
        std::ofstream ext(folder_ + "/server.ext");
        ext << "subjectAltName=" << altNames << "\nextendedKeyUsage=serverAuth\n";
    }
    std::string fingerprint;
    // The order matters: signing needs the authority's key and certificate and the server's
    // request, and the fingerprint needs the signed certificate. The first failure stops the chain
    // and leaves its reason in error.
    const bool made =
        Run({"req", "-x509", "-newkey", "rsa:2048", "-nodes", "-days", "2", "-subj", "/CN=Birchlow Test CA", "-keyout",
             folder_ + "/ca.key", "-out", CaFile()},
            nullptr, error) &&
        Run({"req", "-newkey", "rsa:2048", "-nodes", "-subj", "/CN=Birchlow test server", "-keyout", KeyFile(), "-out",
             folder_ + "/server.csr"},
            nullptr, error) &&
        Run({"x509", "-req", "-in", folder_ + "/server.csr", "-CA", CaFile(), "-CAkey", folder_ + "/ca.key",
             "-CAcreateserial", "-days", "2", "-extfile", folder_ + "/server.ext", "-out", CertificateFile()},
            nullptr, error) &&
        Run({"x509", "-in", CertificateFile(), "-noout", "-fingerprint", "-sha256"}, &fingerprint, error);
    if (!made) return false;
    // "sha256 Fingerprint=AB:CD:...\n"
    const std::size_t equals = fingerprint.find('=');
    fingerprint_ = equals == std::string::npos ? std::string() : fingerprint.substr(equals + 1);
    while (!fingerprint_.empty() && (fingerprint_.back() == '\n' || fingerprint_.back() == '\r')) fingerprint_.pop_back();
    // A SHA-256 digest has 32 bytes: 64 hex digits and 31 colons make 95 characters. Output
    // without an equals sign left the string empty and fails here too.
    if (fingerprint_.size() != 95) {
        if (error) *error = "unexpected fingerprint output: " + fingerprint;
        return false;
    }
    return true;
}

TrustedAuthority::TrustedAuthority(const std::string& caFile) {
    // The old value is copied because setenv may invalidate the pointer from getenv. The flag
    // tells an unset variable from an empty one, so the destructor can restore either. Objects
    // whose lifetimes overlap must end in reverse order, or the wrong value comes back.
    if (const char* old = std::getenv("SSL_CERT_FILE")) {
        hadValue_ = true;
        oldValue_ = old;
    }
    ::setenv("SSL_CERT_FILE", caFile.c_str(), 1);
}

TrustedAuthority::~TrustedAuthority() {
    if (hadValue_) {
        ::setenv("SSL_CERT_FILE", oldValue_.c_str(), 1);
    } else {
        ::unsetenv("SSL_CERT_FILE");
    }
}

}  // namespace testsupport
