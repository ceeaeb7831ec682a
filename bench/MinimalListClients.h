#pragma once
// Minimal POP3 listing clients on one blocking socket, the yardsticks of the
// listing benchmark. Both log in, send STAT, and then ask TOP n 1 and LIST n
// for every message from 1 to Count; each checks every reply (the LIST size
// against the generated mailbox) and prints one line for the parent:
//
//   median <microseconds a message took, TOP and LIST>      (sequential only)
//   ok <seconds from the first TOP to the last LIST reply> <peak KB> <most replies awaited>
//   error <what went wrong>          (a reply that never came says so, with the time waited)
//
// The sequential client sends each command once the reply before it is whole.
// The pipelined client keeps up to a window of messages' commands in flight.
// The last figure is the most replies still awaited as a reply was taken
// (always 0 for the sequential client).

namespace bench {

// The shortest of three one-line exchanges (NOOP before logging in) in
// seconds, or -1 when the server cannot be reached.
double ReplyRoundTrip(int Port);

int RunMinimalSequential(int Port, int Count);

// Messages whose TOP and LIST may be unanswered at once, and how many it adds
// in one send once that many have been answered.
inline constexpr int kPipelineWindow = 256;
inline constexpr int kPipelineBatch = 64;

int RunMinimalPipelined(int Port, int Count);

// The pipelined client as a warm-up: the first session on a large mailbox
// has Dovecot build its index, and its STAT can take half a minute or more
// (27 s at a million messages), so it waits up to 20 minutes for a reply.
int RunMinimalWarmUp(int Port, int Count);

}  // namespace bench
