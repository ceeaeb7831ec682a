/*
 * Reads one received message on a worker thread and shows it in a window of its own. ShowReply
 * starts the work, its finished handler passes the result to Fill on the GUI thread, and
 * InsertSomeText then adds the body in pieces until Ready is emitted. FAnswered marks that a reply
 * or failure has come, FReady that the window has its final text. FMessage keeps the raw bytes for
 * saving and for the mail program; FShown keeps the decoded form and the attachments, and is null
 * until Fill.
 */
#include "MessageView.h"
#include "ViewWords.h"

#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QFileInfo>
#include <QFormLayout>
#include <QFutureWatcher>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QKeySequence>
#include <QLabel>
#include <QLocale>
#include <QAbstractButton>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScrollBar>
#include <QShortcut>
#include <QTextCursor>
#include <QTimer>
#include <QTreeWidget>
#include <QVBoxLayout>
#include <QtConcurrent/QtConcurrentRun>

#include "CodePage.h"
#include "Desktop.h"
#include "HeaderText.h"
#include "KoiTable.h"
#include "MailView.h"
#include "MessageFiles.h"
#include "ReplyParsing.h"
#include "ShortLine.h"
#include "TemporaryFiles.h"
#include "WindowState.h"

namespace {

// Characters of the body put into the window per pass of the event loop.
constexpr qsizetype kPieceCharacters = 16 * 1024;
// A body is shown up to this many characters (some 13,000 lines). Beyond it a
// text view grows its buffers in steps that stall the window for a noticeable
// time, and nobody reads megabytes here: the whole message can be saved or
// opened in the mail program.
constexpr qsizetype kShownCharacters = 1024 * 1024;

// Pairs go first: with the order reversed, "a\r\nb" would become "a\n\nb", with an empty line
// between.
QString Lines(QString Text) {
    Text.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
    Text.replace(QLatin1Char('\r'), QLatin1Char('\n'));
    return Text;
}

QString SizeText(std::size_t Bytes) { return QLocale::c().formattedDataSize(static_cast<qint64>(Bytes)); }

// Plain text because the values come from the sender: a subject with "<b>" in it shows those
// characters instead of being taken as markup.
QLabel* ValueLabel(const char* Name) {
    auto* label = new QLabel;
    label->setObjectName(QString::fromLatin1(Name));
    label->setTextFormat(Qt::PlainText);
    label->setTextInteractionFlags(Qt::TextSelectableByMouse);
    label->setWordWrap(true);
    return label;
}

const QString kTitle = QStringLiteral("Birchlow");
// The macro only marks the text for translation; ViewWords::tr looks it up at each use, when a
// translator may be installed. OpenClicked also compares against this text, so both places must
// use the same constant.
const char* const kNoMailProgram = QT_TRANSLATE_NOOP("view", "The mail program could not be started");

}  // namespace

