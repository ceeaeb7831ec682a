// The About box: its controls, the links and how it closes.

#include <QApplication>
#include <QFontInfo>
#include <QFontMetrics>
#include <QFrame>
#include <QImage>
#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QRegularExpression>
#include <QScreen>
#include <QTimer>
#include <QUrl>
#include <QtTest>
#include <functional>

#include "AboutF.h"
#include "Desktop.h"

namespace {

// What the box asked the desktop to open, and what it looked like then.
struct TOpenRecord {
    // Both lists grow by one entry per call of the hook, so the same index in each describes the
    // same request.
    QList<QUrl> Urls;
    QList<bool> BoxVisible;
};

// Runs Action once the event loop of a modal exec() is running; if the box
// is still open after a few seconds, it is rejected so the test cannot hang.
void WhileOpen(TAboutBox* Box, std::function<void()> Action) {
    // A timer of 0 ms fires only once an event loop is running. The caller arms it first and then
    // calls exec(), so Action runs inside the box's own modal loop.
    QTimer::singleShot(0, Box, std::move(Action));
    // The result -1 is neither Accepted (1) nor Rejected (0), so a caller comparing the value of
    // exec() fails instead of passing by chance. Box is the timer's context object: if the box is
    // destroyed first, the timer goes with it and the pointer is never used.
    QTimer::singleShot(5000, Box, [Box] {
        if (Box->isVisible()) Box->done(-1);
    });
}

// Stops at the first pixel with alpha 255; half-transparent pixels do not count. A null image has
// no rows, so the answer for it is false.
bool HasOpaquePixels(const QImage& Image) {
    const QImage Argb = Image.convertToFormat(QImage::Format_ARGB32);
    for (int y = 0; y < Argb.height(); ++y)
        for (int x = 0; x < Argb.width(); ++x)
            if (qAlpha(Argb.pixel(x, y)) == 255) return true;
    return false;
}

}  // namespace

// Qt Test runs the private slots in order, calling a test once per row of its _data function and
// cleanup() after each run. The tests use a box of their own on the stack, except the last one,
// which goes through the global AboutBox. That pointer and the open-URL hook are the state that
// could leak from one test to the next.
class TAboutBoxTest : public QObject {
    Q_OBJECT

private slots:
    void cleanup();

    void theBox();
    void controls_data();
    void controls();
    void panelHoldsAllButOk();
    void programIcon();
    void productNameWrapsAndCentres();
    void versionAndCredit();
    void links_data();
    void links();
    void okIsTheOnlyFocusableControlAndTheDefault();
    void closingKeys_data();
    void closingKeys();
    void okButtonAccepts();
    void linkClickOpensAddress_data();
    void linkClickOpensAddress();
    void clickTakenBackOutsideTheLink();
    void onlyTheLeftButtonFollowsALink();
    void twoShowingsGiveTwoBoxes();
};

// Runs even when a failed check has returned early from a test, so a box left in AboutBox is freed
// here. The pointer must be null again because twoShowingsGiveTwoBoxes begins by checking that.
void TAboutBoxTest::cleanup() {
    // The hooks capture locals of the test by reference, and those are gone by now, so the hook
    // must not outlive the test.
    platform::SetOpenUrlHook({});
    delete AboutBox;
    AboutBox = nullptr;
}

