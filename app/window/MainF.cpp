#include "MainF.h"

#include <QApplication>
#include <QCloseEvent>
#include <QFontDatabase>
#include <QFrame>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QSplitter>
#include <QStatusBar>
#include <QTimer>
#include <QVBoxLayout>
#include <algorithm>
#include <cstdint>
#include <stdexcept>

#include "AboutF.h"
#include "CodePage.h"
#include "Desktop.h"
#include "ErrorWords.h"
#include "HeaderText.h"
#include "KoiTable.h"
#include "LogPane.h"
#include "WindowSignIn.h"
#include "QtSocketLayer.h"
#include "ReplyParsing.h"
#include "TrayWatch.h"
#include "WindowState.h"
#include "WindowWords.h"

TMainForm* MainForm = nullptr;

namespace {

// An error raised inside a handler; the handler ends and the text is shown
// in a stop box.
class THandlerError : public std::runtime_error {
public:
    explicit THandlerError(const QString& Text) : std::runtime_error(Text.toStdString()), FText(Text) {}
    const QString& Text() const { return FText; }

private:
    QString FText;
};

QFont PixelFont(const QStringList& Families, int Pixels) {
    QFont font;
    font.setFamilies(Families);
    font.setPixelSize(Pixels);
    return font;
}

// Stands in for "MS Sans Serif": a sans face with Cyrillic glyphs.
QFont WindowFont() { return PixelFont({QStringLiteral("Liberation Sans"), QStringLiteral("DejaVu Sans")}, 11); }

// Stands in for "Fixedsys": the system's fixed-width font.
QFont LogFont() {
    QFont font = QFontDatabase::systemFont(QFontDatabase::FixedFont);
    font.setPixelSize(11);
    return font;
}

QFrame* MakePanel(QWidget* Parent, const char* Name, QFrame::Shadow Shadow) {
    auto* panel = new QFrame(Parent);
    panel->setObjectName(QString::fromLatin1(Name));
    panel->setFrameStyle(QFrame::Panel | Shadow);
    return panel;
}

template <class Widget>
Widget* Place(QWidget* Parent, const char* Name, int Left, int Top, int Width, int Height) {
    auto* widget = new Widget(Parent);
    widget->setObjectName(QString::fromLatin1(Name));
    widget->setGeometry(Left, Top, Width, Height);
    return widget;
}

template <class Button>
Button* PlaceButton(QWidget* Parent, const char* Name, int Left, int Top, int Width, int Height,
                    const char* Caption) {
    auto* button = Place<Button>(Parent, Name, Left, Top, Width, Height);
    button->setText(QString::fromLatin1(Caption));
    return button;
}

QLabel* PlaceLabel(QWidget* Parent, const char* Name, int Left, int Top, const char* Caption) {
    auto* label = new QLabel(QString::fromLatin1(Caption), Parent);
    label->setObjectName(QString::fromLatin1(Name));
    label->move(Left, Top);
    label->adjustSize();
    return label;
}

// The failure texts of the window, translated where they are shown:
// "Host not found", "The name lookup timed out", "The server's answer timed
// out", "The server stopped answering: the answer timed out".
const char* const kHostNotFound = QT_TRANSLATE_NOOP("window", "Хост не найден");
const char* const kLookupTimeout = QT_TRANSLATE_NOOP("window", "Время ожидания преобразования имён истекло");
const char* const kGreetingTimeout = QT_TRANSLATE_NOOP("window", "Время ожидания ответа сервера истекло");
const char* const kReplyTimeout = QT_TRANSLATE_NOOP("window", "Сервер перестал отвечать: время ожидания ответа истекло");
// The mark of a message deleted on the server (Windows-1251, like a received text).
const QString kDeletedMark = QStringLiteral(" *** Is remote ***");

}  // namespace

// ------------------------------------------------------------------- form

