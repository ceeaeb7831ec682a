#pragma once
// How the session under way, and the one before it, are protected, in the
// words the status bar shows: the TLS version and whether the certificate was
// vouched for by the system's authorities or accepted by the user (pinned),
// or that the session runs unencrypted and, once the password went, that it
// went in clear.

#include <QString>

class ProtectionStatus {
public:
    // A new session begins; the one before it (if any) becomes the last one.
    void Begin();
    // TLS protects the session: Protocol as "TLSv1.3"; Verified by the
    // system's authorities, else accepted by the user.
    void Tls(const QString& Protocol, bool Verified);
    // The session goes on without encryption.
    void Plain();
    // The password went to the server (in clear unless TLS protects the session).
    void PasswordSent();
    // The session has ended.
    void End();

    // One line for the status bar; empty before the first session.
    QString Text() const;

private:
    enum class Kind { None, Connecting, Verified, Pinned, Plain, PlainPassword };
    struct Session {
        Kind What = Kind::None;
        QString Protocol;
    };
    static QString Describe(const Session& S);

    bool Running() const { return FCurrent.What != Kind::None; }

    Session FCurrent;  // Kind::None while no session runs
    Session FLast;
};
