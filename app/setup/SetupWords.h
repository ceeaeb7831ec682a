#pragma once
// The translator context of the setup room: SetupWords::tr("...").

#include <QCoreApplication>

struct SetupWords {
    Q_DECLARE_TR_FUNCTIONS(setup)
};
