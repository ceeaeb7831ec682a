#pragma once
// Writes the session's log entries into the log pane. Entries are
// Windows-1251 bytes with "\r\n" line breaks; each goes in as a new line:
// into the last line when that is empty, otherwise after a line break.
//
// A short entry is written at once. A long one (a retrieved message) is
// written in pieces, one per pass of the event loop, so the window keeps
// answering while megabytes go in; entries that come meanwhile wait their
// turn, so the log keeps its order. Appended text is not part of the pane's
// undo history.

#include <QObject>
#include <deque>
#include <string>
#include <string_view>

class QPlainTextEdit;

class TLogPane : public QObject {
    Q_OBJECT
public:
    explicit TLogPane(QPlainTextEdit* Pane);

    // Convert, when given, turns the entry's bytes into the bytes to show; it
    // must work byte for byte (it is applied to one piece at a time) and
    // leave ASCII as it is.
    using TConvert = std::string (*)(std::string_view);
    void Append(std::string Entry, TConvert Convert = nullptr);
    // Empties the pane and drops whatever was still to be written.
    void Clear();
    // Whether part of an entry is still to be written.
    bool Pending() const { return !FEntries.empty(); }

    // Bytes of an entry written per pass of the event loop.
    static constexpr std::size_t PieceBytes = 128 * 1024;

private:
    void WriteSome();
    void Schedule();
    void Insert(const QString& Text);

    QPlainTextEdit* FPane;
    struct Entry {
        std::string Bytes;
        TConvert Convert;
    };
    std::deque<Entry> FEntries;  // the front one is being written
    std::size_t FWritten = 0;          // bytes of the front entry already in the pane
    bool FBreakAfter = false;          // the front entry went into an empty last line
    bool FScheduled = false;
};
