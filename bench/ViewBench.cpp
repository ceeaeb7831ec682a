// Opening a large message in the message view: the view (offscreen) is
// handed a complete RETR reply of about 20 MB, as the window hands it over,
// and reads and shows it. Three shapes: one plain text body, one HTML-only
// body, and a short text with a large base64 attachment.
//
//   view_bench [megabytes]        default: 20
//
// Prints, per shape: the time from the reply to the whole message shown, and
// the longest single pass of the event loop meanwhile (how long the program
// could not answer input).

#include <QApplication>
#include <QElapsedTimer>
#include <QTimer>
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "MessageView.h"
#include "OffscreenWindow.h"

namespace {

std::string Lines(std::size_t Bytes, const std::string& Line) {
    std::string out;
    out.reserve(Bytes + Line.size());
    while (out.size() < Bytes) out += Line;
    return out;
}

// A RETR reply of a message whose lines never begin with a dot.
std::string Reply(const std::string& Message) { return "+OK message follows\r\n" + Message + ".\r\n"; }

std::string PlainMessage(std::size_t Bytes) {
    return "Subject: plain\r\nContent-Type: text/plain; charset=koi8-r\r\n\r\n" +
           Lines(Bytes, "\xF0\xD2\xC9\xD7\xC5\xD4 " + std::string(69, 'x') + "\r\n");
}

std::string HtmlMessage(std::size_t Bytes) {
    return "Subject: html\r\nContent-Type: text/html; charset=utf-8\r\n\r\n<html><body>\r\n" +
           Lines(Bytes, "<p>Paragraph with <b>bold</b> &amp; <a href=\"http://example.com/\">a link</a>.</p>\r\n") +
           "</body></html>\r\n";
}

std::string AttachmentMessage(std::size_t Bytes) {
    return "Subject: attached\r\nContent-Type: multipart/mixed; boundary=b\r\n\r\n--b\r\nContent-Type: text/plain\r\n\r\n"
           "See the attachment.\r\n--b\r\nContent-Type: application/octet-stream\r\n"
           "Content-Disposition: attachment; filename=\"data.bin\"\r\nContent-Transfer-Encoding: base64\r\n\r\n" +
           Lines(Bytes, std::string(76, 'Q') + "\r\n") + "--b--\r\n";
}

void Run(const char* Shape, const std::string& Reply) {
    TMessageView view(1, nullptr);
    view.show();
    QApplication::processEvents();
    QElapsedTimer sinceTick;
    QElapsedTimer total;
    qint64 longestGap = 0;
    QTimer tick;
    tick.setInterval(1);
    QObject::connect(&tick, &QTimer::timeout, [&] { longestGap = std::max(longestGap, sinceTick.restart()); });
    total.start();
    sinceTick.start();
    view.ShowReply(Reply, true, true);
    longestGap = sinceTick.restart();  // the call's own, synchronous part
    tick.start();
    while (!view.IsReady()) QApplication::processEvents(QEventLoop::AllEvents, 50);
    const qint64 elapsed = total.elapsed();
    tick.stop();
    longestGap = std::max(longestGap, sinceTick.elapsed());
    std::printf("%-12s %10.1f %14lld %18lld\n", Shape, static_cast<double>(Reply.size()) / (1024.0 * 1024.0),
                static_cast<long long>(elapsed), static_cast<long long>(longestGap));
}

}  // namespace

int main(int argc, char** argv) {
    const int megabytes = argc > 1 ? std::max(1, std::atoi(argv[1])) : 20;
    bench::UseOffscreenPlatform();
    QApplication application(argc, argv);
    const std::size_t bytes = static_cast<std::size_t>(megabytes) * 1024 * 1024;
    std::printf("Opening a message of about %d MB in the message view (Koi chosen)\n", megabytes);
    std::printf("%-12s %10s %14s %18s\n", "shape", "MB", "shown in ms", "longest step ms");
    Run("plain text", Reply(PlainMessage(bytes)));
    Run("HTML only", Reply(HtmlMessage(bytes)));
    Run("attachment", Reply(AttachmentMessage(bytes)));
    return 0;
}
