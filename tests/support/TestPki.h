#pragma once
// A certificate authority and a server certificate made for one test with
// the openssl tool, in a temporary folder that the destructor removes:
//
//   testsupport::TestPki pki({"DNS:localhost"});
//   std::string error;
//   ASSERT_TRUE(pki.Make(&error)) << error;
//   ... server: pki.CertificateFile(), pki.KeyFile(); client trusts pki.CaFile() ...
//
// The authority and the certificate are valid for two days from now. Nothing
// of them is trusted anywhere unless a test says so (for instance through
// SSL_CERT_FILE for the client under test).

#include <string>
#include <vector>

namespace testsupport {

class TestPki {
public:
    // True when the openssl tool is installed; otherwise `why` says so.
    static bool Available(std::string* why);

    // Names: the subjectAltName entries of the server certificate
    // ("DNS:localhost", "IP:127.0.0.1").
    explicit TestPki(std::vector<std::string> names = {"DNS:localhost"});
    ~TestPki();
    TestPki(const TestPki&) = delete;
    TestPki& operator=(const TestPki&) = delete;

    // Makes the authority, the server's key and its certificate. On failure
    // returns false with the reason and openssl's output in `error`.
    bool Make(std::string* error);

    std::string Folder() const { return folder_; }
    std::string CaFile() const { return folder_ + "/ca.pem"; }
    std::string CertificateFile() const { return folder_ + "/server.pem"; }
    std::string KeyFile() const { return folder_ + "/server.key"; }
    // SHA-256 fingerprint of the server certificate as openssl prints it,
    // "AB:CD:...", read back from the tool.
    std::string Fingerprint() const { return fingerprint_; }

private:
    bool Run(const std::vector<std::string>& args, std::string* output, std::string* error);

    std::vector<std::string> names_;
    std::string folder_;
    std::string fingerprint_;
};

// While it lives, the client under test trusts the authority in CaFile (and
// no other file of authorities): OpenSSL reads SSL_CERT_FILE whenever a TLS
// session sets up its trust store. The earlier value comes back after.
class TrustedAuthority {
public:
    explicit TrustedAuthority(const std::string& caFile);
    ~TrustedAuthority();
    TrustedAuthority(const TrustedAuthority&) = delete;
    TrustedAuthority& operator=(const TrustedAuthority&) = delete;

private:
    bool hadValue_ = false;
    std::string oldValue_;
};

}  // namespace testsupport