// Works on its arguments alone and touches no widget, which lets ShowReply run it off the GUI
// thread. The lambdas in the reader hold references to locals of this function, so the reader must
// not be kept beyond it.
TShownMessage ReadMessage(const std::string& Message, bool Koi) {
    TShownMessage shown;
    // Received text is read by one rule, headers and body alike: the grid's
    // for header values, with the charset the message declares.
    const TRawTextConversion convert = Koi ? TRawTextConversion(&KoiText) : TRawTextConversion();
    // Found once for the whole message and used for header values. The body reader does not use
    // it: it gets a charset with each call from the parser.
    const std::string charset = MessageCharset(Message);
    const mailview::TReader reader{
        [&convert](std::string_view Bytes, std::string_view Charset) { return ReadText(Bytes, Charset, convert); },
        [&convert, &charset](std::string_view Value) {
            return DecodeHeaderText(Value, convert, charset).toStdString();
        }};
    mailview::TMessage message = mailview::ParseMessage(Message, reader);
    shown.From = DecodeHeaderText(message.From, convert, charset);
    shown.To = DecodeHeaderText(message.To, convert, charset);
    shown.Cc = DecodeHeaderText(message.Cc, convert, charset);
    shown.Date = DecodeHeaderText(message.Date, convert, charset);
    shown.Subject = DecodeHeaderText(message.Subject, convert, charset);
    shown.Body = Lines(QString::fromUtf8(message.Body.data(), static_cast<qsizetype>(message.Body.size())));
    // Measured after Lines, so a line break counts as one character. A body of 1,100,000
    // characters is cut to 1,048,576 and the note says 51424 more. The note itself comes on top of
    // the limit.
    if (shown.Body.size() > kShownCharacters) {
        const qsizetype rest = shown.Body.size() - kShownCharacters;
        shown.Body.truncate(kShownCharacters);
        shown.Body += ViewWords::tr(
                          "\n\n[The text goes on for %1 more characters. Save the message or open it in the "
                          "mail program to read it all.]")
                          .arg(rest);
    }
    shown.BodyFromHtml = message.BodyKind == mailview::TBodyKind::Html;
    // The order is kept, as an attachment's place here is also its row in the window and the Index
    // of SaveAttachment. The data is moved, since it can be many megabytes.
    for (mailview::TAttachment& attachment : message.Attachments) {
        shown.Attachments.push_back({QString::fromUtf8(attachment.Name.data(),
                                                       static_cast<qsizetype>(attachment.Name.size())),
                                     QString::fromUtf8(attachment.ContentType.c_str()), std::move(attachment.Data)});
    }
    return shown;
}

// FMessage starts as an empty string, not a null pointer, so Message() and SaveMessage can
// dereference it before a reply has come.
TMessageView::TMessageView(int Number, QWidget* Owner)
    : QWidget(Owner, Qt::Window), FNumber(Number), FMessage(std::make_shared<std::string>()) {
    setObjectName(QStringLiteral("MessageView%1").arg(Number));
    // Closing the window deletes it, so it must be made with new, and a plain pointer to it is
    // invalid after that.
    setAttribute(Qt::WA_DeleteOnClose);
    setWindowTitle(QStringLiteral("Message %1 - %2").arg(Number).arg(kTitle));

    auto* column = new QVBoxLayout(this);
    auto* header = new QFormLayout;
    FFrom = ValueLabel("From");
    FTo = ValueLabel("To");
    FCc = ValueLabel("Cc");
    FDate = ValueLabel("Date");
    FSubject = ValueLabel("Subject");
    header->addRow(QStringLiteral("From:"), FFrom);
    header->addRow(QStringLiteral("To:"), FTo);
    header->addRow(QStringLiteral("Cc:"), FCc);
    header->addRow(QStringLiteral("Date:"), FDate);
    header->addRow(QStringLiteral("Subject:"), FSubject);
    column->addLayout(header);

    FBody = new QPlainTextEdit;
    FBody->setObjectName(QStringLiteral("Body"));
    FBody->setReadOnly(true);
    // With undo on, the document would also record each piece that InsertSomeText adds.
    FBody->setUndoRedoEnabled(false);
    FBody->setPlainText(ViewWords::tr("Receiving message %1...").arg(Number));
    column->addWidget(FBody, 1);

    FAttachments = new QTreeWidget;
    FAttachments->setObjectName(QStringLiteral("Attachments"));
    FAttachments->setHeaderLabels({ViewWords::tr("Attachment"), ViewWords::tr("Type"), ViewWords::tr("Size")});
    FAttachments->setRootIsDecorated(false);
    FAttachments->setMaximumHeight(110);
    FAttachments->hide();
    column->addWidget(FAttachments);

    auto* buttons = new QHBoxLayout;
    FSaveMessage = new QPushButton(ViewWords::tr("Save as .eml..."));
    FSaveMessage->setObjectName(QStringLiteral("SaveMessage"));
    FSaveAttachment = new QPushButton(ViewWords::tr("Save attachment..."));
    FSaveAttachment->setObjectName(QStringLiteral("SaveAttachment"));
    FOpen = new QPushButton(ViewWords::tr("Open in mail program"));
    FOpen->setObjectName(QStringLiteral("OpenInMailProgram"));
    auto* close = new QPushButton(ViewWords::tr("Close"));
    close->setObjectName(ViewWords::tr("Close"));
    buttons->addWidget(FSaveMessage);
    buttons->addWidget(FSaveAttachment);
    buttons->addWidget(FOpen);
    buttons->addStretch(1);
    buttons->addWidget(close);
    column->addLayout(buttons);
    // These wait for the message bytes: saving and opening are enabled when the worker is done,
    // the attachment button only when the whole text is in.
    FSaveMessage->setEnabled(false);
    FSaveAttachment->setEnabled(false);
    FSaveAttachment->hide();  // shown for a message with attachments
    FOpen->setEnabled(false);

    connect(FSaveMessage, &QPushButton::clicked, this, &TMessageView::SaveMessageClicked);
    connect(FSaveAttachment, &QPushButton::clicked, this, &TMessageView::SaveAttachmentClicked);
    connect(FOpen, &QPushButton::clicked, this, &TMessageView::OpenClicked);
    connect(close, &QPushButton::clicked, this, &QWidget::close);
    // Fill selects the first row while FReady is still false, so this leaves the button off then;
    // InsertSomeText turns it on at the end.
    connect(FAttachments, &QTreeWidget::itemSelectionChanged, this,
            [this] { FSaveAttachment->setEnabled(FReady && !FAttachments->selectedItems().isEmpty()); });
    auto* escape = new QShortcut(QKeySequence(Qt::Key_Escape), this);
    // Window context makes Escape work whichever child widget has the focus.
    escape->setContext(Qt::WindowShortcut);
    connect(escape, &QShortcut::activated, this, &QWidget::close);

    resize(640, 480);
}

