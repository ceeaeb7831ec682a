#include "LogPane.h"

#include <QPlainTextEdit>
#include <QScrollBar>
#include <QTextBlock>
#include <QTextDocument>
#include <QTimer>

#include "CodePage.h"

TLogPane::TLogPane(QPlainTextEdit* Pane) : QObject(Pane), FPane(Pane) {}

void TLogPane::Append(std::string Bytes, TConvert Convert) {
    FEntries.push_back(Entry{std::move(Bytes), Convert});
    if (FEntries.size() == 1 && FEntries.front().Bytes.size() <= PieceBytes) {
        WriteSome();  // the common case: in at once
    } else {
        Schedule();
    }
}

void TLogPane::Clear() {
    FEntries.clear();
    FWritten = 0;
    FPane->clear();
}

void TLogPane::Schedule() {
    if (FScheduled || FEntries.empty()) return;
    FScheduled = true;
    QTimer::singleShot(0, this, [this] {
        FScheduled = false;
        WriteSome();
    });
}

// Writes the next piece of the front entry, and schedules the rest.
void TLogPane::WriteSome() {
    if (FEntries.empty()) return;
    const std::string& entry = FEntries.front().Bytes;
    const TConvert convert = FEntries.front().Convert;
    const bool starting = FWritten == 0;
    std::size_t end = std::min(entry.size(), FWritten + PieceBytes);
    if (end < entry.size()) {
        // End the piece after a line break, and never between "\r" and "\n".
        const std::size_t lineEnd = entry.rfind('\n', end - 1);
        if (lineEnd != std::string::npos && lineEnd >= FWritten) {
            end = lineEnd + 1;
        } else if (entry[end - 1] == '\r') {
            ++end;
        }
    }
    const std::string_view piece = std::string_view(entry).substr(FWritten, end - FWritten);
    QString text = convert != nullptr ? platform::FromWin1251(convert(piece)) : platform::FromWin1251(piece);
    text.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
    if (starting) {
        // A new line at the end: into the last line when it is empty (a line
        // break then follows the entry), otherwise after a line break.
        FBreakAfter = FPane->document()->lastBlock().text().isEmpty();
        if (!FBreakAfter) text.prepend(QLatin1Char('\n'));
    }
    FWritten = end;
    if (FWritten >= entry.size()) {
        if (FBreakAfter) text.append(QLatin1Char('\n'));
        FEntries.pop_front();
        FWritten = 0;
    }
    Insert(text);
    if (!FEntries.empty()) Schedule();
}

void TLogPane::Insert(const QString& Text) {
    QTextDocument* document = FPane->document();
    document->setUndoRedoEnabled(false);
    QTextCursor cursor(document);
    cursor.movePosition(QTextCursor::End);
    cursor.insertText(Text);
    document->setUndoRedoEnabled(true);
    FPane->verticalScrollBar()->setValue(FPane->verticalScrollBar()->maximum());
}
