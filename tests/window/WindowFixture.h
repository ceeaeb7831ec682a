#pragma once
// Shared pieces of the window tests: a form with its settings in a private
// folder, the scripted login, the box helpers and the grid's cells.

#include <QAbstractButton>
#include <QApplication>
#include <QFile>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QMessageBox>
#include <QTemporaryDir>
#include <QTimer>
#include <QtTest>
#include <memory>
#include <string>
#include <vector>

#include "BoxWatcher.h"
#include "Desktop.h"
#include "MainF.h"
#include "ScriptedServer.h"
#include "TrayWatch.h"

namespace windowtest {

// The machine id the window tests protect stored passwords with, written
// into Dir.
inline bool WriteTestMachineId(const QTemporaryDir& Dir) {
    QFile machine(Dir.filePath(QStringLiteral("machine-id")));
    if (!machine.open(QIODevice::WriteOnly)) return false;
    return machine.write("0123456789abcdef0123456789abcdef\n") > 0;
}

// The settings file Name in Dir, its password protected with Dir's key and
// machine id.
inline SettingsFile TestSettings(const QTemporaryDir& Dir, const QString& Name = QStringLiteral("birchlow.ini")) {
    return SettingsFile(Dir.filePath(Name), platform::PasswordProtection(Dir.filePath(QStringLiteral("key")),
                                                                         Dir.filePath(QStringLiteral("machine-id"))));
}

// What the settings file Name in Dir holds now: empty when there is none.
inline QByteArray SettingsText(const QTemporaryDir& Dir, const QString& Name = QStringLiteral("birchlow.ini")) {
    QFile file(Dir.filePath(Name));
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// A scripted TOP reply for a message with these header lines.
inline std::string TopReply(const std::string& Headers) { return "+OK\r\n" + Headers + "\r\nbody line\r\n.\r\n"; }

inline QString Errors(const testsupport::ScriptedServer& Server) {
    QStringList errors;
    for (const auto& e : Server.Errors()) errors << QString::fromStdString(e);
    return errors.join(QStringLiteral("; "));
}

struct FormFixture {
    std::unique_ptr<QTemporaryDir> Dir;
    std::unique_ptr<TMainForm> Form;
    int Beeps = 0;  // the window's beeps since Create, silenced

    // The listing's program-wide values as a fresh program has them, so no
    // test starts with what the one before it left.
    static void ResetListingValues() {
        ListWorker.reset();
        StopListing = false;
        TopDone = false;
        ListDone = false;
        CurrentMessage = 0;
        ListedThrough = 0;
        ListedThrough.WakeAt(0);
    }

    void Create() {
        Beeps = 0;
        platform::SetBeepHook([this] { ++Beeps; });
        Dir = std::make_unique<QTemporaryDir>();
        WriteTestMachineId(*Dir);
        ResetListingValues();
        Form = std::make_unique<TMainForm>(TestSettings(*Dir));
        Form->show();
    }

    // Disconnect, and the scripted server has run its whole script without
    // an error.
    void Finish(testsupport::ScriptedServer& Server) {
        Form->Button2->click();
        QTRY_VERIFY_WITH_TIMEOUT(Server.WaitFinished(1), 5000);
        QVERIFY2(Server.Errors().empty(), qPrintable(Errors(Server)));
    }

    void Destroy() {
        Form.reset();
        Dir.reset();
        platform::SetBeepHook(nullptr);
    }

    void Connect(quint16 Port, const QString& User = QStringLiteral("demo"),
                 const QString& Password = QStringLiteral("secret")) {
        Form->Edit1->setText(QStringLiteral("127.0.0.1"));
        Form->Edit2->setText(User);
        Form->MaskEdit1->setText(Password);
        Form->Edit4->setText(QString::number(Port));
        Form->Button1->click();
    }

    QString Cell(int Column, int Row) const { return Form->StringGrid1->Cells(Column, Row); }
    QStringList Row(int Number) const {
        QStringList cells;
        for (int c = 0; c < 4; ++c) cells << Cell(c, Number);
        return cells;
    }
    std::string Log() const { return Form->LogText(); }
    QByteArray Ini() const { return SettingsText(*Dir); }
    // Every row filled, the UIDL that follows the last one answered and its
    // ids filed.
    bool ListingDone(int Count) const {
        return !Cell(3, Count).isEmpty() && ListWorker && ListWorker->Finished() &&
               Form->KrPop3List1->Outstanding() == 0 && !Form->Watch->Recording();
    }
};

// The login up to the STAT request, with a server that knows no CAPA (the
// session goes on in plain text) or answers it with CapaReply.
inline testsupport::ScriptedServer& LoginScript(testsupport::ScriptedServer& Server,
                                               const std::string& CapaReply = "-ERR\r\n") {
    return Server.Send("+OK ready\r\n")
        .Expect("CAPA")
        .Send(CapaReply)
        .Expect("USER demo")
        .Send("+OK\r\n")
        .Expect("PASS secret")
        .Send("+OK\r\n")
        .Expect("STAT");
}

// The UIDL that follows the listing's last row, refused (the server is then
// followed by its message count).
inline testsupport::ScriptedServer& UidlRefused(testsupport::ScriptedServer& Server) {
    return Server.Expect("UIDL").Send("-ERR not supported\r\n");
}

// The size Dovecot reports for a message written with LF line ends: it
// counts them as CRLF.
inline int CrlfSize(const std::string& Message) {
    int size = 0;
    for (char c : Message) size += c == '\n' ? 2 : 1;
    return size;
}

// Whether the scripted server has read this command line.
inline bool HasLine(const testsupport::ScriptedServer& Server, const std::string& Line) {
    for (const auto& l : Server.Received()) {
        if (l == Line) return true;
    }
    return false;
}

inline bool EndsWith(const std::string& Text, const std::string& End) {
    return Text.size() >= End.size() && Text.compare(Text.size() - End.size(), End.size(), End) == 0;
}

}  // namespace windowtest
