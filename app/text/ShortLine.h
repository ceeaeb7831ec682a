#pragma once
// One line of text for a box, a notice or a list.

#include <QString>

// Text as one short line: control characters become blanks, and what is
// longer than Limit characters is cut, "…" marking the cut.
QString ShortLine(const QString& Text, int Limit);
