// Birchlow: checks a POP3 mailbox without downloading it.

#include <QApplication>

#include "MainF.h"

int main(int argc, char* argv[]) {
    QApplication application(argc, argv);
    QApplication::setApplicationName(QStringLiteral("birchlow"));

    TMainForm form;
    form.show();
    return QApplication::exec();
}