// A parse still running is left to finish on its own; its result is dropped.
TMessageView::~TMessageView() = default;

// Only the first outcome counts: a second reply, or one after ShowFailure, is ignored. A refusal
// goes to ShowFailure with its first line; an answer is read in the background.
void TMessageView::ShowReply(const std::string& Answer, bool IsAnswer, bool Koi) {
    if (FAnswered) return;
    FAnswered = true;
    if (!IsAnswer) {
        // Without a line break find gives npos, and substr then takes the whole text.
        const std::size_t end = Answer.find('\n');
        ShowFailure(ViewWords::tr("The server did not send the message: %1")
                        .arg(platform::FromWin1251(pop3::Trim(Answer.substr(0, end)))));
        return;
    }
    FBody->setPlainText(ViewWords::tr("Reading message %1...").arg(FNumber));
    // Taking the message out of the reply and reading it both run off the
    // GUI thread: a reply can run to many megabytes.
    struct TRead {
        // result() hands out a copy of TRead; with shared pointers that copies two pointers and
        // not the message.
        std::shared_ptr<std::string> Message;
        std::shared_ptr<TShownMessage> Shown;
    };
    // Owned by the window: if it closes during the parse, the watcher goes too and the handler
    // never runs on a deleted window. The task itself holds no pointer to the window, only its own
    // copy of the reply.
    auto* watcher = new QFutureWatcher<TRead>(this);
    connect(watcher, &QFutureWatcherBase::finished, this, [this, watcher] {
        TRead read = watcher->result();
        // Not a plain delete, because this runs inside a signal the watcher is emitting.
        watcher->deleteLater();
        FMessage = std::move(read.Message);
        FSaveMessage->setEnabled(true);
        FOpen->setEnabled(true);
        Fill(std::move(read.Shown));
    });
    // The handler is connected before the future is set; a quick parse could otherwise finish
    // unheard.
    watcher->setFuture(QtConcurrent::run([reply = Answer, Koi] {
        TRead read;
        read.Message = std::make_shared<std::string>(pop3::RetrMessage(reply));
        read.Shown = std::make_shared<TShownMessage>(ReadMessage(*read.Message, Koi));
        return read;
    }));
}

