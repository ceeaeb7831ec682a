#pragma once
// TKrPop3List: one POP3 client session (RFC 1939) over the socket layer.
//
// Theory of operation
// -------------------
// The component owns a hidden window of the socket layer. Everything that
// happens to the session arrives there as a message and goes through WndProc,
// one message at a time on the GUI thread:
//
//   Connect -> ResolveHost ---- WM_HOSTRESOLVED ---> HostResolved -> OpenSocket
//                 (TIMER_LOOKUP runs)                     |
//   FD_CONNECT -> StartGreetingTimer (psGreeting, TIMER_GREETING runs)
//                 (on ImplicitTlsPort: the TLS handshake first, then the greeting)
//   FD_READ    -> ReadReply -> the reply handler of FState -> an event
//   FD_CLOSE   -> the peer closed: close our side, report it (quietly once QUIT is sent)
//
// Time limits: TIMER_LOOKUP bounds the host lookup, TIMER_GREETING the
// connect and the greeting (and a TLS handshake). While a reply to a command
// is awaited, TIMER_REPLY bounds the server's silence: it starts when the
// command goes out and starts again with every read that brings bytes, so a
// long reply that keeps coming is never cut, and a server that stops in the
// middle ends the session (OnTimeoutReply).
//
// Ending a session: QUIT goes out at once, also while replies are still
// awaited (behind the commands already sent). Those replies are read to
// their ends and dropped without an event; then QUIT's answer ends the
// session (only then does the server carry out the deletions). TIMER_QUIT
// bounds the server's silence meanwhile: it starts with QUIT and again with
// every read that brings bytes, so a large reply still owed on a slow link
// is waited for, and a server that stops answering is not. When it runs
// out, or when the server hangs up, the connection is closed and the end is
// reported as OnDisconnecing_To_Host with an empty Answer, never as an
// error. Nothing is sent after QUIT.
//
// A command method (User, Pass, Stat, List, Top, Retr, Dele, Quit, Uidl) writes its
// command into FSendBuf, sets FState to the state of the reply it expects and
// sends. At most one command is outstanding (unless the session pipelines,
// see below). Every reply handler sets FState back to psIdle (or, while the
// session is being secured, to its next step; or, in a pipelined session, to
// the next reply awaited) before it fires its event, so an event handler may
// send the next command at once.
//
// A single-line reply is complete once its line end "\r\n" has arrived; a
// multi-line reply (TOP, RETR, UIDL) once its end line "\r\n.\r\n" has arrived, or,
// when it is negative, at the end of its status line. Received bytes are taken
// by their count: a zero byte inside a reply is data like any other.
//
// Securing the session
// --------------------
// After a positive greeting the component asks for the server's capabilities
// (CAPA, RFC 2449) before anything else; Capabilities() keeps the answer.
//
//   greeting +OK -> CAPA (psCapa)
//     STLS listed  -> STLS (psStls) -> +OK -> TLS handshake (psTlsHandshake)
//                     -> certificate accepted -> CAPA again (psCapa) -> secured
//     not listed   -> plain text goes on (OnPlainText), unless RequireTls:
//                     then the connection is closed (OnTlsRequired); with
//                     AskBeforePlainText the session waits (psPlainConsent)
//                     until the application answers OnPlainText with
//                     AllowPlainText, or ends it with Disconnect
//
// OnTlsOffered tells the application that the host has shown it speaks TLS
// (CAPA in clear listed STLS, or a connection on ImplicitTlsPort is about to
// start its handshake), before anything of the TLS step can fail, so that it
// can hold the host to TLS from then on (RequireTls).
//
// On ImplicitTlsPort (995, RFC 8314) the handshake comes first, straight
// after the connect, and the greeting is read through TLS; CAPA follows the
// greeting there too, and STLS is never sent. The handshake runs inside the
// socket layer and ends with FD_CONNECT, under TIMER_GREETING. A certificate
// that passes the layer's checks, or whose fingerprint is TlsPin, is accepted
// at once; any other is put to the user (OnTlsUntrusted, psTlsTrust), who
// goes on with TrustCertificate or ends the session with Disconnect.
//
// Nothing is sent in clear once the server has offered STLS: a refused STLS,
// a failed handshake or a refused certificate ends the session. A command
// that the application sends while the session is being secured (psCapa to
// psPlainConsent), such as the USER it sends from the greeting event, is held,
// a later one replacing it, and goes out once the session is secured or known
// to stay plain; when the session ends instead, it is dropped unsent. QUIT is
// not held: it closes the connection at once and fires
// OnDisconnecing_To_Host with an empty Answer.
//
// Pipelining
// ----------
// Where the server lists PIPELINING (RFC 2449) and UsePipelining is on, a
// command issued while replies are still awaited is sent at once and its
// reply awaited after theirs (FAwaited, in the order sent); FState is always
// the state of the reply being read now. Replies are then split exactly at
// their ends: the bytes that follow one reply in a read belong to the next.
// Commands issued between BeginBatch and EndBatch go out in one send; what
// the socket does not take at once goes out on FD_WRITE. ReplyNumber tells
// an event handler which message the reply being reported is about.
// Without PIPELINING nothing changes: one command at a time, as above.
//
// All texts are Windows-1251 byte strings. The component never throws to its
// caller and never shows anything but the start-up failure box of Connect.
// Every event is the last thing an operation does, so the component is in a
// complete state whenever a handler runs (and a handler may call back in).

