/*
 * Runs a real Dovecot behind a launcher script for the length of a test. Start makes a temporary
 * folder, writes the messages into a Maildir and picks the ports; Launch then forks, executes the
 * script and polls the POP3 port until Dovecot greets. They share folder_ and pid_, which tell
 * Terminate and Stop what there is to end and remove. EnableTls and EnableOAuth2 just store
 * settings that Start and Launch read, so they have to be called first. When a launch fails, Start
 * searches the ends of both logs for a busy port before it tries again.
 */
#include "DovecotServer.h"

#include "RawClient.h"
#include "ScriptedServer.h"
#include "TestJwt.h"

#include <fcntl.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <initializer_list>
#include <sstream>
#include <thread>
#include <utility>

#ifndef BIRCHLOW_SOURCE_DIR
#error "BIRCHLOW_SOURCE_DIR must name the source tree (it holds scripts/dovecot-pop3)"
#endif

namespace testsupport {
namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

constexpr const char* kDovecot = "/usr/sbin/dovecot";
constexpr const char* kPop3Login = "/usr/lib/dovecot/pop3-login";
constexpr auto kStartTimeout = std::chrono::seconds(10);
// The launcher walks the whole mailbox (chown -R) before Dovecot starts: a
// large one gets this much more time for every 10,000 messages.
constexpr auto kStartTimeoutPer10000 = std::chrono::seconds(1);
constexpr auto kStartPoll = std::chrono::milliseconds(20);
constexpr auto kStopTimeout = std::chrono::seconds(5);
// Another process may take the free port between our probe and Dovecot's
// bind; then Dovecot exits at once and a new port is tried.
constexpr int kPortAttempts = 3;

std::string Launcher() {
    return std::string(BIRCHLOW_SOURCE_DIR) + "/scripts/dovecot-pop3";
}

// Puts a waitpid status into words for the error text. Status 127 can mean that the launcher was
// not executed at all, since the child in Launch leaves with that code when execve fails.
std::string DescribeStatus(int status) {
    if (WIFEXITED(status)) {
        return "exited with status " + std::to_string(WEXITSTATUS(status));
    }
    if (WIFSIGNALED(status)) {
        return std::string("was killed by signal ") + std::to_string(WTERMSIG(status));
    }
    return "stopped (status " + std::to_string(status) + ")";
}

// The last `count` lines of a file, or nothing if it cannot be read.
std::string Tail(const std::string& path, size_t count) {
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        return {};
    }
    std::vector<std::string> lines;
    std::string line;
    while (std::getline(in, line)) {
        lines.push_back(line);
    }
    std::string out;
    // The sizes are compared before the subtraction because size_t would wrap below zero. With 25
    // lines and a count of 20 the loop starts at index 5, with 3 lines at index 0.
    for (size_t i = lines.size() > count ? lines.size() - count : 0; i < lines.size(); ++i) {
        out += lines[i];
        out += '\n';
    }
    return out;
}

// Message 12 becomes "1700000012.M000012P1.test:2,". Nothing follows the "2,", which in a Maildir
// name means that no flags are set, so the message starts as unread.
std::string MessageFileName(size_t number) {
    char name[64];
    // The first part keeps the name order equal to the message order.
    std::snprintf(name, sizeof name, "%zu.M%06zuP1.test:2,", static_cast<size_t>(1700000000) + number,
                  number);
    return name;
}

// Writes text as the file at path. The stream is closed before it is judged,
// so a write that fails only when the last bytes are flushed counts too.
bool WriteMessageFile(const std::string& path, const std::string& text) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(text.data(), static_cast<std::streamsize>(text.size()));
    out.close();
    return static_cast<bool>(out);
}

}  // namespace

// Stops at the first thing missing, so why names one reason at a time. It may be null, and it is
// emptied on success. Start runs the same check again.
bool DovecotServer::Available(std::string* why) {
    auto missing = [why](std::string reason) {
        if (why) *why = std::move(reason);
        return false;
    };
    if (::geteuid() != 0) {
        return missing("running Dovecot for a test needs root");
    }
    if (::access(kDovecot, X_OK) != 0) {
        return missing(std::string(kDovecot) + " not found (package dovecot-core)");
    }
    if (::access(kPop3Login, X_OK) != 0) {
        return missing(std::string(kPop3Login) + " not found (package dovecot-pop3d)");
    }
    if (::access(Launcher().c_str(), X_OK) != 0) {
        return missing(Launcher() + " not found or not executable");
    }
    if (why) why->clear();
    return true;
}