TMainForm::TMainForm(SettingsFile Settings, QWidget* Parent)
    : QMainWindow(Parent),
      FSettings(std::move(Settings)),
      FDecider(this),
      FRules(FSettings.Path(), FDecider),
      FExchanges([this] { return KrPop3List1 ? KrPop3List1->Outstanding() : std::size_t{0}; }) {
    MainForm = this;
    CreateControls();
    SocketLayer = std::make_unique<platform::QtSocketLayer>();
    KrPop3List1 = std::make_unique<TKrPop3List>(*SocketLayer);
    BindComponent();
    BindSetup();
    BindMessageViews();
    BindSignIn();
    FormCreate(this);
    BindWatch();
}

TMainForm::~TMainForm() {
    // A listing still running ends here, before anything it reaches goes.
    StopListing = true;
    ListWorker.reset();
    // The component goes before the socket layer it uses.
    KrPop3List1.reset();
    SocketLayer.reset();
    if (MainForm == this) MainForm = nullptr;
}

void TMainForm::CreateControls() {
    setObjectName(QStringLiteral("MainForm"));
    setWindowTitle(ApplicationTitle);
    setWindowIcon(BirchlowIcon());
    setFont(WindowFont());

    auto* client = new QWidget(this);
    auto* column = new QVBoxLayout(client);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    setCentralWidget(client);

    Panel1 = MakePanel(client, "Panel1", QFrame::Raised);
    Panel1->setFixedHeight(77);
    column->addWidget(Panel1);

    Label1 = PlaceLabel(Panel1, "Label1", 11, 12, "Host");
    Edit1 = Place<QLineEdit>(Panel1, "Edit1", 43, 8, 105, 21);
    Label2 = PlaceLabel(Panel1, "Label2", 11, 40, "User");
    Edit2 = Place<QLineEdit>(Panel1, "Edit2", 43, 36, 105, 21);
    Label3 = PlaceLabel(Panel1, "Label3", 155, 12, "Pass");
    MaskEdit1 = Place<QLineEdit>(Panel1, "MaskEdit1", 184, 8, 105, 21);
    MaskEdit1->setEchoMode(QLineEdit::Password);
    MaskEdit1->setStyleSheet(QStringLiteral("lineedit-password-character: 42"));  // '*'
    Label4 = PlaceLabel(Panel1, "Label4", 155, 40, "Port");
    Edit4 = Place<QLineEdit>(Panel1, "Edit4", 187, 36, 33, 21);
    // Five digits fit in its 33 pixels: a font a pixel smaller, and the text
    // area out to the frame's inner edge.
    Edit4->setFont(PixelFont({QStringLiteral("Liberation Sans"), QStringLiteral("DejaVu Sans")}, 10));
    Edit4->setTextMargins(-1, 0, -1, 0);

    Button1 = PlaceButton<QPushButton>(Panel1, "Button1", 311, 8, 77, 25, "Connect");
    Button2 = PlaceButton<QPushButton>(Panel1, "Button2", 311, 40, 77, 25, "Disconnect");
    Button3 = PlaceButton<QPushButton>(Panel1, "Button3", 395, 8, 77, 25, "Retr");
    Button4 = PlaceButton<QPushButton>(Panel1, "Button4", 395, 40, 77, 25, "Dele");
    Button6 = PlaceButton<QPushButton>(Panel1, "Button6", 496, 8, 77, 25, "About");
    Button5 = PlaceButton<QPushButton>(Panel1, "Button5", 496, 40, 77, 25, "Clear");
    RadioButton1 = PlaceButton<QRadioButton>(Panel1, "RadioButton1", 236, 32, 45, 18, "Win");
    RadioButton2 = PlaceButton<QRadioButton>(Panel1, "RadioButton2", 236, 53, 53, 17, "Koi");
    RadioButton2->setChecked(true);

    Splitter1 = new QSplitter(Qt::Vertical, client);
    Splitter1->setObjectName(QStringLiteral("Splitter1"));
    Splitter1->setHandleWidth(4);
    Splitter1->setChildrenCollapsible(false);
    column->addWidget(Splitter1, 1);

    Panel2 = MakePanel(Splitter1, "Panel2", QFrame::Sunken);
    Panel2->setMinimumHeight(15);
    auto* panel2Layout = new QVBoxLayout(Panel2);
    panel2Layout->setContentsMargins(1, 1, 1, 1);
    StringGrid1 = new TStringGrid(Panel2);
    panel2Layout->addWidget(StringGrid1);

    Panel3 = MakePanel(Splitter1, "Panel3", QFrame::Sunken);
    auto* panel3Layout = new QVBoxLayout(Panel3);
    panel3Layout->setContentsMargins(1, 1, 1, 1);
    Memo1 = new QPlainTextEdit(Panel3);
    Memo1->setObjectName(QStringLiteral("Memo1"));
    Memo1->setFont(LogFont());
    Memo1->setLineWrapMode(QPlainTextEdit::WidgetWidth);
    Memo1->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    Memo1->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    panel3Layout->addWidget(Memo1);
    FLog = new TLogPane(Memo1);

    Splitter1->addWidget(Panel2);
    Splitter1->addWidget(Panel3);
    Splitter1->setStretchFactor(0, 0);
    Splitter1->setStretchFactor(1, 1);
    Splitter1->handle(1)->setCursor(Qt::SizeVerCursor);

    StatusBar1 = new QStatusBar(this);
    StatusBar1->setObjectName(QStringLiteral("StatusBar1"));
    StatusBar1->setFixedHeight(19);
    setStatusBar(StatusBar1);

    Timer1 = new QTimer(this);
    Timer1->setObjectName(QStringLiteral("Timer1"));
    Timer1->setInterval(300);

    // Client area 625 x 369: Panel1 77, Panel2 96, the splitter 4, the status
    // bar 19, the log pane the rest.
    resize(625, 369);
    Splitter1->setSizes({96, 369 - 77 - 96 - 4 - 19});

    QWidget* const tabOrder[] = {Edit1,   Edit2,   MaskEdit1, Edit4,        Button1,      Button2,     Button3,
                                 Button4, Button6, Button5,   RadioButton1, RadioButton2, StringGrid1, Memo1};
    for (std::size_t i = 0; i + 1 < std::size(tabOrder); ++i) {
        setTabOrder(tabOrder[i], tabOrder[i + 1]);
    }

    SetButtonPattern(TButtonPattern::Idle);

    connect(Button1, &QPushButton::clicked, this, [this] { Guarded([this] { Button1Click(Button1); }); });
    connect(Button2, &QPushButton::clicked, this, [this] { Guarded([this] { Button2Click(Button2); }); });
    connect(Button3, &QPushButton::clicked, this, [this] { Guarded([this] { Button3Click(Button3); }); });
    connect(Button4, &QPushButton::clicked, this, [this] { Guarded([this] { Button4Click(Button4); }); });
    connect(Button5, &QPushButton::clicked, this, [this] { Guarded([this] { Button5Click(Button5); }); });
    connect(Button6, &QPushButton::clicked, this, [this] { Guarded([this] { Button6Click(Button6); }); });
    connect(Timer1, &QTimer::timeout, this, [this] { Guarded([this] { Timer1Timer(Timer1); }); });
}

