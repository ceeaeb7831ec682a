/*
 * Holds a message list compactly and shows it as a table whose cells the user cannot edit. The
 * grid counts rows with the header as row 0, while the model counts body rows from 0, so grid row
 * N is model row N - 1 and message number N. Cell writes go from the grid to the model, which
 * keeps numbers as integers, other number-cell texts in a side table, and each row's subject and
 * sender as one UTF-8 record in a block arena. The model's counts of live and written bytes decide
 * when the arena is rewritten. Marks for new messages last only until the row count is next set,
 * so they have to be set after it.
 */
#include "MessageGrid.h"
#include "WindowWords.h"

#include <QCoreApplication>
#include <QFont>
#include <QFontMetrics>
#include <QHeaderView>
#include <QStyle>
#include <algorithm>
#include <iterator>

#include "GridRowSizing.h"

// ------------------------------------------------------------------ arena

TTextArena::TPlace TTextArena::Append(std::string_view Text) {
    // Only the last block is tried, and it is never filled past its reserved capacity, so
    // appending does not reallocate its bytes. A text longer than BlockBytes gets a block of its
    // own size, which keeps every record contiguous.
    const std::size_t bytes = Text.size();
    if (FBlocks.empty() || FBlocks.back().size() + bytes > FBlocks.back().capacity()) {
        FBlocks.emplace_back().reserve(std::max(BlockBytes, bytes));
    }
    std::string& block = FBlocks.back();
    const TPlace place{static_cast<std::uint32_t>(FBlocks.size() - 1), static_cast<std::uint32_t>(block.size())};
    block.append(Text);
    return place;
}

// True when the record ends exactly where the last block ends, the one case in which its bytes can
// be taken back instead of being left as waste.
bool TTextArena::IsLast(TPlace Place, std::size_t Bytes) const {
    return !FBlocks.empty() && Place.Block == FBlocks.size() - 1 && Place.Offset + Bytes == FBlocks.back().size();
}

std::size_t TTextArena::Bytes() const {
    std::size_t bytes = FBlocks.capacity() * sizeof(std::string);
    for (const std::string& block : FBlocks) bytes += block.capacity();
    return bytes;
}

// ------------------------------------------------------------------ model

TMessageGridModel::TMessageGridModel(QObject* Parent) : QAbstractTableModel(Parent) {}

// The table is flat, so a valid parent, which would be a cell, has no children.
int TMessageGridModel::rowCount(const QModelIndex& Parent) const {
    return Parent.isValid() ? 0 : static_cast<int>(FRows.size());
}

int TMessageGridModel::columnCount(const QModelIndex& Parent) const { return Parent.isValid() ? 0 : ColumnCount; }

QVariant TMessageGridModel::data(const QModelIndex& Index, int Role) const {
    if (!Index.isValid()) return QVariant();
    if (Role == Qt::DisplayRole) return Text(Index.column(), Index.row());
    // Only the subject column carries the mark; IsMarkedNew takes the message number, hence the +
    // 1.
    const bool markedNew = Index.column() == 1 && IsMarkedNew(Index.row() + 1);
    if (Role == Qt::FontRole && markedNew) {
        QFont font;
        font.setBold(true);
        return font;
    }
    if (Role == Qt::ToolTipRole && markedNew) return WindowWords::tr("new");
    return QVariant();
}

// Replaces all earlier marks. Numbers are 1-based: 3 marks the element at index 2, and a number
// below 1 or past the last row is ignored.
void TMessageGridModel::MarkNew(const std::vector<std::int32_t>& Numbers) {
    FNew.assign(static_cast<std::size_t>(rowCount()), false);
    for (const std::int32_t number : Numbers) {
        if (number >= 1 && number <= rowCount()) FNew[static_cast<std::size_t>(number) - 1] = true;
    }
    // With no rows there is no valid index to report, so the signal is left out.
    if (rowCount() > 0) emit dataChanged(index(0, 1), index(rowCount() - 1, 1), {Qt::FontRole, Qt::ToolTipRole});
}

