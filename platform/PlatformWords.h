#pragma once
// The translator context of the platform layer: PlatformWords::tr("...").

#include <QCoreApplication>

namespace platform {

struct PlatformWords {
    Q_DECLARE_TR_FUNCTIONS(platform)
};

}  // namespace platform
