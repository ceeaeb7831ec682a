#pragma once
// The one place error codes and the component's error texts become words.
//
// The component reports a failure as a text of its own (Windows-1251): the
// error number after "Ошибка: ", the layer's TLS reason after "Ошибка TLS: ",
// or one of a few fixed sentences. The window's failure box shows that text
// (ComponentErrorText); the status bar and the background check tell the
// reason in words (FailureReason), in the language in force.

#include <QString>
#include <string>

// A short reason for a socket error code (errno): "connection refused".
// A code it does not know reads "error 1234".
QString ErrorReason(int Code);

// A TLS failure as the platform layer words it (OpenSSL's reasons and the
// certificate checks' failures), in the language in force: "certificate has
// expired" reads "certificate expired" in English. With no translation, or
// for a failure it does not know, it is given as the layer worded it.
QString TlsReason(const std::string& Failure);

// The component's error text in the language in force. With no translation
// loaded, or the Russian one, it is the component's own text.
QString ComponentErrorText(const std::string& Win1251Text);

// Why the session failed, for the status bar and the check: the reason in
// words, with the error number where there is one ("connection refused (111)").
QString FailureReason(const std::string& Win1251Text);
