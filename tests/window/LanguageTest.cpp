// The language the window, its boxes, the tray, the notices and --help speak:
// English for an English (or any other) desktop, Russian for a Russian one,
// and with no language (C) every text as written. The translator goes in the
// way the program puts it in (InstallTranslation), before the form is made.

#include <QAction>
#include <QLabel>
#include <QMenu>
#include <QProcess>
#include <QRegularExpression>

#include "CommandLine.h"
#include "Notifier.h"
#include "SecurityBoxes.h"
#include "Translation.h"
#include "WindowFixture.h"

using namespace windowtest;
using testsupport::RefusedPort;

namespace {

// One letter from U+0400 to U+04FF anywhere is enough, so a text with a single word left in
// Russian counts as Russian. Accented Latin letters lie outside the range. The pattern is static,
// so it is built once for the many rows that ask.
bool HasCyrillic(const QString& Text) {
    static const QRegularExpression cyrillic(QStringLiteral("[\\x{0400}-\\x{04FF}]"));
    return Text.contains(cyrillic);
}

// Each list is in order of preference, the full locale name before the bare language. They are
// passed whole to InstallTranslation and LanguageFor.
const QStringList kEnglish{QStringLiteral("en-US"), QStringLiteral("en")};
const QStringList kRussian{QStringLiteral("ru-RU"), QStringLiteral("ru")};
const QStringList kGerman{QStringLiteral("de-DE"), QStringLiteral("de")};
// The list for no language. cleanup() also installs it, to put the texts back as written between
// rows.
const QStringList kNone{QStringLiteral("C")};

// A certificate that failed its checks, as the platform layer reports it.
platform::TlsInfo ExpiredCertificate() {
    platform::TlsInfo info;
    info.Active = true;
    // The list is filled before the next line takes its front(), which is undefined on an empty
    // vector. The text is the raw English reason, so a row can tell whether the box rewords it.
    info.VerifyErrors = {"certificate has expired"};
    info.VerifyError = info.VerifyErrors.front();
    info.CommonName = "mail.example.org";
    info.Issuer = "CN=Test CA";
    info.ValidFrom = "2020-01-01 00:00:00 UTC";
    info.ValidUntil = "2021-01-01 00:00:00 UTC";
    info.Fingerprint = "AB:CD";
    return info;
}

// The whole question for ExpiredCertificate() and the host mail.example.org, and it must change
// along with either. With no translation the reason stays in English inside the Russian text, and
// the certificate's missing other names show as a dash.
const QString kTrustOriginal = QStringLiteral(
    "Сертификат сервера mail.example.org не прошёл проверку:\n"
    "  \u2022 certificate has expired\n"
    "\nВыдан для: mail.example.org\n"
    "Другие имена: \u2014\n"
    "Кем выдан: CN=Test CA\n"
    "Действителен: с 2020-01-01 00:00:00 UTC по 2021-01-01 00:00:00 UTC\n"
    "\nОтпечаток SHA-256:\nAB:CD\n\nДоверять этому сертификату для этого сервера?");

}  // namespace

// Each row of texts() installs a translator, has Shown() make the form and bring up one text, and
// compares it; cleanup() then undoes both. QObject must stay the first base, as moc requires.
class LanguageTest : public QObject, public FormFixture {
    Q_OBJECT

