#include "QtSocketLayer.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <unistd.h>

#include <QApplication>
#include <QCoreApplication>
#include <QHostAddress>
#include <QHostInfo>
#include <QSocketNotifier>
#include <QTimer>
#include <cerrno>
#include <cstdio>

#include "CodePage.h"
#include "Desktop.h"
#include "QtSocketLayerSock.h"
#include "PlatformWords.h"

namespace platform {

struct QtSocketLayer::Window {
    WindowProc Proc;
    std::map<unsigned, QTimer*> Timers;
};

struct QtSocketLayer::Lookup {
    int QtId = -1;
    WindowHandle Window = 0;
    unsigned Msg = 0;
    HostEnt* Result = nullptr;
};

namespace {
constexpr std::size_t kMaxHostNameLength = 255;
}

QtSocketLayer::QtSocketLayer(QObject* Parent) : QObject(Parent) {}

// Timers and notifiers are children of the layer and go with it.
QtSocketLayer::~QtSocketLayer() { Cleanup(); }

int QtSocketLayer::Startup() {
    // Notifications need the application's event loop.
    if (QCoreApplication::instance() == nullptr) return ENXIO;
    return 0;
}

void QtSocketLayer::Cleanup() {
    while (!FSockets.empty()) CloseSocket(FSockets.begin()->first);
    while (!FLookups.empty()) CancelAsyncRequest(FLookups.begin()->first);
}

WindowHandle QtSocketLayer::CreateHiddenWindow(WindowProc Proc) {
    const WindowHandle handle = FNextHandle++;
    auto window = std::make_unique<Window>();
    window->Proc = std::move(Proc);
    FWindows.emplace(handle, std::move(window));
    return handle;
}

void QtSocketLayer::DestroyHiddenWindow(WindowHandle Handle) {
    auto it = FWindows.find(Handle);
    if (it == FWindows.end()) return;
    for (auto& [id, timer] : it->second->Timers) {
        timer->stop();
        timer->deleteLater();
    }
    FWindows.erase(it);
}

long QtSocketLayer::DefWindowProc(WindowHandle, const WindowMessage&) { return 0; }

void QtSocketLayer::Deliver(WindowHandle Handle, unsigned Msg, std::uintptr_t WParam, long LParam) {
    auto it = FWindows.find(Handle);
    if (it == FWindows.end()) return;
    // The procedure may destroy the window while it runs: call a copy.
    const WindowProc proc = it->second->Proc;
    WindowMessage message;
    message.Msg = Msg;
    message.WParam = WParam;
    message.LParam = LParam;
    proc(message);
}

void QtSocketLayer::SetTimer(WindowHandle Handle, unsigned Id, int Milliseconds) {
    auto it = FWindows.find(Handle);
    if (it == FWindows.end()) return;
    QTimer*& timer = it->second->Timers[Id];
    if (timer == nullptr) {
        timer = new QTimer(this);
        connect(timer, &QTimer::timeout, this, [this, Handle, Id] { Deliver(Handle, WM_TIMER, Id, 0); });
    }
    timer->start(Milliseconds < 0 ? 0 : Milliseconds);
}

void QtSocketLayer::KillTimer(WindowHandle Handle, unsigned Id) {
    auto it = FWindows.find(Handle);
    if (it == FWindows.end()) return;
    auto timer = it->second->Timers.find(Id);
    if (timer == it->second->Timers.end()) return;
    timer->second->stop();
    timer->second->deleteLater();
    it->second->Timers.erase(timer);
}

LookupHandle QtSocketLayer::AsyncGetHostByName(WindowHandle Window, unsigned Msg, const std::string& Name,
                                               HostEnt* Result) {
    if (Name.empty() || Name.size() > kMaxHostNameLength || Name.find('\0') != std::string::npos ||
        Result == nullptr) {
        FLastError = EINVAL;
        return 0;
    }
    const LookupHandle handle = FNextHandle++;
    auto lookup = std::make_unique<Lookup>();
    lookup->Window = Window;
    lookup->Msg = Msg;
    lookup->Result = Result;
    Lookup* raw = lookup.get();
    FLookups.emplace(handle, std::move(lookup));
    raw->QtId = QHostInfo::lookupHost(FromWin1251(Name), this,
                                      [this, handle](const QHostInfo& Info) { OnLookupDone(handle, Info); });
    return handle;
}

void QtSocketLayer::OnLookupDone(LookupHandle Handle, const QHostInfo& Info) {
    auto it = FLookups.find(Handle);
    if (it == FLookups.end()) return;  // cancelled
    const Lookup lookup = *it->second;
    FLookups.erase(it);

    int error = 0;
    switch (Info.error()) {
        case QHostInfo::NoError: error = 0; break;
        case QHostInfo::HostNotFound: error = HOST_NOT_FOUND; break;
        default: error = NO_RECOVERY; break;
    }
    HostEnt entry;
    if (error == 0) {
        for (const QHostAddress& address : Info.addresses()) {
            if (address.protocol() != QAbstractSocket::IPv4Protocol) continue;
            const quint32 ip = address.toIPv4Address();
            entry.h_addr_list.push_back({static_cast<std::uint8_t>(ip >> 24), static_cast<std::uint8_t>(ip >> 16),
                                         static_cast<std::uint8_t>(ip >> 8), static_cast<std::uint8_t>(ip)});
        }
        entry.h_length = entry.h_addr_list.empty() ? 0 : 4;
        *lookup.Result = std::move(entry);
    }
    Deliver(lookup.Window, lookup.Msg, Handle, MakeSelectLParam(0, error));
}

void QtSocketLayer::CancelAsyncRequest(LookupHandle Handle) {
    auto it = FLookups.find(Handle);
    if (it == FLookups.end()) return;
    QHostInfo::abortHostLookup(it->second->QtId);
    FLookups.erase(it);
}

SocketHandle QtSocketLayer::Socket() {
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) {
        FLastError = errno;
        return 0;
    }
    // Commands go out at once rather than waiting for an earlier segment's
    // acknowledgement (Nagle's algorithm).
    const int on = 1;
    ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
    const SocketHandle handle = FNextHandle++;
    auto sock = std::make_unique<Sock>();
    sock->Fd = fd;
    FSockets.emplace(handle, std::move(sock));
    return handle;
}

