// TMainForm: its part in watching the mailbox. The listing ends with one
// UIDL, whose ids of the listed messages become the ones the user has seen
// in the session's mailbox (as Connect found the boxes), and the rows of
// messages that arrived since the listing before are marked new; the tray
// watch gets the account as the boxes hold it, and its check gives way to
// the window's Connect; a notice followed or the icon clicked for new mail
// lists the mailbox as Connect does; the status bar and the window's empty
// background offer the watch's choices as a context menu (the only way to
// them without a tray); closing hides the window while watching (once its
// session has ended).

#include <QCloseEvent>
#include <QCoreApplication>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>
#include <QStatusBar>

#include "FindSettingsAction.h"
#include "MainF.h"
#include "TrayWatch.h"

// Every message a listing can show has its id kept.
static_assert(MAX_LISTED_MESSAGES <= MAX_SEEN_IDS);

void TMainForm::BindWatch() {
    KrPop3List1->OnUidlRecv = [this](TKrPop3List* S, std::string A, bool I) {
        InTurn([&] { KrPop3List1UidlRecv(S, std::move(A), I); });
    };
    TTrayWatch::THooks hooks;
    hooks.Account = [this] { return TypedValues(); };
    hooks.SessionOpen = [this] { return SessionOpen(); };
    hooks.Protection = [this] { return FSettings.Protection(); };
    hooks.Conversion = [this]() -> TRawTextConversion {
        return [this](std::string_view Text) { return DecodeText(std::string(Text)); };
    };
    Watch = new TTrayWatch(*this, FSettings.Path(), std::move(hooks), TUidStore(), this);
    // Connect itself: every rule of a session (TLS, consent, pins) applies,
    // and a check under way ends first (Button1Click).
    connect(Watch, &TTrayWatch::ListingRequested, this, [this] {
        if (Button1->isEnabled()) Button1->click();
    });
    // The listing is filed: the rows of what arrived since the listing before
    // are marked.
    connect(Watch, &TTrayWatch::ListingRecorded, this,
            [this](const std::vector<std::int32_t>& Fresh) { StringGrid1->Model().MarkNew(Fresh); });
    Watch->WindowMenu()->addSeparator();
    AddFindSettingsAction(*Watch->WindowMenu(), [this] { FindSettings(); });
    for (QWidget* area : {static_cast<QWidget*>(StatusBar1), static_cast<QWidget*>(Panel1)}) {
        area->setContextMenuPolicy(Qt::CustomContextMenu);
        connect(area, &QWidget::customContextMenuRequested, this,
                [this, area](const QPoint& At) { Watch->WindowMenu()->popup(area->mapToGlobal(At)); });
    }
    connect(Watch, &TTrayWatch::QuitRequested, this, [this] {
        FQuitFromTray = true;
        if (close()) QCoreApplication::quit();
        // A session being ended first: the program ends once it has.
        if (!FCloseAfterSession) FQuitFromTray = false;
    });
    // A Connect that waited for a check to end goes ahead once it has.
    connect(Watch, &TTrayWatch::CheckFinished, this, [this] { SessionEnded(); });
    BindMailboxes();
}

// The session that had to end before the window could close has ended.
void TMainForm::ClosePending() {
    const bool quit = FQuitFromTray;
    if (close() && quit) QCoreApplication::quit();
    FQuitFromTray = false;
}

// The last row of the listing is filled: the ids of what it showed follow.
void TMainForm::ListingEnded(std::int32_t Row) {
    if (Row != FMessageCount || StopListing) return;
    SendInTurn([this] { KrPop3List1->Uidl(); });
}

void TMainForm::KrPop3List1UidlRecv(TKrPop3List*, std::string Answer, bool IsAnswer) {
    // The ids themselves would flood the log; its status line is logged.
    const std::size_t lineEnd = Answer.find("\r\n");
    AppendLog("UIDL\r\n" + Answer.substr(0, lineEnd) + "\r\n");
    // The listing showed messages 1 to FMessageCount: those are seen, and any
    // beyond the bound stay new. The reply is read and filed off this thread.
    Watch->RecordListing(SessionHost(), KrPop3List1->Port(), SessionUser(), std::move(Answer), IsAnswer, FMessageCount,
                         FServerCount);
}

bool TMainForm::HideToTray() {
    if (FQuitFromTray || Watch == nullptr || !Watch->HidesOnClose()) return false;
    KeepWindowState();
    hide();
    Watch->HiddenToTray();
    return true;
}