void TAboutBoxTest::theBox() {
    TAboutBox Box;
    QCOMPARE(Box.objectName(), QStringLiteral("AboutBox"));
    QCOMPARE(Box.windowTitle(), QStringLiteral("About"));
    QVERIFY(Box.isModal());

    // A fixed client area.
    QCOMPARE(Box.size(), QSize(225, 194));
    // Equal minimum and maximum sizes are what keep the user from resizing the box.
    QCOMPARE(Box.minimumSize(), QSize(225, 194));
    QCOMPARE(Box.maximumSize(), QSize(225, 194));
    QVERIFY(!Box.isSizeGripEnabled());

    // A close box, and no minimise or maximise box.
    const Qt::WindowFlags Flags = Box.windowFlags();
    // The window type is a group of bits, and Qt::Dialog shares one of them with Qt::Window.
    // Comparing the whole masked group tells the two apart.
    QCOMPARE(Flags & Qt::WindowType_Mask, Qt::Dialog);
    QVERIFY(Flags.testFlag(Qt::WindowCloseButtonHint));
    QVERIFY(Flags.testFlag(Qt::WindowTitleHint));
    QVERIFY(!Flags.testFlag(Qt::WindowMinimizeButtonHint));
    QVERIFY(!Flags.testFlag(Qt::WindowMaximizeButtonHint));
    QVERIFY(!Flags.testFlag(Qt::WindowContextHelpButtonHint));

    // Centred on the screen.
    QScreen* Screen = QGuiApplication::primaryScreen();
    QVERIFY(Screen);
    // The box has not been shown yet, so its place must already be set on construction.
    // QRect::center() rounds to whole pixels: a height of 194 starting at 0 gives (0 + 193) / 2 =
    // 96, not 96.5. Hence the tolerance of one pixel.
    const QPoint Centre = Box.geometry().center();
    const QPoint ScreenCentre = Screen->availableGeometry().center();
    QVERIFY2(qAbs(Centre.x() - ScreenCentre.x()) <= 1 && qAbs(Centre.y() - ScreenCentre.y()) <= 1,
             qPrintable(QStringLiteral("box centre %1,%2, screen centre %3,%4")
                            .arg(Centre.x()).arg(Centre.y()).arg(ScreenCentre.x()).arg(ScreenCentre.y())));

    // A small sans face that has Cyrillic letters.
    QCOMPARE(Box.font().pixelSize(), 11);
    // QFontInfo describes the face really in use, which may differ from the family that was asked
    // for.
    QVERIFY(!QFontInfo(Box.font()).family().contains(QStringLiteral("Serif")));
    QVERIFY(QFontMetrics(Box.font()).inFont(QChar(0x0416)));  // Ж
}

// Each Place is relative to the parent named in the row. The panel covers y 0 to 152 of the box,
// and the OK button starts at 164, which leaves 11 pixels between them and 5 below the button (194
// - 189).
void TAboutBoxTest::controls_data() {
    QTest::addColumn<QString>("Name");
    QTest::addColumn<QString>("ParentName");
    QTest::addColumn<QRect>("Place");

    QTest::newRow("Panel1") << "Panel1" << "AboutBox" << QRect(0, 0, 225, 153);
    QTest::newRow("ProgramIcon") << "ProgramIcon" << "Panel1" << QRect(12, 16, 32, 32);
    QTest::newRow("ProductName") << "ProductName" << "Panel1" << QRect(64, 16, 97, 26);
    QTest::newRow("Version") << "Version" << "Panel1" << QRect(82, 52, 62, 13);
    QTest::newRow("Copyright") << "Copyright" << "Panel1" << QRect(28, 72, 169, 13);
    QTest::newRow("Label16") << "Label16" << "Panel1" << QRect(24, 94, 177, 19);
    QTest::newRow("Label17") << "Label17" << "Panel1" << QRect(29, 122, 167, 19);
    QTest::newRow("OKButton") << "OKButton" << "AboutBox" << QRect(71, 164, 75, 25);
}

void TAboutBoxTest::controls() {
    QFETCH(QString, Name);
    QFETCH(QString, ParentName);
    QFETCH(QRect, Place);

    TAboutBox Box;
    // The search goes through all levels, so a count of 1 means the name is unique in the whole
    // box. It also makes the call of first() below valid.
    const QList<QWidget*> Found = Box.findChildren<QWidget*>(Name);
    QCOMPARE(Found.size(), 1);
    QWidget* Control = Found.first();
    QVERIFY(Control->parentWidget());
    QCOMPARE(Control->parentWidget()->objectName(), ParentName);
    QCOMPARE(Control->geometry(), Place);

    // The member of the same name is the same control.
    QWidget* const Members[] = {Box.Panel1,    Box.ProgramIcon, Box.ProductName, Box.Version,
                                Box.Copyright, Box.Label16,     Box.Label17,     Box.OKButton};
    // Counting all matches, rather than stopping at the first, also catches two members that point
    // to the same control.
    int Matches = 0;
    for (QWidget* Member : Members)
        if (Member == Control) ++Matches;
    QCOMPARE(Matches, 1);
}