void TMainForm::BindComponent() {
    TKrPop3List* pop = KrPop3List1.get();
    // The stored values go in before any handler is bound, so nothing fires.
    pop->SetPort(110);
    pop->SetTimeout(5000);
    pop->SetIsConnect(false);
    pop->SetTimeoutConnect(7000);

    pop->OnTimeout = [this](TKrPop3List* S) { KrPop3List1Timeout(S); };
    pop->OnCannot_Find_Host_Address = [this](TKrPop3List* S) { KrPop3List1Cannot_Find_Host_Address(S); };
    pop->OnDisconnecing_To_Host = [this](TKrPop3List* S, std::string A) { KrPop3List1Disconnecing_To_Host(S, A); };
    pop->OnError = [this](TKrPop3List* S, std::string E) { KrPop3List1Error(S, E); };
    pop->OnConnecting_To_Host = [this](TKrPop3List* S, std::string H, std::string A, bool I) {
        InTurn([&] { KrPop3List1Connecting_To_Host(S, H, A, I); });
    };
    pop->OnTimeoutConnect = [this](TKrPop3List* S) { KrPop3List1TimeoutConnect(S); };
    pop->OnTimeoutReply = [this](TKrPop3List* S) { KrPop3List1TimeoutReply(S); };
    pop->OnUserRecv = [this](TKrPop3List* S, std::string A, bool I) {
        InTurn([&] { KrPop3List1UserRecv(S, A, I); });
    };
    pop->OnPassRecv = [this](TKrPop3List* S, std::string A, bool I) {
        InTurn([&] { KrPop3List1PassRecv(S, A, I); });
    };
    pop->OnStatRecv = [this](TKrPop3List* S, std::string A, bool I, std::int32_t C, std::int32_t Z) {
        InTurn([&] { KrPop3List1StatRecv(S, A, I, C, Z); });
    };
    pop->OnListRecv = [this](TKrPop3List* S, std::string A, bool I, std::int32_t Z) {
        InTurn([&] { KrPop3List1ListRecv(S, A, I, Z); });
    };
    pop->OnTopDecode = [this](TKrPop3List* S, std::string Subj, std::string From) {
        KrPop3List1TopDecode(S, Subj, From);
    };
    // The window has no handler of its own for the TOP reply; it only ends the exchange.
    pop->OnTopRecv = [this](TKrPop3List*, std::string, bool) { InTurn([] {}); };
    pop->OnRetrRecv = [this](TKrPop3List* S, std::string A, bool I) {
        InTurn([&] { KrPop3List1RetrRecv(S, A, I); });
    };
    pop->OnDeleRecv = [this](TKrPop3List* S, std::string A, bool I) {
        InTurn([&] { KrPop3List1DeleRecv(S, A, I); });
    };
    BindTlsEvents();
}