DovecotServer::DovecotServer(std::vector<std::string> messages, std::string user,
                             std::string password)
    : messages_(std::move(messages)), user_(std::move(user)), password_(std::move(password)) {}

DovecotServer::~DovecotServer() {
    Stop();
}

// A non-empty certificate path is what switches TLS on in Start and Launch; the key and the port
// are looked at only then.
void DovecotServer::EnableTls(std::string certificateFile, std::string keyFile, uint16_t tlsPort) {
    tlsCertificate_ = std::move(certificateFile);
    tlsKey_ = std::move(keyFile);
    tlsPortWanted_ = tlsPort;
}

// A non-empty issuer is what makes Launch write the key file and pass the OAuth2 arguments.
void DovecotServer::EnableOAuth2(std::string issuer, std::string key) {
    oauth2Issuer_ = std::move(issuer);
    oauth2Key_ = std::move(key);
}

// Reads the file anew at each call and gives an empty string when there is no log yet.
std::string DovecotServer::Log() const {
    std::ifstream in(folder_ + "/dovecot.log", std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

bool DovecotServer::AddMessage(const std::string& message) {
    // Continues the numbering of Start: behind 3 messages this one is number 4, and its name sorts
    // last.
    const std::string name = MessageFileName(messages_.size() + 1);
    const std::string path = Maildir() + "/cur/" + name;
    const std::string temporary = Maildir() + "/tmp/" + name;
    // The mail user (the launcher's, 65534) must own it, and it appears whole.
    if (!WriteMessageFile(temporary, message) || ::chown(temporary.c_str(), 65534, 65534) != 0 ||
        std::rename(temporary.c_str(), path.c_str()) != 0) {
        std::remove(temporary.c_str());
        return false;
    }
    // Counted only once the file is in place, so a failed delivery leaves its number free for the
    // next one.
    messages_.push_back(message);
    return true;
}

std::string DovecotServer::Maildir() const {
    return folder_ + "/mail/" + user_ + "/Maildir";
}

bool DovecotServer::Start(std::string* error) {
    auto fail = [error](std::string reason) {
        if (error) *error = std::move(reason);
        return false;
    };
    // A failed start leaves folder_ set, so another call is refused until Stop has cleared it.
    if (!folder_.empty() || pid_ > 0) {
        return fail("DovecotServer::Start called twice");
    }
    std::string why;
    if (!Available(&why)) {
        return fail(why);
    }

    // mkdtemp writes the final name over the X characters, so this has to be a writable array and
    // not a string literal.
    char folderTemplate[] = "/tmp/birchlow-dovecot.XXXXXX";
    if (::mkdtemp(folderTemplate) == nullptr) {
        return fail(std::string("mkdtemp: ") + std::strerror(errno));
    }
    // From here on Stop, and with it the destructor, has a folder to remove, also when a later
    // step fails.
    folder_ = folderTemplate;
    // Dovecot's auth process runs as user "dovecot" and must reach the
    // passwd-file in here; mkdtemp makes the folder 0700.
    if (::chmod(folder_.c_str(), 0755) != 0) {
        return fail("chmod " + folder_ + ": " + std::strerror(errno));
    }

    std::error_code ec;
    for (const char* sub : {"cur", "new", "tmp"}) {
        fs::create_directories(Maildir() + "/" + sub, ec);
        if (ec) {
            return fail("cannot create " + Maildir() + "/" + sub + ": " + ec.message());
        }
    }
    // These files go straight into cur/, without the way through tmp/ that AddMessage takes,
    // because no Dovecot is reading the mailbox yet. Their owner is set by the launcher.
    for (size_t i = 0; i < messages_.size(); ++i) {
        const std::string path = Maildir() + "/cur/" + MessageFileName(i + 1);
        if (!WriteMessageFile(path, messages_[i])) {
            return fail("cannot write " + path);
        }
    }

    // The loop is left only by returning: on success, on a failure other than a busy port, or
    // after the last attempt. Each round asks for a new POP3 port, while a TLS port chosen by the
    // test is kept. However Launch fails, it leaves no child behind, so the next round may set
    // pid_ again.
    for (int attempt = 1;; ++attempt) {
        port_ = RefusedPort();
        if (!tlsCertificate_.empty()) {
            tlsPort_ = tlsPortWanted_ != 0 ? tlsPortWanted_ : RefusedPort();
        }
        std::string reason;
        if (Launch(&reason)) {
            return true;
        }
        const bool portTaken = LogTail().find("Address already in use") != std::string::npos;
        if (!portTaken || attempt == kPortAttempts) {
            return fail(reason);
        }
    }
}

bool DovecotServer::Launch(std::string* error) {
    // argv and envp hold bare pointers into these strings, so the strings must stay alive and
    // unchanged until the fork. They are all built before it because the child may not allocate
    // memory.
    const std::string launcher = Launcher();
    const std::string port = std::to_string(port_);
    const std::string tlsPort = std::to_string(tlsPort_);
    const std::string tlsOption = "--tls";
    const std::string oauth2Option = "--oauth2";
    const std::string keyPath = folder_ + "/oauth2-key";
    if (!oauth2Issuer_.empty()) {
        // Dovecot reads the key as base64 text.
        std::ofstream key(keyPath, std::ios::binary | std::ios::trunc);
        key << Base64(oauth2Key_);
        if (!key) {
            *error = "cannot write " + keyPath;
            return false;
        }
    }
    const std::string outputPath = folder_ + "/launcher.log";
    std::vector<char*> argv;
    // With both options on, the command line is: launcher, --tls, certificate, key, TLS port,
    // --oauth2, issuer, key file, folder, port, user. The options go in front of the three
    // arguments that are passed every time.
    argv.push_back(const_cast<char*>(launcher.c_str()));
    if (!tlsCertificate_.empty()) {
        for (const std::string* arg :
             std::initializer_list<const std::string*>{&tlsOption, &tlsCertificate_, &tlsKey_, &tlsPort}) {
            argv.push_back(const_cast<char*>(arg->c_str()));
        }
    }
    if (!oauth2Issuer_.empty()) {
        for (const std::string* arg : std::initializer_list<const std::string*>{&oauth2Option, &oauth2Issuer_, &keyPath}) {
            argv.push_back(const_cast<char*>(arg->c_str()));
        }
    }
    for (const std::string* arg : std::initializer_list<const std::string*>{&folder_, &port, &user_}) {
        argv.push_back(const_cast<char*>(arg->c_str()));
    }
    argv.push_back(nullptr);
    // The password reaches the launcher through its environment, never its
    // command line.
    const std::string passwordVariable = "DOVECOT_POP3_PASSWORD=" + password_;
    std::vector<char*> envp;
    // A password variable inherited from the test's environment is left out, so the launcher finds
    // just the one added below. 22 is the length of the name with its "=".
    for (char** variable = environ; *variable != nullptr; ++variable) {
        if (std::strncmp(*variable, "DOVECOT_POP3_PASSWORD=", 22) != 0) envp.push_back(*variable);
    }
    envp.push_back(const_cast<char*>(passwordVariable.c_str()));
    envp.push_back(nullptr);

    // Opened before the fork, where a failure can still be reported as text.
    const int output = ::open(outputPath.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644);
    if (output < 0) {
        *error = "cannot create " + outputPath + ": " + std::strerror(errno);
        return false;
    }
    // A failure here is tolerated: the child then keeps the test's own standard input.
    const int input = ::open("/dev/null", O_RDONLY | O_CLOEXEC);
    const pid_t parent = ::getpid();

    const pid_t pid = ::fork();
    if (pid < 0) {
        *error = std::string("fork: ") + std::strerror(errno);
        ::close(output);
        if (input >= 0) ::close(input);
        return false;
    }
    if (pid == 0) {
        // Child: only async-signal-safe calls from here to exec.
        ::prctl(PR_SET_PDEATHSIG, SIGTERM);
        // The death signal does not cover a parent that was gone before prctl ran. In that case
        // the child already has another parent, and it has to leave by itself.
        if (::getppid() != parent) {
            ::_exit(126);
        }
        // The copies made by dup2 do not carry the close-on-exec flag, so descriptors 0, 1 and 2
        // stay open for the launcher.
        if (input >= 0) ::dup2(input, STDIN_FILENO);
        ::dup2(output, STDOUT_FILENO);
        ::dup2(output, STDERR_FILENO);
        // Sockets and pipes of the test (a ScriptedServer, the client under
        // test) must not live on in Dovecot.
        ::close_range(3, ~0U, 0);
        // Ignored signals and the signal mask both survive exec. Without this reset, a test that
        // ignores or blocks SIGTERM would pass that on, and the SIGTERM from Terminate could go
        // unheard.
        for (int sig : {SIGPIPE, SIGINT, SIGTERM, SIGHUP, SIGQUIT, SIGCHLD}) {
            ::signal(sig, SIG_DFL);
        }
        sigset_t none;
        ::sigemptyset(&none);
        ::sigprocmask(SIG_SETMASK, &none, nullptr);
        ::execve(launcher.c_str(), argv.data(), envp.data());
        ::_exit(127);
    }
    ::close(output);
    if (input >= 0) ::close(input);
    pid_ = pid;

    // The division drops the remainder: 9,999 messages still get 10 s, 25,000 get 12 s.
    const auto startTimeout = kStartTimeout + kStartTimeoutPer10000 * static_cast<long>(messages_.size() / 10000);
    const auto deadline = Clock::now() + startTimeout;
    while (Clock::now() < deadline) {
        int status = 0;
        // The child is checked before each probe, so an early exit is reported at once instead of
        // after the whole timeout.
        const pid_t done = ::waitpid(pid_, &status, WNOHANG);
        if (done == pid_) {
            // The process has been reaped and its number may be given to another one, so Terminate
            // must not send it a signal.
            pid_ = -1;
            *error = "dovecot " + DescribeStatus(status) + " before greeting on port " + port +
                     "\n" + LogTail();
            return false;
        }
        RawClient probe;
        if (probe.Connect(port_)) {
            const auto greeting = probe.ReadLine(1000);
            // Checking the name guards against another test's server that
            // took the port Dovecot failed to bind.
            if (greeting && greeting->rfind("+OK", 0) == 0 &&
                greeting->find("Dovecot") != std::string::npos) {
                // Ends the probe's session before the test opens its own.
                probe.SendLine("QUIT");
                probe.ReadLine(1000);
                return true;
            }
        }
        std::this_thread::sleep_for(kStartPoll);
    }
    // Stopped before the log is read, so the error text also holds what Dovecot wrote on its way
    // down.
    Terminate();
    *error = "dovecot did not greet on port " + port + " within " +
             std::to_string(startTimeout.count()) + " s\n" + LogTail();
    return false;
}

// Joins up to 20 lines of each log under a heading and leaves out a log that is empty or cannot be
// read. Start looks for the busy-port message in this text, so shortening it affects the retry
// too.
std::string DovecotServer::LogTail() const {
    std::string out;
    const std::string launcher = Tail(folder_ + "/launcher.log", 20);
    if (!launcher.empty()) {
        out += "--- launcher output:\n" + launcher;
    }
    const std::string log = Tail(folder_ + "/dovecot.log", 20);
    if (!log.empty()) {
        out += "--- " + folder_ + "/dovecot.log:\n" + log;
    }
    return out;
}

std::vector<std::string> DovecotServer::MailFiles() const {
    std::vector<std::string> names;
    // There is no mailbox before Start or after Stop.
    if (folder_.empty()) {
        return names;
    }
    for (const char* sub : {"/cur", "/new"}) {
        std::error_code ec;
        // The error_code forms keep a folder or file that cannot be read from throwing; the
        // listing of that folder just ends early or skips the entry.
        for (fs::directory_iterator it(Maildir() + sub, ec), end; !ec && it != end;
             it.increment(ec)) {
            if (it->is_regular_file(ec)) {
                names.push_back(it->path().filename().string());
            }
        }
    }
    // Folders are listed in no particular order. Sorting brings the names into message order, as
    // each starts with its rising number.
    std::sort(names.begin(), names.end());
    return names;
}

void DovecotServer::Terminate() {
    if (pid_ <= 0) {
        return;
    }
    ::kill(pid_, SIGTERM);
    const auto deadline = Clock::now() + kStopTimeout;
    for (;;) {
        int status = 0;
        const pid_t done = ::waitpid(pid_, &status, WNOHANG);
        // An error other than EINTR, such as ECHILD, means there is no child left to wait for.
        if (done == pid_ || (done < 0 && errno != EINTR)) {
            break;
        }
        if (Clock::now() >= deadline) {
            ::kill(pid_, SIGKILL);
            // SIGKILL cannot be caught, so a blocking wait is enough here. It is repeated after an
            // interruption so that no zombie remains.
            while (::waitpid(pid_, &status, 0) < 0 && errno == EINTR) {
            }
            break;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    pid_ = -1;
}

// Dovecot has to be gone before the folder is removed, or it could still write into it. Clearing
// folder_ makes a second call do nothing.
void DovecotServer::Stop() {
    Terminate();
    if (!folder_.empty()) {
        std::error_code ec;
        fs::remove_all(folder_, ec);
        folder_.clear();
    }
}

}  // namespace testsupport
