#pragma once
// The generated mailbox the listing benchmark lists, and what a client should
// find for each message in it.

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstddef>
#include <string>
#include <vector>

namespace bench {

using Clock = std::chrono::steady_clock;

inline double Seconds(Clock::time_point From, Clock::time_point To) {
    return std::chrono::duration<double>(To - From).count();
}

// The middle value (the upper one of an even count); NaN when there is none.
inline double Median(std::vector<double> Values) {
    if (Values.empty()) return NAN;
    std::nth_element(Values.begin(), Values.begin() + static_cast<std::ptrdiff_t>(Values.size() / 2), Values.end());
    return Values[Values.size() / 2];
}

// Message n (from 1) with LF line ends, as handed to the test Dovecot.
inline std::string ListMessage(int Number) {
    const std::string n = std::to_string(Number);
    return "From: Sender " + n + " <s" + n + "@example.org>\nTo: demo@example.org\nSubject: Message number " + n +
           "\nDate: Tue, 15 Dec 2026 10:00:00 +0000\n\nFirst body line of " + n + "\nSecond line\n";
}

inline std::vector<std::string> ListMailbox(int Count) {
    std::vector<std::string> messages;
    messages.reserve(static_cast<std::size_t>(Count));
    for (int n = 1; n <= Count; ++n) messages.push_back(ListMessage(n));
    return messages;
}

inline std::string ListSubject(int Number) { return "Message number " + std::to_string(Number); }

// The size LIST reports: the message with CRLF line ends.
inline long ListSize(int Number) {
    const std::string text = ListMessage(Number);
    long size = 0;
    for (char c : text) size += c == '\n' ? 2 : 1;
    return size;
}

}  // namespace bench
