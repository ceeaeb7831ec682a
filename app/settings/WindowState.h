#pragma once
// What the window remembers between runs, in section [window] of the
// settings file: its size and position, the splitter between the grid and
// the log pane, the Win/Koi choice, and the folder a message or attachment
// was last saved into. Read and written through SettingsStore, so every
// other line of the file stays as it is.

#include <QByteArray>
#include <QString>
#include <optional>

struct TWindowState {
    QByteArray Geometry;      // as QWidget::saveGeometry gives it; empty: none kept
    QByteArray Splitter;      // as QSplitter::saveState gives it; empty: none kept
    std::optional<bool> Koi;  // the Win/Koi choice; none kept: the window's default
};

TWindowState LoadWindowState(const QString& SettingsPath);
// Writes the three, keeping every other line of the file.
bool SaveWindowState(const QString& SettingsPath, const TWindowState& State);

// The folder last saved into; empty when none is kept or it is gone.
QString LoadSaveFolder(const QString& SettingsPath);
bool SaveSaveFolder(const QString& SettingsPath, const QString& Folder);
