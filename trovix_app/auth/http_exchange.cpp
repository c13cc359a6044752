#include "auth/http_exchange.h"

#include <QCoroNetworkReply>
#include <QMetaEnum>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QPointer>
#include <QTimer>

#include <memory>

namespace {

struct DeleteLater
{
    void operator()(QObject *object) const { object->deleteLater(); }
};

QString errorName(QNetworkReply::NetworkError error)
{
    const QMetaEnum meta = QMetaEnum::fromType<QNetworkReply::NetworkError>();
    const char *key = meta.valueToKey(error);
    return key ? QString::fromLatin1(key) : QString::number(static_cast<int>(error));
}

} // namespace

QCoro::Task<HttpAnswer> httpExchange(QNetworkAccessManager *manager, QNetworkRequest request, QByteArray verb,
                                     QByteArray body, HttpTimeouts timeouts)
{
    request.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::SameOriginRedirectPolicy);
    // The time-outs below replace Qt's own transfer time-out.
    request.setTransferTimeout(0);
    std::unique_ptr<QNetworkReply, DeleteLater> reply(manager->sendCustomRequest(request, verb, body));

    enum class TimedOut { no, connect, receive };
    auto timedOut = std::make_shared<TimedOut>(TimedOut::no);

    QTimer connectTimer;
    connectTimer.setSingleShot(true);
    connectTimer.setTimerType(Qt::PreciseTimer);
    QTimer receiveTimer;
    receiveTimer.setSingleShot(true);
    receiveTimer.setTimerType(Qt::PreciseTimer);

    QNetworkReply *raw = reply.get();
    QObject::connect(&connectTimer, &QTimer::timeout, raw, [raw, timedOut]() {
        *timedOut = TimedOut::connect;
        raw->abort();
    });
    QObject::connect(&receiveTimer, &QTimer::timeout, raw, [raw, timedOut]() {
        *timedOut = TimedOut::receive;
        raw->abort();
    });
    QObject::connect(raw, &QNetworkReply::requestSent, &connectTimer,
                     [&connectTimer, &receiveTimer, timeouts]() {
                         connectTimer.stop();
                         receiveTimer.start(timeouts.receive);
                     });
    QObject::connect(raw, &QNetworkReply::readyRead, &receiveTimer, [&receiveTimer, timeouts]() {
        if (receiveTimer.isActive()) {
            receiveTimer.start(timeouts.receive);
        }
    });
    connectTimer.start(timeouts.connect);

    if (!raw->isFinished()) {
        co_await qCoro(raw).waitForFinished(std::chrono::milliseconds {-1});
    }
    connectTimer.stop();
    receiveTimer.stop();

    switch (*timedOut) {
    case TimedOut::connect:
        throw HttpExchangeException("connect time-out");
    case TimedOut::receive:
        throw HttpExchangeException("receive time-out");
    case TimedOut::no:
        break;
    }
    const QVariant status = raw->attribute(QNetworkRequest::HttpStatusCodeAttribute);
    if (!status.isValid()) {
        throw HttpExchangeException(("connection error (" + errorName(raw->error()) + ")").toStdString());
    }
    HttpAnswer answer;
    answer.status = status.toInt();
    answer.body = raw->readAll();
    co_return answer;
}
