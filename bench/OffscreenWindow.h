#pragma once
// The real main window for the benchmarks: offscreen, on settings of its own.

#include <QTemporaryDir>
#include <memory>

#include "MainF.h"
#include "PeakMemory.h"

namespace bench {

// The main window, shown offscreen, with its settings in a temporary folder.
// Needs the application object; the platform is chosen before it is made
// (see UseOffscreenPlatform).
struct OffscreenWindow {
    QTemporaryDir Dir;
    std::unique_ptr<TMainForm> Form;
    OffscreenWindow()
        : Form(std::make_unique<TMainForm>(SettingsFile(Dir.filePath(QStringLiteral("birchlow.ini")),
                                                        platform::PasswordProtection(Dir.filePath(QStringLiteral("key")))))) {
        Form->show();
    }
};

inline void UseOffscreenPlatform() { qputenv("QT_QPA_PLATFORM", "offscreen"); }

}  // namespace bench
