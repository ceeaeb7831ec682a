// TMainForm: its part in watching the mailbox. The listing ends with one
// UIDL, whose ids become the ones the user has seen in the session's mailbox
// (as Connect found the boxes); the tray watch gets the account as the boxes
// hold it, and its check gives way to the window's Connect; closing hides the
// window while watching (once its session has ended).

#include <QCloseEvent>
#include <QCoreApplication>
#include <QLineEdit>
#include <QPushButton>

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
    hooks.SessionOpen = [this] { return SessionOpen(); };
    hooks.Conversion = [this]() -> TRawTextConversion {
        return [this](std::string_view Text) { return DecodeText(std::string(Text)); };
    };
    Watch = new TTrayWatch(*this, FSettings.Path(), std::move(hooks), TUidStore(), this);
    connect(Watch, &TTrayWatch::QuitRequested, this, [this] {
        FQuitFromTray = true;
        if (close()) QCoreApplication::quit();
        // A session being ended first: the program ends once it has.
        if (!FCloseAfterSession) FQuitFromTray = false;
    });
    // A Connect that waited for a check to end goes ahead once it has.
    connect(Watch, &TTrayWatch::CheckFinished, this, [this] { SessionEnded(); });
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

void TMainForm::KrPop3List1UidlRecv(TKrPop3List*, const std::string& Answer, bool IsAnswer) {
    // The ids themselves would flood the log; its status line is logged.
    const std::size_t lineEnd = Answer.find("\r\n");
    AppendLog("UIDL\r\n" + Answer.substr(0, lineEnd) + "\r\n");
    Watch->RecordListing(SessionHost(), KrPop3List1->Port(), SessionUser(), Answer, IsAnswer, FMessageCount);
}

bool TMainForm::HideToTray() {
    if (FQuitFromTray || Watch == nullptr || !Watch->HidesOnClose()) return false;
    hide();
    Watch->HiddenToTray();
    return true;
}
