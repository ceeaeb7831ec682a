/*
 * Forks the test program to run a function in a copy of it, then polls for the end of that copy
 * and kills it once the time limit has passed.
 */
#include "ChildProcess.h"

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <thread>

namespace testsupport {

int StartChild(const std::function<int()>& Body)
{
    // Output still buffered at the fork would be copied into the child and printed twice.
    std::fflush(nullptr);
    const pid_t Child = ::fork();
    if (Child == 0) {
        const int Code = Body();
        // _exit skips the flushing of stdio, along with the exit handlers inherited from the test
        // program.
        std::fflush(nullptr);
        ::_exit(Code);
    }
    return Child;
}

ChildEnd WaitChild(int Pid, std::chrono::milliseconds Limit)
{
    ChildEnd End;
    if (Pid <= 0)
        return End;
    const auto Deadline = std::chrono::steady_clock::now() + Limit;
    int Status = 0;
    while (::waitpid(Pid, &Status, WNOHANG) == 0) {
        if (std::chrono::steady_clock::now() > Deadline) {
            ::kill(Pid, SIGKILL);
            ::waitpid(Pid, &Status, 0);
            return End;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    End.Ended = true;
    End.ExitCode = WIFEXITED(Status) ? WEXITSTATUS(Status) : -1;
    return End;
}

ChildEnd RunInChild(const std::function<int()>& Body, std::chrono::milliseconds Limit)
{
    return WaitChild(StartChild(Body), Limit);
}

}  // namespace testsupport
