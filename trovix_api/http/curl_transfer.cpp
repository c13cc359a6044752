#include "trovix_api/http/curl_transfer.h"

#include <QCoroSignal>
#include <QFuture>
#include <QFutureWatcher>
#include <QPromise>
#include <QThreadPool>

#include <curl/curl.h>

#include <algorithm>
#include <mutex>
#include <optional>

namespace trovix::api {

namespace {

using Clock = std::chrono::steady_clock;

CURLcode initCurl()
{
    static std::once_flag once;
    static CURLcode result = CURLE_OK;
    std::call_once(once, [] { result = curl_global_init(CURL_GLOBAL_DEFAULT); });
    return result;
}

// The transfers' own threads: a blocking transfer must not hold a thread of the global pool,
// which other work of the application waits for.
QThreadPool &transferThreads()
{
    static QThreadPool *pool = [] {
        auto *threads = new QThreadPool;
        threads->setMaxThreadCount(32);
        return threads;
    }();
    return *pool;
}

// What a transfer and the coroutine that awaits it share. The worker writes only here; the
// coroutine reads it only after the worker has finished.
struct SharedTransfer
{
    CurlRequest request;
    CurlAbortFlag abort;
    // Set when the awaiting coroutine is gone.
    std::atomic<bool> dropped {false};
    std::optional<CurlAnswer> answer;
    std::optional<CurlTransferException> failure;

