/*
 * Builds the About dialog and the program's icon. The constructor places everything at fixed pixel
 * positions, without a layout: a panel with icon, texts and two links, and the OK button below it.
 * TLinkLabel turns a press and release into clicked(), which a lambda passes to Label16Click or
 * Label17Click, and these hand a URL to platform::OpenUrl. Both users of the icon images call
 * LoadIconResources first.
 */
#include "AboutF.h"

#include <QFont>
#include <QFrame>
#include <QMouseEvent>
#include <QPalette>
#include <QPixmap>
#include <QPushButton>
#include <QUrl>

#include "Desktop.h"
#include "WindowWords.h"

// The web page, the mail address and the version come from the build
// (CMakeLists.txt); nothing else in the program names them.
#ifndef BIRCHLOW_WEB_PAGE
#error "BIRCHLOW_WEB_PAGE must be defined by the build"
#endif
#ifndef BIRCHLOW_MAIL_ADDRESS
#error "BIRCHLOW_MAIL_ADDRESS must be defined by the build"
#endif
#ifndef BIRCHLOW_VERSION
#error "BIRCHLOW_VERSION must be defined by the build"
#endif

// The constructor does not set this; whoever shows the box has to set and clear it.
TAboutBox* AboutBox = nullptr;

// The icons live in a resource compiled into a static library; registering it
// explicitly keeps the linker from leaving it out.
static void LoadIconResources() {
    // A static local is initialised once, so the resource is registered on the first call and
    // later calls cost nothing. The function stands outside the unnamed namespace because
    // Q_INIT_RESOURCE must not be used inside a namespace.
    static const bool Loaded = [] {
        Q_INIT_RESOURCE(birchlow);
        return true;
    }();
    (void)Loaded;
}

QIcon BirchlowIcon() {
    // Has to come before addFile, since the ":/" paths lead nowhere until the resource is
    // registered.
    LoadIconResources();
    QIcon Icon;
    Icon.addFile(QStringLiteral(":/icons/birchlow-16.png"), QSize(16, 16));
    Icon.addFile(QStringLiteral(":/icons/birchlow-32.png"), QSize(32, 32));
    return Icon;
}

// ---------------------------------------------------------------------------

TLinkLabel::TLinkLabel(QWidget* Parent) : QLabel(Parent) {}

void TLinkLabel::mousePressEvent(QMouseEvent* Event) {
    if (Event->button() == Qt::LeftButton) {
        // Qt sends the release to the widget that got the press, even when the pointer has left
        // it, so this flag does not stay set after a drag away.
        Pressed = true;
        Event->accept();
        return;
    }
    QLabel::mousePressEvent(Event);
}

void TLinkLabel::mouseReleaseEvent(QMouseEvent* Event) {
    if (Event->button() == Qt::LeftButton && Pressed) {
        // Cleared before clicked() goes out, so a slot that runs its own event loop finds the
        // label at rest.
        Pressed = false;
        Event->accept();
        // Letting go outside the label takes the click back.
        if (rect().contains(Event->position().toPoint())) emit clicked();
        return;
    }
    QLabel::mouseReleaseEvent(Event);
}

// ---------------------------------------------------------------------------

namespace {

constexpr int ClientWidth = 225;
// The panel takes the upper 153 pixels and leaves 41: the button starts at 164, is 25 high and
// ends at 189, 5 above the edge.
constexpr int ClientHeight = 194;

QLabel* MakeLabel(QWidget* Parent, const char* Name, const QRect& Place) {
    auto* Label = new QLabel(Parent);
    Label->setObjectName(QLatin1String(Name));
    Label->setGeometry(Place);
    Label->setFocusPolicy(Qt::NoFocus);
    return Label;
}

TLinkLabel* MakeLink(QWidget* Parent, const char* Name, const QRect& Place, const QString& Text,
                     const QString& Hint) {
    auto* Link = new TLinkLabel(Parent);
    Link->setObjectName(QLatin1String(Name));
    Link->setGeometry(Place);
    // Without focus a link cannot be reached with the Tab key, only with the mouse.
    Link->setFocusPolicy(Qt::NoFocus);
    Link->setText(Text);
    Link->setToolTip(Hint);
    Link->setCursor(Qt::PointingHandCursor);
    QFont Font(QStringLiteral("Times New Roman"));
    // Sized in pixels, like Place, so the text keeps its proportion to the fixed rectangle
    // whatever the screen's font scaling in points.
    Font.setPixelSize(16);
    Font.setUnderline(true);
    Link->setFont(Font);
    QPalette Colours = Link->palette();
    // QLabel draws plain text in the WindowText colour, so this is what makes the link blue.
    Colours.setColor(QPalette::WindowText, Qt::blue);
    Link->setPalette(Colours);
    return Link;
}

}  // namespace