    // What the user is shown for What: a box's caption and text, the status
    // bar, the tray menu, a notice or --help.
    QString Shown(const QString& What) {
        // The form is made here and not in an init() slot, because the translator has to be
        // installed before it and only the test function knows the row's languages.
        Create();
        SeenBox box;
        if (What == QLatin1String("dele")) {
            // The answer is arranged before the click handler runs: the box's text is read as soon
            // as the handler returns, so nothing could answer it later.
            AnswerNextBox(&box, QMessageBox::No);
            Form->Button4Click(nullptr);
            return box.Caption + QLatin1Char('\n') + box.Text;
        }
        // One refused connection yields two texts, the failure box and the status label, so both
        // names share this branch.
        if (What == QLatin1String("socket") || What == QLatin1String("status")) {
            DismissNextBox(&box);
            Connect(RefusedPort());
            // The failure arrives through the event loop after Connect() returns, hence the wait.
            // If no box comes in 5 seconds, the placeholder matches no expected text and the row
            // fails with a readable reason.
            if (!QTest::qWaitFor([&box] { return box.Seen; }, 5000)) return QStringLiteral("(no box)");
            return What == QLatin1String("socket") ? box.Text : Form->NextStepLabel->text();
        }
        // The component's event handlers are called directly, so no name lookup or real timeout
        // has to be waited for. Just one of the four conditions holds for a given name.
        if (What == QLatin1String("nohost") || What == QLatin1String("lookup") || What == QLatin1String("greeting") || What == QLatin1String("reply")) {
            DismissNextBox(&box);
            if (What == QLatin1String("nohost")) Form->KrPop3List1Cannot_Find_Host_Address(Form->KrPop3List1.get());
            if (What == QLatin1String("lookup")) Form->KrPop3List1Timeout(Form->KrPop3List1.get());
            if (What == QLatin1String("greeting")) Form->KrPop3List1TimeoutConnect(Form->KrPop3List1.get());
            if (What == QLatin1String("reply")) Form->KrPop3List1TimeoutReply(Form->KrPop3List1.get());
            return box.Text;
        }
        if (What == QLatin1String("trust")) {
            AnswerNextBox(&box, QMessageBox::No);
            // The answer AskTrust returns is dropped, as only the wording counts here.
            AskTrust(Form.get(), TrustQuestionText(QStringLiteral("mail.example.org"), ExpiredCertificate()));
            return box.Text;
        }
        if (What == QLatin1String("plaintext")) {
            QString yes;
            // A timer of its own is used because this case needs the label of the Yes button as
            // well as the text. It fires while AskPlainText is still waiting in its box.
            auto* poll = new QTimer(this);
            poll->setInterval(5);
            connect(poll, &QTimer::timeout, [poll, &box, &yes] {
                auto* shown = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
                // The box may not be up yet at this tick; the next one, 5 ms later, looks again.
                if (shown == nullptr) return;
                // Stopped before the click, so that no further tick handles a box that is already
                // being closed.
                poll->stop();
                box.Text = shown->text();
                // The ampersand only marks the keyboard shortcut, so a label such as "&Yes" must
                // become "Yes" before it is looked for in the question.
                yes = shown->button(QMessageBox::Yes)->text().remove(QLatin1Char('&'));
                shown->button(QMessageBox::No)->click();
            });
            poll->start();
            AskPlainText(Form.get(), QStringLiteral("mail.example.org"), QStringLiteral("demo"));
            // The callback holds references to two locals, so the timer must not outlive this
            // call. Its parent, the test object, lives on through all rows.
            delete poll;
            // The question names the button the box shows.
            return box.Text.contains(yes) ? box.Text : QStringLiteral("(the button \"%1\" is not named)").arg(yes);
        }
        if (What == QLatin1String("tray")) {
            QStringList texts;
            // A lambda cannot name itself, so it is handed in as Self to walk the submenus. The
            // written return type lets it be called within its own body. A submenu's title comes
            // first, followed by its entries.
            const auto collect = [&texts](const QMenu* Menu, const auto& Self) -> void {
                for (const QAction* action : Menu->actions()) {
                    if (action->isSeparator()) continue;
                    texts << action->text();
                    if (action->menu() != nullptr) Self(action->menu(), Self);
                }
            };
            collect(Form->Watch->TrayMenu(), collect);
            // The bar between entries lets an expected prefix such as "Check now|Show the window|"
            // show that the second entry ends there and another follows.
            return texts.join(QLatin1Char('|'));
        }
        if (What == QLatin1String("notice")) {
            TCheckResult result;
            result.Outcome = TCheckResult::TOutcome::NewMail;
            // Message 1 has neither sender nor subject and message 2 has only a sender, so both
            // placeholders appear. The expected notice has Ann first, which means the higher
            // number leads.
            result.Messages = {{1, QString(), QString()}, {2, QStringLiteral("Ann <ann@example.org>"), QString()}};
            return NoticeSummary(result) + QLatin1Char('\n') + NoticeBody(result);
        }
        if (What == QLatin1String("help")) return UsageText();
        // A mistyped name in a data row ends here and fails its comparison, with the name in the
        // output.
        return QStringLiteral("(nothing named %1)").arg(What);
    }

private slots:
    // This runs after a failed row too, so a form or translator left by one row cannot reach the
    // next. It also follows the tests that make no form.
    void cleanup() {
        Destroy();
        InstallTranslation(kNone);
    }

