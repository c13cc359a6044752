#pragma once

#include <QByteArray>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QPointer>
#include <QUrl>

class QAbstractSocket;

namespace trovix::api {

// A QNetworkAccessManager that sends an HTTP request with no "Accept-Language" of its own
// with exactly the headers the caller set (plus "Host", "Content-Length" and "Connection").
// Qt's HTTP stack adds "Accept-Language" (the system locale), "Accept-Encoding" and "User-Agent"
// to every request that lacks them, and there is no way to switch that off: a request without a
// token must not tell the user's language, and the profile read carries "Authorization" only.
// Requests that set "Accept-Language" themselves, and every other scheme, go through Qt's stack
// as usual.
class ExactHeadersNetworkAccessManager : public QNetworkAccessManager
{
    Q_OBJECT
public:
    using QNetworkAccessManager::QNetworkAccessManager;

protected:
    QNetworkReply *createRequest(Operation op, const QNetworkRequest &request,
                                 QIODevice *outgoingData = nullptr) override;
};

// One HTTP/1.1 exchange over a socket of its own (TLS for https, with the system's trust and
// the host name checked), one connection per request ("Connection: close"). It behaves as Qt's
// replies do for its callers: the same signals (requestSent, uploadProgress, metaDataChanged,
// readyRead, downloadProgress, redirected, errorOccurred, finished), the status and reason
// attributes, the answer's headers, abort(), and redirects followed under the request's
// redirect policy (same origin: only to the same scheme, host and port).
class ExactHeadersReply : public QNetworkReply
{
    Q_OBJECT
public:
    ExactHeadersReply(QByteArray verb, const QNetworkRequest &request, QByteArray body,
                      QNetworkRequest::RedirectPolicy defaultPolicy, QObject *parent = nullptr);
    ~ExactHeadersReply() override;

    void abort() override;
    qint64 bytesAvailable() const override;
    bool isSequential() const override { return true; }

protected:
    qint64 readData(char *data, qint64 maxSize) override;
    qint64 writeData(const char *, qint64) override { return -1; }

private:
    void connectToHost();
    void sendRequest();
    void onReadable();
    void onDisconnected();
    void onSocketError();
    // Parses what has arrived; true once the whole answer is in.
    bool parse();
    void complete();
    void fail(NetworkError code, const QString &text);
    void closeSocket();

    QByteArray m_verb;
    QByteArray m_body;
    QUrl m_url;
    QNetworkRequest::RedirectPolicy m_policy;
    int m_redirectsLeft = 0;
    QPointer<QAbstractSocket> m_socket;
    qint64 m_requestSize = 0;
    qint64 m_written = 0;
    bool m_requestSentTold = false;

    // The answer as it is read.
    enum class Phase { statusLine, headers, body, chunkSize, chunkData, chunkEnd, trailer, done };
    Phase m_phase = Phase::statusLine;
    QByteArray m_input;
    int m_status = 0;
    QByteArray m_reason;
    QList<std::pair<QByteArray, QByteArray>> m_headers;
    qint64 m_contentLength = -1;
    bool m_chunked = false;
    qint64 m_chunkLeft = 0;
    QByteArray m_answer;
    qint64 m_readPosition = 0;
};

} // namespace trovix::api
