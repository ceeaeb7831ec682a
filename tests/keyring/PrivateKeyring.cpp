/*
 * Runs a session bus and a Secret Service program as child processes and questions them through
 * command-line tools whose printed text is searched. Each child starts through Spawn with the
 * variables from Environment(), which point it at the temporary folder and at the private bus. The
 * order is fixed: folder, bus, keyring, then repeated queries until a default collection exists.
 * Teardown stops the keyring before the bus and deletes the folder last. The two process ids and
 * the folder path are the state that the queries, the pausing and the cleanup share.
 */
#include "PrivateKeyring.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <stdexcept>
#include <thread>

// POSIX leaves the declaration of environ to the program; Environment() copies from it.
extern char** environ;

namespace keyringtest {

namespace {

using Clock = std::chrono::steady_clock;

// A Pid of -1 means nothing was started. Otherwise the caller owns both members: it must close
// Output and reap Pid, which StopProcess does.
struct Spawned {
    pid_t Pid = -1;
    int Output = -1;  // read end of the child's standard output (and error, if asked)
};

// Starts Argv with Env as its whole environment. Input, if given, is written
// to its standard input, which is then closed. Its standard error goes to
// ErrorLog, or along with its output when ErrorLog is empty.
Spawned Spawn(const std::vector<std::string>& Argv, const std::vector<std::string>& Env, const std::string& Input,
              const std::string& ErrorLog)
{
    int In[2];
    int Out[2];
    // Close-on-exec drops the original pipe ends in the child, while the copies made by dup2 stay
    // open. Without it the child would hold the write end of its own input and never see end of
    // file there.
    if (::pipe2(In, O_CLOEXEC) != 0)
        return {};
    if (::pipe2(Out, O_CLOEXEC) != 0) {
        ::close(In[0]);
        ::close(In[1]);
        return {};
    }
    // Both arrays are built before the fork so that the child need not allocate memory for them.
    // They point into the caller's strings and end in the null pointer that exec requires.
    std::vector<char*> Args;
    for (const std::string& A : Argv)
        Args.push_back(const_cast<char*>(A.c_str()));
    Args.push_back(nullptr);
    std::vector<char*> Vars;
    for (const std::string& V : Env)
        Vars.push_back(const_cast<char*>(V.c_str()));
    Vars.push_back(nullptr);

    // Only a failed pipe or fork is reported as a failed start. A program that cannot be executed
    // still yields a valid Pid; its child exits with 127 and the caller just sees the output end.
    const pid_t Pid = ::fork();
    if (Pid == 0) {
        ::dup2(In[0], STDIN_FILENO);
        ::dup2(Out[1], STDOUT_FILENO);
        if (ErrorLog.empty()) {
            ::dup2(Out[1], STDERR_FILENO);
        } else {
            // Appending lets the bus and the keyring share one log without overwriting each
            // other's lines.
            const int Log = ::open(ErrorLog.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0600);
            ::dup2(Log, STDERR_FILENO);
        }
        ::execvpe(Args[0], Args.data(), Vars.data());
        ::_exit(127);
    }
    ::close(In[0]);
    ::close(Out[1]);
    // The whole input is written before anything reads the child's output, so it has to be short
    // enough for the pipe's buffer, as the 13-byte password is.
    if (Pid > 0 && !Input.empty()) {
        const ssize_t Written = ::write(In[1], Input.data(), Input.size());
        (void)Written;
    }
    ::close(In[1]);
    if (Pid < 0) {
        ::close(Out[0]);
        return {};
    }
    return {Pid, Out[0]};
}

// Reads from Fd until a line is complete, end of file or the time is up.
std::string ReadLine(int Fd, std::chrono::milliseconds Limit)
{
    std::string Line;
    const auto Deadline = Clock::now() + Limit;
    while (Line.find('\n') == std::string::npos) {
        // The time left is worked out anew each round, so output arriving in small pieces cannot
        // stretch the limit.
        const auto Left = std::chrono::duration_cast<std::chrono::milliseconds>(Deadline - Clock::now()).count();
        if (Left <= 0)
            break;
        pollfd P{Fd, POLLIN, 0};
        if (::poll(&P, 1, static_cast<int>(Left)) <= 0)
            break;
        char Buffer[256];
        const ssize_t Got = ::read(Fd, Buffer, sizeof Buffer);
        if (Got <= 0)
            break;
        Line.append(Buffer, static_cast<size_t>(Got));
    }
    // Without a line break find gives npos and the partial line is returned whole; anything read
    // after the first line break is dropped.
    return Line.substr(0, Line.find('\n'));
}

// Ends and reaps a child, then sets Pid to -1 so that a second call does nothing. SIGCONT comes
// first because a process halted by Pause() would not act on SIGTERM until continued.
void StopProcess(pid_t& Pid)
{
    // To kill, 0 means the caller's process group and -1 every process it may signal, so neither
    // may get past here.
    if (Pid <= 0)
        return;
    ::kill(Pid, SIGCONT);
    ::kill(Pid, SIGTERM);
    const auto Deadline = Clock::now() + std::chrono::seconds(3);
    int Status = 0;
    // Zero means the child still runs. After three seconds SIGKILL is sent, and the blocking wait
    // then collects the child.
    while (::waitpid(Pid, &Status, WNOHANG) == 0) {
        if (Clock::now() > Deadline) {
            ::kill(Pid, SIGKILL);
            ::waitpid(Pid, &Status, 0);
            break;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    Pid = -1;
}

void Require(bool Condition, const std::string& What)
{
    if (!Condition)
        throw std::runtime_error("private keyring: " + What);
}

}  // namespace

// With --foreground the daemon stays the direct child, so KeyringPid remains the process to pause
// and stop.
PrivateKeyring::PrivateKeyring()
    : PrivateKeyring({"gnome-keyring-daemon", "--foreground", "--unlock", "--components=secrets"})
{
}

PrivateKeyring::PrivateKeyring(const std::vector<std::string>& Service)
{
    // mkdtemp fills in the X characters in place, so the template must be a writable array.
    char Template[] = "/tmp/birchlow-keyring-XXXXXX";
    Require(::mkdtemp(Template) != nullptr, "no temporary folder");
    Folder = Template;
    Require(::mkdir((Folder + "/home").c_str(), 0700) == 0 && ::mkdir((Folder + "/runtime").c_str(), 0700) == 0,
            "no private folders");
    // Set before the first call of Environment(), which passes it on to both daemons and to every
    // tool.
    BusAddress = "unix:path=" + Folder + "/bus";
    try {
        const std::string Log = Folder + "/daemons.log";
        // A session bus that starts no services of its own: only the keyring
        // below may own the keyring's name.
        const std::string Config = Folder + "/bus.conf";
        if (FILE* F = std::fopen(Config.c_str(), "w")) {
            std::fprintf(F,
                         "<!DOCTYPE busconfig PUBLIC \"-//freedesktop//DTD D-Bus Bus Configuration 1.0//EN\"\n"
                         " \"http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd\">\n"
                         "<busconfig>\n  <type>session</type>\n  <listen>%s</listen>\n"
                         "  <auth>EXTERNAL</auth>\n"
                         "  <policy context=\"default\">\n"
                         "    <allow send_destination=\"*\" eavesdrop=\"true\"/>\n"
                         "    <allow eavesdrop=\"true\"/>\n    <allow own=\"*\"/>\n"
                         "  </policy>\n</busconfig>\n",
                         BusAddress.c_str());
            std::fclose(F);
        }
        Spawned Bus = Spawn({"dbus-daemon", "--config-file=" + Config, "--nofork", "--print-address=1"},
                            Environment(), std::string(), Log);
        BusPid = Bus.Pid;
        Require(BusPid > 0, "dbus-daemon did not start");
        // Waiting for this line also waits for the bus: dbus-daemon prints its address once it is
        // listening.
        const std::string Printed = ReadLine(Bus.Output, std::chrono::seconds(10));
        ::close(Bus.Output);
        // Only the start is compared, because the daemon adds a guid after the path, as in
        // "unix:path=/tmp/x/bus,guid=...".
        Require(Printed.rfind(BusAddress, 0) == 0, "dbus-daemon gave no address");

        // GNOME Keyring reads the password that unlocks it from its standard input.
        Spawned Keyring = Spawn(Service, Environment(), "test-password", Log);
        KeyringPid = Keyring.Pid;
        ::close(Keyring.Output);
        Require(KeyringPid > 0, Service.front() + " did not start");
        // Ready once it names a default collection.
        const auto Deadline = Clock::now() + std::chrono::seconds(10);
        std::string Alias;
        // A service without a default collection answers with the path "/", and a failed call
        // prints an error; neither holds "/collection/", so both lead to another try.
        while ((Alias = Run({"gdbus", "call", "--session", "--dest", "org.freedesktop.secrets", "--object-path",
                             "/org/freedesktop/secrets", "--method", "org.freedesktop.Secret.Service.ReadAlias",
                             "default"}))
                   .find("/collection/") == std::string::npos) {
            if (Clock::now() > Deadline) {
                std::string Log;
                if (FILE* F = std::fopen((Folder + "/daemons.log").c_str(), "r")) {
                    char Buffer[4096];
                    Log.append(Buffer, std::fread(Buffer, 1, sizeof Buffer, F));
                    std::fclose(F);
                }
                Require(false, "the keyring has no default collection (" + Alias + ")\n" + Log);
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
    } catch (...) {
        // The destructor does not run when the constructor throws, so the cleanup is repeated
        // here. A daemon that was never started still has -1 and is skipped.
        StopProcess(KeyringPid);
        StopProcess(BusPid);
        std::filesystem::remove_all(Folder);
        throw;
    }
}

PrivateKeyring::~PrivateKeyring()
{
    StopProcess(KeyringPid);
    StopProcess(BusPid);
    // The overload with an error code is used because an exception leaving a destructor would end
    // the test program.
    std::error_code Ignored;
    std::filesystem::remove_all(Folder, Ignored);
}

std::vector<std::string> PrivateKeyring::Environment() const
{
    std::vector<std::string> Env;
    const auto Replaced = [](const std::string& Entry) {
        for (const char* Own : {"HOME=", "XDG_RUNTIME_DIR=", "DBUS_SESSION_BUS_ADDRESS="}) {
            // Matches at position 0 only, and with the equals sign, so HOMEPAGE=x is kept while
            // HOME=x is replaced.
            if (Entry.rfind(Own, 0) == 0)
                return true;
        }
        return false;
    };
    for (char** Var = environ; *Var != nullptr; ++Var) {
        if (!Replaced(*Var))
            Env.emplace_back(*Var);
    }
    Env.push_back("HOME=" + Folder + "/home");
    Env.push_back("XDG_RUNTIME_DIR=" + Folder + "/runtime");
    if (!BusAddress.empty())
        Env.push_back("DBUS_SESSION_BUS_ADDRESS=" + BusAddress);
    return Env;
}

// Returns standard output and standard error together, since no error log is given. The result is
// empty when the start fails, and holds whatever had arrived when ten seconds run out.
std::string PrivateKeyring::Run(const std::vector<std::string>& Argv) const
{
    const Spawned Child = Spawn(Argv, Environment(), std::string(), std::string());
    if (Child.Pid <= 0)
        return std::string();
    std::string Output;
    const auto Deadline = Clock::now() + std::chrono::seconds(10);
    for (;;) {
        const auto Left = std::chrono::duration_cast<std::chrono::milliseconds>(Deadline - Clock::now()).count();
        pollfd P{Child.Output, POLLIN, 0};
        if (Left <= 0 || ::poll(&P, 1, static_cast<int>(Left)) <= 0)
            break;
        char Buffer[4096];
        const ssize_t Got = ::read(Child.Output, Buffer, sizeof Buffer);
        if (Got <= 0)
            break;
        Output.append(Buffer, static_cast<size_t>(Got));
    }
    ::close(Child.Output);
    pid_t Pid = Child.Pid;
    StopProcess(Pid);
    return Output;
}

void PrivateKeyring::Pause()
{
    ::kill(KeyringPid, SIGSTOP);
}

void PrivateKeyring::Resume()
{
    ::kill(KeyringPid, SIGCONT);
}

bool PrivateKeyring::Lock()
{
    return Run({"gdbus", "call", "--session", "--dest", "org.freedesktop.secrets", "--object-path",
                "/org/freedesktop/secrets", "--method", "org.freedesktop.Secret.Service.Lock",
                "['/org/freedesktop/secrets/collection/login']"})
               .find("/collection/login") != std::string::npos;
}

std::string PrivateKeyring::BirchlowItems() const
{
    return Run({"secret-tool", "search", "--all", "application", "birchlow"});
}

int PrivateKeyring::BirchlowItemCount() const
{
    const std::string Items = BirchlowItems();
    int Count = 0;
    // Each item secret-tool prints has one such line, so two items give 2 and empty output gives
    // 0.
    for (size_t At = Items.find("label = "); At != std::string::npos; At = Items.find("label = ", At + 1))
        ++Count;
    return Count;
}

std::string PrivateKeyring::CollectionItems(const std::string& Name) const
{
    // Name becomes an element of a D-Bus object path, which may hold only letters, digits and
    // underscores.
    return Run({"gdbus", "call", "--session", "--dest", "org.freedesktop.secrets", "--object-path",
                "/org/freedesktop/secrets/collection/" + Name, "--method", "org.freedesktop.DBus.Properties.Get",
                "org.freedesktop.Secret.Collection", "Items"});
}

}  // namespace keyringtest
