#pragma once
// The translator context of the session room: SessionWords::tr("...").

#include <QCoreApplication>

struct SessionWords {
    Q_DECLARE_TR_FUNCTIONS(session)
};