void TMainForm::SendInTurn(std::function<void()> Send) { FExchanges.Submit(std::move(Send)); }

bool TMainForm::LogPending() const { return FLog->Pending(); }

template <class Handler>
void TMainForm::Guarded(Handler&& Run) {
    try {
        Run();
    } catch (const THandlerError& error) {
        QString text = error.Text();
        if (!text.endsWith(QLatin1Char('.'))) text += QLatin1Char('.');
        platform::ShowOkBox(this, ApplicationTitle, text, platform::BoxIcon::Stop);
    }
}

void TMainForm::showEvent(QShowEvent* Event) {
    QMainWindow::showEvent(Event);
    if (FCentred) return;
    FCentred = true;
    platform::CentreOnScreen(*this);
}

void TMainForm::closeEvent(QCloseEvent* Event) {
    // A session still open ends first, with QUIT, so what the user deleted
    // in it is deleted (or the user hears that it was not).
    if (EndSessionBeforeClosing()) return Event->ignore();
    if (HideToTray()) return Event->ignore();
    bool canClose = true;
    Guarded([&] { FormCloseQuery(this, canClose); });
    if (canClose) {
        Event->accept();
    } else {
        Event->ignore();
    }
}

// ------------------------------------------------------------- settings

void TMainForm::FormCreate(QObject*) {
    StringGrid1->SetCells(0, 0, QStringLiteral("N"));
    StringGrid1->SetCells(1, 0, QStringLiteral("Subject"));
    StringGrid1->SetCells(2, 0, QStringLiteral("From"));
    StringGrid1->SetCells(3, 0, QStringLiteral("Size"));

    FLoadedSettings = FSettings.Load();
    const SettingsValues& values = FLoadedSettings;
    Edit1->setText(values.Host);
    Edit2->setText(values.User);
    MaskEdit1->setText(values.Pass);
    Edit4->setText(values.Port);
    RestoreWindowState();
}

// Size and position, the splitter and the Win/Koi choice as the window last
// had them; a window with no kept geometry is centred when first shown.
void TMainForm::RestoreWindowState() {
    const TWindowState state = LoadWindowState(FSettings.Path());
    if (!state.Geometry.isEmpty() && restoreGeometry(state.Geometry)) FCentred = true;
    if (!state.Splitter.isEmpty()) Splitter1->restoreState(state.Splitter);
    if (state.Koi) (*state.Koi ? RadioButton2 : RadioButton1)->setChecked(true);
}

