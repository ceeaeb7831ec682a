#pragma once
// The translator context of the window room: WindowWords::tr("...").

#include <QCoreApplication>

struct WindowWords {
    Q_DECLARE_TR_FUNCTIONS(window)
};
