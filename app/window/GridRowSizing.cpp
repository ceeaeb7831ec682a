#include "GridRowSizing.h"

#include <QEvent>
#include <QHeaderView>
#include <QMouseEvent>
#include <QTableView>

#include <algorithm>
#include <cstdlib>

namespace {

// How near the line under a row the pointer must be to take it, in pixels.
constexpr int GripDistance = 3;
constexpr int MinRowHeight = 4;

class RowSizer : public QObject {
public:
    explicit RowSizer(QTableView& Grid)
        : QObject(&Grid)
        , View(Grid)
        , Viewport(Grid.viewport())
    {
        // The header would hold rows at the font's height; the user may go lower.
        View.verticalHeader()->setMinimumSectionSize(MinRowHeight);
        Viewport->setMouseTracking(true);
        Viewport->installEventFilter(this);
    }

protected:
    bool eventFilter(QObject* Watched, QEvent* Event) override
    {
        // The viewport is taken as it was first seen: while the grid is being
        // torn down it still gets events, and the grid may no longer be asked.
        if (Watched != Viewport)
            return false;
        switch (Event->type()) {
        case QEvent::MouseButtonPress:
            return Press(*static_cast<QMouseEvent*>(Event));
        case QEvent::MouseMove:
            return Move(*static_cast<QMouseEvent*>(Event));
        case QEvent::MouseButtonRelease:
            return Release(*static_cast<QMouseEvent*>(Event));
        case QEvent::MouseButtonDblClick:
            return Dragged >= 0 || RowAtLine(Y(*static_cast<QMouseEvent*>(Event))) >= 0;
        case QEvent::Leave:
            if (Dragged < 0)
                ShowGrip(false);
            return false;
        default:
            return false;
        }
    }

private:
    static int Y(const QMouseEvent& Event) { return Event.position().toPoint().y(); }

    // The row whose bottom line is at Y, or -1.
    int RowAtLine(int AtY) const
    {
        const int Rows = View.model() != nullptr ? View.model()->rowCount() : 0;
        int Row = View.rowAt(AtY);
        if (Row < 0)
            Row = Rows - 1;  // below the last row: its line may still be near
        for (const int Candidate : {Row, Row - 1}) {
            if (Candidate < 0 || Candidate >= Rows || View.isRowHidden(Candidate))
                continue;
            const int Bottom = View.rowViewportPosition(Candidate) + View.rowHeight(Candidate);
            if (std::abs(AtY - Bottom) <= GripDistance)
                return Candidate;
        }
        return -1;
    }

    void ShowGrip(bool On)
    {
        if (On)
            Viewport->setCursor(Qt::SizeVerCursor);
        else
            Viewport->unsetCursor();
    }

    bool Press(const QMouseEvent& Event)
    {
        if (Event.button() != Qt::LeftButton)
            return false;
        const int Row = RowAtLine(Y(Event));
        if (Row < 0)
            return false;
        Dragged = Row;
        StartY = Y(Event);
        StartHeight = View.rowHeight(Row);
        ShowGrip(true);
        return true;
    }

    bool Move(const QMouseEvent& Event)
    {
        if (Dragged < 0) {
            if (Event.buttons() == Qt::NoButton)
                ShowGrip(RowAtLine(Y(Event)) >= 0);
            return false;
        }
        View.verticalHeader()->resizeSection(Dragged, std::max(MinRowHeight, StartHeight + Y(Event) - StartY));
        return true;
    }

    bool Release(const QMouseEvent& Event)
    {
        if (Dragged < 0 || Event.button() != Qt::LeftButton)
            return false;
        Dragged = -1;
        ShowGrip(RowAtLine(Y(Event)) >= 0);
        return true;
    }

    QTableView& View;
    QWidget* const Viewport;  // the grid's viewport, which this filter watches
    int Dragged = -1;
    int StartY = 0;
    int StartHeight = 0;
};

}  // namespace

void EnableRowResizing(QTableView& Grid)
{
    new RowSizer(Grid);
}
