// Socket and TLS failures in words, from the component's own error texts and
// the certificate checks' failures as OpenSSL words them: the reason for the
// status bar and the check, and the text of the failure box, with no
// translation, in English and in Russian.

#include <openssl/err.h>
#include <openssl/ssl.h>
#include <openssl/x509_vfy.h>

#include <QtTest>
#include <cerrno>

#include "ErrorWords.h"
#include "Translation.h"

namespace {

// The language lists handed to InstallTranslation. Under kNone the tests expect the wording of the
// "original" column, which can differ from the one under kEnglish.
const QStringList kNone{QStringLiteral("C")};
const QStringList kEnglish{QStringLiteral("en-US")};
const QStringList kRussian{QStringLiteral("ru-RU")};

// The component's text for a failed TLS session with Reason.
QByteArray TlsError(const char* Reason) { return QByteArray("\xCE\xF8\xE8\xE1\xEA\xE0 TLS: ") + Reason; }

// The component's text for a socket error: "Ошибка: " and the number.
QByteArray CodeError(int Code) { return QByteArray("\xCE\xF8\xE8\xE1\xEA\xE0: ") + QByteArray::number(Code); }

// Asks the linked OpenSSL for its words, so the input of a row is the text that a real failed
// check would produce.
const char* Verify(long Code) { return X509_verify_cert_error_string(Code); }

// OpenSSL's words for a handshake failure of the TLS library.
const char* SslReason(int Reason) {
    // Loads the library's reason texts first, since without them the lookup below could give null.
    // The substitute text keeps the pointer usable and shows up plainly in a failed comparison.
    OPENSSL_init_ssl(OPENSSL_INIT_LOAD_SSL_STRINGS, nullptr);
    const char* text = ERR_reason_error_string(ERR_PACK(ERR_LIB_SSL, 0, Reason));
    return text != nullptr ? text : "(no words from OpenSSL)";
}

}  // namespace

// Qt Test pairs each test slot with the slot of the same name ending in _data and runs it once per
// row. The rows feed in the component's raw bytes, and the slots compare the wording under one
// installed language after another.
class ErrorWordsTest : public QObject {
    Q_OBJECT

private slots:
    // Runs after every row, also after a failed one. A row of reasons() ends with Russian
    // installed and one of boxTexts() with English, so without this the next row's first
    // comparison would not see the untranslated text.
    void cleanup() { InstallTranslation(kNone); }