// Sets FAnswered so that a later reply is dropped. Ready is emitted here too, so whoever waits for
// it also learns of a failure; with no message read, Shown() is still null and the buttons stay
// disabled.
void TMessageView::ShowFailure(const QString& Text) {
    FAnswered = true;
    FBody->setPlainText(Text);
    FReady = true;
    emit Ready();
}

// Puts in everything but the body, then starts the first piece. FShown has to be set first, since
// InsertSomeText reads the body from it on each pass.
void TMessageView::Fill(std::shared_ptr<TShownMessage> Shown) {
    FShown = std::move(Shown);
    FFrom->setText(FShown->From);
    FTo->setText(FShown->To);
    FCc->setText(FShown->Cc);
    FDate->setText(FShown->Date);
    FSubject->setText(FShown->Subject);
    // A message without a subject keeps the title with its number from the constructor.
    if (!FShown->Subject.isEmpty()) setWindowTitle(QStringLiteral("%1 - %2").arg(FShown->Subject, kTitle));
    for (const TShownMessage::TAttachment& attachment : FShown->Attachments) {
        auto* item = new QTreeWidgetItem(FAttachments);
        // Shown as saved: no control or bidi character may make the name
        // read as another (CleanAttachmentName drops them from the file's).
        item->setText(0, attachment.Name.isEmpty() ? ViewWords::tr("(no name)") : ShortLine(attachment.Name));
        item->setText(1, ShortLine(attachment.Type));
        item->setText(2, SizeText(attachment.Data.size()));
    }
    FAttachments->setVisible(!FShown->Attachments.empty());
    FSaveAttachment->setVisible(!FShown->Attachments.empty());
    if (!FShown->Attachments.empty()) {
        FAttachments->resizeColumnToContents(0);
        // With the first row chosen, a single attachment can be saved without a click in the list.
        FAttachments->setCurrentItem(FAttachments->topLevelItem(0));
    }
    // Removes the "Reading message" notice, which would otherwise stay above the text.
    FBody->clear();
    FInserted = 0;
    InsertSomeText();
}

// Adds one piece and books a further pass while text remains. 40,000 characters go in as 16,384,
// 16,384 and 7,232. An empty body adds nothing and goes straight to the end, so Ready is emitted
// for it as well.
void TMessageView::InsertSomeText() {
    const QString& body = FShown->Body;
    const qsizetype count = std::min(kPieceCharacters, body.size() - FInserted);
    if (count > 0) {
        // A separate cursor leaves alone what the user has selected; inserting through the
        // widget's own would replace it.
        QTextCursor cursor(FBody->document());
        cursor.movePosition(QTextCursor::End);
        cursor.insertText(body.mid(FInserted, count));
        FInserted += count;
    }
    if (FInserted < body.size()) {
        // A zero timer lets the event loop handle input and painting between pieces. Being tied to
        // this object, it does not fire once the window is gone.
        QTimer::singleShot(0, this, &TMessageView::InsertSomeText);
        return;
    }
    // Text inserted at the widget's cursor can push it along to the end, so the view is brought
    // back to the top.
    FBody->moveCursor(QTextCursor::Start);
    FBody->verticalScrollBar()->setValue(0);
    FReady = true;
    FSaveAttachment->setEnabled(!FAttachments->selectedItems().isEmpty());
    emit Ready();
}

QString TMessageView::SaveMessage(const QString& Path) { return WriteMessageFile(Path, *FMessage); }

