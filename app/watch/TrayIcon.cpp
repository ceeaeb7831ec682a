/*
 * Paints the tray state onto the program's icon, one picture per size, with a badge in the lower
 * right corner that holds the count or "!". With nothing new the base icon goes back untouched, so
 * the drawing code runs for the badged states only.
 */
#include "TrayIcon.h"

#include <QFont>
#include <QImage>
#include <QPainter>
#include <QPixmap>
#include <algorithm>

namespace {

constexpr int kSizes[] = {16, 22, 24, 32, 48, 64};

QPixmap Draw(const QIcon& Base, TTrayState State, int Count, int Size) {
    QImage image = Base.pixmap(Size, Size).toImage().convertToFormat(QImage::Format_ARGB32_Premultiplied);
    // A QIcon does not enlarge its pixmaps, so a small base would come out smaller than the
    // badge's geometry expects.
    if (image.size() != QSize(Size, Size)) {
        image = image.scaled(Size, Size, Qt::KeepAspectRatio, Qt::SmoothTransformation);
    }
    if (State == TTrayState::Failed) {
        // Grey, keeping each pixel's alpha.
        for (int y = 0; y < image.height(); ++y) {
            auto* line = reinterpret_cast<QRgb*>(image.scanLine(y));
            for (int x = 0; x < image.width(); ++x) {
                // The pixels are premultiplied: a weighted mean of channels that are each at most
                // alpha is at most alpha too, so the pixel stays valid.
                const int grey = qGray(line[x]);
                line[x] = qRgba(grey, grey, grey, qAlpha(line[x]));
            }
        }
    }
    if (State != TTrayState::NothingNew) {
        const QString text = State == TTrayState::Failed ? QStringLiteral("!")
                             : Count > 99                ? QStringLiteral("99+")
                                                         : QString::number(Count);
        QPainter painter(&image);
        painter.setRenderHint(QPainter::Antialiasing);
        QFont font;
        font.setBold(true);
        // At 16 pixels a text of one or two characters gets 16 * 6 / 12 = 8; "99+" would get 6 and
        // is raised to 7.
        font.setPixelSize(std::max(7, Size * (text.size() > 2 ? 5 : 6) / 12));
        painter.setFont(font);
        const int height = std::max(9, Size * 5 / 8);
        const int width = std::min(Size, std::max(height, painter.fontMetrics().horizontalAdvance(text) + Size / 6));
        const QRectF badge(Size - width, Size - height, width, height);
        painter.setPen(QPen(Qt::white, std::max(1.0, Size / 24.0)));
        painter.setBrush(State == TTrayState::Failed ? QColor(0xe0, 0x8a, 0x00) : QColor(0xd0, 0x10, 0x10));
        painter.drawRoundedRect(badge.adjusted(0.5, 0.5, -0.5, -0.5), height / 2.0, height / 2.0);
        painter.setPen(Qt::white);
        painter.drawText(badge, Qt::AlignCenter, text);
    }
    return QPixmap::fromImage(image);
}

}  // namespace

QIcon TrayStateIcon(const QIcon& Base, TTrayState State, int Count) {
    if (State == TTrayState::NothingNew) return Base;
    QIcon icon;
    for (const int size : kSizes) icon.addPixmap(Draw(Base, State, Count, size));
    return icon;
}