QVariant TMessageGridModel::headerData(int Section, Qt::Orientation Orientation, int Role) const {
    if (Role != Qt::DisplayRole || Orientation != Qt::Horizontal) return QVariant();
    return HeaderText(Section);
}

Qt::ItemFlags TMessageGridModel::flags(const QModelIndex& Index) const {
    return Index.isValid() ? Qt::ItemIsSelectable | Qt::ItemIsEnabled : Qt::NoItemFlags;
}

QString TMessageGridModel::HeaderText(int Column) const {
    return Column >= 0 && Column < ColumnCount ? FHeader[Column] : QString();
}

void TMessageGridModel::SetHeaderText(int Column, const QString& Text) {
    if (Column < 0 || Column >= ColumnCount) return;
    FHeader[Column] = Text;
    emit headerDataChanged(Qt::Horizontal, Column, Column);
}

void TMessageGridModel::SetBodyRows(int Count) {
    const int now = rowCount();
    // Marks belong to one listing, so they go even when the count stays the same.
    FNew.clear();
    Count = std::max(Count, 0);
    if (Count > now) {
        beginInsertRows(QModelIndex(), now, Count - 1);
        FRows.resize(static_cast<std::size_t>(Count));
        endInsertRows();
    } else if (Count < now) {
        beginRemoveRows(QModelIndex(), Count, now - 1);
        // The live count has to lose the removed rows' bytes while those rows still exist, because
        // Compact later takes it as the arena's exact size.
        for (std::size_t r = static_cast<std::size_t>(Count); r < FRows.size(); ++r) {
            FArenaLive -= FRows[r].SubjectBytes + FRows[r].FromBytes;
        }
        FRows.resize(static_cast<std::size_t>(Count));
        FRows.shrink_to_fit();
        // An aside key holds the row above its two lowest bits. With Count 5, the texts of rows 5
        // and up are erased, so they cannot turn up again if the table grows later.
        for (auto it = FAside.begin(); it != FAside.end();) {
            it = static_cast<int>(it.key() >> 2) >= Count ? FAside.erase(it) : std::next(it);
        }
        Compact();
        endRemoveRows();
    }
}

// An empty text never reaches the arena: a row with neither text has a default place, which need
// not point into any block.
std::string_view TMessageGridModel::SubjectView(const TRow& Row) const {
    return Row.SubjectBytes == 0 ? std::string_view() : std::string_view(FArena.At(Row.Text), Row.SubjectBytes);
}

// The sender's bytes start right behind the subject's in the same record.
std::string_view TMessageGridModel::FromView(const TRow& Row) const {
    return Row.FromBytes == 0 ? std::string_view()
                              : std::string_view(FArena.At(Row.Text) + Row.SubjectBytes, Row.FromBytes);
}

QString TMessageGridModel::Subject(const TRow& Row) const {
    const std::string_view text = SubjectView(Row);
    return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()));
}

QString TMessageGridModel::From(const TRow& Row) const {
    const std::string_view text = FromView(Row);
    return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()));
}

QString TMessageGridModel::Text(int Column, int Row) const {
    if (Row < 0 || Row >= rowCount() || Column < 0 || Column >= ColumnCount) return QString();
    const TRow& row = FRows[static_cast<std::size_t>(Row)];
    switch (Column) {
    case 1:
        return Subject(row);
    case 2:
        return From(row);
    // Columns 0 and 3 hold an integer in which two values are reserved: kEmpty for a blank cell,
    // and kAside for a text kept in FAside.
    default: {
        const std::int32_t value = Column == 0 ? row.Number : row.Size;
        if (value == kEmpty) return QString();
        if (value == kAside) return FAside.value(AsideKey(Column, Row));
        return QString::number(value);
    }
    }
}