// Can be called at any time: before the message is read FShown is null, and the call is refused
// like one with a bad index.
QString TMessageView::SaveAttachment(int Index, const QString& Folder, QString& Written) {
    if (!FShown || Index < 0 || static_cast<std::size_t>(Index) >= FShown->Attachments.size()) {
        return ViewWords::tr("No such attachment");
    }
    const TShownMessage::TAttachment& attachment = FShown->Attachments[static_cast<std::size_t>(Index)];
    return WriteAttachmentFile(Folder, attachment.Name, attachment.Data, Written);
}

// When no program starts, the copy is already on disk and Written names it; removing it is left to
// the caller, as OpenClicked does. HandedOver is called only for a copy that a program has taken.
QString TMessageView::OpenInMailProgram(QString& Written) {
    const QString error = WritePrivateTemporary(*FMessage, Written);
    if (!error.isEmpty()) return error;
    qint64 handler = 0;
    if (!platform::OpenFile(Written, &handler)) return ViewWords::tr(kNoMailProgram);
    TTemporaryFiles::ForThisRun().HandedOver(Written, handler);
    return QString();
}

// An empty text means success and shows nothing, so callers can pass on a result unchecked.
void TMessageView::Report(const QString& Text) {
    if (!Text.isEmpty()) platform::ShowOkBox(this, kTitle, Text, platform::BoxIcon::Stop);
}

void TMessageView::SaveMessageClicked() {
    const QString name = QStringLiteral("message-%1.eml").arg(FNumber);
    const QString folder = FSettingsPath.isEmpty() ? QString() : LoadSaveFolder(FSettingsPath);
    const QString path = QFileDialog::getSaveFileName(this, ViewWords::tr("Save message"),
                                                      folder.isEmpty() ? name : QDir(folder).filePath(name),
                                                      ViewWords::tr("Mail messages (*.eml);;All files (*)"));
    if (path.isEmpty()) return;
    const QString error = SaveMessage(path);
    // The folder is remembered only after a successful save, so one that could not be written to
    // is not offered next time.
    if (error.isEmpty() && !FSettingsPath.isEmpty()) SaveSaveFolder(FSettingsPath, QFileInfo(path).absolutePath());
    Report(error);
}

void TMessageView::SaveAttachmentClicked() {
    const int index = FAttachments->indexOfTopLevelItem(FAttachments->currentItem());
    // With no current item the index is -1.
    if (index < 0) return;
    const QString last = FSettingsPath.isEmpty() ? QString() : LoadSaveFolder(FSettingsPath);
    const QString folder = QFileDialog::getExistingDirectory(this, ViewWords::tr("Save attachment into folder"), last);
    if (folder.isEmpty()) return;
    QString written;
    const QString error = SaveAttachment(index, folder, written);
    if (error.isEmpty() && !FSettingsPath.isEmpty()) SaveSaveFolder(FSettingsPath, folder);
    Report(error);
}

void TMessageView::OpenClicked() {
    QString written;
    const QString error = OpenInMailProgram(written);
    // The text is the only sign that tells a missing program from a failed write, so both sides go
    // through the same lookup. Success, an empty text, also leaves here, and Report stays silent.
    if (error != ViewWords::tr(kNoMailProgram)) return Report(error);
    // No program took it: the message can still be kept, as a file.
    QFile::remove(written);
    QMessageBox box(QMessageBox::Question, kTitle,
                    ViewWords::tr("No program is set up to open .eml files. Save the message instead?"),
                    QMessageBox::Save | QMessageBox::Cancel, this);
    // Qt takes the words on standard buttons from its own translations; these put them in the
    // language of the program's other texts.
    box.button(QMessageBox::Save)->setText(ViewWords::tr("Save"));
    box.button(QMessageBox::Cancel)->setText(ViewWords::tr("Cancel"));
    box.setObjectName(QStringLiteral("NoMailProgramBox"));
    box.setDefaultButton(QMessageBox::Save);
    if (box.exec() == QMessageBox::Save) SaveMessageClicked();
}
