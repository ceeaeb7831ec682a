/*
 * Keeps the window's state in one section of the settings file. Each load reads the file afresh,
 * and each save hands SettingsStore a change naming just its own keys. Byte arrays are stored as
 * base64, which fits on one line of text. On loading, a missing or unusable value comes back as an
 * empty or unset field, not as an error.
 */
#include "WindowState.h"

#include <QFileInfo>

#include "SettingsStore.h"

namespace {

const QString kSection = QStringLiteral("window");
const QString kGeometry = QStringLiteral("geometry");
const QString kSplitter = QStringLiteral("splitter");
const QString kCharset = QStringLiteral("charset");
const QString kSaveFolder = QStringLiteral("save-folder");
// Far more than a window's geometry or a splitter's state takes.
constexpr qsizetype kMaxBlob = 4096;

std::optional<QString> Value(const QString& SettingsPath, const QString& Key) {
    const std::optional<IniDocument> document = SettingsStore(SettingsPath).Read(true);
    return document ? document->Value(kSection, Key) : std::nullopt;
}

QByteArray Blob(const std::optional<IniDocument>& Document, const QString& Key) {
    const auto value = Document ? Document->Value(kSection, Key) : std::nullopt;
    // The limit counts base64 characters: 4096 of them stand for at most 3072 bytes.
    if (!value || value->size() > kMaxBlob) return QByteArray();
    const auto decoded = QByteArray::fromBase64Encoding(value->trimmed().toLatin1(), QByteArray::AbortOnBase64DecodingErrors);
    return decoded ? *decoded : QByteArray();
}

}  // namespace

TWindowState LoadWindowState(const QString& SettingsPath) {
    TWindowState state;
    const std::optional<IniDocument> document = SettingsStore(SettingsPath).Read(true);
    state.Geometry = Blob(document, kGeometry);
    state.Splitter = Blob(document, kSplitter);
    const auto charset = document ? document->Value(kSection, kCharset) : std::nullopt;
    // Case counts here, and any other word leaves Koi unset.
    if (charset && charset->trimmed() == QLatin1String("koi")) state.Koi = true;
    if (charset && charset->trimmed() == QLatin1String("win")) state.Koi = false;
    return state;
}

bool SaveWindowState(const QString& SettingsPath, const TWindowState& State) {
    SettingsChange change;
    change.Set(kSection, kGeometry, QString::fromLatin1(State.Geometry.toBase64()));
    change.Set(kSection, kSplitter, QString::fromLatin1(State.Splitter.toBase64()));
    // With Koi unset the charset key is not part of the change, so a choice already in the file
    // stays.
    if (State.Koi) change.Set(kSection, kCharset, *State.Koi ? QStringLiteral("koi") : QStringLiteral("win"));
    return SettingsStore(SettingsPath).Write(change);
}

QString LoadSaveFolder(const QString& SettingsPath) {
    const auto folder = Value(SettingsPath, kSaveFolder);
    // Checked at each load: a folder deleted since the save gives an empty string, while its line
    // stays in the file.
    if (!folder || folder->isEmpty() || !QFileInfo(*folder).isDir()) return QString();
    return *folder;
}

bool SaveSaveFolder(const QString& SettingsPath, const QString& Folder) {
    // One line of the file holds the value: a folder whose name breaks lines
    // is not kept.
    if (Folder.contains(QLatin1Char('\n')) || Folder.contains(QLatin1Char('\r'))) return false;
    return SettingsStore(SettingsPath).Write(SettingsChange().Set(kSection, kSaveFolder, Folder));
}