    bool shouldStop() const { return dropped.load() || (abort && abort->load()); }
};

// One request on the wire (a redirect is another one), as the callbacks see it.
struct Hop
{
    const SharedTransfer *transfer = nullptr;
    CURL *easy = nullptr;
    Clock::time_point lastActivity = Clock::now();
    curl_off_t seenUp = 0;
    curl_off_t seenDown = 0;
    // The whole request has gone out; the answer is awaited.
    bool receiving = false;
    enum class Stop { none, aborted, connectTimeout, receiveTimeout } stop = Stop::none;
    int status = 0;
    QByteArray reasonPhrase;
    QList<QPair<QByteArray, QByteArray>> headers;
    QByteArray body;
};

size_t onBody(char *data, size_t size, size_t count, void *user)
{
    auto *hop = static_cast<Hop *>(user);
    hop->body.append(data, static_cast<qsizetype>(size * count));
    hop->lastActivity = Clock::now();
    return size * count;
}

size_t onHeader(char *data, size_t size, size_t count, void *user)
{
    auto *hop = static_cast<Hop *>(user);
    const QByteArray line = QByteArray(data, static_cast<qsizetype>(size * count)).trimmed();
    hop->lastActivity = Clock::now();
    hop->receiving = true;
    if (line.startsWith("HTTP/")) {
        // A new answer begins (the one after an interim 1xx answer).
        const QList<QByteArray> parts = line.split(' ');
        hop->status = parts.value(1).toInt();
        const qsizetype reason = line.indexOf(' ', line.indexOf(' ') + 1);
        hop->reasonPhrase = reason < 0 ? QByteArray() : line.mid(reason + 1);
        hop->headers.clear();
    } else if (const qsizetype colon = line.indexOf(':'); colon > 0) {
        hop->headers.append({line.left(colon).trimmed().toLower(), line.mid(colon + 1).trimmed()});
    }
    return size * count;
}

int onProgress(void *user, curl_off_t, curl_off_t downloaded, curl_off_t uploadTotal, curl_off_t uploaded)
{
    auto *hop = static_cast<Hop *>(user);
    if (hop->transfer->shouldStop()) {
        hop->stop = Hop::Stop::aborted;
        return 1;
    }
    const Clock::time_point now = Clock::now();
    if (uploaded != hop->seenUp || downloaded != hop->seenDown) {
        hop->seenUp = uploaded;
        hop->seenDown = downloaded;
        hop->lastActivity = now;
    }
    if (!hop->receiving) {
        long requestSize = 0;
        curl_easy_getinfo(hop->easy, CURLINFO_REQUEST_SIZE, &requestSize);
        if (requestSize > 0 && uploaded >= uploadTotal) {
            hop->receiving = true;
            hop->lastActivity = now;
        }
    }
    const std::chrono::milliseconds limit
        = hop->receiving ? hop->transfer->request.receiveTimeout : hop->transfer->request.connectTimeout;
    if (now - hop->lastActivity > limit) {
        hop->stop = hop->receiving ? Hop::Stop::receiveTimeout : Hop::Stop::connectTimeout;
        return 1;
    }
    return 0;
}

bool hasHeader(const QList<QPair<QByteArray, QByteArray>> &headers, const char *name)
{
    for (const auto &header : headers) {
        if (header.first.compare(name, Qt::CaseInsensitive) == 0) {
            return true;
        }
    }
    return false;
}

int defaultPort(const QUrl &url)
{
    return url.port(url.scheme().compare(QLatin1String("https"), Qt::CaseInsensitive) == 0 ? 443 : 80);
}

bool sameOrigin(const QUrl &a, const QUrl &b)
{
    return a.scheme().compare(b.scheme(), Qt::CaseInsensitive) == 0
        && a.host().compare(b.host(), Qt::CaseInsensitive) == 0 && defaultPort(a) == defaultPort(b);
}

struct CurlFree
{
    void operator()(CURL *easy) const { curl_easy_cleanup(easy); }
    void operator()(curl_slist *list) const { curl_slist_free_all(list); }
};

CurlTransferException failure(CurlTransferException::Kind kind, bool mayHaveBeenSent)
{
    switch (kind) {
    case CurlTransferException::Kind::connectTimeout:
        return CurlTransferException(kind, mayHaveBeenSent, "connect time-out");
    case CurlTransferException::Kind::receiveTimeout:
        return CurlTransferException(kind, true, "receive time-out");
    case CurlTransferException::Kind::cancelled:
        return CurlTransferException(kind, mayHaveBeenSent, "cancelled");
    case CurlTransferException::Kind::connection:
        break;
    }
    return CurlTransferException(kind, mayHaveBeenSent, "connection error");
}

// Sends one request and reads its answer; throws CurlTransferException when none arrives.
void sendOnce(const SharedTransfer &transfer, const QByteArray &method, const QUrl &url,
              const QList<QPair<QByteArray, QByteArray>> &headers, const QByteArray &body, Hop &hop)
{
    const std::unique_ptr<CURL, CurlFree> easy(curl_easy_init());
    if (!easy) {
        throw failure(CurlTransferException::Kind::connection, false);
    }
    CURL *e = easy.get();
    hop.transfer = &transfer;
    hop.easy = e;
    hop.lastActivity = Clock::now();

    // The headers given, and none of the transport's own beyond what the protocol needs.
    std::unique_ptr<curl_slist, CurlFree> list;
    auto add = [&list](const QByteArray &line) {
        curl_slist *longer = curl_slist_append(list.get(), line.constData());
        if (!longer) {
            throw failure(CurlTransferException::Kind::connection, false);
        }
        static_cast<void>(list.release());
        list.reset(longer);
    };
    for (const auto &[name, value] : headers) {
        // "Name;" is how libcurl is told to send a header with an empty value.
        add(value.isEmpty() ? name + ';' : name + ": " + value);
    }
    for (const char *name : {"Accept", "Expect", "Content-Type"}) {
        if (!hasHeader(headers, name)) {
            add(QByteArray(name) + ':');
        }
    }

    const QByteArray address = url.toEncoded();
    curl_easy_setopt(e, CURLOPT_URL, address.constData());
    curl_easy_setopt(e, CURLOPT_PROTOCOLS_STR, "http,https");
    curl_easy_setopt(e, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(e, CURLOPT_FOLLOWLOCATION, 0L);
    // A connection is never reused, so libcurl never finds one dead and sends the request again.
    curl_easy_setopt(e, CURLOPT_FORBID_REUSE, 1L);
    curl_easy_setopt(e, CURLOPT_FRESH_CONNECT, 1L);
    curl_easy_setopt(e, CURLOPT_SSL_VERIFYPEER, 1L);
    curl_easy_setopt(e, CURLOPT_SSL_VERIFYHOST, 2L);
    // Zero would mean libcurl's own default of five minutes.
    curl_easy_setopt(e, CURLOPT_CONNECTTIMEOUT_MS,
                     std::max(1L, static_cast<long>(transfer.request.connectTimeout.count())));
    curl_easy_setopt(e, CURLOPT_HTTPHEADER, list.get());
    curl_easy_setopt(e, CURLOPT_WRITEFUNCTION, onBody);
    curl_easy_setopt(e, CURLOPT_WRITEDATA, &hop);
    curl_easy_setopt(e, CURLOPT_HEADERFUNCTION, onHeader);
    curl_easy_setopt(e, CURLOPT_HEADERDATA, &hop);
    curl_easy_setopt(e, CURLOPT_NOPROGRESS, 0L);
    curl_easy_setopt(e, CURLOPT_XFERINFOFUNCTION, onProgress);
    curl_easy_setopt(e, CURLOPT_XFERINFODATA, &hop);

    const bool sendsBody = !body.isEmpty() || method == "POST" || method == "PUT" || method == "PATCH";
    if (method == "HEAD") {
        curl_easy_setopt(e, CURLOPT_NOBODY, 1L);
    } else if (!sendsBody) {
        curl_easy_setopt(e, CURLOPT_HTTPGET, 1L);
    } else {
        curl_easy_setopt(e, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(body.size()));
        curl_easy_setopt(e, CURLOPT_POSTFIELDS, body.constData());
    }
    if (method != "GET" && method != "HEAD" && method != "POST") {
        curl_easy_setopt(e, CURLOPT_CUSTOMREQUEST, method.constData());
    } else if (method == "GET" && sendsBody) {
        curl_easy_setopt(e, CURLOPT_CUSTOMREQUEST, "GET");
    }

    const CURLcode code = curl_easy_perform(e);
    long requestSize = 0;
    curl_easy_getinfo(e, CURLINFO_REQUEST_SIZE, &requestSize);
    const bool mayHaveBeenSent = requestSize > 0 || hop.seenUp > 0;
    if (code == CURLE_OK) {
        return;
    }
    switch (hop.stop) {
    case Hop::Stop::aborted:
        throw failure(CurlTransferException::Kind::cancelled, mayHaveBeenSent);
    case Hop::Stop::connectTimeout:
        throw failure(CurlTransferException::Kind::connectTimeout, mayHaveBeenSent);
    case Hop::Stop::receiveTimeout:
        throw failure(CurlTransferException::Kind::receiveTimeout, true);
    case Hop::Stop::none:
        break;
    }
    if (code == CURLE_OPERATION_TIMEDOUT) {
        throw failure(CurlTransferException::Kind::connectTimeout, mayHaveBeenSent);
    }
    throw CurlTransferException(CurlTransferException::Kind::connection, mayHaveBeenSent,
                                std::string("connection error (") + curl_easy_strerror(code) + ")");
}

void run(SharedTransfer &transfer)
{
    if (initCurl() != CURLE_OK) {
        throw failure(CurlTransferException::Kind::connection, false);
    }
    QByteArray method = transfer.request.method;
    QUrl url = transfer.request.url;
    QList<QPair<QByteArray, QByteArray>> headers = transfer.request.headers;
    QByteArray body = transfer.request.body;
    QList<QUrl> redirects;
    for (;;) {
        if (transfer.shouldStop()) {
            throw failure(CurlTransferException::Kind::cancelled, !redirects.isEmpty());
        }
        Hop hop;
        sendOnce(transfer, method, url, headers, body, hop);
        const bool redirect = hop.status == 301 || hop.status == 302 || hop.status == 303 || hop.status == 307
            || hop.status == 308;
        QUrl target;
        if (redirect) {
            for (const auto &[name, value] : hop.headers) {
                if (name == "location") {
                    target = url.resolved(QUrl::fromEncoded(value));
                }
            }
        }
        // A redirect to another origin is not followed: the headers (a token among them) would
        // go to a host they were not meant for.
        if (!redirect || !target.isValid() || !sameOrigin(url, target)
            || redirects.size() >= transfer.request.maxRedirects) {
            CurlAnswer answer;
            answer.status = hop.status;
            answer.reasonPhrase = std::move(hop.reasonPhrase);
            answer.headers = std::move(hop.headers);
            answer.body = std::move(hop.body);
            answer.redirects = std::move(redirects);
            transfer.answer.emplace(std::move(answer));
            return;
        }
        redirects.append(target);
        url = target;
        // As browsers do: 303, and 301 or 302 after a POST, continue with a GET without a body.
        if (hop.status == 303 || ((hop.status == 301 || hop.status == 302) && method == "POST")) {
            method = "GET";
            body.clear();
            headers.removeIf([](const QPair<QByteArray, QByteArray> &header) {
                return header.first.compare("Content-Type", Qt::CaseInsensitive) == 0;
            });
        }
    }
}

} // namespace

QCoro::Task<CurlAnswer> curlTransfer(CurlRequest request, CurlAbortFlag abort)
{
    auto shared = std::make_shared<SharedTransfer>();
    shared->request = std::move(request);
    shared->abort = std::move(abort);
    // Dropping this coroutine while it waits tells the worker to stop; the worker keeps the
    // shared state alive until it is done.
    struct DropGuard
    {
        std::shared_ptr<SharedTransfer> transfer;
        ~DropGuard() { transfer->dropped.store(true); }
    } guard {shared};

    auto promise = std::make_shared<QPromise<void>>();
    QFutureWatcher<void> watcher;
    watcher.setFuture(promise->future());
    promise->start();
    transferThreads().start([shared, promise]() {
        try {
            run(*shared);
        } catch (const CurlTransferException &error) {
            shared->failure.emplace(error);
        } catch (const std::exception &) {
            shared->failure.emplace(failure(CurlTransferException::Kind::connection, true));
        }
        promise->finish();
    });
    // The watcher belongs to this frame: when the frame goes, so does the connection that
    // would resume it. Its signal always comes through the event loop (the future was set
    // before the work started), so the caller never sees the answer before this call returns.
    co_await qCoro(&watcher, &QFutureWatcherBase::finished);
    if (shared->failure) {
        throw *shared->failure;
    }
    co_return std::move(*shared->answer);
}

} // namespace trovix::api
