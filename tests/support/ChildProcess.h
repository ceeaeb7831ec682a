#pragma once
// Runs part of a test in a child process of its own (fork, no exec): what
// hangs, eats memory or holds process-wide state (a session bus connection)
// then ends with the child, not with the test program.

#include <chrono>
#include <functional>

namespace testsupport {

struct ChildEnd {
    bool Ended = false;  // false: still running at the time limit, and killed
    int ExitCode = -1;   // the exit code, or -1 after a signal
};

// Body runs in the child, which ends with Body's return value (output
// flushed). The parent waits at most Limit.
ChildEnd RunInChild(const std::function<int()>& Body, std::chrono::milliseconds Limit);

// The same in two steps, for children that run side by side.
int StartChild(const std::function<int()>& Body);  // the child's pid, or -1
ChildEnd WaitChild(int Pid, std::chrono::milliseconds Limit);

}  // namespace testsupport
