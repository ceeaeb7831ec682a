#pragma once
// "Find settings": the user types an e-mail address and presses Find; the
// search (SettingsFinder.h) says which source it is asking, and once it has
// found the settings the box closes with them (Result()). When nothing is
// found, the box stays open and says why, with the provider's note.

#include <QDialog>

#include "LookupServices.h"
#include "SettingsFinder.h"

class QLabel;
class QLineEdit;
class QPushButton;

class TFindSettingsDialog : public QDialog {
    Q_OBJECT
public:
    TFindSettingsDialog(TLookupServices Services, QWidget* Parent = nullptr);

    void SetAddress(const QString& Address);
    const TFoundSettings& Result() const { return FResult; }

    QLineEdit* AddressEdit = nullptr;
    QPushButton* FindButton = nullptr;
    QLabel* StateLabel = nullptr;

private:
    void Start();
    void Done(const TFoundSettings& Result);

    TSettingsFinder* FFinder = nullptr;
    TFoundSettings FResult;
};
