#pragma once
// Lets the user change the height of a grid's rows by dragging the line under
// a row, as with the columns, while the grid shows no row header: Qt resizes
// rows only from the row header, so the grid's own area takes the drag.

class QTableView;

// Installs the drag on Grid. The grid keeps it for its lifetime.
void EnableRowResizing(QTableView& Grid);
