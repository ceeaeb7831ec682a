#pragma once
// The translator context of the settings room: SettingsWords::tr("...").

#include <QCoreApplication>

struct SettingsWords {
    Q_DECLARE_TR_FUNCTIONS(settings)
};
