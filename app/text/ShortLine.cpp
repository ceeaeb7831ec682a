/*
 * Rebuilds the text one code point at a time: breaks become blanks, unwanted characters go, and
 * only what is kept counts towards the limit.
 */
#include "ShortLine.h"

#include <algorithm>

namespace {

bool Blank(char32_t C) {
    return C == U'\t' || C == U'\n' || C == U'\r' || C == U'\v' || C == U'\f' || C == 0x85 || C == 0x2028 ||
           C == 0x2029;
}

}  // namespace

bool DroppedFromLine(char32_t C) {
    switch (QChar::category(C)) {
        case QChar::Other_Control:
        case QChar::Other_Surrogate:
            return true;
        case QChar::Other_Format:
            return C != 0x200C && C != 0x200D;
        default:
            return false;
    }
}

QString ShortLine(const QString& Text, int Limit) {
    QString line;
    line.reserve(std::min<qsizetype>(Text.size(), 2 * qsizetype{Limit}) + 1);
    int count = 0;
    for (qsizetype i = 0; i < Text.size(); ++i) {
        char32_t c = Text.at(i).unicode();
        // A surrogate without its partner stays a lone unit here and is dropped below.
        if (QChar::isHighSurrogate(c) && i + 1 < Text.size() && Text.at(i + 1).isLowSurrogate()) {
            c = QChar::surrogateToUcs4(Text.at(i), Text.at(i + 1));
            ++i;
        }
        // Comes before the drop test: tabs and line feeds are control characters too and would
        // vanish, joining the words around them.
        if (Blank(c)) {
            c = U' ';
        } else if (DroppedFromLine(c)) {
            continue;
        }
        // Tested only when another kept character arrives: with Limit 3, "abc" stays whole and
        // "abcd" gives "abc…".
        if (count == Limit) {
            line += QChar(0x2026);
            break;
        }
        line += QString::fromUcs4(&c, 1);
        ++count;
    }
    return line;
}