    // Values have to follow the order of the columns. A plain literal is stored as a QString,
    // which suits the three text columns; the error has to be a QByteArray, because its bytes are
    // not UTF-8.
    void reasons_data() {
        QTest::addColumn<QByteArray>("error");  // as the component reports it
        QTest::addColumn<QString>("original");
        QTest::addColumn<QString>("english");
        QTest::addColumn<QString>("russian");
        // CodeError(ECONNREFUSED) ends in 111, and the expected words keep that number in
        // brackets. The numbers are written out in the expected texts, so these rows hold for
        // Linux errno values.
        QTest::newRow("refused") << CodeError(ECONNREFUSED) << "connection refused (111)"
                                 << "connection refused (111)" << QStringLiteral("в соединении отказано (111)");
        QTest::newRow("no route") << CodeError(EHOSTUNREACH) << "no route to host (113)" << "no route to host (113)"
                                  << QStringLiteral("нет маршрута до узла (113)");
        QTest::newRow("network unreachable") << CodeError(ENETUNREACH) << "network unreachable (101)"
                                             << "network unreachable (101)"
                                             << QStringLiteral("сеть недоступна (101)");
        QTest::newRow("reset") << CodeError(ECONNRESET) << "the connection was reset (104)"
                               << "the connection was reset (104)" << QStringLiteral("соединение сброшено (104)");
        QTest::newRow("timed out") << CodeError(ETIMEDOUT) << "the connection timed out (110)"
                                   << "the connection timed out (110)"
                                   << QStringLiteral("время ожидания соединения истекло (110)");
        // A number without words of its own falls back to "error" and the number, and that
        // fallback is translated too.
        QTest::newRow("unknown code") << CodeError(4321) << "error 4321" << "error 4321"
                                      << QStringLiteral("ошибка 4321");
        // This text has neither of the two prefixes and no number, so it has to be recognised as a
        // whole sentence.
        QTest::newRow("server closed") << QByteArray("\xD1\xE5\xF0\xE2\xE5\xF0 \xE7\xE0\xEA\xF0\xFB\xEB "
                                                     "\xF1\xEE\xE5\xE4\xE8\xED\xE5\xED\xE8\xE5")
                                       << "the server closed the connection" << "the server closed the connection"
                                       << QStringLiteral("сервер закрыл соединение");
        // The untranslated reason keeps OpenSSL's words, "certificate has expired", while the
        // English translation shortens them to "certificate expired". English is thus a
        // translation in its own right and not the same as none.
        QTest::newRow("certificate expired")
            << TlsError(Verify(X509_V_ERR_CERT_HAS_EXPIRED)) << "TLS failed: certificate has expired"
            << "TLS failed: certificate expired" << QStringLiteral("сбой TLS: срок действия сертификата истёк");
        QTest::newRow("certificate not yet valid")
            << TlsError(Verify(X509_V_ERR_CERT_NOT_YET_VALID)) << "TLS failed: certificate is not yet valid"
            << "TLS failed: certificate not valid yet" << QStringLiteral("сбой TLS: сертификат ещё не действует");
        // The untranslated text is built from OpenSSL's own words instead of being spelled out, so
        // the row does not depend on how the library spells this one.
        QTest::newRow("self-signed") << TlsError(Verify(X509_V_ERR_DEPTH_ZERO_SELF_SIGNED_CERT))
                                     << QStringLiteral("TLS failed: %1").arg(Verify(X509_V_ERR_DEPTH_ZERO_SELF_SIGNED_CERT))
                                     << "TLS failed: self-signed certificate"
                                     << QStringLiteral("сбой TLS: самоподписанный сертификат");
        QTest::newRow("unknown issuer") << TlsError(Verify(X509_V_ERR_UNABLE_TO_GET_ISSUER_CERT_LOCALLY))
                                        << "TLS failed: unable to get local issuer certificate"
                                        << "TLS failed: certificate issuer unknown"
                                        << QStringLiteral("сбой TLS: издатель сертификата неизвестен");
        QTest::newRow("another name") << TlsError(Verify(X509_V_ERR_HOSTNAME_MISMATCH))
                                      << "TLS failed: hostname mismatch"
                                      << "TLS failed: certificate issued for another name"
                                      << QStringLiteral("сбой TLS: сертификат выдан для другого имени");
        // OpenSSL gives this reason when the answer does not look like a TLS record, as from a
        // server that talks plain text. The translations say that instead of speaking of versions.
        QTest::newRow("not TLS on the port") << TlsError(SslReason(SSL_R_WRONG_VERSION_NUMBER))
                                             << "TLS failed: wrong version number"
                                             << "TLS failed: the server does not speak TLS on this port"
                                             << QStringLiteral("сбой TLS: сервер не говорит по TLS на этом порту");
        QTest::newRow("handshake refused") << TlsError(SslReason(SSL_R_SSLV3_ALERT_HANDSHAKE_FAILURE))
                                           << "TLS failed: sslv3 alert handshake failure"
                                           << "TLS failed: the server refused the TLS handshake"
                                           << QStringLiteral("сбой TLS: сервер отказал в установлении TLS");
        // Here a bare number stands where the reason would be. It is put into words like a socket
        // error, so 104 gives the same phrase as in the "reset" row, behind the TLS prefix.
        QTest::newRow("TLS reset") << TlsError("104") << "TLS failed: the connection was reset (104)"
                                   << "TLS failed: the connection was reset (104)"
                                   << QStringLiteral("сбой TLS: соединение сброшено (104)");
        // Words without a translation pass through unchanged, and only the prefix changes with the
        // language.
        QTest::newRow("TLS failure unknown to us") << TlsError("bad record mac") << "TLS failed: bad record mac"
                                                   << "TLS failed: bad record mac"
                                                   << QStringLiteral("сбой TLS: bad record mac");
    }