#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "SocketLayer.h"

class TKrPop3List;

// Session state codes. FState holds exactly one.
enum : std::int32_t {
    psIdle = 10,      // nothing awaited; a connection may be open (between commands, or connecting)
    psGreeting = 11,  // the server's greeting is awaited; TIMER_GREETING runs
    psUser = 12,      // the answer to USER
    psPass = 13,      // the answer to PASS
    psStat = 14,      // the answer to STAT
    psList = 15,      // the answer to LIST n
    psTop = 16,       // the multi-line answer to TOP n 1
    psRetr = 17,      // the multi-line answer to RETR n
    psDele = 18,      // the answer to DELE n
    psQuit = 19,      // the answer to QUIT
    psCapa = 20,          // the multi-line answer to CAPA
    psStls = 21,          // the answer to STLS
    psTlsHandshake = 22,  // the TLS handshake runs in the socket layer; TIMER_GREETING runs
    psTlsTrust = 23,      // the certificate failed its checks; the user's answer is awaited
    psUidl = 24,          // the multi-line answer to UIDL (the unique ids of all messages)
    psPlainConsent = 25,  // no TLS offered; the application's word on logging in in clear is awaited
};

// The port on which TLS starts with the connection (POP3S).
constexpr std::int32_t POP3S_PORT = 995;

// Messages and timers of the hidden window.
constexpr unsigned WM_SOCKETEVENT = 0x0632;
constexpr unsigned WM_HOSTRESOLVED = 0x0633;
constexpr unsigned TIMER_LOOKUP = 1;
constexpr unsigned TIMER_GREETING = 2;
constexpr unsigned TIMER_REPLY = 3;
constexpr unsigned TIMER_QUIT = 4;

// The longest silence of the server while a reply is awaited: longer than
// common mail clients wait (60 to 100 s), so no working server trips it.
constexpr std::int32_t DEFAULT_TIMEOUT_REPLY = 120000;
// The longest silence of the server once QUIT is sent, while the replies
// still owed and QUIT's answer are awaited.
constexpr std::int32_t DEFAULT_TIMEOUT_QUIT = 15000;

// Buffer sizes: at most 8192 bytes are read per receive call; a command with
// its "\r\n" is at most 1023 bytes.
constexpr int RECV_CHUNK = 8192;
// The most room made at once for a reply that announces its size.
constexpr std::size_t MAX_REPLY_RESERVE = std::size_t{256} << 20;
// Bounds on what one reply may hold. A reply that grows past its bound ends
// the session at once: the connection is closed, nothing more of it is read
// into memory, LimitBreach() names the reply and the bound, and OnError
// reports the same text (or, once QUIT is out, the session just ends). Each
// bound is chosen from what the reply can legitimately hold, far above what
// any working server sends.
//
// A status line: the greeting, the answers to USER, PASS, STAT, LIST n,
// DELE, QUIT and STLS, and the one line of any negative answer. RFC 1939
// allows 512 octets; real servers stay far below 4 KB.
constexpr std::size_t MAX_STATUS_LINE = 4096;
// CAPA: a few dozen capability lines of a few dozen bytes each (RFC 2449).
constexpr std::size_t MAX_CAPA_REPLY = 64 * 1024;
// UIDL: one line a message, its number (at most 10 digits), a blank, an id
// of at most 70 bytes (RFC 1939) and "\r\n": 83 bytes at the very most. The
// bound is this many bytes for each message that STAT counted...
constexpr std::size_t UIDL_BYTES_PER_MESSAGE = 84;
// ... plus this floor, for the status and end lines and a count that
// changed between STAT and UIDL ...
constexpr std::size_t MIN_UIDL_REPLY = 64 * 1024;
// ... and never for more than this many messages, the most the program
// lists or follows. Without a STAT in this session the count is taken as
// this many.
constexpr std::int32_t MAX_UIDL_MESSAGES = 1000000;
// TOP n 1: a header and one line of the body. Headers with long chains of
// Received lines run to some hundred KB; 16 MB leaves room for anything
// real, and for a body line that is a whole unbroken attachment.
constexpr std::size_t MAX_TOP_REPLY = std::size_t{16} << 20;
// RETR: the size LIST gave for the message, twice over (line ends that the
// server counted as LF and sends as CRLF, dots it doubles: together never
// more than double) and this much more for the status and end lines and
// servers that miscount ...
constexpr std::size_t RETR_SLACK = std::size_t{1} << 20;
// ... and never more than this, nor more than this where LIST has given no
// size for the message: well above any message a mail server accepts.
constexpr std::size_t MAX_RETR_REPLY = std::size_t{1} << 30;