void TAboutBoxTest::panelHoldsAllButOk() {
    TAboutBox Box;
    QCOMPARE(Box.Panel1->frameShape(), QFrame::Box);
    QCOMPARE(Box.Panel1->frameShadow(), QFrame::Sunken);
    QCOMPARE(Box.Panel1->lineWidth(), 1);
    QVERIFY(Box.Panel1->autoFillBackground());
    // The panel paints its own background, so a different colour here would show as a patch on the
    // box.
    QCOMPARE(Box.Panel1->palette().color(QPalette::Window), Box.palette().color(QPalette::Window));

    // The box's own children: the panel and the OK button, nothing else.
    QList<QWidget*> Direct = Box.findChildren<QWidget*>(QString(), Qt::FindDirectChildrenOnly);
    // The count together with the two contains() checks means exactly these children, with no
    // unnamed helper widget beside them.
    QCOMPARE(Direct.size(), 2);
    QVERIFY(Direct.contains(Box.Panel1));
    QVERIFY(Direct.contains(Box.OKButton));

    QList<QWidget*> InPanel = Box.Panel1->findChildren<QWidget*>(QString(), Qt::FindDirectChildrenOnly);
    QCOMPARE(InPanel.size(), 6);
    // The casts give the braced list a single element type, without which the loop could not
    // deduce one.
    for (QWidget* Control : {static_cast<QWidget*>(Box.ProgramIcon), static_cast<QWidget*>(Box.ProductName),
                             static_cast<QWidget*>(Box.Version), static_cast<QWidget*>(Box.Copyright),
                             static_cast<QWidget*>(Box.Label16), static_cast<QWidget*>(Box.Label17)})
        QVERIFY2(InPanel.contains(Control), qPrintable(Control->objectName()));
}

void TAboutBoxTest::programIcon() {
    TAboutBox Box;
    QVERIFY(Box.ProgramIcon->hasScaledContents());
    QCOMPARE(Box.ProgramIcon->alignment(), Qt::AlignCenter);
    const QPixmap Picture = Box.ProgramIcon->pixmap();
    QVERIFY(!Picture.isNull());
    // The label is also 32 by 32, so although it scales its contents, the picture is drawn pixel
    // for pixel.
    QCOMPARE(Picture.size(), QSize(32, 32));
    QVERIFY(HasOpaquePixels(Picture.toImage()));

    // The same picture serves the program's window icon, in both sizes.
    const QIcon Icon = BirchlowIcon();
    QVERIFY(!Icon.isNull());
    const QList<QSize> Sizes = Icon.availableSizes();
    // QIcon can shrink a larger picture on request, so asking for 16 by 16 alone would not show
    // that a small picture exists. The list of available sizes does.
    QVERIFY(Sizes.contains(QSize(16, 16)));
    QVERIFY(Sizes.contains(QSize(32, 32)));
    // Images in different formats compare as unequal, so both are brought to the same one before
    // their pixels are compared.
    QCOMPARE(Icon.pixmap(QSize(32, 32)).toImage().convertToFormat(QImage::Format_ARGB32),
             Picture.toImage().convertToFormat(QImage::Format_ARGB32));
    const QPixmap Small = Icon.pixmap(QSize(16, 16));
    QCOMPARE(Small.size(), QSize(16, 16));
    QVERIFY(HasOpaquePixels(Small.toImage()));
}

void TAboutBoxTest::productNameWrapsAndCentres() {
    TAboutBox Box;
    QCOMPARE(Box.ProductName->text(), QStringLiteral("Birchlow"));
    QVERIFY(Box.ProductName->wordWrap());
    QVERIFY(Box.ProductName->alignment().testFlag(Qt::AlignHCenter));
    QVERIFY(Box.ProductName->alignment().testFlag(Qt::AlignVCenter));

    // Word wrap at work: a longer name takes more lines in the same width.
    const int OneLine = Box.ProductName->heightForWidth(97);
    // The name is repeated with spaces between because word wrap breaks lines there. 97 is the
    // label's width, as in controls_data().
    Box.ProductName->setText(QStringLiteral("Birchlow Birchlow Birchlow Birchlow"));
    QVERIFY(Box.ProductName->heightForWidth(97) > OneLine);
}

void TAboutBoxTest::versionAndCredit() {
    TAboutBox Box;
    QCOMPARE(Box.Version->text(), QStringLiteral("Version " BIRCHLOW_VERSION));

    const QString Credit = Box.Copyright->text();
    QVERIFY(Credit.contains(QStringLiteral("Birchlow")));
    // Matches a year from 2000 to 2099 standing alone: 2015 is found, but not the same digits
    // inside 12015.
    QVERIFY(Credit.contains(QRegularExpression(QStringLiteral("\\b20\\d\\d\\b"))));
    QVERIFY(!Credit.contains(QLatin1Char('\n')));
    QVERIFY(!Box.Copyright->wordWrap());
    // One line that fits its label.
    QVERIFY(QFontMetrics(Box.Copyright->font()).horizontalAdvance(Credit) <= Box.Copyright->width());
}

