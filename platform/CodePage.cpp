#include "CodePage.h"

#include <QStringDecoder>
#include <QStringEncoder>

namespace platform {

QString FromWin1251(std::string_view Bytes) {
    QStringDecoder decoder("windows-1251");
    return decoder.decode(QByteArrayView(Bytes.data(), static_cast<qsizetype>(Bytes.size())));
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