// At most this many chunks are read in one data-waiting notification.
constexpr int READS_PER_NOTIFICATION = 64;
constexpr int SEND_BUF_SIZE = 1024;

// Events. Sender is always the component itself; strings are Windows-1251.
using TOnTimeout = std::function<void(TKrPop3List* Sender)>;
using TOnCannot_Find_Host_Address = std::function<void(TKrPop3List* Sender)>;
using TOnDisconnecing_To_Host = std::function<void(TKrPop3List* Sender, std::string Answer)>;
using TOnError = std::function<void(TKrPop3List* Sender, std::string ErrorString)>;
using TOnConnecting_To_Host =
    std::function<void(TKrPop3List* Sender, std::string HostAdr, std::string Answer, bool IsAnswer)>;
using TOnTimeoutConnect = std::function<void(TKrPop3List* Sender)>;
using TOnTimeoutReply = std::function<void(TKrPop3List* Sender)>;
using TOnUserRecv = std::function<void(TKrPop3List* Sender, std::string Answer, bool IsAnswer)>;
using TOnPassRecv = std::function<void(TKrPop3List* Sender, std::string Answer, bool IsAnswer)>;
using TOnStatRecv = std::function<void(TKrPop3List* Sender, std::string Answer, bool IsAnswer,
                                       std::int32_t CountMail, std::int32_t SumSize)>;
using TOnListRecv =
    std::function<void(TKrPop3List* Sender, std::string Answer, bool IsAnswer, std::int32_t Siz_e)>;
using TOnTopRecv = std::function<void(TKrPop3List* Sender, std::string Answer, bool IsAnswer)>;
using TOnRetrRecv = std::function<void(TKrPop3List* Sender, std::string Answer, bool IsAnswer)>;
using TOnDeleRecv = std::function<void(TKrPop3List* Sender, std::string Answer, bool IsAnswer)>;
using TOnTopDecode = std::function<void(TKrPop3List* Sender, std::string Subj, std::string From)>;
// Answer is the whole multi-line reply less its last "\r\n".
using TOnCapaRecv = std::function<void(TKrPop3List* Sender, std::string Answer, bool IsAnswer)>;
using TOnStlsRecv = std::function<void(TKrPop3List* Sender, std::string Answer, bool IsAnswer)>;
// Description names the protocol version and the cipher: "TLSv1.3 TLS_AES_256_GCM_SHA384".
using TOnTlsConnected = std::function<void(TKrPop3List* Sender, std::string Description)>;
// Reason says why the certificate failed; Fingerprint is its SHA-256, "AB:CD:...".
using TOnTlsUntrusted = std::function<void(TKrPop3List* Sender, std::string Reason, std::string Fingerprint)>;
// Answer is the whole multi-line reply as it came (pop3::ParseUidl reads it).
using TOnUidlRecv = std::function<void(TKrPop3List* Sender, std::string Answer, bool IsAnswer)>;
using TOnPlainText = std::function<void(TKrPop3List* Sender)>;
using TOnTlsOffered = std::function<void(TKrPop3List* Sender)>;
using TOnTlsRequired = std::function<void(TKrPop3List* Sender)>;

class TKrPop3List {
public:
    explicit TKrPop3List(platform::SocketLayer& Layer);
    ~TKrPop3List();
    TKrPop3List(const TKrPop3List&) = delete;
    TKrPop3List& operator=(const TKrPop3List&) = delete;

