/*
 * Treats a login as local when the connected peer is loopback, unless a process-wide flag
 * overrides it.
 */
#include "LoopbackRule.h"

#include "KrPop3List.h"

namespace {

bool gLoopbackIsRemote = false;

}  // namespace

bool LoginStaysOnThisMachine(const TKrPop3List& Session) { return Session.PeerIsLoopback() && !gLoopbackIsRemote; }

void CountLoopbackAsRemoteForTests(bool On) { gLoopbackIsRemote = On; }