    // The untranslated comparison comes first because it relies on no language being installed
    // yet. The same bytes are then worded again after each installation, so the result has to
    // follow the language in force at the time of the call.
    void reasons() {
        QFETCH(QByteArray, error);
        QFETCH(QString, original);
        QFETCH(QString, english);
        QFETCH(QString, russian);
        const std::string text = error.toStdString();
        QCOMPARE(FailureReason(text), original);
        InstallTranslation(kEnglish);
        QCOMPARE(FailureReason(text), english);
        InstallTranslation(kRussian);
        QCOMPARE(FailureReason(text), russian);
    }

    // The failure box shows the component's text as it always has, with no
    // translation and in Russian; in English it has no Russian word left.
    void boxTexts_data() {
        QTest::addColumn<QByteArray>("error");
        QTest::addColumn<QString>("original");
        QTest::addColumn<QString>("english");
        // Unlike the reason, the box keeps the bare number: the same error that reads "connection
        // refused (111)" there is "code 111" here.
        QTest::newRow("code") << CodeError(ECONNREFUSED) << QStringLiteral("Ошибка: 111") << "code 111";
        // The English prefix is "TLS error:" here, not the "TLS failed:" of the reasons, and
        // OpenSSL's words stay as they are.
        QTest::newRow("TLS") << TlsError("certificate has expired") << QStringLiteral("Ошибка TLS: certificate has expired")
                             << "TLS error: certificate has expired";
        // The reason behind the prefix is the component's own Russian text, not OpenSSL's, so the
        // English box has to translate both parts.
        QTest::newRow("STLS refused") << TlsError("\xF1\xE5\xF0\xE2\xE5\xF0 \xEE\xF2\xEA\xE0\xE7\xE0\xEB \xE2 STLS")
                                      << QStringLiteral("Ошибка TLS: сервер отказал в STLS")
                                      << "TLS error: the server refused STLS";
        QTest::newRow("greeting too long")
            << QByteArray("\xCF\xF0\xE8\xE2\xE5\xF2\xF1\xF2\xE2\xE8\xE5 \xF1\xE5\xF0\xE2\xE5\xF0\xE0 \xE4\xEB\xE8\xED\xED"
                          "\xE5\xE5 \xEF\xF0\xE5\xE4\xE5\xEB\xE0 (512 \xE1\xE0\xE9\xF2); \xF1\xEE\xE5\xE4\xE8\xED\xE5\xED"
                          "\xE8\xE5 \xE7\xE0\xEA\xF0\xFB\xF2\xEE")
            << QStringLiteral("Приветствие сервера длиннее предела (512 байт); соединение закрыто")
            << "The server's greeting is longer than the limit (512 bytes); the connection is closed";
    }

    // Russian is expected to give exactly the original text, hence the same column twice. English
    // comes last and has to replace the Russian installed just before it.
    void boxTexts() {
        QFETCH(QByteArray, error);
        QFETCH(QString, original);
        QFETCH(QString, english);
        const std::string text = error.toStdString();
        QCOMPARE(ComponentErrorText(text), original);
        InstallTranslation(kRussian);
        QCOMPARE(ComponentErrorText(text), original);
        InstallTranslation(kEnglish);
        QCOMPARE(ComponentErrorText(text), english);
    }
};

// Runs with a QCoreApplication, so no display is needed. The moc output is included below because
// the class with Q_OBJECT is defined in this source file and not in a header.
QTEST_GUILESS_MAIN(ErrorWordsTest)
#include "ErrorWordsTest.moc"