    // Properties.
    const std::string& HostName() const { return FHostName; }
    void SetHostName(const std::string& Value) { FHostName = Value; }
    std::int32_t Port() const { return FPort; }
    void SetPort(std::int32_t Value) { FPort = Value; }
    std::int32_t Timeout() const { return FTimeout; }
    void SetTimeout(std::int32_t Value) { FTimeout = Value; }
    bool IsConnect() const { return FIsConnect; }
    void SetIsConnect(bool Value);
    std::int32_t TimeoutConnect() const { return FTimeoutConnect; }
    void SetTimeoutConnect(std::int32_t Value) { FTimeoutConnect = Value; }
    // The server's longest silence while a reply is awaited, in ms.
    std::int32_t TimeoutReply() const { return FTimeoutReply; }
    void SetTimeoutReply(std::int32_t Value) { FTimeoutReply = Value; }
    // The longest silence of the server once QUIT is sent, in ms.
    std::int32_t TimeoutQuit() const { return FTimeoutQuit; }
    void SetTimeoutQuit(std::int32_t Value) { FTimeoutQuit = Value; }
    // TLS from the first byte on this port; STLS on any other.
    std::int32_t ImplicitTlsPort() const { return FImplicitTlsPort; }
    void SetImplicitTlsPort(std::int32_t Value) { FImplicitTlsPort = Value; }
    // The SHA-256 fingerprint of a certificate the user has accepted for
    // HostName although it fails the checks; empty for none.
    const std::string& TlsPin() const { return FTlsPin; }
    void SetTlsPin(const std::string& Value) { FTlsPin = Value; }
    // HostName has spoken TLS before: a session that is offered no STLS ends
    // before anything is sent.
    bool RequireTls() const { return FRequireTls; }
    void SetRequireTls(bool Value) { FRequireTls = Value; }
    // A session that goes on in clear waits, before anything of the login
    // goes out, until AllowPlainText (see psPlainConsent).
    bool AskBeforePlainText() const { return FAskBeforePlainText; }
    void SetAskBeforePlainText(bool Value) { FAskBeforePlainText = Value; }

    // Session.
    void Connect();
    void Disconnect();

    // Commands; each result arrives through an event.
    void User(const std::string& UserName);
    void Pass(const std::string& Password);
    void Stat();
    void List(std::int32_t Number);
    void Top(std::int32_t Number);
    void Retr(std::int32_t Number);
    void Dele(std::int32_t Number);
    void Quit();
    // The unique id of every message (RFC 1939 UIDL, without an argument).
    void Uidl();

    // Sending ahead (see "Pipelining" above). UsePipelining is on unless set
    // off; Pipelining() tells whether this session sends ahead.
    bool UsePipelining() const { return FUsePipelining; }
    void SetUsePipelining(bool Value) { FUsePipelining = Value; }
    bool Pipelining() const;
    // The replies awaited: the one being read and those asked for after it.
    std::size_t Outstanding() const { return (FState != psIdle ? 1 : 0) + FAwaited.size(); }
    // QUIT has been sent on the open connection and its end is awaited.
    bool Quitting() const { return FQuitSent; }
    // The message number of the command whose reply is being reported (0
    // for a command without one).
    std::int32_t ReplyNumber() const { return FReplyNumber; }
    // Commands issued until EndBatch are written together in one send.
    void BeginBatch() { FBatching = true; }
    void EndBatch();

    // Goes on with a certificate that failed its checks (in psTlsTrust, after
    // OnTlsUntrusted); does nothing in any other state.
    void TrustCertificate();
    // Goes on in clear (in psPlainConsent, after OnPlainText): the held
    // command goes out. Does nothing in any other state.
    void AllowPlainText();

    // Events, in published order.
    TOnTimeout OnTimeout;
    TOnCannot_Find_Host_Address OnCannot_Find_Host_Address;
    TOnDisconnecing_To_Host OnDisconnecing_To_Host;
    TOnError OnError;
    TOnConnecting_To_Host OnConnecting_To_Host;
    TOnTimeoutConnect OnTimeoutConnect;
    TOnUserRecv OnUserRecv;
    TOnPassRecv OnPassRecv;
    TOnStatRecv OnStatRecv;
    TOnListRecv OnListRecv;
    TOnTopRecv OnTopRecv;
    TOnRetrRecv OnRetrRecv;
    TOnDeleRecv OnDeleRecv;
    TOnTopDecode OnTopDecode;
    TOnCapaRecv OnCapaRecv;
    TOnStlsRecv OnStlsRecv;
    TOnTlsConnected OnTlsConnected;
    TOnTlsUntrusted OnTlsUntrusted;
    TOnPlainText OnPlainText;
    TOnTlsRequired OnTlsRequired;
    TOnTlsOffered OnTlsOffered;
    TOnUidlRecv OnUidlRecv;
    // The server fell silent for TimeoutReply while a reply was awaited; the
    // connection is closed.
    TOnTimeoutReply OnTimeoutReply;

