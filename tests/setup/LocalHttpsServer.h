/*
 * Listens on a loopback port, over TLS or in clear, and answers each request from a table of paths
 * that the test fills beforehand. Only one of the two listeners is started, and both hand their
 * sockets to the same private Serve, which gathers the request, records its first line, writes one
 * reply and closes the connection. Everything runs through signals on the thread that made the
 * object, so the test must keep its event loop turning while it waits. The request list and the
 * connection counter let a test check afterwards what reached the server.
 */
#pragma once
// An HTTPS server on 127.0.0.1 for the settings search's tests (or a plain
// HTTP one, to see that nothing goes to it), on the test's own event loop: each path gets a fixed response, a path not listed gets
// 404, and a silent server accepts and never answers. Every request line is
// recorded.

#include <QByteArray>
#include <QHostAddress>
#include <QMap>
#include <QSslCertificate>
#include <QSslConfiguration>
#include <QSslKey>
#include <QSslServer>
#include <QSslSocket>
#include <QTcpServer>
#include <QStringList>
#include <string>

class TLocalHttpsServer : public QObject {
public:
    struct TResponse {
        QByteArray Status = "200 OK";
        QByteArray Body;
        QByteArray Location;  // for a redirect
    };

    // Listens with the certificate and key in these PEM files; Port() is 0
    // when that failed.
    TLocalHttpsServer(const std::string& CertificateFile, const std::string& KeyFile, bool Plain = false) {
        if (Plain) {
            connect(&FPlain, &QTcpServer::newConnection, this, [this] {
                while (QTcpSocket* socket = FPlain.nextPendingConnection()) Serve(socket);
            });
            // Port 0 lets the system pick a free one, so several servers can run side by side.
            // Port() tells which it was.
            FPlain.listen(QHostAddress::LocalHost, 0);
            return;
        }
        QSslConfiguration configuration = QSslConfiguration::defaultConfiguration();
        configuration.setLocalCertificateChain(QSslCertificate::fromPath(QString::fromStdString(CertificateFile)));
        QFile key(QString::fromStdString(KeyFile));
        if (key.open(QIODevice::ReadOnly)) configuration.setPrivateKey(QSslKey(key.readAll(), QSsl::Rsa));
        // Concerns client certificates only: the server asks for none. The client's check of this
        // server's certificate is not affected.
        configuration.setPeerVerifyMode(QSslSocket::VerifyNone);
        FServer.setSslConfiguration(configuration);
        // QSslServer hands a connection over only once the handshake is complete. A client that
        // rejects the certificate therefore shows up neither in Connections() nor in Requests().
        connect(&FServer, &QSslServer::pendingConnectionAvailable, this, [this] {
            while (QTcpSocket* socket = FServer.nextPendingConnection()) Serve(socket);
        });
        FServer.listen(QHostAddress::LocalHost, 0);
    }

    quint16 Port() const { return FPlain.isListening() ? FPlain.serverPort() : FServer.serverPort(); }
    void Serve(const QString& Path, TResponse Response) { FResponses.insert(Path, std::move(Response)); }
    void SetSilent(bool Silent) { FSilent = Silent; }
    const QStringList& Requests() const { return FRequests; }
    int Connections() const { return FConnections; }

private:
    void Serve(QTcpSocket* Socket) {
        ++FConnections;
        // A request may arrive in several pieces, so the buffer has to outlive a single readyRead.
        // It belongs to the socket's lifetime and is freed when the socket is destroyed.
        auto* buffer = new QByteArray;
        connect(Socket, &QObject::destroyed, this, [buffer] { delete buffer; });
        connect(Socket, &QTcpSocket::readyRead, Socket, [this, Socket, buffer] {
            buffer->append(Socket->readAll());
            const qsizetype end = buffer->indexOf("\r\n\r\n");
            // The blank line ends the headers; until it has arrived, wait for more. No body is
            // read, which is enough for GET.
            if (end < 0) return;
            const QByteArray requestLine = buffer->left(buffer->indexOf("\r\n"));
            FRequests << QString::fromLatin1(requestLine);
            // Recorded first, silent second: a test can see that the request arrived although no
            // answer comes.
            if (FSilent) return;
            const QList<QByteArray> parts = requestLine.split(' ');
            // The second word of the request line, so "GET /doc HTTP/1.1" gives /doc. The lookup
            // is exact, and a query string would count as part of the path.
            const QString path = parts.size() > 1 ? QString::fromLatin1(parts[1]) : QString();
            TResponse response{"404 Not Found", "not here", {}};
            if (FResponses.contains(path)) response = FResponses.value(path);
            QByteArray reply = "HTTP/1.1 " + response.Status + "\r\nContent-Type: text/xml\r\nContent-Length: " +
                               QByteArray::number(response.Body.size()) + "\r\nConnection: close\r\n";
            if (!response.Location.isEmpty()) reply += "Location: " + response.Location + "\r\n";
            reply += "\r\n" + response.Body;
            Socket->write(reply);
            // Closes only after the reply has been sent in full. The disconnected signal then
            // deletes the socket, and the buffer with it.
            Socket->disconnectFromHost();
        });
        connect(Socket, &QTcpSocket::disconnected, Socket, &QObject::deleteLater);
    }

    QSslServer FServer;
    QTcpServer FPlain;
    QMap<QString, TResponse> FResponses;
    QStringList FRequests;
    bool FSilent = false;
    int FConnections = 0;
};
