#pragma once
// Which logins never leave this machine.

class TKrPop3List;

// Whether Session is connected to a server on this machine (127.0.0.0/8, by
// the address actually connected to, whatever name was typed): its login
// never leaves the machine, so it may go in clear without the user's word.
// The window and the background check both decide by this.
bool LoginStaysOnThisMachine(const TKrPop3List& Session);
// For tests only: makes loopback servers count as remote ones, so that a test
// server on this machine can stand in for a server elsewhere.
void CountLoopbackAsRemoteForTests(bool On);