    // Read-only views of the session, for diagnostics and tests.
    std::int32_t State() const { return FState; }
    bool LookupPending() const { return FLookupPending != 0; }
    platform::SocketHandle Socket() const { return FSocket; }
    const std::string& HostIP() const { return FHostIP; }
    const std::string& Reply() const { return FReply; }
    std::string_view SendBuf() const;
    bool WinsockReady() const { return FWinsockReady; }
    // The capability lines of the latest positive CAPA answer of this session
    // (as sent, less their "\r\n"); emptied when TLS starts, as what the
    // server said in clear no longer counts.
    const std::vector<std::string>& Capabilities() const { return FCapabilities; }
    // Whether a capability line begins with Name (any case), e.g. "STLS".
    bool HasCapability(std::string_view Name) const;
    // TLS protects the session.
    bool TlsActive() const { return FTlsActive; }
    // The latest handshake of this session: protocol, whether the system's
    // authorities vouched for the certificate, every failure of its checks,
    // and what the certificate says of itself (names, issuer, dates; these in
    // UTF-8, as the certificate has them).
    const platform::TlsInfo& TlsDetails() const { return FTlsInfo; }
    // The connection goes to an address of this machine (127.0.0.0/8).
    bool PeerIsLoopback() const;
    // Bytes that came behind the latest answer to CAPA or STLS and were
    // dropped (they are not part of the answer the events report).
    std::size_t Discarded() const { return FDiscarded; }
    // Why the latest session ended on a reply longer than its bound (which
    // reply, which bound), as OnError said it; empty when it did not.
    const std::string& LimitBreach() const { return FLimitBreach; }
    // The most bytes the reply being read now may hold.
    std::size_t ReplyBound() const;

private:
    static std::string ErrorText(int Code);
    static bool WouldBlock(int Code);
    bool StartWinsock();
    void WndProc(platform::WindowMessage& Message);
    void ResolveHost(const std::string& Name);
    void HostNotFound();
    void HostLookupFailed();
    void HostResolved();
    platform::SocketHandle OpenSocket();
    void SocketError();
    void SocketError(int ErrorCode);
    void ConnectFailed(int ErrorCode);
    void PeerClosed();
    void StartGreetingTimer();
    void ReadReply();
    void SendCommand();
    void CloseConnection();
    void StopTimeLimits();
    // Runs TIMER_REPLY afresh while a reply to a command is awaited, else stops it.
    void WatchReply();
    bool AwaitingReply() const;
    // The session being ended could not end with QUIT's answer: close it.
    void QuitEnded();

    // Writes one command and sends it; Argument is the part that came from
    // the caller (checked for line breaks and NUL).
    void IssueCommand(std::int32_t NewState, const std::string& Text, std::string_view Argument,
                      bool EmptiesReply, std::int32_t Number = 0);
    // The reply FState awaited is complete: the next awaited one, if any,
    // becomes the one read now; otherwise the session is idle.
    void ReplyEnded();
    // Sending ahead (KrPop3ListPipe.cpp).
    bool AwaitingCommandReply() const;
    void SendAhead(const std::string& Text);
    void FlushOut();
    void DropPipeline();

    // Reply handlers, by state.
    void DispatchReply();
    void DispatchToState();
    void TakeReplyBytes(std::string& Reply, std::string_view Chunk, std::size_t End);
    bool GatherLine(std::string& Line);
    bool TakeStatusLine(std::string& Text, bool& IsAnswer);
    bool GatherMultiLine(std::string& Reply);
    void GreetingReply();
    void UserReply();
    void PassReply();
    void StatReply();
    void ListReply();
    void TopReply();
    void RetrReply();
    void DeleReply();
    void QuitReply();
    void UidlReply();
    void DecodeTop();
    // Whether a reply that would hold Size bytes stays within Bound; when it
    // would not, the session is ended (see MAX_STATUS_LINE) and false given.
    bool WithinBound(std::size_t Size, std::size_t Bound);
    // The size LIST gave for message Number in this session, or -1.
    std::int64_t ListedSize(std::int32_t Number) const;

