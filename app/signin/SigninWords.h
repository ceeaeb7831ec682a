#pragma once
// The translator context of the signin room: SigninWords::tr("...").

#include <QCoreApplication>

struct SigninWords {
    Q_DECLARE_TR_FUNCTIONS(signin)
};
