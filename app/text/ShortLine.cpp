#include "ShortLine.h"

#include <algorithm>

QString ShortLine(const QString& Text, int Limit) {
    QString line;
    line.reserve(std::min<qsizetype>(Text.size(), Limit + 1));
    for (const QChar c : Text) {
        if (line.size() > Limit) break;
        const bool control = c.category() == QChar::Other_Control || c.category() == QChar::Other_Format ||
                             c == QChar::LineSeparator || c == QChar::ParagraphSeparator;
        line += control ? QChar(u' ') : c;
    }
    if (line.size() > Limit) {
        line.truncate(Limit);
        if (!line.isEmpty() && line.back().isHighSurrogate()) line.chop(1);
        line += QChar(0x2026);
    }
    return line;
}