    // The table has 48 rows: six texts under C and ru make 12, the single rows below add 12, and
    // twelve English texts under en and de add 24.
    void texts_data() {
        QTest::addColumn<QStringList>("languages");
        QTest::addColumn<QString>("what");
        // How the text must read: all of it, how it begins, or a piece of it.
        QTest::addColumn<QString>("match");
        QTest::addColumn<QString>("expected");

        // The texts as the window has always written them, with no
        // translation and with the Russian one.
        const QList<std::pair<const char*, QString>> original{
            {"dele", QStringLiteral("Удаление сообщения\nВы хотите удалить выделенное сообщение?")},
            {"socket", QStringLiteral("Ошибка сокета Ошибка: 111")},
            {"nohost", QStringLiteral("Хост не найден")},
            {"lookup", QStringLiteral("Время ожидания преобразования имён истекло")},
            {"greeting", QStringLiteral("Время ожидания ответа сервера истекло")},
            {"reply", QStringLiteral("Сервер перестал отвечать: время ожидания ответа истекло")},
        };
        // The same words are expected under both choices, because these six are written in Russian
        // in the first place.
        for (const auto& [what, text] : original) {
            QTest::addRow("C %s", what) << kNone << QString::fromLatin1(what) << "exact" << text;
            QTest::addRow("ru %s", what) << kRussian << QString::fromLatin1(what) << "exact" << text;
        }
        QTest::newRow("C trust") << kNone << "trust" << "exact" << kTrustOriginal;
        // Only the reason line is checked, as that is where the Russian translation differs from
        // the text as written: the raw "certificate has expired" becomes Russian.
        QTest::newRow("ru trust") << kRussian << "trust" << "contains"
                                  << QStringLiteral("проверку:\n  \u2022 срок действия сертификата истёк\n");
        // The question quotes the Yes button, so its wording has to follow the button's label:
        // "Yes" with no translation, "Да" in Russian. Shown() checks it against the real button.
        QTest::newRow("C plain text") << kNone << "plaintext" << "contains"
                                      << QStringLiteral("Ответ «Yes» запоминается");
        QTest::newRow("ru plain text") << kRussian << "plaintext" << "contains"
                                       << QStringLiteral("Ответ «Да» запоминается");
        // As written, the status line, tray, notice and help are English while the boxes are
        // Russian, so the C rows expect both languages.
        QTest::newRow("C status") << kNone << "status" << "exact"
                                  << QStringLiteral("Connection failed: connection refused (111)");
        QTest::newRow("ru status") << kRussian << "status" << "exact"
                                   << QStringLiteral("Соединение не удалось: в соединении отказано (111)");
        QTest::newRow("C tray") << kNone << "tray" << "prefix" << QStringLiteral("Check now|Show the window|");
        QTest::newRow("ru tray") << kRussian << "tray" << "prefix"
                                 << QStringLiteral("Проверить сейчас|Показать окно|");
        QTest::newRow("C notice") << kNone << "notice" << "exact"
                                  << QStringLiteral("2 new messages\nAnn <ann@example.org>: (no subject)\n"
                                                    "(unknown sender): (no subject)");
        QTest::newRow("ru notice") << kRussian << "notice" << "prefix" << QStringLiteral("Новых писем: 2\n");
        QTest::newRow("C help") << kNone << "help" << "prefix" << QStringLiteral("Usage: birchlow [--hidden]");
        QTest::newRow("ru help") << kRussian << "help" << "prefix" << QStringLiteral("Использование: birchlow");

        // English, and a language with no translation of its own, read
        // English throughout: a piece each must hold, and no Cyrillic letter.
        const QList<std::pair<const char*, const char*>> english{
            {"dele", "Delete message\nDo you want to delete the selected message?"},
            {"socket", "Socket error: code 111"},
            {"status", "Connection failed: connection refused (111)"},
            {"nohost", "Host not found"},
            {"lookup", "The host name lookup timed out"},
            {"greeting", "The server did not answer in time"},
            {"reply", "The server stopped answering"},
            {"trust", "  \u2022 certificate expired\n"},
            {"plaintext", "The answer \u201cYes\u201d is remembered"},
            {"tray", "Check now|Show the window|"},
            {"notice", "2 new messages\n"},
            {"help", "Usage: birchlow [--hidden]"},
        };
        // The expected texts hold bullets and curly quotes as UTF-8 bytes, hence fromUtf8;
        // fromLatin1 would turn one bullet into three characters. The keys are plain ASCII.
        for (const auto& [what, text] : english) {
            QTest::addRow("en %s", what) << kEnglish << QString::fromLatin1(what) << "contains" << QString::fromUtf8(text);
            QTest::addRow("de %s", what) << kGerman << QString::fromLatin1(what) << "contains" << QString::fromUtf8(text);
        }
    }

    void texts() {
        QFETCH(QStringList, languages);
        QFETCH(QString, what);
        QFETCH(QString, match);
        QFETCH(QString, expected);
        // Must come before Shown(), which makes the form.
        InstallTranslation(languages);
        const QString shown = Shown(what);
        if (match == QLatin1String("exact")) {
            QCOMPARE(shown, expected);
        } else if (match == QLatin1String("prefix")) {
            QVERIFY2(shown.startsWith(expected), qPrintable(shown));
        } else {
            QVERIFY2(shown.contains(expected), qPrintable(shown));
        }
        // A "contains" row would pass with half the text still in Russian. This check covers the
        // whole of it, for the en rows and for the de rows, which also resolve to English.
        if (LanguageFor(languages) == TUiLanguage::English) QVERIFY2(!HasCyrillic(shown), qPrintable(shown));
    }

