// TMainForm: its part in keeping several mailboxes. The window shows one at
// a time, in its four boxes. Choosing one from a "Mailboxes" menu puts it
// there as a start with it in [main] would (and the tray's choice or a
// notice then lists it, see MainFWatch.cpp); "Keep this mailbox" keeps what
// the boxes hold; "Forget this mailbox" removes the boxes' mailbox with
// everything kept of it, once the user has said yes.

#include <QCoreApplication>
#include <QLineEdit>

#include "Desktop.h"
#include "MailboxRecords.h"
#include "Mailboxes.h"
#include "MainF.h"
#include "TrayWatch.h"
#include "WindowWords.h"

namespace {

// What the user calls the mailbox of Values: its kept name, else "user@host".
QString NameOf(const MailboxBook& Book, const SettingsValues& Values) {
    for (const KeptMailbox& kept : Book.Load(true).Usable) {
        if (MailboxIdentity(kept.Values) == MailboxIdentity(Values)) return kept.Name;
    }
    return DefaultMailboxName(Values);
}

}  // namespace

void TMainForm::BindMailboxes() {
    connect(Watch, &TTrayWatch::MailboxChosen, this, [this](const SettingsValues& Values) { OpenMailbox(Values); });
    connect(Watch, &TTrayWatch::KeepRequested, this, [this] { KeepMailbox(); });
    connect(Watch, &TTrayWatch::ForgetRequested, this, [this] { ForgetMailbox(); });
}

SettingsValues TMainForm::TypedValues() const {
    SettingsValues typed;
    typed.Host = Edit1->text();
    typed.User = Edit2->text();
    typed.Pass = MaskEdit1->text();
    typed.Port = Edit4->text();
    return ValuesToSave(FLoadedSettings, typed);
}

void TMainForm::OpenMailbox(const SettingsValues& Values) {
    // The boxes are the open session's until it ends.
    if (SessionOpen()) {
        ShowNextStep(WindowWords::tr("Disconnect first to open another mailbox."));
        return;
    }
    Edit1->setText(Values.Host);
    Edit2->setText(Values.User);
    MaskEdit1->setText(Values.Pass);
    Edit4->setText(Values.Port);
    // What the boxes now hold is what was loaded; a password that could not
    // be restored is another mailbox's in [main], and is not kept for this one.
    FLoadedSettings = Values;
    FLoadedSettings.KeepStoredPass = false;
    ShowNextStep(QString());
}

void TMainForm::KeepMailbox() {
    const SettingsValues values = TypedValues();
    if (values.Host.trimmed().isEmpty()) {
        ShowNextStep(WindowWords::tr("Type the mailbox's host first."));
        return;
    }
    const SaveResult saved = MailboxBook(FSettings).Keep(values);
    if (!saved.Written) {
        platform::ShowOkBox(this, ApplicationTitle,
                            saved.Problem.isEmpty()
                                ? WindowWords::tr("Unable to write to %1.").arg(FSettings.Path())
                                : WindowWords::tr("Unable to write to %1: %2.").arg(FSettings.Path(), saved.Problem),
                            platform::BoxIcon::Stop);
        return;
    }
    if (saved.PassFault) {
        platform::ShowOkBox(this, ApplicationTitle, PasswordNotSavedText(*saved.PassFault), platform::BoxIcon::Stop);
    }
    ShowNextStep(WindowWords::tr("The mailbox %1 is kept.").arg(NameOf(MailboxBook(FSettings), values)));
    Watch->RefreshMailboxMenus();
}

void TMainForm::ForgetMailbox() {
    const SettingsValues values = TypedValues();
    const QString name = NameOf(MailboxBook(FSettings), values);
    if (SessionOpen()) {
        ShowNextStep(WindowWords::tr("Disconnect first to forget this mailbox."));
        return;
    }
    if (!platform::AskYesNo(this, ApplicationTitle,
                            WindowWords::tr("Forget the mailbox %1?\n\nIts saved password, its records and the ids of the "
                               "messages already seen are removed.")
                                .arg(name))) {
        return;
    }
    const bool done = ::ForgetMailbox(MailboxBook(FSettings), values, Watch->Store());
    Edit1->clear();
    Edit2->clear();
    MaskEdit1->clear();
    Edit4->setText(QStringLiteral("110"));
    FLoadedSettings = SettingsValues{};
    ShowNextStep(done ? WindowWords::tr("The mailbox %1 is forgotten.").arg(name)
                      : WindowWords::tr("The mailbox %1 is forgotten, but not everything kept of it could be removed.").arg(name));
    Watch->RefreshMailboxMenus();
}