void TMessageGridModel::SetText(int Column, int Row, const QString& Text) {
    if (Row < 0 || Row >= rowCount() || Column < 0 || Column >= ColumnCount) return;
    TRow& row = FRows[static_cast<std::size_t>(Row)];
    switch (Column) {
    case 0:
        SetNumberCell(Column, Row, row.Number, Text);
        break;
    case 3:
        SetNumberCell(Column, Row, row.Size, Text);
        break;
    case 1: {
        const QByteArray subject = Text.toUtf8();
        // Both texts share one record, so changing the subject passes the current sender along to
        // be written again.
        SetTextCells(row, {subject.constData(), std::size_t(subject.size())}, FromView(row));
        break;
    }
    default: {
        const QByteArray from = Text.toUtf8();
        SetTextCells(row, SubjectView(row), {from.constData(), std::size_t(from.size())});
        break;
    }
    }
    const QModelIndex cell = index(Row, Column);
    emit dataChanged(cell, cell, {Qt::DisplayRole});
}

void TMessageGridModel::SetNumberCell(int Column, int Row, std::int32_t& Cell, const QString& Text) {
    // The old side text goes first, so a cell that becomes a number or blank leaves no stale
    // entry.
    if (Cell == kAside) FAside.remove(AsideKey(Column, Row));
    if (Text.isEmpty()) {
        Cell = kEmpty;
        return;
    }
    bool ok = false;
    const int value = Text.toInt(&ok);
    // Only the plain decimal form reads back the same from the number.
    if (ok && value != kEmpty && value != kAside && QString::number(value) == Text) {
        Cell = value;
        return;
    }
    Cell = kAside;
    FAside.insert(AsideKey(Column, Row), Text);
}

// Row has to be an element of FRows, since Compact renews only the places found there. Views into
// the arena taken before the call may no longer be valid after it.
void TMessageGridModel::SetTextCells(TRow& Row, std::string_view Subject, std::string_view From) {
    const std::size_t old = std::size_t{Row.SubjectBytes} + Row.FromBytes;
    // The arena's last record is rewritten where it stands (the views still
    // read the bytes before they go); any other one is left behind.
    const std::string record = std::string(Subject).append(From);
    // The old bytes stop being live in either case, but leave the written count only if they are
    // dropped. Changing a 30-byte record to 35 bytes adds 5 to both counts when it is last;
    // otherwise it adds 5 live and 35 written bytes, leaving 30 as waste.
    FArenaLive -= old;
    if (old != 0 && FArena.IsLast(Row.Text, old)) {
        FArena.DropLast(Row.Text);
        FArenaBytes -= old;
    }
    Row.SubjectBytes = static_cast<std::uint32_t>(Subject.size());
    Row.FromBytes = static_cast<std::uint32_t>(From.size());
    Row.Text = record.empty() ? TTextArena::TPlace{} : FArena.Append(record);
    FArenaLive += record.size();
    FArenaBytes += record.size();
    // Compacts once the waste exceeds both the live bytes and 1 MiB. With 3 MiB live it waits for
    // more than 3 MiB of waste, so the cost of copying is spread over many writes.
    if (FArenaBytes - FArenaLive > std::max<std::size_t>(FArenaLive, 1 << 20)) Compact();
}

// Copies every live record into a fresh arena, in row order.
void TMessageGridModel::Compact() {
    TTextArena arena;
    for (TRow& row : FRows) {
        const std::size_t bytes = std::size_t{row.SubjectBytes} + row.FromBytes;
        // Reads from the old arena, which therefore has to stay in place until the loop is done.
        if (bytes != 0) row.Text = arena.Append({FArena.At(row.Text), bytes});
    }
    FArena = std::move(arena);
    FArenaBytes = FArenaLive;
}

// An estimate: the side table's own hash overhead is not counted.
std::size_t TMessageGridModel::MemoryBytes() const {
    std::size_t aside = 0;
    for (const QString& text : FAside) aside += sizeof(quint64) + sizeof(QString) + text.size() * sizeof(QChar);
    return FRows.capacity() * sizeof(TRow) + FArena.Bytes() + aside;
}

