#pragma once
// Starting with the desktop: an XDG autostart entry,
// $XDG_CONFIG_HOME/autostart/birchlow.desktop (else ~/.config/autostart/),
// that starts the program with --hidden. The entry's presence is the
// setting; nothing about it is kept elsewhere.

#include <QByteArray>
#include <QString>

// Where the entry lives.
QString AutostartFile();
bool AutostartEnabled();
// Writes the entry starting Program (an absolute path), or removes it. False
// when the file could not be written or removed, or Program is not an
// absolute path one line can hold.
bool SetAutostart(bool On, const QString& Program);
// The entry's text for Program: its path quoted as a desktop entry's Exec
// line wants it, whatever characters it holds.
QByteArray AutostartEntry(const QString& Program);
