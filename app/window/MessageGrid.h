#pragma once
// The message grid: a table model that keeps the listing's rows compactly and
// the view that shows them.
//
// Row 0 of the grid is the header (shown as the view's column header); rows
// from 1 on are the body, row n belonging to message n. The model's own rows
// count from 0, so grid row n is model row n - 1.
//
// A body row costs a few dozen bytes: the number and the size are kept as
// integers, the subject and the sender as one UTF-8 record in a text arena
// shared by all rows (TTextArena). The listing writes a row's subject and sender one after
// the other, so the record it rewrites is the arena's last and is rewritten in
// place; a rewrite elsewhere (a deletion mark) leaves the old record behind,
// and the arena is compacted once such leftovers outweigh what is live. A
// number or size cell given text that is not a plain decimal number keeps it
// aside, so every cell still reads back exactly as written.

#include <QAbstractTableModel>
#include <QByteArray>
#include <QHash>
#include <QString>
#include <QTableView>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

// Text records kept in blocks that never move once allocated: growing copies
// nothing, and a record is found by its block and its offset there.
class TTextArena {
public:
    struct TPlace {
        std::uint32_t Block = 0;
        std::uint32_t Offset = 0;
    };
    static constexpr std::size_t BlockBytes = 64 * 1024;

    // Stores Text; it never moves afterwards.
    TPlace Append(std::string_view Text);
    const char* At(TPlace Place) const { return FBlocks[Place.Block].data() + Place.Offset; }
    // Whether the Bytes at Place are the last ones stored, and dropping them.
    bool IsLast(TPlace Place, std::size_t Bytes) const;
    void DropLast(TPlace Place) { FBlocks[Place.Block].resize(Place.Offset); }
    std::size_t Bytes() const;  // allocated
    void Clear() { FBlocks.clear(); }

private:
    std::vector<std::string> FBlocks;
};

class TMessageGridModel : public QAbstractTableModel {
    Q_OBJECT
public:
    static constexpr int ColumnCount = 4;

    explicit TMessageGridModel(QObject* Parent = nullptr);

    int rowCount(const QModelIndex& Parent = QModelIndex()) const override;
    int columnCount(const QModelIndex& Parent = QModelIndex()) const override;
    QVariant data(const QModelIndex& Index, int Role = Qt::DisplayRole) const override;
    QVariant headerData(int Section, Qt::Orientation Orientation, int Role = Qt::DisplayRole) const override;
    Qt::ItemFlags flags(const QModelIndex& Index) const override;

    // Body rows, counted from 0. Rows added are empty; rows taken away go
    // from the end.
    void SetBodyRows(int Count);
    QString Text(int Column, int Row) const;
    // Writes a cell and tells the view about that one cell. Out of range:
    // nothing happens.
    void SetText(int Column, int Row, const QString& Text);
    QString HeaderText(int Column) const;
    void SetHeaderText(int Column, const QString& Text);

    // The bytes the body holds, for the benchmarks: rows, arena, text aside.
    std::size_t MemoryBytes() const;

    // Marks the messages (grid rows, from 1) that are new to the user: their
    // subject shows in bold and says "new" as its tooltip. Any row count
    // change clears the marks.
    void MarkNew(const std::vector<std::int32_t>& Numbers);
    bool IsMarkedNew(std::int32_t Number) const {
        return Number >= 1 && static_cast<std::size_t>(Number) <= FNew.size() && FNew[static_cast<std::size_t>(Number) - 1];
    }

private:
    // A number or size cell: a value, or one of these two marks.
    static constexpr std::int32_t kEmpty = INT32_MIN;
    static constexpr std::int32_t kAside = INT32_MIN + 1;  // text kept in FAside

    struct TRow {
        std::int32_t Number = kEmpty;
        std::int32_t Size = kEmpty;
        TTextArena::TPlace Text;  // where the subject and then the sender are
        std::uint32_t SubjectBytes = 0;
        std::uint32_t FromBytes = 0;
    };

    std::string_view SubjectView(const TRow& Row) const;
    std::string_view FromView(const TRow& Row) const;
    QString Subject(const TRow& Row) const;
    QString From(const TRow& Row) const;
    void SetNumberCell(int Column, int Row, std::int32_t& Cell, const QString& Text);
    void SetTextCells(TRow& Row, std::string_view Subject, std::string_view From);
    void Compact();
    static quint64 AsideKey(int Column, int Row) { return (quint64(unsigned(Row)) << 2) | unsigned(Column); }

    std::vector<TRow> FRows;
    TTextArena FArena;
    std::size_t FArenaBytes = 0;  // bytes stored in FArena, rows' or left behind
    std::size_t FArenaLive = 0;   // bytes of FArena that rows still refer to
    QHash<quint64, QString> FAside;
    QString FHeader[ColumnCount];
    // A bit per grid row, set where the row is marked new: a first listing
    // marks every row, and a million marks must neither stall the window
    // nor cost a node each.
    std::vector<bool> FNew;
};

// The grid as the window shows it. Cells, SetCells, RowCount and SetRowCount
// count rows as the grid does: row 0 is the header.
class TStringGrid : public QTableView {
    Q_OBJECT
public:
    explicit TStringGrid(QWidget* Parent = nullptr);

    // The N column's width at start.
    static constexpr int NumberColumnWidth = 31;

    int RowCount() const { return FModel->rowCount() + 1; }
    // Count rows, the header included (below 1, just the header). The N
    // column widens when the largest message number would not fit in it
    // whole, and narrows again (not below NumberColumnWidth) when fewer rows
    // need less, unless the user has set its width since: then it only
    // widens, as far as the numbers need.
    void SetRowCount(int Count);
    // The width the N column needs to show every number up to Largest whole.
    int NumberWidth(int Largest) const;
    QString Cells(int Column, int Row) const;
    void SetCells(int Column, int Row, const QString& Text);
    // The selected row; 1 when nothing has been selected yet.
    int Row() const;
    TMessageGridModel& Model() const { return *FModel; }

private:
    void FitNumberColumn();

    TMessageGridModel* FModel;
    int FNumberWidthSet = NumberColumnWidth;  // the N column's width as this grid last set it
};