    // Securing the session (KrPop3ListTls.cpp).
    void Transmit(std::int32_t NewState, const std::string& Text, bool EmptiesReply, std::int32_t Number = 0);
    int SendInternal(std::int32_t NewState, const char* Text);
    bool Securing() const;
    void ReleaseHeld();
    void ImplicitTls();
    std::string BeginTls();
    void TlsHandshakeEnded(int ErrorCode);
    void TlsAccepted();
    void CapaReply();
    void StlsReply();

    // The bytes of the latest read that no earlier reply has taken.
    std::string_view Received() const { return std::string_view(FRecvBuf + FRecvPos, FRecvLen - FRecvPos); }

    template <class Event, class... Args>
    void Fire(const Event& Handler, Args&&... Arguments) {
        if (Handler && !FMuted) Handler(this, std::forward<Args>(Arguments)...);
    }

    platform::SocketLayer& FLayer;

    std::int32_t FLookupPending = 0;
    std::int32_t FPort = 110;
    std::int32_t FTimeout = 5000;
    platform::WindowHandle FWindow = 0;
    platform::SocketHandle FSocket = 0;
    platform::LookupHandle FLookupHandle = 0;
    std::string FHostName;
    std::unique_ptr<platform::HostEnt> FHostEntBuf;
    std::string FHostIP;
    bool FIsConnect = false;
    platform::SockAddrIn FAddr{};
    std::int32_t FState = psIdle;
    std::int32_t FTimeoutConnect = 7000;
    std::int32_t FTimeoutReply = DEFAULT_TIMEOUT_REPLY;
    std::int32_t FTimeoutQuit = DEFAULT_TIMEOUT_QUIT;
    bool FQuitSent = false;  // QUIT went out on this connection
    bool FConnecting = false;  // the socket's connect attempt has not ended yet
    bool FMuted = false;     // a reply owed from before QUIT is being read: no event
    std::string FReply;          // the multi-line reply gathered so far
    bool FReplySized = false;    // FReply's status line has been looked at for its size
    std::string FLine;           // a single-line reply gathered until its "\r\n"
    std::string FLimitBreach;    // the reply and bound that ended the session, if one did
    std::int32_t FStatCount = -1;  // the message count of this session's STAT; -1 before it
    // The sizes LIST gave in this session, by message number, each plus one
    // (0: none given). Message numbers above MAX_UIDL_MESSAGES are not kept.
    std::vector<std::uint32_t> FListedSizes;
    char FRecvBuf[RECV_CHUNK + 1] = {};
    std::size_t FRecvLen = 0;    // bytes of the latest read in FRecvBuf
    std::size_t FRecvPos = 0;    // of those, the bytes already taken by replies
    char FSendBuf[SEND_BUF_SIZE] = {};
    bool FWinsockReady = false;

    std::int32_t FImplicitTlsPort = POP3S_PORT;
    std::string FTlsPin;
    bool FRequireTls = false;
    bool FAskBeforePlainText = false;
    std::size_t FDiscarded = 0;
    bool FTlsActive = false;        // the handshake ended and its certificate was accepted
    bool FTlsFirst = false;         // this session began TLS before its greeting
    bool FReadWaiting = false;      // text came while the user decided on the certificate
    std::vector<std::string> FCapabilities;
    std::string FCapaReply;         // the CAPA answer gathered so far
    platform::TlsInfo FTlsInfo;     // the latest handshake's outcome
    // A command held while the session is being secured.
    struct THeldCommand {
        std::int32_t State = psIdle;
        std::string Text;
        bool EmptiesReply = false;
    };
    std::unique_ptr<THeldCommand> FHeld;

    // Sending ahead.
    struct TAwaited {
        std::int32_t State = psIdle;
        std::int32_t Number = 0;
        bool EmptiesReply = false;
    };
    bool FUsePipelining = true;
    std::deque<TAwaited> FAwaited;    // replies asked for after the one FState awaits
    std::int32_t FNumber = 0;         // the message number of the command FState awaits
    std::int32_t FReplyNumber = 0;    // that of the reply reported last
    bool FClearReply = false;         // FReply is emptied before the next reply is read into it
    std::string FOut;                 // commands not yet taken by the socket
    std::size_t FOutSent = 0;         // of FOut, the bytes already sent
    bool FBatching = false;           // between BeginBatch and EndBatch
};
