#include "SecurityBoxes.h"

#include <QAbstractButton>
#include <QMessageBox>
#include <QPushButton>
#include <functional>

#include "Desktop.h"
#include "MainF.h"
#include "ErrorWords.h"
#include "ShortLine.h"
#include "WindowWords.h"

namespace {

constexpr int kNameLimit = 80;
constexpr int kIssuerLimit = 160;
constexpr int kAltNamesShown = 6;

QString FromUtf8(const std::string& Text) { return QString::fromUtf8(Text.data(), static_cast<qsizetype>(Text.size())); }

// A modal box centred on the screen, its text never read as markup.
void Prepare(QMessageBox& Box, const QString& Name) {
    Box.setObjectName(Name);
    Box.setTextFormat(Qt::PlainText);
    Box.setWindowModality(Qt::ApplicationModal);
}

int Run(QMessageBox& Box) {
    Box.adjustSize();
    platform::CentreOnScreen(Box);
    return Box.exec();
}

// The text is made once the buttons are worded, so that it can name Yes as
// the box shows it.
bool AskYesNo(QWidget* Parent, const QString& Name, const std::function<QString(const QString& Yes)>& Text,
              QMessageBox::Icon Icon) {
    QMessageBox box(Icon, ApplicationTitle, QString(), QMessageBox::Yes | QMessageBox::No, Parent);
    box.setText(Text(platform::NameYesNo(box)));
    Prepare(box, Name);
    box.setDefaultButton(QMessageBox::No);
    box.setEscapeButton(QMessageBox::No);
    return Run(box) == QMessageBox::Yes;
}

}  // namespace

QString TrustQuestionText(const QString& Host, const platform::TlsInfo& Info) {
    // "The certificate of server %1 failed its checks:"
    QString text = WindowWords::tr("Сертификат сервера %1 не прошёл проверку:").arg(ShortLine(Host, kNameLimit)) +
                   QLatin1Char('\n');
    std::vector<std::string> failures = Info.VerifyErrors;
    if (failures.empty() && !Info.VerifyError.empty()) failures.push_back(Info.VerifyError);
    for (const std::string& failure : failures) text += QStringLiteral("  \u2022 %1\n").arg(ShortLine(TlsReason(failure), kIssuerLimit));

    const auto orNone = [](const QString& Value) { return Value.isEmpty() ? QStringLiteral("\u2014") : Value; };
    // "Issued to:"
    text += QLatin1Char('\n') + WindowWords::tr("Выдан для: %1").arg(orNone(ShortLine(FromUtf8(Info.CommonName), kNameLimit))) +
            QLatin1Char('\n');
    QStringList names;
    for (std::size_t i = 0; i < Info.AltNames.size() && i < kAltNamesShown; ++i) {
        names.append(ShortLine(FromUtf8(Info.AltNames[i]), kNameLimit));
    }
    QString altNames = names.join(QStringLiteral(", "));
    if (Info.AltNames.size() > kAltNamesShown) {
        // "and N more"
        altNames += QLatin1Char(' ') + WindowWords::tr("и ещё %1").arg(Info.AltNames.size() - kAltNamesShown);
    }
    // "Other names:", "Issued by:", "Valid: from ... until ..."
    text += WindowWords::tr("Другие имена: %1").arg(orNone(altNames)) + QLatin1Char('\n');
    text += WindowWords::tr("Кем выдан: %1").arg(orNone(ShortLine(FromUtf8(Info.Issuer), kIssuerLimit))) +
            QLatin1Char('\n');
    text += WindowWords::tr("Действителен: с %1 по %2")
                .arg(orNone(ShortLine(FromUtf8(Info.ValidFrom), kNameLimit)),
                     orNone(ShortLine(FromUtf8(Info.ValidUntil), kNameLimit))) +
            QLatin1Char('\n');
    // "SHA-256 fingerprint:" ... "Trust this certificate for this server?"
    text += QLatin1Char('\n') + WindowWords::tr("Отпечаток SHA-256:\n%1\n\nДоверять этому сертификату для этого сервера?")
                .arg(ShortLine(FromUtf8(Info.Fingerprint), 2 * kIssuerLimit));
    return text;
}

bool AskTrust(QWidget* Parent, const QString& Text) {
    return AskYesNo(Parent, QStringLiteral("TrustBox"), [&Text](const QString&) { return Text; }, QMessageBox::Warning);
}

bool AskPlainText(QWidget* Parent, const QString& Host, const QString& User) {
    // "Server %1 offers no encryption (TLS). The password of user %2 would
    // travel over the network unencrypted, readable to anyone on the way.
    // Log in without encryption all the same? The answer «%3» is remembered
    // for this server and user." %3 is the Yes button as it is shown.
    const auto text = [&Host, &User](const QString& Yes) {
        return WindowWords::tr("Сервер %1 не предлагает шифрование (TLS). Пароль пользователя %2 будет передан по "
                               "сети открытым текстом, и его смогут прочитать посторонние.\n\n"
                               "Всё равно войти без шифрования? Ответ «%3» запоминается для этого сервера и "
                               "пользователя.")
            .arg(ShortLine(Host, kNameLimit), ShortLine(User, kNameLimit), Yes);
    };
    return AskYesNo(Parent, QStringLiteral("PlainTextBox"), text, QMessageBox::Warning);
}

bool ShowTlsMissing(QWidget* Parent, const QString& Host) {
    // "Server %1 has worked over TLS before but now offers no STLS. The
    // session is ended; the password was not sent." Then what the user can do.
    // "Forget TLS for this server": the button, named in the text as shown.
    const QString releaseText = WindowWords::tr("Забыть TLS для сервера");
    const QString text =
        WindowWords::tr("Сервер %1 раньше работал через TLS, а теперь не предлагает STLS. Сеанс прерван, пароль "
                        "не отправлен.\n\n"
                        "Возможно, кто-то вмешивается в соединение. Только если вы точно знаете, что сервер "
                        "перестал поддерживать TLS, нажмите «%2»: при следующем входе "
                        "программа спросит, можно ли передать пароль открытым текстом.")
            .arg(ShortLine(Host, kNameLimit), releaseText);
    QMessageBox box(QMessageBox::Warning, ApplicationTitle, text, QMessageBox::Ok, Parent);
    Prepare(box, QStringLiteral("TlsMissingBox"));
    QPushButton* release = box.addButton(releaseText, QMessageBox::DestructiveRole);
    release->setObjectName(QStringLiteral("ReleaseHostButton"));
    box.setDefaultButton(QMessageBox::Ok);
    box.setEscapeButton(QMessageBox::Ok);
    Run(box);
    return box.clickedButton() == release;
}
