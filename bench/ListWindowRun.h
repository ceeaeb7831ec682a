#pragma once
// The listing benchmark's window client: the real main window, offscreen,
// connects to 127.0.0.1:Port as the user of the test Dovecot and lists Count
// messages, then waits for the UIDL reply that follows and the filing of its
// ids (checked: exactly the listed messages'). Prints for the parent:
//
//   ok <Connect to last row> <first TOP to last size> <STAT to last size> <peak KB> <most replies awaited>
//   steps <longest GUI step while listing, ms> <longest in the UIDL step, ms> <UIDL step, s>
//   legs <TOP leg> <LIST leg> <next leg> <message>      (one request at a time only)
//   error <what went wrong>
//
// Connect is the press of the Connect button (Button1Click); the listing ends
// when the size cell of the last row is written. The grid is then checked row
// by row (number, subject and size of every message), so a figure never
// stands for a partial or misplaced listing, and the session's pipelining
// against the mode asked for. The last figure is the most replies the session
// still awaited while a grid cell was written: above 0 only where the window
// sent ahead. The steps are the GUI thread's longest (one event handled)
// from Connect to the last size, and from there until the ids are filed.
//
// The legs, medians over the messages in microseconds, split a message's time
// in the one-at-a-time listing: from its number cell (TOP goes out) to its
// subject (the TOP reply is in); from its subject to its size (the LIST
// request handed over, sent and answered); from its size to the next number
// (the next TOP request handed over); and a whole message, from its number to
// the next number.

namespace bench {

int RunListingWindow(int Port, int Count, bool Pipelined);

}  // namespace bench