QtSocketLayer::Sock* QtSocketLayer::FindSocket(SocketHandle Handle) {
    auto it = FSockets.find(Handle);
    if (it == FSockets.end()) {
        FLastError = ENOTSOCK;
        return nullptr;
    }
    return it->second.get();
}

void QtSocketLayer::AsyncSelect(SocketHandle Handle, WindowHandle Window, unsigned Msg, long Events) {
    Sock* s = FindSocket(Handle);
    if (s == nullptr) return;
    const int flags = ::fcntl(s->Fd, F_GETFL, 0);
    ::fcntl(s->Fd, F_SETFL, flags | O_NONBLOCK);
    s->Window = Window;
    s->Msg = Msg;
    s->Events = Events;
    if (s->ReadNotifier == nullptr) {
        s->ReadNotifier = new QSocketNotifier(s->Fd, QSocketNotifier::Read, this);
        s->ReadNotifier->setEnabled(false);
        connect(s->ReadNotifier, &QSocketNotifier::activated, this, [this, Handle] { OnReadable(Handle); });
        s->WriteNotifier = new QSocketNotifier(s->Fd, QSocketNotifier::Write, this);
        s->WriteNotifier->setEnabled(false);
        connect(s->WriteNotifier, &QSocketNotifier::activated, this, [this, Handle] { OnWritable(Handle); });
    }
}

