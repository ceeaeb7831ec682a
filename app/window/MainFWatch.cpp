// TMainForm: its part in watching the mailbox. The listing ends with one
// UIDL, whose ids become the ones the user has seen in the session's mailbox
// (as Connect found the boxes), and the rows of messages that arrived since
// the listing before are marked new; the tray watch gets the account as the
// boxes hold it; a notice followed or the icon clicked for new mail lists the
// mailbox as Connect does; the status bar and the window's empty background
// offer the watch's choices as a context menu (the only way to them without
// a tray); closing hides the window while watching.

#include <QCloseEvent>
#include <QCoreApplication>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>
#include <QStatusBar>

#include "MainF.h"
#include "TrayWatch.h"

void TMainForm::BindWatch() {
    KrPop3List1->OnUidlRecv = [this](TKrPop3List* S, std::string A, bool I) {
        InTurn([&] { KrPop3List1UidlRecv(S, A, I); });
    };
    TTrayWatch::THooks hooks;
    hooks.Account = [this] {
        SettingsValues typed;
        typed.Host = Edit1->text();
        typed.User = Edit2->text();
        typed.Pass = MaskEdit1->text();
        typed.Port = Edit4->text();
        return ValuesToSave(FLoadedSettings, typed);
    };
    hooks.SessionOpen = [this] {
        return Button2->isEnabled() || KrPop3List1->Socket() != 0 || KrPop3List1->LookupPending();
    };
    hooks.Conversion = [this]() -> TRawTextConversion {
        return [this](std::string_view Text) { return DecodeText(std::string(Text)); };
    };
    Watch = new TTrayWatch(*this, FSettings.Path(), std::move(hooks), TUidStore(), this);
    // Connect itself: every rule of a session (TLS, consent, pins) applies.
    // A check under way ends first: one session at a time to the mailbox.
    connect(Watch, &TTrayWatch::ListingRequested, this, [this] {
        const auto list = [this] {
            if (Button1->isEnabled()) Button1->click();
        };
        if (!Watch->Checking()) return list();
        connect(Watch, &TTrayWatch::CheckFinished, this, list, Qt::SingleShotConnection);
    });
    for (QWidget* area : {static_cast<QWidget*>(StatusBar1), static_cast<QWidget*>(Panel1)}) {
        area->setContextMenuPolicy(Qt::CustomContextMenu);
        connect(area, &QWidget::customContextMenuRequested, this,
                [this, area](const QPoint& At) { Watch->WindowMenu()->popup(area->mapToGlobal(At)); });
    }
    connect(Watch, &TTrayWatch::QuitRequested, this, [this] {
        FQuitFromTray = true;
        if (close()) QCoreApplication::quit();
        FQuitFromTray = false;
    });
}

// The last row of the listing is filled: the ids of what it showed follow.
void TMainForm::ListingEnded(std::int32_t Row) {
    if (Row != FMessageCount || StopListing) return;
    SendInTurn([this] { KrPop3List1->Uidl(); });
}

void TMainForm::KrPop3List1UidlRecv(TKrPop3List*, const std::string& Answer, bool IsAnswer) {
    // The ids themselves would flood the log; its status line is logged.
    const std::size_t lineEnd = Answer.find("\r\n");
    AppendLog("UIDL\r\n" + Answer.substr(0, lineEnd) + "\r\n");
    StringGrid1->Model().MarkNew(
        Watch->RecordListing(SessionHost(), KrPop3List1->Port(), SessionUser(), Answer, IsAnswer, FMessageCount));
}

bool TMainForm::HideToTray() {
    if (FQuitFromTray || Watch == nullptr || !Watch->HidesOnClose()) return false;
    KeepWindowState();
    hide();
    Watch->HiddenToTray();
    return true;
}
