/*
 * Runs one settings search at a time from a small dialog. Start locks the input and passes the
 * address to the finder, whose Asking signals update the label and whose Finished signal leads to
 * Done. Done either accepts the dialog or unlocks the input for another try.
 */
#include "FindSettingsDialog.h"
#include "WindowWords.h"

#include <QDialogButtonBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

#include "ShortLine.h"

TFindSettingsDialog::TFindSettingsDialog(TLookupServices Services, QWidget* Parent) : QDialog(Parent) {
    setObjectName(QStringLiteral("FindSettingsDialog"));
    setWindowTitle(WindowWords::tr("Find settings"));
    auto* column = new QVBoxLayout(this);

    auto* prompt = new QLabel(WindowWords::tr("E-mail address:"), this);
    column->addWidget(prompt);
    AddressEdit = new QLineEdit(this);
    AddressEdit->setObjectName(QStringLiteral("AddressEdit"));
    AddressEdit->setMinimumWidth(280);
    prompt->setBuddy(AddressEdit);
    column->addWidget(AddressEdit);

    StateLabel = new QLabel(this);
    StateLabel->setObjectName(QStringLiteral("StateLabel"));
    // Source names and provider notes are shown literally; the label's default would render text
    // that looks like HTML.
    StateLabel->setTextFormat(Qt::PlainText);
    StateLabel->setWordWrap(true);
    // Room for three lines from the start, so short messages don't shift the layout.
    StateLabel->setMinimumHeight(StateLabel->fontMetrics().height() * 3);
    column->addWidget(StateLabel);

    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Cancel, this);
    FindButton = buttons->addButton(WindowWords::tr("Find"), QDialogButtonBox::ActionRole);
    FindButton->setObjectName(QStringLiteral("FindButton"));
    FindButton->setDefault(true);
    column->addWidget(buttons);
    connect(FindButton, &QPushButton::clicked, this, &TFindSettingsDialog::Start);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);

    FFinder = new TSettingsFinder(std::move(Services), this);
    connect(FFinder, &TSettingsFinder::Asking, this, [this](const QString& Source) {
        StateLabel->setText(WindowWords::tr("Asking %1…").arg(ShortLine(Source, 60)));
    });
    connect(FFinder, &TSettingsFinder::Finished, this, &TFindSettingsDialog::Done);
    // Both accept and reject emit finished, so closing the box mid-search also cancels the search.
    connect(this, &QDialog::finished, FFinder, &TSettingsFinder::Cancel);
}

void TFindSettingsDialog::SetAddress(const QString& Address) { AddressEdit->setText(Address); }

void TFindSettingsDialog::Start() {
    if (FFinder->Running()) return;
    // Locked before Find, so a Finished emitted from inside it would still have Done unlock last.
    FindButton->setEnabled(false);
    AddressEdit->setReadOnly(true);
    StateLabel->setText(WindowWords::tr("Looking up %1…").arg(ShortLine(AddressEdit->text().trimmed(), 60)));
    FFinder->Find(AddressEdit->text());
}

void TFindSettingsDialog::Done(const TFoundSettings& Result) {
    // Stored before accept(), so Result() is already filled when the dialog reports its end; a
    // failed search replaces the earlier result too.
    FResult = Result;
    if (Result.Found) {
        accept();
        return;
    }
    FindButton->setEnabled(true);
    AddressEdit->setReadOnly(false);
    QString text = Result.Problem;
    if (!Result.Note.isEmpty()) text += QLatin1Char('\n') + Result.Note;
    StateLabel->setText(text);
}
