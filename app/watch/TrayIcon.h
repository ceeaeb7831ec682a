#pragma once
// The tray icon in its three states: nothing new (the program's icon), new
// mail (a red badge with the count drawn on it) and a failed last check
// (the icon in grey with a "!" badge).

#include <QIcon>

enum class TTrayState { NothingNew, NewMail, Failed };

// Base drawn for State; Count is the number on the new-mail badge (above 99
// it shows "99+").
QIcon TrayStateIcon(const QIcon& Base, TTrayState State, int Count);
