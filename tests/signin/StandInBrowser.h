#pragma once
// A stand-in for the user's web browser: given the sign-in page's address
// (through QDesktopServices, as the program opens it), it asks for the page,
// follows the redirect the page answers with (to the program's listener on
// 127.0.0.1), and notes what it saw. Only addresses on 127.0.0.1 are
// visited.

#include <QDesktopServices>
#include <QEventLoop>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QObject>
#include <QUrl>

class StandInBrowser : public QObject {
    Q_OBJECT
public:
    StandInBrowser() { QDesktopServices::setUrlHandler(QStringLiteral("http"), this, "Open"); }
    ~StandInBrowser() override { QDesktopServices::unsetUrlHandler(QStringLiteral("http")); }

    QList<QUrl> Visited;
    QByteArray LastPage;  // what the program's listener answered
    int LastStatus = 0;

public slots:
    void Open(const QUrl& Url) { Visit(Url, 3); }

private:
    void Visit(const QUrl& Url, int HopsLeft)
    {
        if (Url.host() != QStringLiteral("127.0.0.1") || HopsLeft == 0)
            return;
        Visited.append(Url);
        QNetworkRequest Request(Url);
        Request.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::ManualRedirectPolicy);
        QNetworkReply* Reply = Network.get(Request);
        connect(Reply, &QNetworkReply::finished, this, [this, Reply, HopsLeft] {
            Reply->deleteLater();
            LastStatus = Reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
            const QUrl Next = Reply->attribute(QNetworkRequest::RedirectionTargetAttribute).toUrl();
            if (Next.isValid() && !Next.isEmpty()) {
                Visit(Reply->url().resolved(Next), HopsLeft - 1);
                return;
            }
            LastPage = Reply->readAll();
        });
    }

    QNetworkAccessManager Network;
};