bool TMainForm::KeepWindowState() {
    TWindowState state;
    state.Geometry = saveGeometry();
    state.Splitter = Splitter1->saveState();
    state.Koi = RadioButton2->isChecked();
    return SaveWindowState(FSettings.Path(), state);
}

void TMainForm::FormCloseQuery(QObject*, bool& CanClose) {
    SettingsValues values;
    values.Host = Edit1->text();
    values.User = Edit2->text();
    values.Pass = MaskEdit1->text();
    values.Port = Edit4->text();
    KeepWindowState();
    const SaveResult saved = FSettings.Save(ValuesToSave(FLoadedSettings, values));
    if (!saved.Written) {
        // Nothing was written; the window stays open.
        CanClose = false;
        // The framework's own English text, the same in every language.
        if (!saved.Problem.isEmpty()) throw THandlerError(QStringLiteral("Unable to write to %1: %2").arg(FSettings.Path(), saved.Problem));
        throw THandlerError(QStringLiteral("Unable to write to %1").arg(FSettings.Path()));
    }
    // The rest was saved; the window closes once the user knows why the password was not.
    if (saved.PassFault) {
        platform::ShowOkBox(this, ApplicationTitle, PasswordNotSavedText(*saved.PassFault), platform::BoxIcon::Stop);
    }
}

// -------------------------------------------------------------- session

// Connect is enabled when idle; Disconnect, Retr and Dele during a session.
void TMainForm::SetButtonPattern(TButtonPattern Pattern) {
    const bool session = Pattern == TButtonPattern::Session;
    Button1->setEnabled(!session);
    Button2->setEnabled(session);
    Button3->setEnabled(session);
    Button4->setEnabled(session);
}

void TMainForm::Button1Click(QObject*) {
    StringGrid1->SetRowCount(2);
    for (int c = 0; c < 4; ++c) StringGrid1->SetCells(c, 1, QString());
    // The session being ended goes first: its QUIT must reach the server.
    if (KrPop3List1->Quitting()) {
        FConnectPending = true;
        SetButtonPattern(TButtonPattern::Session);
        return;
    }
    // One session of a mailbox at a time: a check under way is ended first.
    if (Watch != nullptr && Watch->Checking()) {
        FConnectPending = true;
        SetButtonPattern(TButtonPattern::Session);
        Watch->EndCheck();
        return;
    }
    FUserEnded = false;
    FDeletions = 0;
    FQuitAnswered = false;
    ShowNextStep(QString());

    KrPop3List1->SetIsConnect(true);
    KrPop3List1->SetHostName(pop3::Trim(platform::ToWin1251(Edit1->text())));
    FSessionUser = Edit2->text();

    const std::string portText = pop3::Trim(platform::ToWin1251(Edit4->text()));
    const auto port = pop3::StrToInt(portText);
    const QString shownPort = platform::FromWin1251(portText);
    // The framework's own English text, the same in every language.
    if (!port) throw THandlerError(QStringLiteral("'%1' is not a valid integer value").arg(shownPort));
    // Only 1 to 65535 name a TCP port; anything else would quietly wrap.
    if (*port < 1 || *port > 65535) {
        throw THandlerError(WindowWords::tr("'%1' is not a valid port number (1 to 65535)").arg(shownPort));
    }
    KrPop3List1->SetPort(*port);
    // A mailbox that signs in with a provider may first need its token.
    if (!SignInBeforeConnect()) return;

    PrepareTls();
    KeepTokenOffClearText();
    FExchanges.Reset();
    FSessionReset = false;
    KrPop3List1->Connect();
    // A failure reported inside Connect has already returned the window to idle.
    if (FSessionReset) return;
    SetButtonPattern(TButtonPattern::Session);
}

// QUIT goes out at once, behind any exchange under way, whose reply the
// component reads and drops; the session ends with QUIT's answer or within
// the component's time limit. Nothing else is sent after it.
void TMainForm::Button2Click(QObject*) {
    StopListing = true;
    Timer1->stop();  // a listing not yet started never starts
    // A Connect still waiting for a check to end is simply called off.
    const bool waitedForCheck = FConnectPending && !KrPop3List1->Quitting() && !SessionOfItsOwn();
    FConnectPending = false;
    if (waitedForCheck) {
        SetButtonPattern(TButtonPattern::Idle);
        return;
    }
    FExchanges.Halt();
    KrPop3List1->Quit();
    FUserEnded = true;
    SetButtonPattern(TButtonPattern::Idle);
}

