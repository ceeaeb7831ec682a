#pragma once
// An e-mail address as the settings search takes it, and the host names it
// hands on. Both come from outside (what the user typed, what a server
// answered) and end up in a URL, a DNS query or the host box, so only plain
// names pass: letters, digits, '-', '_' and dots, in labels of at most 63
// characters, 253 in all. An international domain is taken in its ASCII
// (punycode) form.

#include <QString>
#include <optional>

struct TMailAddress {
    QString Whole;      // local part '@' domain, as searched for
    QString LocalPart;  // as typed
    QString Domain;     // lower case, ASCII form, no trailing dot
};

// The address in Text (surrounding blanks ignored), or nothing when it is not
// one: no '@', an empty local part, blanks or control characters inside, or a
// domain that is not a plain host name with at least one dot.
std::optional<TMailAddress> ParseMailAddress(const QString& Text);

// Name in its ASCII, lower-case form without a trailing dot, or nothing when
// it is not a plain host name.
std::optional<QString> PlainHostName(const QString& Name);
