#pragma once
// Folders and files for their owner's eyes only (the settings, the state
// kept between checks), each file replaced in one step.
//
// Nothing is ever written through a symbolic link: a link in the place of a
// private file or of the folder that holds it is refused, and so is a
// folder that belongs to another user or that others than its owner may
// write to (anyone who can write there could put a link in place between
// two steps). A refusal says which path and why, on standard error and in
// the Problem text for the caller to show; nothing is written then.

#include <QByteArray>
#include <QString>

// Why Folder may not hold private files: a link, not a folder, another
// user's, or writable by group or others. Empty when it may (or when it is
// not there yet).
QString PrivateFolderProblem(const QString& Folder);

// Why the private file at Path may not be written: a link, or not a regular
// file. Empty when it may (or when it is not there yet).
QString PrivateFileProblem(const QString& Path);

// Creates Folder and any missing parents, each new one for the owner only
// (0700). Folders already there are left as they are, but Folder itself must
// pass PrivateFolderProblem. False when a part of the path is not a folder or
// cannot be made, or when Folder is refused (Problem then says why).
bool MakePrivateFolder(const QString& Folder, QString* Problem = nullptr);

// Replaces the file at Path with Content in one step: a temporary file beside
// it, readable and writable by the owner only (0600) before anything is
// written to it, renamed into place once all of Content is on disk. False,
// with the old file left as it was, when any of that fails or when Path or
// its folder is refused (Problem then says why).
bool WritePrivateFile(const QString& Path, const QByteArray& Content, QString* Problem = nullptr);