int QtSocketLayer::Connect(SocketHandle Handle, const SockAddrIn& Address) {
    Sock* s = FindSocket(Handle);
    if (s == nullptr) return SOCKET_ERROR;
    sockaddr_in address{};
    address.sin_family = Address.sin_family;
    address.sin_port = Address.sin_port;
    address.sin_addr.s_addr = Address.sin_addr;
    const int result = ::connect(s->Fd, reinterpret_cast<const sockaddr*>(&address), sizeof address);
    const int error = result == 0 ? 0 : errno;
    if (result != 0 && error != EINPROGRESS) {
        FLastError = error;
        return SOCKET_ERROR;
    }
    // In progress or already made: the end of the attempt is announced by
    // FD_CONNECT once the socket turns writable.
    if (s->WriteNotifier != nullptr) s->WriteNotifier->setEnabled(true);
    if (result != 0) {
        FLastError = error;
        return SOCKET_ERROR;
    }
    return 0;
}

void QtSocketLayer::OnWritable(SocketHandle Handle) {
    Sock* s = FindSocket(Handle);
    if (s == nullptr || s->WriteNotifier == nullptr) return;
    s->WriteNotifier->setEnabled(false);
    if (s->Tls) return OnTlsReady(Handle, *s, false);
    if (s->Connected) {
        // Room again after a send that did not take everything.
        if ((s->Events & FD_WRITE) != 0) Deliver(s->Window, s->Msg, Handle, MakeSelectLParam(FD_WRITE, 0));
        return;
    }
    int error = 0;
    socklen_t length = sizeof error;
    if (::getsockopt(s->Fd, SOL_SOCKET, SO_ERROR, &error, &length) != 0) error = errno;
    s->Connected = error == 0;
    if (s->Connected && s->ReadNotifier != nullptr && (s->Events & FD_READ) != 0) {
        s->ReadNotifier->setEnabled(true);
    }
    if ((s->Events & FD_CONNECT) != 0) Deliver(s->Window, s->Msg, Handle, MakeSelectLParam(FD_CONNECT, error));
}

void QtSocketLayer::OnReadable(SocketHandle Handle) {
    Sock* s = FindSocket(Handle);
    if (s == nullptr || s->ReadNotifier == nullptr) return;
    // Not watched again until the owner reads (see Recv).
    s->ReadNotifier->setEnabled(false);
    if (s->Tls) return OnTlsReady(Handle, *s, true);
    Deliver(s->Window, s->Msg, Handle, MakeSelectLParam(FD_READ, 0));
}

void QtSocketLayer::NotePeerClosed(SocketHandle Handle, Sock& S, int Error) {
    if (S.PeerClosed) return;
    S.PeerClosed = true;
    if ((S.Events & FD_CLOSE) == 0) return;
    // Delivered from the event loop, after the read that found the end has
    // been handled.
    QMetaObject::invokeMethod(
        this,
        [this, Handle, Error] {
            Sock* s = FindSocket(Handle);
            if (s != nullptr) Deliver(s->Window, s->Msg, Handle, MakeSelectLParam(FD_CLOSE, Error));
        },
        Qt::QueuedConnection);
}

int QtSocketLayer::Recv(SocketHandle Handle, char* Buffer, int Length) {
    Sock* s = FindSocket(Handle);
    if (s == nullptr) return SOCKET_ERROR;
    if (s->Tls) return TlsRecv(Handle, *s, Buffer, Length);
    const std::size_t wanted = static_cast<std::size_t>(Length < 0 ? 0 : Length);
    // Acknowledge what arrives at once. A server that writes a reply in small
    // pieces and waits for the acknowledgement between them would otherwise
    // wait out the kernel's delayed-acknowledgement timer (about 40 ms) on
    // every reply. The kernel clears this flag again, so it is set anew for
    // every read that follows a wait; reads in a run of full buffers skip it.
    if (!s->InFullRun) {
        const int on = 1;
        ::setsockopt(s->Fd, IPPROTO_TCP, TCP_QUICKACK, &on, sizeof on);
    }
    const ssize_t n = ::recv(s->Fd, Buffer, wanted, MSG_DONTWAIT);
    s->InFullRun = n > 0 && static_cast<std::size_t>(n) == wanted;
    const int error = n < 0 ? errno : 0;
    if (n < 0) FLastError = error;
    if (n == 0 && wanted > 0) {
        NotePeerClosed(Handle, *s, 0);  // everything the peer sent has been read
    } else if (n < 0 && error != EAGAIN && error != EWOULDBLOCK && error != EINTR) {
        NotePeerClosed(Handle, *s, error);  // reset or failed
    } else if (s->Connected && !s->PeerClosed && s->ReadNotifier != nullptr) {
        // Watch again: if data is still waiting, another FD_READ follows.
        s->ReadNotifier->setEnabled(true);
    }
    return n < 0 ? SOCKET_ERROR : static_cast<int>(n);
}