void TAboutBoxTest::links_data() {
    QTest::addColumn<QString>("Name");
    QTest::addColumn<QString>("Text");
    QTest::addColumn<QString>("Hint");

    // Derived from the same macro the click test uses, so a changed page address changes the
    // expected hint with it.
    const QString WebHost = QUrl(QStringLiteral(BIRCHLOW_WEB_PAGE)).host();
    QTest::newRow("web page") << "Label16" << QStringLiteral("Побывать на сайте автора") << WebHost;
    QTest::newRow("mail") << "Label17" << QStringLiteral("Написать письмо автору")
                          << QStringLiteral(BIRCHLOW_MAIL_ADDRESS);
}

void TAboutBoxTest::links() {
    QFETCH(QString, Name);
    QFETCH(QString, Text);
    QFETCH(QString, Hint);

    TAboutBox Box;
    // findChild also checks the type: a control with this name that is not a TLinkLabel gives
    // null.
    auto* Link = Box.findChild<TLinkLabel*>(Name);
    QVERIFY(Link);
    QCOMPARE(Link->text(), Text);

    // The hint: the bare host name of the page, or the mail address.
    QVERIFY(!Hint.isEmpty());
    QCOMPARE(Link->toolTip(), Hint);
    QVERIFY(!Link->toolTip().contains(QStringLiteral("://")));
    QVERIFY(!Link->toolTip().contains(QLatin1Char('/')));

    QCOMPARE(Link->cursor().shape(), Qt::PointingHandCursor);
    // QFont::family() returns the family asked for, so this holds even on a machine without that
    // font. The letter and width checks below deal with the face actually used.
    QCOMPARE(Link->font().family(), QStringLiteral("Times New Roman"));
    QCOMPARE(Link->font().pixelSize(), 16);
    QVERIFY(Link->font().underline());
    QCOMPARE(Link->palette().color(Link->foregroundRole()), QColor(Qt::blue));

    // Whatever face stands in for it has the Cyrillic letters, and the text
    // fits the label on one line.
    const QFontMetrics Metrics(Link->font());
    for (const QChar Letter : Text) QVERIFY2(Metrics.inFont(Letter), qPrintable(QString(Letter)));
    QVERIFY(Metrics.horizontalAdvance(Text) <= Link->width());
}

void TAboutBoxTest::okIsTheOnlyFocusableControlAndTheDefault() {
    TAboutBox Box;
    // The default button is the one a QDialog presses on Return or Enter, which closingKeys()
    // relies on.
    QVERIFY(Box.OKButton->isDefault());
    QVERIFY(Box.OKButton->autoDefault());
    QCOMPARE(Box.OKButton->text(), QStringLiteral("OK"));
    QCOMPARE(Box.findChildren<QPushButton*>().size(), 1);  // no cancel button

    QList<QWidget*> All = Box.findChildren<QWidget*>();
    // findChildren() leaves out the object it is called on, so the box is added by hand.
    All.append(&Box);
    for (QWidget* Control : All) {
        if (Control == Box.OKButton)
            QVERIFY(Control->focusPolicy() != Qt::NoFocus);
        else
            QVERIFY2(Control->focusPolicy() == Qt::NoFocus, qPrintable(Control->objectName()));
    }

    Box.show();
    QVERIFY(QTest::qWaitForWindowExposed(&Box));
    Box.activateWindow();
    // Activation and focus arrive through the event loop, so the check is retried until they do.
    QTRY_COMPARE(Box.focusWidget(), static_cast<QWidget*>(Box.OKButton));
    // Tab has nowhere else to go.
    QTest::keyClick(&Box, Qt::Key_Tab);
    QCOMPARE(Box.focusWidget(), static_cast<QWidget*>(Box.OKButton));
}

void TAboutBoxTest::closingKeys_data() {
    QTest::addColumn<int>("Key");
    QTest::addColumn<int>("Result");
    // Return and the keypad's Enter are different key codes in Qt, so each needs its own row.
    QTest::newRow("Return") << int(Qt::Key_Return) << int(QDialog::Accepted);
    QTest::newRow("keypad Enter") << int(Qt::Key_Enter) << int(QDialog::Accepted);
    QTest::newRow("Escape") << int(Qt::Key_Escape) << int(QDialog::Rejected);
}

