#pragma once
// The translator context of the view room: ViewWords::tr("...").

#include <QCoreApplication>

struct ViewWords {
    Q_DECLARE_TR_FUNCTIONS(view)
};