// ------------------------------------------------------------------- view

namespace {

// Stands in for "Arial".
QFont GridFont() {
    QFont font;
    font.setFamilies({QStringLiteral("Arial"), QStringLiteral("Liberation Sans")});
    font.setPixelSize(12);
    return font;
}

}  // namespace

TStringGrid::TStringGrid(QWidget* Parent) : QTableView(Parent), FModel(new TMessageGridModel(this)) {
    setObjectName(QStringLiteral("StringGrid1"));
    setModel(FModel);
    setFont(GridFont());
    // The count includes the header, so 2 means one body row.
    SetRowCount(2);
    const int widths[] = {NumberColumnWidth, 318, 192, 75};
    for (int c = 0; c < TMessageGridModel::ColumnCount; ++c) setColumnWidth(c, widths[c]);
    // Records the starting width as one set by the code, so FitNumberColumn does not take it for
    // the user's.
    FNumberWidthSet = columnWidth(0);
    verticalHeader()->setVisible(false);
    verticalHeader()->setDefaultSectionSize(18);
    verticalHeader()->setSectionResizeMode(QHeaderView::Interactive);
    EnableRowResizing(*this);
    horizontalHeader()->setSectionResizeMode(QHeaderView::Interactive);
    horizontalHeader()->setFixedHeight(18);
    horizontalHeader()->setHighlightSections(false);
    setShowGrid(true);
    setSelectionBehavior(QAbstractItemView::SelectRows);
    setSelectionMode(QAbstractItemView::SingleSelection);
    setEditTriggers(QAbstractItemView::NoEditTriggers);
}

void TStringGrid::SetRowCount(int Count) {
    FModel->SetBodyRows(Count - 1);
    FitNumberColumn();
}

int TStringGrid::NumberWidth(int Largest) const {
    // Only the count of digits matters: 1500 gives four, and a negative value is treated as 0,
    // giving one.
    const int digits = static_cast<int>(QString::number(std::max(Largest, 0)).size());
    const QFontMetrics metrics(font());
    // The widest digit in every place, so no number of as many digits is wider.
    QChar widest = QLatin1Char('0');
    for (char c = '1'; c <= '9'; ++c) {
        if (metrics.horizontalAdvance(QLatin1Char(c)) > metrics.horizontalAdvance(widest)) widest = QLatin1Char(c);
    }
    // A cell's text keeps the style's margin on either side, and the grid
    // line takes the cell's last pixel.
    const int margin = style()->pixelMetric(QStyle::PM_FocusFrameHMargin, nullptr, this) + 1;
    const int line = showGrid() ? 1 : 0;
    return metrics.horizontalAdvance(QString(digits, widest)) + 2 * margin + line;
}

void TStringGrid::FitNumberColumn() {
    const int needed = std::max(NumberColumnWidth, NumberWidth(FModel->rowCount()));
    const int now = columnWidth(0);
    // A width other than the last one set here means the user dragged the column. If 40 was set
    // and 48 is needed, a column dragged to 60 stays, while one dragged to 30 is widened to 48.
    if (now != FNumberWidthSet && now >= needed) return;  // the user's width, and wide enough
    setColumnWidth(0, needed);
    FNumberWidthSet = needed;
}

QString TStringGrid::Cells(int Column, int Row) const {
    return Row == 0 ? FModel->HeaderText(Column) : FModel->Text(Column, Row - 1);
}

void TStringGrid::SetCells(int Column, int Row, const QString& Text) {
    if (Row == 0) {
        FModel->SetHeaderText(Column, Text);
    } else {
        FModel->SetText(Column, Row - 1, Text);
    }
}

// With no current cell this gives 1, the first body row, never the header's 0.
int TStringGrid::Row() const { return currentIndex().isValid() ? currentIndex().row() + 1 : 1; }