void TAboutBoxTest::closingKeys() {
    QFETCH(int, Key);
    QFETCH(int, Result);

    TAboutBox Box;
    bool WasVisible = false;
    WhileOpen(&Box, [&] {
        // Must be read before the key is sent, because the key hides the box.
        WasVisible = Box.isVisible();
        QTest::keyClick(&Box, Qt::Key(Key));
    });
    // exec() blocks until the key sent from WhileOpen closes the box, so the locals captured by
    // reference stay alive while Action runs. A key that did nothing would end in -1 after five
    // seconds.
    QCOMPARE(Box.exec(), Result);
    QVERIFY(WasVisible);
    QVERIFY(!Box.isVisible());
}

void TAboutBoxTest::okButtonAccepts() {
    TAboutBox Box;
    WhileOpen(&Box, [&] { QTest::mouseClick(Box.OKButton, Qt::LeftButton); });
    QCOMPARE(Box.exec(), int(QDialog::Accepted));
}

// DesktopAccepts is what the hook returns to the program. The expectations are the same for both
// values: a refused address must neither close the box nor be tried again.
void TAboutBoxTest::linkClickOpensAddress_data() {
    QTest::addColumn<QString>("Name");
    QTest::addColumn<QUrl>("Address");
    QTest::addColumn<bool>("DesktopAccepts");

    const QUrl Page(QStringLiteral(BIRCHLOW_WEB_PAGE));
    const QUrl Mail(QStringLiteral("mailto:" BIRCHLOW_MAIL_ADDRESS));
    QTest::newRow("web page, opened") << "Label16" << Page << true;
    QTest::newRow("web page, refused") << "Label16" << Page << false;
    QTest::newRow("mail, opened") << "Label17" << Mail << true;
    QTest::newRow("mail, refused") << "Label17" << Mail << false;
}

void TAboutBoxTest::linkClickOpensAddress() {
    QFETCH(QString, Name);
    QFETCH(QUrl, Address);
    QFETCH(bool, DesktopAccepts);

    QVERIFY(Address.isValid());
    // A mailto URL has no host; the address after the colon is its path.
    if (Address.scheme() == QStringLiteral("mailto")) QCOMPARE(Address.path(), QStringLiteral(BIRCHLOW_MAIL_ADDRESS));

    TAboutBox Box;
    auto* Link = Box.findChild<TLinkLabel*>(Name);
    QVERIFY(Link);

    TOpenRecord Record;
    // Visibility is noted during the call itself, which shows whether the box was still up when
    // the address was handed over.
    platform::SetOpenUrlHook([&](const QUrl& Url) {
        Record.Urls.append(Url);
        Record.BoxVisible.append(Box.isVisible());
        return DesktopAccepts;
    });

    bool StillOpen = false;
    WhileOpen(&Box, [&] {
        QTest::mouseClick(Link, Qt::LeftButton);
        // Let anything queued by the click run before looking.
        QTimer::singleShot(50, &Box, [&] {
            // Read before accept(), which hides the box. Had the click closed the box, exec()
            // would have returned before this timer ran and StillOpen would have stayed false.
            StillOpen = Box.isVisible() && Box.isModal();
            Box.accept();
        });
    });
    QCOMPARE(Box.exec(), int(QDialog::Accepted));

    // Exactly one request per click; the size check also guards the first() calls that follow.
    QCOMPARE(Record.Urls.size(), 1);
    QCOMPARE(Record.Urls.first(), Address);
    QCOMPARE(Record.Urls.first().toString(), Address.toString());
    QVERIFY(Record.BoxVisible.first());
    QVERIFY(StillOpen);
}

void TAboutBoxTest::clickTakenBackOutsideTheLink() {
    TAboutBox Box;
    int Calls = 0;
    platform::SetOpenUrlHook([&](const QUrl&) {
        ++Calls;
        return true;
    });
    Box.show();
    QVERIFY(QTest::qWaitForWindowExposed(&Box));

    // Pressed on the link, let go on the panel beside it.
    QTest::mousePress(Box.Label16, Qt::LeftButton, {}, Box.Label16->rect().center());
    // The point is in the label's own coordinates: 177 + 10 = 187, ten pixels past its right edge.
    // With the label at x = 24, that is 211 on the panel, still inside its width of 225.
    QTest::mouseRelease(Box.Label16, Qt::LeftButton, {}, QPoint(Box.Label16->width() + 10, 5));
    QCOMPARE(Calls, 0);

    // A release without a press on the link does nothing either.
    QTest::mouseRelease(Box.Label17, Qt::LeftButton, {}, Box.Label17->rect().center());
    QCOMPARE(Calls, 0);

    // A whole click does.
    QTest::mouseClick(Box.Label17, Qt::LeftButton);
    QCOMPARE(Calls, 1);
}