int QtSocketLayer::Send(SocketHandle Handle, const char* Buffer, int Length) {
    Sock* s = FindSocket(Handle);
    if (s == nullptr) return SOCKET_ERROR;
    if (s->Tls) return TlsSend(*s, Buffer, Length);
    const std::size_t wanted = static_cast<std::size_t>(Length < 0 ? 0 : Length);
    const ssize_t n = ::send(s->Fd, Buffer, wanted, MSG_NOSIGNAL | MSG_DONTWAIT);
    const int error = n < 0 ? errno : 0;
    // The socket's buffer is full: FD_WRITE follows once it takes more.
    if ((n >= 0 && static_cast<std::size_t>(n) < wanted) || error == EAGAIN || error == EWOULDBLOCK) {
        if (s->WriteNotifier != nullptr) s->WriteNotifier->setEnabled(true);
    }
    if (n < 0) {
        FLastError = error;
        return SOCKET_ERROR;
    }
    return static_cast<int>(n);
}

void QtSocketLayer::ReleaseNotifiers(Sock& S) {
    for (QSocketNotifier* notifier : {S.ReadNotifier, S.WriteNotifier}) {
        if (notifier == nullptr) continue;
        notifier->setEnabled(false);
        notifier->disconnect(this);
        // It may be the notifier whose signal is running right now.
        notifier->deleteLater();
    }
    S.ReadNotifier = nullptr;
    S.WriteNotifier = nullptr;
}

void QtSocketLayer::CloseSocket(SocketHandle Handle) {
    auto it = FSockets.find(Handle);
    if (it == FSockets.end()) return;
    ReleaseNotifiers(*it->second);
    if (it->second->Tls) it->second->Tls->Shutdown();
    ::close(it->second->Fd);
    FSockets.erase(it);
}

int QtSocketLayer::GetLastError() { return FLastError; }

void QtSocketLayer::MessageBeep() { Beep(); }

namespace {

// The texts the component puts in a box of its own, so that the box speaks
// the language in force: "Error", and "Socket layer start-up failed".
[[maybe_unused]] constexpr const char* kComponentBoxTexts[] = {
    QT_TRANSLATE_NOOP("platform", "Error"),
    QT_TRANSLATE_NOOP("platform", "Ошибка иницилизации Winsock"),
};

// A component's text in the language in force; one this layer does not know
// stays as it came.
QString Translated(const std::string& Win1251Text) {
    return PlatformWords::tr(FromWin1251(Win1251Text).toUtf8().constData());
}

}  // namespace

void QtSocketLayer::MessageBox(const std::string& Text, const std::string& Caption, unsigned Style) {
    if (qobject_cast<QApplication*>(QCoreApplication::instance()) == nullptr) {
        // No widgets in this process: say it on the terminal instead.
        std::fprintf(stderr, "%s: %s\n", Translated(Caption).toLocal8Bit().constData(),
                     Translated(Text).toLocal8Bit().constData());
        return;
    }
    ShowOkBox(nullptr, Translated(Caption), Translated(Text), (Style & MB_ICONERROR) != 0 ? BoxIcon::Stop : BoxIcon::None);
}

}  // namespace platform
