#pragma once
// Files the message view writes: the message as received (.eml), an
// attachment into a folder the user chose, and a private temporary copy for
// the mail program. Each gives an empty text on success, else the reason.

#include <QString>
#include <string_view>

// A name fit to be one file inside a folder: whatever comes before the last
// "/" or "\" dropped, control characters removed, blanks and dots trimmed
// from the ends, kept within 200 bytes of UTF-8; "attachment" when nothing
// is left (or only "." or "..").
QString CleanAttachmentName(const QString& Name);

// Writes Bytes to Path (created or replaced), byte for byte.
QString WriteMessageFile(const QString& Path, std::string_view Bytes);

// Writes Bytes as a new file inside Folder under the cleaned Name; an
// existing file is never replaced (" (2)", " (3)"... are tried) and no link
// is followed. Written gets the path of the file.
QString WriteAttachmentFile(const QString& Folder, const QString& Name, std::string_view Bytes, QString& Written);

// Writes Bytes to a new file readable by its owner only (0600) among this
// run's copies for other programs (TemporaryFiles.h), named
// "birchlow-XXXXXX.eml". Written gets its path.
QString WritePrivateTemporary(std::string_view Bytes, QString& Written);
