#pragma once
// What to do next when a server refuses: known replies of the big providers
// and the response codes of RFC 2449 and RFC 3206 ([AUTH], [SYS/TEMP],
// [SYS/PERM], [IN-USE], [LOGIN-DELAY]) become one plain sentence for the
// user, shown beside the reply itself. One table, in RefusalAdvice.cpp.

#include <QString>

// The sentence for Reply (a negative status line, "-ERR ..." or the text
// after it) from Host; empty when the reply is not one the table knows.
QString RefusalAdvice(const QString& Reply, const QString& Host);

// Whether Host is one of Microsoft's mail servers.
bool IsMicrosoftHost(const QString& Host);
