#pragma once
// Folders and files for their owner's eyes only (the settings, the state
// kept between checks), each file replaced in one step.

#include <QByteArray>
#include <QString>

// Creates Folder and any missing parents, each new one for the owner only
// (0700). Folders already there are left as they are. False when a part of
// the path is not a folder or cannot be made.
bool MakePrivateFolder(const QString& Folder);

// Replaces the file at Path with Content in one step: a temporary file beside
// it, readable and writable by the owner only (0600) before anything is
// written to it, renamed into place once all of Content is on disk. False,
// with the old file left as it was, when any of that fails.
bool WritePrivateFile(const QString& Path, const QByteArray& Content);
