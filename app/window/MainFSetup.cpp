// TMainForm: setting the mailbox up. "Find settings…" in the status bar's
// context menu fills the host, user, password and port boxes from what an
// address gives (FindSettingsDialog.h); the provider's note, and the next
// step for a refusal the window logs, show in the status bar.

#include <QLabel>
#include <QLineEdit>
#include <QStatusBar>

#include "CodePage.h"
#include "FindSettingsDialog.h"
#include "MainF.h"
#include "RefusalAdvice.h"
#include "ReplyParsing.h"

void TMainForm::BindSetup() {
    NextStepLabel = new QLabel(StatusBar1);
    NextStepLabel->setObjectName(QStringLiteral("NextStepLabel"));
    NextStepLabel->setTextFormat(Qt::PlainText);
    // A long sentence is cut short in the bar, never widens the window; the
    // whole of it is in the tooltip.
    NextStepLabel->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    StatusBar1->addWidget(NextStepLabel, 2);
    // "Find settings…" is in the status bar's context menu (MainFWatch.cpp).
}

void TMainForm::ShowNextStep(const QString& Text) {
    NextStepLabel->setText(Text);
    NextStepLabel->setToolTip(Text);
}

void TMainForm::FindSettings() {
    if (!LookupServices.Fetcher || !LookupServices.Resolver) LookupServices = NetworkLookupServices();
    TFindSettingsDialog dialog(LookupServices, this);
    // The user box often holds the address already.
    if (Edit2->text().contains(QLatin1Char('@'))) dialog.SetAddress(Edit2->text().trimmed());
    if (dialog.exec() != QDialog::Accepted) return;
    const TFoundSettings& found = dialog.Result();
    Edit1->setText(found.Host);
    Edit2->setText(found.User);
    // The password of another account would only be refused.
    MaskEdit1->clear();
    Edit4->setText(QString::number(found.Port));
    AppendLog(platform::ToWin1251(QStringLiteral("POP3 - Settings from %1: %2, port %3, %4\r\n")
                                      .arg(found.Source, found.Host)
                                      .arg(found.Port)
                                      .arg(TlsModeName(found.Tls))));
    ShowNextStep(found.Note);
    activateWindow();
    MaskEdit1->setFocus();
}

// A refused greeting, user name or password: the reply is logged already;
// what to do about it goes to the status bar and the log.
void TMainForm::TellRefusal(const std::string& Answer) {
    const QString advice = RefusalAdvice(platform::FromWin1251(pop3::Trim(Answer)), SessionHost());
    if (advice.isEmpty()) return;
    ShowNextStep(advice);
    AppendLog(platform::ToWin1251(QStringLiteral("POP3 - %1\r\n").arg(advice)));
}
