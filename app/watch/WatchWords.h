#pragma once
// The translator context of the watch room: WatchWords::tr("...").

#include <QCoreApplication>

struct WatchWords {
    Q_DECLARE_TR_FUNCTIONS(watch)
};
