#include "CodePage.h"

#include <QStringDecoder>
#include <QStringEncoder>
#include <algorithm>

namespace platform {

QString FromWin1251(std::string_view Bytes) {
    const QByteArrayView bytes(Bytes.data(), static_cast<qsizetype>(Bytes.size()));
    // The code page's lower half is ASCII, and most text is: no converter needed.
    if (std::all_of(Bytes.begin(), Bytes.end(), [](char c) { return static_cast<unsigned char>(c) < 0x80; })) {
        return QString::fromLatin1(bytes);
    }
    // Opening a converter looks its name up each time: one a thread, kept.
    thread_local QStringDecoder decoder("windows-1251");
    decoder.resetState();
    return decoder.decode(bytes);
}

std::string ToWin1251(const QString& Text) {
    QStringEncoder encoder("windows-1251", QStringConverter::Flag::Default);
    const QByteArray bytes = encoder.encode(Text);
    return std::string(bytes.constData(), static_cast<std::size_t>(bytes.size()));
}

std::string ToWireText(const QString& Text) {
    // A text that comes back unchanged from Windows-1251 lost nothing on the way.
    const std::string Bytes = ToWin1251(Text);
    if (FromWin1251(Bytes) == Text) return Bytes;
    const QByteArray Utf8 = Text.toUtf8();
    return std::string(Utf8.constData(), static_cast<std::size_t>(Utf8.size()));
}

}  // namespace platform
