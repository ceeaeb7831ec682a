#pragma once
// TMessageView: one received message as a person reads it, in a window of
// its own. The window opens at once ("Receiving...") and fills in when the
// reply to RETR arrives: From, To, Cc, Date and Subject decoded as the grid
// decodes headers; the body (its plain text part, else its HTML part as
// plain text, with further text parts after it) from its transfer encoding
// by the same text rule as the headers (TextReading.h: the declared charset
// when the bytes fit it, else UTF-8, else the Win/Koi choice); the
// attachments by name, type and size. The message is
// read off the GUI thread and its text goes in piece by piece, so even a
// large one leaves the program answering; a body of more than a million
// characters is shown up to there, with a note of how much more there is.
//
// It saves the message as received (.eml), saves an attachment into a folder
// the user chooses, and hands a private copy to the mail program. Escape
// closes it.

#include <QString>
#include <QWidget>
#include <memory>
#include <string>
#include <vector>

class QLabel;
class QPlainTextEdit;
class QPushButton;
class QTreeWidget;

// What the view shows of one message; made on the parsing thread.
struct TShownMessage {
    QString From, To, Cc, Date, Subject;
    QString Body;  // "\n" line breaks
    bool BodyFromHtml = false;
    struct TAttachment {
        QString Name;
        QString Type;
        std::string Data;
    };
    std::vector<TAttachment> Attachments;
};

// Reads Message (the bytes of a whole message). Koi: the window's choice
// for 8-bit text that declares no charset. Thread-safe; never throws.
TShownMessage ReadMessage(const std::string& Message, bool Koi);

class TMessageView : public QWidget {
    Q_OBJECT
public:
    // The view of message Number, a window of its own over Owner.
    TMessageView(int Number, QWidget* Owner);
    ~TMessageView() override;

    int Number() const { return FNumber; }
    // The settings file that keeps the folder last saved into; without one
    // the save dialogs start in the working folder.
    void SetSettingsPath(const QString& Path) { FSettingsPath = Path; }

    // The complete reply to RETR, as received. Koi as for ReadMessage.
    void ShowReply(const std::string& Answer, bool IsAnswer, bool Koi);
    // The message will not come (the session ended, say).
    void ShowFailure(const QString& Text);

    // Whether the message has been read and all its text is in the window.
    bool IsReady() const { return FReady; }
    // Whether neither a reply nor a failure has come yet.
    bool AwaitingReply() const { return !FAnswered; }
    // The message as received, byte for byte (empty until it has arrived).
    const std::string& Message() const { return *FMessage; }
    const TShownMessage* Shown() const { return FShown.get(); }

    // What the buttons do once the user has chosen a place; each gives an
    // empty text on success, else the reason (not shown).
    QString SaveMessage(const QString& Path);
    QString SaveAttachment(int Index, const QString& Folder, QString& Written);
    QString OpenInMailProgram(QString& Written);

signals:
    // The message is read and all its text is in the window.
    void Ready();

private:
    void Fill(std::shared_ptr<TShownMessage> Shown);
    void InsertSomeText();
    void SaveMessageClicked();
    void SaveAttachmentClicked();
    void OpenClicked();
    void Report(const QString& Text);

    int FNumber;
    QString FSettingsPath;
    std::shared_ptr<std::string> FMessage;
    std::shared_ptr<TShownMessage> FShown;
    qsizetype FInserted = 0;  // characters of the body already in the window
    bool FReady = false;
    bool FAnswered = false;

    QLabel* FFrom = nullptr;
    QLabel* FTo = nullptr;
    QLabel* FCc = nullptr;
    QLabel* FDate = nullptr;
    QLabel* FSubject = nullptr;
    QPlainTextEdit* FBody = nullptr;
    QTreeWidget* FAttachments = nullptr;
    QPushButton* FSaveMessage = nullptr;
    QPushButton* FSaveAttachment = nullptr;
    QPushButton* FOpen = nullptr;
};
