#pragma once
// The copies of messages handed to another program (the mail program), and
// their end. They live in a private folder of their own,
// $XDG_RUNTIME_DIR/birchlow (else the cache folder, ~/.cache/birchlow),
// made for the owner only (0700) and refused when it is a link or open to
// others (PrivateFiles.h). Each copy is named "birchlow-XXXXXX.eml" and is
// readable by its owner only.
//
// Copies are the program's to remove: its own go when it ends (when this
// object goes), except one whose handler is still running and was started
// less than HANDLER_GRACE before (the mail program may still be reading it;
// a later start removes it). Copies older than STALE_AFTER, left by a run
// that ended without cleaning up, are removed when a run starts.

#include <QDateTime>
#include <QString>
#include <chrono>
#include <string_view>
#include <vector>

class QFileDevice;

// Writes Bytes whole into File; the device's error text when it cannot.
QString WriteAll(QFileDevice& File, std::string_view Bytes);

// How long a copy whose handler still runs is left at the end of the run.
constexpr std::chrono::minutes HANDLER_GRACE{5};
// How old a copy left by an earlier run is when a start removes it.
constexpr std::chrono::hours STALE_AFTER{24};

class TTemporaryFiles {
public:
    explicit TTemporaryFiles(QString Folder = DefaultFolder());
    // Removes this run's copies (see above).
    ~TTemporaryFiles();
    TTemporaryFiles(const TTemporaryFiles&) = delete;
    TTemporaryFiles& operator=(const TTemporaryFiles&) = delete;

    // $XDG_RUNTIME_DIR/birchlow; without XDG_RUNTIME_DIR, the cache folder's
    // birchlow ($XDG_CACHE_HOME/birchlow, else ~/.cache/birchlow).
    static QString DefaultFolder();
    // The program's own, for the whole run.
    static TTemporaryFiles& ForThisRun();

    QString Folder() const { return FFolder; }

    // Writes Bytes to a new private copy; Written gets its path. Gives an
    // empty text, or why it could not be written.
    QString Write(std::string_view Bytes, QString& Written);
    // Path was handed to a handler running as process Pid (0: not known).
    void HandedOver(const QString& Path, qint64 Pid);
    // Removes the copies older than MaxAge, this run's own left alone.
    void RemoveStale(std::chrono::seconds MaxAge = STALE_AFTER);
    // Removes this run's copies, except those whose handler still runs and
    // was started less than Grace ago.
    void RemoveOwn(std::chrono::seconds Grace = HANDLER_GRACE);

private:
    struct TCopy {
        QString Path;
        qint64 Pid = 0;
        QDateTime Handed;
    };
    QString FFolder;
    std::vector<TCopy> FCopies;
};

// The start of a run: copies left by earlier runs are cleared away.
void RemoveStaleTemporaries();
