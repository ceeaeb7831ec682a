// TMainForm: a mailbox that signs in with OAuth 2.0. Connect gets a token
// first (TWindowSignIn), the session is held to TLS, and after the greeting
// AUTH goes out instead of USER and PASS. The log shows AUTH, the server's
// answers and the reason of a refusal, never the token.

#include <QCoreApplication>
#include "WindowWords.h"
#include <QLineEdit>
#include <QPushButton>
#include <QStatusBar>
#include <QTimer>

#include "CodePage.h"
#include "MainF.h"
#include "WindowSignIn.h"

void TMainForm::BindSignIn() {
    FSignIn = std::make_unique<TWindowSignIn>(this, FSettings.Path(), FSettings.Protection());
    FSignIn->Ready = [this] {
        // The token is here: Connect goes on, out of the sign-in's handler.
        QTimer::singleShot(0, this, [this] {
            Button1->setEnabled(true);
            Button1->click();
        });
    };
    FSignIn->Failed = [this](const QString& Why) {
        Button1->setEnabled(true);
        ReportFailure(WindowWords::tr("No sign-in: %1").arg(Why));
    };
    FSignIn->Status = [this](const QString& Text) {
        if (Text.isEmpty()) {
            StatusBar1->clearMessage();
        } else {
            StatusBar1->showMessage(Text);
        }
    };
    TKrPop3List* pop = KrPop3List1.get();
    pop->OnAuthChallenge = [this](TKrPop3List*, std::string Answer, std::string Decoded) {
        std::string entry = "AUTH " + FSignIn->Mechanism() + "\r\n" + Answer + "\r\n";
        if (!Decoded.empty()) entry += platform::ToWin1251(QString::fromUtf8(Decoded)) + "\r\n";
        AppendLog(entry);
    };
    pop->OnAuthRecv = [this](TKrPop3List* S, std::string Answer, bool IsAnswer) {
        InTurn([&] {
            AppendLog("AUTH " + FSignIn->Mechanism() + "\r\n" + Answer + "\r\n");
            if (IsAnswer) {
                S->Stat();
                return;
            }
            FSignIn->TokenRefused();
            ReportFailure(WindowWords::tr("The server refused the sign-in: %1")
                              .arg(platform::FromWin1251(Answer)));
        });
    };
}

bool TMainForm::SignInBeforeConnect() {
    switch (FSignIn->BeforeConnect(Edit1->text(), Edit2->text(), !MaskEdit1->text().isEmpty())) {
        case TWindowSignIn::Route::Password:
        case TWindowSignIn::Route::Token:
            return true;
        case TWindowSignIn::Route::Waiting:
            // Connect again is pressed for the user once the token is here.
            Button1->setEnabled(false);
            return false;
        case TWindowSignIn::Route::Stopped:
            return false;
    }
    return false;
}

// A bearer token opens the mailbox to whoever reads it: it goes only over TLS.
void TMainForm::KeepTokenOffClearText() {
    if (FSignIn->Active()) KrPop3List1->SetRequireTls(true);
}

bool TMainForm::SendSignIn() {
    if (!FSignIn->Authenticate(*KrPop3List1)) return false;
    NotePasswordSent();
    return true;
}