    // The choice itself: the first language decides; C and POSIX (or none)
    // leave the texts as written.
    void choice_data() {
        QTest::addColumn<QStringList>("languages");
        QTest::addColumn<int>("chosen");
        const int original = int(TUiLanguage::Original), english = int(TUiLanguage::English),
                  russian = int(TUiLanguage::Russian);
        QTest::newRow("ru-RU") << kRussian << russian;
        QTest::newRow("ru then en") << QStringList{"ru", "en-US"} << russian;
        QTest::newRow("en then ru") << QStringList{"en-GB", "ru-RU"} << english;
        QTest::newRow("de") << kGerman << english;
        QTest::newRow("C") << kNone << original;
        QTest::newRow("POSIX") << QStringList{"POSIX"} << original;
        QTest::newRow("none") << QStringList{} << original;
    }
    void choice() {
        QFETCH(QStringList, languages);
        QFETCH(int, chosen);
        QCOMPARE(int(InstallTranslation(languages)), chosen);
        // The translator in force says so: the Russian box caption as written
        // only where no English one is loaded.
        const QString caption = QCoreApplication::translate("window", "Удаление сообщения");
        // Both sides are booleans. For "de" the caption is translated and the choice is English,
        // so both are false; for "ru" the caption keeps its Russian words, so both are true.
        QCOMPARE(caption == QStringLiteral("Удаление сообщения"), chosen != int(TUiLanguage::English));
    }

    // The program itself, its language from the environment as a desktop
    // session sets it.
    void helpFollowsTheEnvironment_data() {
        QTest::addColumn<QStringList>("variables");
        QTest::addColumn<QString>("begins");
        QTest::newRow("LANG=en_US") << QStringList{"LANG=en_US.UTF-8", "LANGUAGE=en"} << "Usage: birchlow";
        QTest::newRow("LANG=de_DE") << QStringList{"LANG=de_DE.UTF-8"} << "Usage: birchlow";
        QTest::newRow("LANG=ru_RU") << QStringList{"LANG=ru_RU.UTF-8"} << "Использование: birchlow";
        // Two settings disagree in this row and the next one: LC_ALL outranks LANG here, and
        // LANGUAGE outranks LANG there.
        QTest::newRow("LC_ALL=ru_RU over LANG=en_US") << QStringList{"LANG=en_US.UTF-8", "LC_ALL=ru_RU.UTF-8"}
                                                      << "Использование: birchlow";
        QTest::newRow("LANGUAGE=en over LANG=ru_RU") << QStringList{"LANG=ru_RU.UTF-8", "LANGUAGE=en"}
                                                     << "Usage: birchlow";
        // An empty beginning stands for no language: the output must then equal UsageText() as
        // this process gives it.
        QTest::newRow("LANG=C.UTF-8") << QStringList{"LANG=C.UTF-8"} << "";
        QTest::newRow("nothing set") << QStringList{} << "";
    }
    void helpFollowsTheEnvironment() {
        QFETCH(QStringList, variables);
        QFETCH(QString, begins);
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        // The rest of the environment is kept for the program, but these four go first, or the
        // language of the desktop running the test would decide the rows that set fewer of them.
        for (const char* name : {"LANG", "LANGUAGE", "LC_ALL", "LC_MESSAGES"}) env.remove(QString::fromLatin1(name));
        // "LANG=en_US.UTF-8" gives the name "LANG" and, from the second section on, the value
        // "en_US.UTF-8".
        for (const QString& variable : variables) env.insert(variable.section(QLatin1Char('='), 0, 0), variable.section(QLatin1Char('='), 1));
        QProcess program;
        program.setProcessEnvironment(env);
        program.start(QStringLiteral(BIRCHLOW_BINARY), {QStringLiteral("--help")});
        QVERIFY(program.waitForFinished(30000));
        QCOMPARE(program.exitCode(), 0);
        const QString help = QString::fromUtf8(program.readAllStandardOutput());
        // Tested before the prefix check, since every text starts with an empty string and such a
        // row would prove nothing.
        if (begins.isEmpty()) {
            // No language: the text exactly as written (no translator here).
            QCOMPARE(help, UsageText());
            return;
        }
        QVERIFY2(help.startsWith(begins), qPrintable(help));
        // Works both ways: Russian help must hold Cyrillic, and English help must hold none, even
        // after its first line.
        QCOMPARE(HasCyrillic(help), begins.startsWith(QStringLiteral("Использование")));
    }
};

QTEST_MAIN(LanguageTest)
#include "LanguageTest.moc"
