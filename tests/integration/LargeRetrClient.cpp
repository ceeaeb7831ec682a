// The client half of the fault matrix's large RETR, run as a process of its
// own so its peak memory can be measured alone:
//
//   large_retr_client PORT
//
// Connects to 127.0.0.1:PORT with the component on the Qt socket layer,
// sends RETR 1 from the greeting's event (it goes out once the capabilities
// are answered) and QUIT after the reply, and prints the
// reply's length in bytes. Exits 1 on any failure report, 2 when the session
// does not end within a minute.

#include <QCoreApplication>
#include <QTimer>
#include <cstdio>
#include <string>

#include "KrPop3List.h"
#include "QtSocketLayer.h"

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s PORT\n", argv[0]);
        return 2;
    }
    QCoreApplication application(argc, argv);
    platform::QtSocketLayer layer;
    TKrPop3List pop(layer);
    std::size_t length = 0;
    bool complete = false;
    pop.OnConnecting_To_Host = [&](TKrPop3List*, std::string, std::string, bool) { pop.Retr(1); };
    pop.OnRetrRecv = [&](TKrPop3List*, std::string Answer, bool IsAnswer) {
        length = Answer.size();
        complete = IsAnswer && Answer.size() >= 5 && Answer.compare(Answer.size() - 5, 5, "\r\n.\r\n") == 0;
        pop.Quit();
    };
    pop.OnDisconnecing_To_Host = [&](TKrPop3List*, std::string) { QCoreApplication::exit(complete ? 0 : 1); };
    pop.OnError = [&](TKrPop3List*, std::string) { QCoreApplication::exit(1); };
    pop.OnTimeoutConnect = [&](TKrPop3List*) { QCoreApplication::exit(1); };
    QTimer::singleShot(60000, [] { QCoreApplication::exit(2); });
    pop.SetIsConnect(true);
    pop.SetHostName("127.0.0.1");
    pop.SetPort(std::stoi(argv[1]));
    pop.Connect();
    const int result = QCoreApplication::exec();
    std::printf("%zu\n", length);
    return result;
}
