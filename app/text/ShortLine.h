#pragma once
// One line of text fit to leave the program for a terminal, a notice, a
// tooltip, a list or a box: the one place where received text is made safe
// to show.

#include <QString>

// The longest field such a line holds, in characters.
constexpr int SHORT_LINE_LIMIT = 200;

// Whether C is dropped from a shown line: a control character (C0, DEL, C1)
// other than the blanks and line breaks, a lone surrogate, or an invisible
// format character (the bidirectional embeddings, overrides, isolates and
// marks among them, which could reorder or hide what is shown). The zero
// width joiner and non-joiner stay: scripts and emoji need them.
bool DroppedFromLine(char32_t C);

// Text as one short line: tabs, line breaks and line or paragraph
// separators become blanks, what DroppedFromLine names is removed, and what
// is longer than Limit characters is cut, "…" marking the cut.
QString ShortLine(const QString& Text, int Limit = SHORT_LINE_LIMIT);
