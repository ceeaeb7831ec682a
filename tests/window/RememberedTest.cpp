// What the window remembers between runs, in a [window] section of the
// settings file: its size and position, the splitter and the Win/Koi choice;
// the folder a message was last saved into; and a box offering to save when
// no mail program takes a message.

#include <QFileDialog>
#include <QSplitter>

#include "IniDocument.h"
#include "MessageView.h"
#include "SettingsStore.h"
#include "WindowFixture.h"
#include "WindowState.h"

using namespace windowtest;

class RememberedTest : public QObject {
    Q_OBJECT

    FormFixture F;

    QString SettingsPath() const { return F.Dir->filePath(QStringLiteral("birchlow.ini")); }

    // Closes the form as the user does, and opens it again on the same files.
    void Reopen() {
        QVERIFY(F.Form->close());
        F.Form = std::make_unique<TMainForm>(TestSettings(*F.Dir));
        F.Form->show();
        QVERIFY(QTest::qWaitForWindowExposed(F.Form.get()));
    }

private slots:
    void init() { F.Create(); }
    void cleanup() {
        platform::SetOpenFileHook(nullptr);
        F.Destroy();
    }

    void windowComesBackAsItWasLeft() {
        QVERIFY(QTest::qWaitForWindowExposed(F.Form.get()));
        QVERIFY(F.Form->RadioButton2->isChecked());  // Koi by default
        F.Form->resize(700, 450);
        F.Form->move(40, 30);
        F.Form->Splitter1->setSizes({180, 450 - 77 - 180 - 4 - 19});
        F.Form->RadioButton1->setChecked(true);
        QTest::qWait(50);
        const QRect geometry = F.Form->geometry();
        const QList<int> sizes = F.Form->Splitter1->sizes();
        Reopen();
        QCOMPARE(F.Form->geometry(), geometry);
        QCOMPARE(F.Form->Splitter1->sizes(), sizes);
        QVERIFY(F.Form->RadioButton1->isChecked());
        // Kept in a section of its own; the account's section is untouched by it.
        const std::optional<IniDocument> file = SettingsStore(SettingsPath()).Read();
        QVERIFY(file);
        QCOMPARE(file->Value(QStringLiteral("window"), QStringLiteral("charset")), std::optional<QString>(QStringLiteral("win")));
        QVERIFY(file->Value(QStringLiteral("window"), QStringLiteral("geometry")));
        QVERIFY(!file->Value(QStringLiteral("main"), QStringLiteral("charset")));

        F.Form->RadioButton2->setChecked(true);
        Reopen();
        QVERIFY(F.Form->RadioButton2->isChecked());
    }

    // A damaged section gives the window its defaults, nothing worse.
    void damagedStateIsIgnored() {
        QVERIFY(SettingsStore(SettingsPath())
                    .Write(SettingsChange()
                               .Set(QStringLiteral("window"), QStringLiteral("geometry"), QStringLiteral("!!not base64!!"))
                               .Set(QStringLiteral("window"), QStringLiteral("splitter"), QStringLiteral("AAAA"))
                               .Set(QStringLiteral("window"), QStringLiteral("charset"), QStringLiteral("ebcdic"))));
        const TWindowState state = LoadWindowState(SettingsPath());
        QVERIFY(state.Geometry.isEmpty());
        QVERIFY(!state.Koi);
        F.Form = std::make_unique<TMainForm>(TestSettings(*F.Dir));
        QVERIFY(F.Form->RadioButton2->isChecked());
        QCOMPARE(F.Form->size(), QSize(625, 369));
    }

    void saveFolderIsKept() {
        QCOMPARE(LoadSaveFolder(SettingsPath()), QString());
        QVERIFY(SaveSaveFolder(SettingsPath(), F.Dir->path()));
        QCOMPARE(LoadSaveFolder(SettingsPath()), F.Dir->path());
        // A folder that has gone is not offered.
        QVERIFY(SaveSaveFolder(SettingsPath(), F.Dir->filePath(QStringLiteral("gone"))));
        QCOMPARE(LoadSaveFolder(SettingsPath()), QString());
        QVERIFY(!SaveSaveFolder(SettingsPath(), QStringLiteral("/tmp/a\nb")));
    }

    // No program for .eml files: a box says so and offers to save instead;
    // Save opens the save dialog in the folder last saved into.
    void noMailProgramOffersToSave() {
        QVERIFY(SaveSaveFolder(SettingsPath(), F.Dir->path()));
        platform::SetOpenFileHook([](const QString&) { return false; });
        auto view = std::make_unique<TMessageView>(1, nullptr);
        view->SetSettingsPath(SettingsPath());
        view->ShowReply("+OK\r\nSubject: hello\r\n\r\nbody\r\n.\r\n", true, false);
        QTRY_VERIFY_WITH_TIMEOUT(view->IsReady(), 5000);
        QPushButton* open = nullptr;
        for (QPushButton* button : view->findChildren<QPushButton*>()) {
            if (button->text() == QLatin1String("Open in mail program")) open = button;
        }
        QVERIFY(open != nullptr);

        SeenBox box;
        AnswerNextBox(&box, QMessageBox::Cancel);
        open->click();
        QVERIFY(box.Seen);
        QCOMPARE(box.Name, QStringLiteral("NoMailProgramBox"));
        QCOMPARE(box.Text, QStringLiteral("No program is set up to open .eml files. Save the message instead?"));

        QString dialogFolder;
        auto* poll = new QTimer(this);
        poll->setInterval(10);
        connect(poll, &QTimer::timeout, this, [&dialogFolder, poll] {
            auto* dialog = qobject_cast<QFileDialog*>(QApplication::activeModalWidget());
            if (dialog == nullptr) return;
            poll->stop();
            dialogFolder = dialog->directory().absolutePath();
            dialog->reject();
        });
        poll->start();
        AnswerNextBox(nullptr, QMessageBox::Save);
        open->click();
        QCOMPARE(dialogFolder, QDir(F.Dir->path()).absolutePath());
        poll->deleteLater();
    }
};

QTEST_MAIN(RememberedTest)
#include "RememberedTest.moc"