// A link is followed when the left button is both pressed and released on it. The counter runs
// through the whole test, so each comparison gives the total so far.
void TAboutBoxTest::onlyTheLeftButtonFollowsALink() {
    TAboutBox Box;
    int Calls = 0;
    platform::SetOpenUrlHook([&](const QUrl&) {
        ++Calls;
        return true;
    });
    Box.show();
    QVERIFY(QTest::qWaitForWindowExposed(&Box));
    QTest::mouseClick(Box.Label16, Qt::RightButton);
    QTest::mouseClick(Box.Label17, Qt::MiddleButton);
    QCOMPARE(Calls, 0);

    // Pressed with the right button, let go with the left: no click.
    const QPoint Middle = Box.Label16->rect().center();
    QTest::mousePress(Box.Label16, Qt::RightButton, {}, Middle);
    QTest::mouseRelease(Box.Label16, Qt::LeftButton, {}, Middle);
    QCOMPARE(Calls, 0);
    // Ends the right button's press, so that the next sequence starts with no button held.
    QTest::mouseRelease(Box.Label16, Qt::RightButton, {}, Middle);
    QCOMPARE(Calls, 0);

    // Pressed with the left, the right button let go meanwhile: the left
    // button's release still ends the click.
    QTest::mousePress(Box.Label16, Qt::LeftButton, {}, Middle);
    // This release must not cancel the left button's pending press, or the left release below
    // would open nothing.
    QTest::mouseRelease(Box.Label16, Qt::RightButton, {}, Middle);
    QCOMPARE(Calls, 0);
    QTest::mouseRelease(Box.Label16, Qt::LeftButton, {}, Middle);
    QCOMPARE(Calls, 1);

    // A plain click after the mixed sequences adds exactly one, so nothing of the earlier presses
    // is left over.
    QTest::mouseClick(Box.Label16, Qt::LeftButton);
    QCOMPARE(Calls, 2);
}

void TAboutBoxTest::twoShowingsGiveTwoBoxes() {
    // As the main window does it: make, show modally, delete.
    QVERIFY(!AboutBox);
    AboutBox = new TAboutBox(nullptr);
    // A QPointer turns null when its object is destroyed, which lets the test see that the delete
    // really took place.
    QPointer<TAboutBox> First = AboutBox;
    // The timers are bound to this box and die with it, so the five-second limit of the first
    // showing cannot touch the second box.
    WhileOpen(AboutBox, [] { QTest::keyClick(AboutBox, Qt::Key_Return); });
    QCOMPARE(AboutBox->exec(), int(QDialog::Accepted));
    delete AboutBox;
    AboutBox = nullptr;
    QVERIFY(First.isNull());

    AboutBox = new TAboutBox(nullptr);
    QPointer<TAboutBox> Second = AboutBox;
    QVERIFY(!Second.isNull());
    // The new box may be given the memory of the old one, so comparing addresses would prove
    // nothing. The first QPointer stays null either way.
    QVERIFY(First.isNull());
    QCOMPARE(QApplication::topLevelWidgets().count(static_cast<QWidget*>(AboutBox)), 1);
    // Counts by type, so a leftover box that AboutBox no longer points to would be found as well,
    // even if hidden.
    int Boxes = 0;
    for (QWidget* Window : QApplication::topLevelWidgets())
        if (qobject_cast<TAboutBox*>(Window)) ++Boxes;
    QCOMPARE(Boxes, 1);

    // The new box starts afresh and works the same way.
    QCOMPARE(AboutBox->findChildren<QWidget*>().size(), 8);
    bool WasVisible = false;
    WhileOpen(AboutBox, [&] {
        WasVisible = AboutBox->isVisible();
        QTest::mouseClick(AboutBox->OKButton, Qt::LeftButton);
    });
    QCOMPARE(AboutBox->exec(), int(QDialog::Accepted));
    QVERIFY(WasVisible);
    delete AboutBox;
    AboutBox = nullptr;
    QVERIFY(Second.isNull());
}

// Supplies main() with a QApplication, which widgets need. The .moc file has to be included below
// because a class with Q_OBJECT is defined in this source file rather than in a header.
QTEST_MAIN(TAboutBoxTest)
#include "AboutBoxTest.moc"