void TMainForm::Button5Click(QObject*) { FLog->Clear(); }

void TMainForm::Button6Click(QObject*) {
    AboutBox = new TAboutBox(nullptr);
    AboutBox->exec();
    delete AboutBox;
    AboutBox = nullptr;
}

// ------------------------------------------------------------- listing

void TMainForm::Timer1Timer(QObject*) {
    Timer1->stop();
    StringGrid1->SetRowCount(FMessageCount + 1);
    // One worker at a time: the one before has been told to stop when its
    // session ended; it is ended for certain before the next one starts.
    if (ListWorker) ListWorker.reset();
    ListWorker = std::make_unique<TlistMessages>();
    ListWorker->FCount = FMessageCount;
    // Where the server takes commands ahead, the listing keeps a window of
    // them in flight, and Retr and Dele queue behind it on the wire.
    FListingPipelined = KrPop3List1->Pipelining();
    ListWorker->FPipelined = FListingPipelined;
    if (FListingPipelined) FExchanges.SetLimit(SIZE_MAX);
    ListedThrough = 0;
    StopListing = false;
    ListWorker->Resume();
}

// The row a listing reply fills: the message being listed, or in a
// pipelined listing the message the reply answers.
std::int32_t TMainForm::ListingRow(const TKrPop3List& Sender) const {
    return FListingPipelined ? Sender.ReplyNumber() : CurrentMessage.load();
}

void TMainForm::KrPop3List1TopDecode(TKrPop3List* Sender, const std::string& Subj, const std::string& From) {
    // Unfolded from the whole reply, encoded words decoded; raw 8-bit text
    // follows the Win/Koi choice.
    const TRawTextConversion convert = [this](std::string_view Text) { return DecodeText(std::string(Text)); };
    const std::int32_t row = ListingRow(*Sender);
    StringGrid1->SetCells(1, row, DisplayHeaderValue(Subj, Sender->Reply(), "Subject", convert));
    StringGrid1->SetCells(2, row, DisplayHeaderValue(From, Sender->Reply(), "From", convert));
    TopDone = true;
}

void TMainForm::KrPop3List1ListRecv(TKrPop3List* Sender, const std::string&, bool, std::int32_t Siz_e) {
    const std::int32_t row = ListingRow(*Sender);
    StringGrid1->SetCells(3, row, QString::number(Siz_e));
    ListDone = true;
    ListedThrough = row;
    ListingEnded(row);
}

std::string TMainForm::DecodeText(const std::string& Text) const {
    if (RadioButton1->isChecked()) return Text;
    return KoiText(Text);
}

// ------------------------------------------------- retrieve and delete

void TMainForm::Button3Click(QObject*) {
    SendRetr(StringGrid1->Row(), nullptr);
}

void TMainForm::KrPop3List1RetrRecv(TKrPop3List*, const std::string& Answer, bool IsAnswer) {
    if (RetrForView(Answer, IsAnswer)) return;
    // A retrieved message can run to many megabytes: the entry is built in one
    // buffer, and the KOI8-R conversion (byte for byte, ASCII unchanged) is
    // done piece by piece as the log pane writes it, with the choice made now.
    std::string entry;
    entry.reserve(Answer.size() + 8);
    entry.append("RETR\r\n").append(Answer).append("\r\n");
    FLog->Append(std::move(entry), RadioButton1->isChecked() ? nullptr : &KoiText);
}

void TMainForm::Button4Click(QObject*) {
    platform::Beep();
    // "Delete message": "Do you want to delete the selected message?"
    if (!platform::AskYesNo(this, WindowWords::tr("Удаление сообщения"),
                            WindowWords::tr("Вы хотите удалить выделенное сообщение?"))) {
        return;
    }
    // The row selected once the box has closed.
    const int number = StringGrid1->Row();
    SendInTurn([this, number] { KrPop3List1->Dele(number); });
}

