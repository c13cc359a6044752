/*
 * Turns a QNetworkRequest into a curl transfer by copying its URL, each raw header, the verb, the
 * body and both time-outs. It then awaits the transfer and passes on only the answer's status and
 * body.
 */
#include "auth/http_exchange.h"

#include "trovix_api/http/curl_transfer.h"

QCoro::Task<HttpAnswer> httpExchange(QNetworkRequest request, QByteArray verb, QByteArray body,
                                     HttpTimeouts timeouts)
{
    trovix::api::CurlRequest transfer;
    transfer.method = std::move(verb);
    transfer.url = request.url();
    for (const QByteArray &name : request.rawHeaderList()) {
        transfer.headers.append({name, request.rawHeader(name)});
    }
    transfer.body = std::move(body);
    transfer.connectTimeout = timeouts.connect;
    transfer.receiveTimeout = timeouts.receive;
    trovix::api::CurlAnswer answer;
    try {
        answer = co_await trovix::api::curlTransfer(std::move(transfer));
    } catch (const trovix::api::CurlTransferException &failure) {
        // Only the failure's text is carried over, under the exception type that callers of
        // httpExchange catch.
        throw HttpExchangeException(failure.what());
    }
    co_return HttpAnswer {answer.status, std::move(answer.body)};
}
