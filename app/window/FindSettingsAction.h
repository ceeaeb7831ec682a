#pragma once
// The "Find settings…" entry of a menu (the status bar's context menu).

#include <functional>

class QAction;
class QMenu;

// Adds the entry to Menu; choosing it runs Run.
QAction* AddFindSettingsAction(QMenu& Menu, std::function<void()> Run);
