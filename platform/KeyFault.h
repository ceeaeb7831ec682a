#pragma once
// What can be wrong with the file that holds the password key, and the words
// that tell the user what is wrong and how to put it right.

#include <QString>

namespace platform {

struct KeyFault {
    enum class Kind {
        OpenToOthers,    // group or others have rights on the file (Mode)
        OtherOwner,      // the file belongs to another account (Owner)
        Empty,           // the file holds nothing
        WrongSize,       // the file holds Size bytes, not a key
        NotAFile,        // a symbolic link, folder, device or pipe
        Unreadable,      // the file cannot be opened or read (Error)
        FolderUnusable,  // its folder cannot be made or written to (Error)
        Unwritable,      // a new key could not be written (Error)
        NoCrypto,        // the encryption library did not start
    };

    Kind What = Kind::Unreadable;
    QString Path;  // the key file
    int Error = 0;  // errno, where one applies
    qint64 Size = 0;
    unsigned Owner = 0;
    unsigned Mode = 0;  // permission bits
};

// One or two sentences: what is wrong with the key file, and how to put it
// right. Names the key file; never shows the key.
QString DescribeKeyFault(const KeyFault& Fault);

}  // namespace platform