void TMainForm::KrPop3List1DeleRecv(TKrPop3List*, const std::string& Answer, bool IsAnswer) {
    AppendLog("DELE\r\n" + Answer + "\r\n");
    if (!IsAnswer) return;
    ++FDeletions;
    const int row = StringGrid1->Row();
    StringGrid1->SetCells(1, row, kDeletedMark);
    StringGrid1->SetCells(2, row, QString());
    StringGrid1->SetCells(3, row, QString());
}

void TMainForm::KrPop3List1Connecting_To_Host(TKrPop3List*, const std::string& HostAdr, const std::string& Answer,
                                              bool IsAnswer) {
    AppendLog("Connect IP:" + HostAdr + "\r\n" + Answer + "\r\n");
    if (!IsAnswer) TellRefusal(Answer);
    if (IsAnswer && !SendSignIn()) KrPop3List1->User(pop3::Trim(platform::ToWireText(FSessionUser)));
}

void TMainForm::KrPop3List1UserRecv(TKrPop3List*, const std::string& Answer, bool IsAnswer) {
    AppendLog("USER\r\n" + Answer + "\r\n");
    if (!IsAnswer) return TellRefusal(Answer);
    KrPop3List1->Pass(pop3::Trim(platform::ToWireText(MaskEdit1->text())));
    NotePasswordSent();
}

void TMainForm::KrPop3List1PassRecv(TKrPop3List*, const std::string& Answer, bool IsAnswer) {
    AppendLog("PASS\r\n" + Answer + "\r\n");
    if (!IsAnswer) TellRefusal(Answer);
    if (IsAnswer) KrPop3List1->Stat();
}

void TMainForm::KrPop3List1StatRecv(TKrPop3List*, const std::string& Answer, bool, std::int32_t CountMail,
                                    std::int32_t SumSize) {
    if (CountMail != 0) {
        AppendLog("STAT\r\n" + Answer + " Count Mail: " + pop3::IntToStr(CountMail) + " Sum Size: " + pop3::IntToStr(SumSize) +
                  "\r\n");
        // The listing takes on no more than the machine holds comfortably.
        FServerCount = CountMail;
        FMessageCount = std::min(CountMail, FListedBound);
        if (CountMail > FMessageCount) {
            AppendLog("POP3 - The server reports " + pop3::IntToStr(CountMail) + " messages; the first " +
                      pop3::IntToStr(FMessageCount) + " are listed\r\n");
        }
        Timer1->start();
    } else {
        AppendLog("POP3 - No mail\r\n");
        Button2Click(nullptr);
    }
}

void TMainForm::KrPop3List1Disconnecing_To_Host(TKrPop3List*, const std::string& Answer) {
    AppendLog("QUIT\r\n" + Answer + "\r\n");
    KrPop3List1->Disconnect();
    EndProtection();
    FExchanges.Reset();
    DropRetrRequests();
    // The deletions are carried out only by a server that answered QUIT.
    FQuitAnswered = pop3::IsPositive(Answer);
    if (!FQuitAnswered) TellDeletionsKept(true);
    FDeletions = 0;
    SessionEnded();
    CloseAfterSession();
}

// A Connect pressed while the session (or a check) was ending runs now, once
// the component is out of its handler. It begins from the idle pattern, so
// that one that fails (a port that is no number) leaves the buttons idle.
void TMainForm::SessionEnded() {
    if (!FConnectPending) return;
    FConnectPending = false;
    QTimer::singleShot(0, this, [this] {
        Guarded([this] {
            SetButtonPattern(TButtonPattern::Idle);
            Button1Click(Button1);
        });
    });
}

void TMainForm::TellDeletionsKept(bool Box) {
    if (FDeletions <= 0) return;
    const std::int32_t kept = FDeletions;
    FDeletions = 0;
    AppendLog("POP3 - QUIT not confirmed: the server kept the " + pop3::IntToStr(kept) +
              " message(s) deleted in this session\r\n");
    if (!Box) return;
    platform::Beep();
    platform::ShowOkBox(this, ApplicationTitle, DeletionsKeptText(kept), platform::BoxIcon::None);
}

