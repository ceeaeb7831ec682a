/*
 * Runs one settings search from the command line and turns its signal-based answer into an exit
 * code. RunFind blocks in a local event loop until the finder reports, then prints the result as
 * UTF-8. A failure goes to Err alone, and a success to Out alone.
 */
#include "FindCommand.h"

#include <QEventLoop>

#include "SettingsFinder.h"

namespace {

void Print(std::FILE* Stream, const QString& Text) {
    const QByteArray bytes = Text.toUtf8();
    std::fwrite(bytes.constData(), 1, static_cast<std::size_t>(bytes.size()), Stream);
}

// One field of a line: no tab or line break may split it.
QString Field(QString Text) {
    for (QChar& c : Text) {
        if (c == QLatin1Char('\t') || c == QLatin1Char('\n') || c == QLatin1Char('\r')) c = QLatin1Char(' ');
    }
    return Text;
}

}  // namespace

int RunFind(const QString& Address, const TLookupServices& Services, std::FILE* Out, std::FILE* Err) {
    TSettingsFinder finder(Services);
    TFoundSettings result;
    QEventLoop loop;
    QObject::connect(&finder, &TSettingsFinder::Finished, &loop, [&](const TFoundSettings& Result) {
        // Copied, because the result is used after the handler has returned.
        result = Result;
        loop.quit();
    });
    finder.Find(Address);
    loop.exec();

    if (!result.Found) {
        Print(Err, QStringLiteral("birchlow: %1\n").arg(Field(result.Problem)));
        if (!result.Note.isEmpty()) Print(Err, QStringLiteral("birchlow: %1\n").arg(Field(result.Note)));
        std::fflush(Err);
        return EXIT_NOT_FOUND;
    }
    // One line of four tab-separated columns, such as host, 995, ssl, user. Field keeps stray tabs
    // from adding columns.
    Print(Out, QStringLiteral("%1\t%2\t%3\t%4\n")
                   .arg(Field(result.Host))
                   .arg(result.Port)
                   .arg(TlsModeName(result.Tls), Field(result.User)));
    // The note follows on a line of its own, so the first line keeps its fixed form.
    if (!result.Note.isEmpty()) Print(Out, Field(result.Note) + QLatin1Char('\n'));
    std::fflush(Out);
    return EXIT_FOUND;
}
