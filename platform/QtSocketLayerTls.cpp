// TLS on the Qt socket layer's sockets: StartTls, the handshake carried on
// from the socket's notifiers, and reading and sending through TLS.
//
// Why OpenSSL over the layer's own descriptor rather than QSslSocket: the
// component's contract is this layer's (its errno codes, level-triggered
// FD_READ, FD_CLOSE only after every byte was read, at most the requested
// count per read). QSslSocket owns its descriptor, buffers without limit and
// reports through its own signals; putting it under the same notifications
// would mean a second socket model beside the first. Over the same descriptor
// the TLS session is one more step in the life of the socket the component
// already has.

#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>

#include <QMetaObject>
#include <QSocketNotifier>
#include <QUrl>
#include <cerrno>

#include "CodePage.h"
#include "QtSocketLayerSock.h"

namespace platform {

namespace {

// The host name as the certificate names it: an international name in its
// ASCII (punycode) form; an address stays as it is.
std::string CertificateName(const std::string& HostName) {
    const QByteArray ace = QUrl::toAce(FromWin1251(HostName));
    return ace.isEmpty() ? HostName : ace.toStdString();
}

}  // namespace

int QtSocketLayer::StartTls(SocketHandle Handle, const std::string& HostName) {
    Sock* s = FindSocket(Handle);
    if (s == nullptr) return SOCKET_ERROR;
    if (s->Tls || !s->Connected || s->PeerClosed || s->ReadNotifier == nullptr) {
        FLastError = s->Tls ? EISCONN : ENOTCONN;
        return SOCKET_ERROR;
    }
    s->Tls = TlsSession::Begin(s->Fd, CertificateName(HostName), &s->TlsFailure);
    if (!s->Tls) {
        FLastError = EPROTO;
        return SOCKET_ERROR;
    }
    // The handshake has the socket's notifications until it ends; its first
    // step, the client's hello, waits for the socket to take it.
    s->ReadNotifier->setEnabled(false);
    s->WriteNotifier->setEnabled(true);
    return 0;
}

TlsInfo QtSocketLayer::GetTlsInfo(SocketHandle Handle) {
    auto it = FSockets.find(Handle);
    if (it == FSockets.end()) return {};
    if (!it->second->Tls) {
        TlsInfo info;
        info.Failure = it->second->TlsFailure;
        return info;
    }
    return it->second->Tls->Info();
}

// The socket turned readable or writable (its notifier is already off).
void QtSocketLayer::OnTlsReady(SocketHandle Handle, Sock& S, bool Readable) {
    if (!S.HandshakeEnded) return StepHandshake(Handle, S);
    if (S.PeerClosed) return;
    if (S.Tls->HasUnsent()) FlushTls(Handle, S);
    if (!Readable && !S.ReadWaitsForWrite) return;
    S.ReadWaitsForWrite = false;
    // FD_READ means text to read (or the end), as on a plain socket: records
    // without text, such as session tickets, only re-arm the watch.
    int error = 0;
    TlsSession::Wait waits = TlsSession::Wait::None;
    if (S.Tls->Peek(&error, &waits) < 0 && error == EWOULDBLOCK) {
        if (waits == TlsSession::Wait::Write) {
            S.ReadWaitsForWrite = true;
            S.WriteNotifier->setEnabled(true);
        } else {
            S.ReadNotifier->setEnabled(true);
        }
        return;
    }
    Deliver(S.Window, S.Msg, Handle, MakeSelectLParam(FD_READ, 0));
}

void QtSocketLayer::StepHandshake(SocketHandle Handle, Sock& S) {
    int error = 0;
    switch (S.Tls->Handshake(&error)) {
        case TlsSession::Wait::Read: S.ReadNotifier->setEnabled(true); return;
        case TlsSession::Wait::Write: S.WriteNotifier->setEnabled(true); return;
        case TlsSession::Wait::None: break;
    }
    S.HandshakeEnded = true;
    // Queued, so the owner hears of the end from the event loop and not from
    // inside one of its own calls. Reading is armed only then (see
    // QueueSelectEvent), so no FD_READ can come before it.
    QueueSelectEvent(Handle, FD_CONNECT, error);
}

void QtSocketLayer::FlushTls(SocketHandle Handle, Sock& S) {
    int error = 0;
    // Waiting for a read needs nothing here: the socket is watched for
    // reading anyway, and every readable turn flushes first.
    if (S.Tls->Flush(&error) == TlsSession::Wait::Write) S.WriteNotifier->setEnabled(true);
    if (error != 0) NotePeerClosed(Handle, S, error);
}

int QtSocketLayer::TlsRecv(SocketHandle Handle, Sock& S, char* Buffer, int Length) {
    if (!S.Tls->Established()) {
        FLastError = S.HandshakeEnded ? ENOTCONN : EWOULDBLOCK;
        return SOCKET_ERROR;
    }
    // Acknowledged at once, as on a plain socket (see Recv).
    if (!S.InFullRun) {
        const int on = 1;
        ::setsockopt(S.Fd, IPPROTO_TCP, TCP_QUICKACK, &on, sizeof on);
    }
    int error = 0;
    TlsSession::Wait waits = TlsSession::Wait::None;
    const int n = S.Tls->Read(Buffer, Length, &error, &waits);
    S.InFullRun = n > 0 && n == Length;
    if (n == 0 && Length > 0) {
        NotePeerClosed(Handle, S, 0);  // everything the server sent has been read
        return 0;
    }
    if (n < 0 && error != EWOULDBLOCK) {
        FLastError = error;
        NotePeerClosed(Handle, S, error);
        return SOCKET_ERROR;
    }
    if (!S.PeerClosed && S.ReadNotifier != nullptr) {
        if (n > 0 && S.Tls->HasPending()) {
            // TLS already holds more than the socket may show: announce it
            // without waiting for the socket.
            QueueSelectEvent(Handle, FD_READ, 0);
        } else if (waits == TlsSession::Wait::Write) {
            S.ReadWaitsForWrite = true;
            S.WriteNotifier->setEnabled(true);
        } else {
            S.ReadNotifier->setEnabled(true);
        }
    }
    if (n < 0) FLastError = error;
    return n < 0 ? SOCKET_ERROR : n;
}

int QtSocketLayer::TlsSend(Sock& S, const char* Buffer, int Length) {
    // Nothing may go out before the handshake has ended well.
    if (!S.Tls->Established()) {
        FLastError = ENOTCONN;
        return SOCKET_ERROR;
    }
    int error = 0;
    const int n = S.Tls->Write(Buffer, Length < 0 ? 0 : Length, &error);
    if (n < 0) {
        FLastError = error;
        return SOCKET_ERROR;
    }
    if (S.Tls->HasUnsent() && S.WriteNotifier != nullptr) S.WriteNotifier->setEnabled(true);
    return n;
}

void QtSocketLayer::QueueSelectEvent(SocketHandle Handle, long Event, int Error) {
    auto it = FSockets.find(Handle);
    if (it == FSockets.end()) return;
    if (Event == FD_READ) {
        if (it->second->ReadQueued) return;
        it->second->ReadQueued = true;
    }
    QMetaObject::invokeMethod(
        this,
        [this, Handle, Event, Error] {
            auto found = FSockets.find(Handle);
            if (found == FSockets.end()) return;  // closed meanwhile
            Sock& s = *found->second;
            if (Event == FD_READ) s.ReadQueued = false;
            if (s.PeerClosed) return;
            if (Event == FD_READ && s.Tls) return OnTlsReady(Handle, s, true);  // text, or only TLS's own records?
            if (Event == FD_CONNECT && Error == 0 && s.Tls && s.ReadNotifier != nullptr) {
                // The handshake is over: from here on FD_READ means text.
                if (s.Tls->HasPending()) {
                    QueueSelectEvent(Handle, FD_READ, 0);
                } else {
                    s.ReadNotifier->setEnabled(true);
                }
            }
            if ((s.Events & Event) != 0) Deliver(s.Window, s.Msg, Handle, MakeSelectLParam(Event, Error));
        },
        Qt::QueuedConnection);
}

}  // namespace platform