TAboutBox::TAboutBox(QWidget* Parent) : QDialog(Parent) {
    setObjectName(QStringLiteral("AboutBox"));
    setWindowTitle(QStringLiteral("About"));
    // A fixed dialog border: a title with a close box, nothing to resize,
    // minimise or maximise.
    setWindowFlags(Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowSystemMenuHint |
                   Qt::WindowCloseButtonHint | Qt::MSWindowsFixedSizeDialogHint);
    setFixedSize(ClientWidth, ClientHeight);
    setSizeGripEnabled(false);
    setModal(true);
    setFocusPolicy(Qt::NoFocus);

    QFont BoxFont(QStringLiteral("Liberation Sans"));
    BoxFont.setPixelSize(11);
    // The child widgets inherit this font, except the links, which set their own.
    setFont(BoxFont);

    // An etched panel: a lowered outer bevel round a raised inner one.
    Panel1 = new QFrame(this);
    Panel1->setObjectName(QStringLiteral("Panel1"));
    Panel1->setGeometry(0, 0, 225, 153);
    Panel1->setFrameShape(QFrame::Box);
    Panel1->setFrameShadow(QFrame::Sunken);
    Panel1->setLineWidth(1);
    Panel1->setMidLineWidth(0);
    Panel1->setAutoFillBackground(true);
    Panel1->setFocusPolicy(Qt::NoFocus);

    ProgramIcon = MakeLabel(Panel1, "ProgramIcon", QRect(12, 16, 32, 32));
    ProgramIcon->setAlignment(Qt::AlignCenter);
    ProgramIcon->setScaledContents(true);
    // Without this the pixmap below would be empty if BirchlowIcon had not been called yet.
    LoadIconResources();
    ProgramIcon->setPixmap(QPixmap(QStringLiteral(":/icons/birchlow-32.png")));

    ProductName = MakeLabel(Panel1, "ProductName", QRect(64, 16, 97, 26));
    ProductName->setText(QStringLiteral("Birchlow"));
    ProductName->setAlignment(Qt::AlignCenter);
    ProductName->setWordWrap(true);

    Version = MakeLabel(Panel1, "Version", QRect(82, 52, 62, 13));
    // The compiler joins the two literals, so BIRCHLOW_VERSION must be defined as a quoted string,
    // not a bare number.
    Version->setText(QStringLiteral("Version " BIRCHLOW_VERSION));
    Version->setAlignment(Qt::AlignCenter);

    Copyright = MakeLabel(Panel1, "Copyright", QRect(28, 72, 169, 13));
    Copyright->setText(WindowWords::tr("© 2026 the Birchlow project"));
    Copyright->setAlignment(Qt::AlignCenter);

    const QString WebPage = QStringLiteral(BIRCHLOW_WEB_PAGE);
    const QString MailAddress = QStringLiteral(BIRCHLOW_MAIL_ADDRESS);

    // The tooltip shows only the host of the web page, while the mail link below shows its whole
    // address.
    Label16 = MakeLink(Panel1, "Label16", QRect(24, 94, 177, 19), WindowWords::tr("Побывать на сайте автора"),
                       QUrl(WebPage).host());
    // Giving this as the context ends the connection with the dialog, so the lambda cannot run on
    // a deleted box.
    connect(Label16, &TLinkLabel::clicked, this, [this] { Label16Click(Label16); });

    Label17 = MakeLink(Panel1, "Label17", QRect(29, 122, 167, 19), WindowWords::tr("Написать письмо автору"),
                       MailAddress);
    connect(Label17, &TLinkLabel::clicked, this, [this] { Label17Click(Label17); });

    // A child of the dialog, not of Panel1, so its position counts from the dialog's corner.
    OKButton = new QPushButton(QStringLiteral("OK"), this);
    OKButton->setObjectName(QStringLiteral("OKButton"));
    OKButton->setGeometry(71, 164, 75, 25);
    // As the default button it also answers the Enter key; accept then closes the box.
    OKButton->setDefault(true);
    OKButton->setAutoDefault(true);
    OKButton->setFocusPolicy(Qt::StrongFocus);
    connect(OKButton, &QPushButton::clicked, this, &QDialog::accept);
    OKButton->setFocus();

    // Centred on the screen, whoever the parent is.
    platform::CentreOnScreen(*this);
}

void TAboutBox::Label16Click(QObject* Sender) {
    (void)Sender;
    platform::OpenUrl(QUrl(QStringLiteral(BIRCHLOW_WEB_PAGE)));
}

void TAboutBox::Label17Click(QObject* Sender) {
    (void)Sender;
    // The mailto scheme makes the desktop pick the mail program rather than the browser.
    platform::OpenUrl(QUrl(QStringLiteral("mailto:") + QStringLiteral(BIRCHLOW_MAIL_ADDRESS)));
}