QString TMainForm::DeletionsKeptText(std::int32_t Count) {
    // "The server did not confirm the end of the session (QUIT): the messages
    // deleted in this session (%n) are still on the server."
    return WindowWords::tr("Сервер не подтвердил завершение сеанса (QUIT): сообщения, удалённые в этом сеансе (%n), "
              "остались на сервере.",
              nullptr, Count);
}

bool TMainForm::SessionOfItsOwn() const { return KrPop3List1->Socket() != 0 || KrPop3List1->LookupPending(); }

bool TMainForm::SessionOpen() const { return Button2->isEnabled() || SessionOfItsOwn(); }

// Closing (or hiding to the tray) with a session open: it ends as
// Disconnect ends it, and the window goes once it has. A session that has
// not reached the server yet has nothing to commit and just stops.
bool TMainForm::EndSessionBeforeClosing() {
    if (FCloseAfterSession) return true;
    FConnectPending = false;
    if (KrPop3List1->Socket() == 0) {
        if (SessionOpen()) ResetSession();
        return false;
    }
    FCloseAfterSession = true;
    if (!KrPop3List1->Quitting()) Button2Click(nullptr);
    return true;
}

void TMainForm::CloseAfterSession() {
    if (!FCloseAfterSession) return;
    FCloseAfterSession = false;
    QTimer::singleShot(0, this, [this] { ClosePending(); });
}

void TMainForm::ResetSession() {
    FSessionReset = true;
    EndProtection();
    StopListing = true;
    Timer1->stop();
    FExchanges.Reset();
    DropRetrRequests();
    SetButtonPattern(TButtonPattern::Idle);
    KrPop3List1->Disconnect();
    CloseAfterSession();
}

void TMainForm::ReportFailure(const QString& Text) {
    // What happens after the user's Disconnect ends the session quietly,
    // unless deletions confirmed in it were not carried out.
    if (FUserEnded) {
        TellDeletionsKept(true);
        ResetSession();
        SessionEnded();
        return;
    }
    // The session has failed: while the box is open (its message loop runs
    // on), the listing hands over nothing more and no command goes out.
    StopListing = true;
    FExchanges.Halt();
    QString text = Text;
    if (FDeletions > 0) {
        text += QStringLiteral("\n\n") + DeletionsKeptText(FDeletions);
        TellDeletionsKept(false);
    }
    platform::Beep();
    platform::ShowOkBox(this, ApplicationTitle, text, platform::BoxIcon::None);
    ResetSession();
}

void TMainForm::KrPop3List1Cannot_Find_Host_Address(TKrPop3List*) { ReportFailure(WindowWords::tr(kHostNotFound)); }

void TMainForm::KrPop3List1Timeout(TKrPop3List*) { ReportFailure(WindowWords::tr(kLookupTimeout)); }

void TMainForm::KrPop3List1TimeoutConnect(TKrPop3List*) { ReportFailure(WindowWords::tr(kGreetingTimeout)); }

void TMainForm::KrPop3List1TimeoutReply(TKrPop3List*) { ReportFailure(WindowWords::tr(kReplyTimeout)); }

void TMainForm::KrPop3List1Error(TKrPop3List* Sender, const std::string& ErrorString) {
    // A reply that outgrew its bound ended the session: the log says which.
    if (!Sender->LimitBreach().empty()) AppendLog("POP3 - " + Sender->LimitBreach() + "\r\n");
    // Why, in words, stays in the status bar once the box is gone:
    // "Connection failed: connection refused (111)".
    if (!FUserEnded) ShowNextStep(WindowWords::tr("Connection failed: %1").arg(FailureReason(ErrorString)));
    // "Socket error " and the component's text.
    ReportFailure(WindowWords::tr("Ошибка сокета %1").arg(ComponentErrorText(ErrorString)));
}

// ------------------------------------------------------------------ log

void TMainForm::AppendLog(std::string Entry) { FLog->Append(std::move(Entry)); }

std::string TMainForm::LogText() const {
    QString text = Memo1->toPlainText();
    text.replace(QLatin1Char('\n'), QStringLiteral("\r\n"));
    return platform::ToWin1251(text);
}
