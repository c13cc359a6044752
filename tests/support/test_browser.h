#pragma once

#include "services/url_launcher.h"
#include "util/detached_task.h"

#include <QByteArray>
#include <QCoroNetworkReply>
#include <QList>
#include <QNetworkAccessManager>
#include <QNetworkCookieJar>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QPointer>
#include <QRegularExpression>
#include <QString>
#include <QUrl>
#include <QUrlQuery>

#include <functional>
#include <memory>

namespace testsupport {

// A browser for tests in place of the system's: it opens the sign-in page as a browser does
// (cookies, redirects, the provider's login form with "login" and "password") and finally
// requests the redirect to the application's loopback listener.
class TestBrowser : public UrlLauncher
{
public:
    enum class Mode {
        // Sign in and follow the redirect home.
        signIn,
        // Sign in, but change the "state" of the redirect home.
        wrongState,
        // Open the page and stop there (the user closed the browser).
        abandon,
    };

    QString login;
    QString password;
    Mode mode = Mode::signIn;
    // Every URL the application opened.
    QList<QUrl> launched;
    // The redirect home that was requested, and the page the application answered with.
    QUrl redirectRequested;
    QByteArray answeredPage;
    int answeredStatus = 0;
    // Text of the last failure (an empty text when every run reached the application).
    QString failure;
    // Runs that finished (whatever the outcome).
    int finishedRuns = 0;
    // Extra requests to the listener after the redirect (a browser asks for its icon).
    bool requestFavicon = false;

    TestBrowser(QString login, QString password)
        : login(std::move(login))
        , password(std::move(password))
    {
        m_network.setRedirectPolicy(QNetworkRequest::ManualRedirectPolicy);
        m_network.setCookieJar(new QNetworkCookieJar(&m_network));
    }

    bool canLaunch(const QUrl &url) const override { return url.scheme().startsWith(QLatin1String("http")); }

    bool launch(const QUrl &url) override
    {
        launched.append(url);
        runDetached(browse(url), QStringLiteral("test browser"));
        return true;
    }

    // Whether `url` points at the application's loopback redirect.
    static bool isRedirectHome(const QUrl &url)
    {
        return url.port() == 4200
            && (url.host() == QLatin1String("localhost") || url.host() == QLatin1String("127.0.0.1"));
    }

private:
    struct Page
    {
        int status = 0;
        QUrl url;
        QUrl location;
        QByteArray body;
    };

    QCoro::Task<Page> fetch(QUrl url, QByteArray verb, QByteArray body = {})
    {
        QNetworkRequest request(url);
        request.setRawHeader("User-Agent", "TrovixTestBrowser/1.0");
        request.setRawHeader("Accept", "text/html,application/xhtml+xml,*/*");
        if (!body.isEmpty()) {
            request.setHeader(QNetworkRequest::ContentTypeHeader,
                              QByteArrayLiteral("application/x-www-form-urlencoded"));
        }
        std::unique_ptr<QNetworkReply> reply(m_network.sendCustomRequest(request, verb, body));
        co_await qCoro(reply.get()).waitForFinished(std::chrono::seconds(30));
        Page page;
        page.url = url;
        page.status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
        const QByteArray location = reply->rawHeader("Location");
        if (!location.isEmpty()) {
            page.location = url.resolved(QUrl::fromEncoded(location));
        }
        page.body = reply->readAll();
        co_return page;
    }

    // The form's action and its fields (hidden ones included), with login and password filled.
    static std::optional<std::pair<QUrl, QByteArray>> loginForm(const Page &page, const QString &login,
                                                                const QString &password)
    {
        const QString html = QString::fromUtf8(page.body);
        static const QRegularExpression formRe(
            QStringLiteral("<form[^>]*action=\"([^\"]*)\"[^>]*>(.*?)</form>"),
            QRegularExpression::DotMatchesEverythingOption | QRegularExpression::CaseInsensitiveOption);
        QRegularExpressionMatchIterator forms = formRe.globalMatch(html);
        while (forms.hasNext()) {
            const QRegularExpressionMatch form = forms.next();
            const QString inner = form.captured(2);
            if (!inner.contains(QLatin1String("name=\"login\""))) {
                continue;
            }
            static const QRegularExpression inputRe(QStringLiteral("<input([^>]*)>"),
                                                    QRegularExpression::CaseInsensitiveOption);
            static const QRegularExpression nameRe(QStringLiteral("name=\"([^\"]*)\""));
            static const QRegularExpression valueRe(QStringLiteral("value=\"([^\"]*)\""));
            QUrlQuery fields;
            QRegularExpressionMatchIterator inputs = inputRe.globalMatch(inner);
            QByteArray encoded;
            auto add = [&encoded](const QString &name, const QString &value) {
                if (!encoded.isEmpty()) {
                    encoded += '&';
                }
                encoded += QUrl::toPercentEncoding(name) + '=' + QUrl::toPercentEncoding(value);
            };
            while (inputs.hasNext()) {
                const QString attributes = inputs.next().captured(1);
                const QString name = nameRe.match(attributes).captured(1);
                if (name.isEmpty()) {
                    continue;
                }
                if (name == QLatin1String("login")) {
                    add(name, login);
                } else if (name == QLatin1String("password")) {
                    add(name, password);
                } else {
                    QString value = valueRe.match(attributes).captured(1);
                    value.replace(QLatin1String("&amp;"), QLatin1String("&"));
                    add(name, value);
                }
            }
            QString action = form.captured(1);
            action.replace(QLatin1String("&amp;"), QLatin1String("&"));
            return std::make_pair(page.url.resolved(QUrl(action)), encoded);
        }
        return std::nullopt;
    }

    QCoro::Task<> browse(QUrl start)
    {
        QUrl url = start;
        QByteArray verb = "GET";
        QByteArray body;
        bool submitted = false;
        for (int step = 0; step < 20; ++step) {
            if (isRedirectHome(url)) {
                co_await home(url);
                ++finishedRuns;
                co_return;
            }
            const Page page = co_await fetch(url, verb, body);
            verb = "GET";
            body.clear();
            if (page.status >= 300 && page.status < 400 && page.location.isValid()) {
                url = page.location;
                continue;
            }
            if (page.status == 0) {
                failure = QStringLiteral("no answer from ") + url.host();
                ++finishedRuns;
                co_return;
            }
            if (mode == Mode::abandon) {
                ++finishedRuns;
                co_return;
            }
            const auto form = loginForm(page, login, password);
            if (!form || submitted) {
                failure
                    = QStringLiteral("unexpected page (status %1) at %2").arg(page.status).arg(url.path());
                ++finishedRuns;
                co_return;
            }
            submitted = true;
            url = form->first;
            verb = "POST";
            body = form->second;
        }
        failure = QStringLiteral("too many steps");
        ++finishedRuns;
    }

    QCoro::Task<> home(QUrl url)
    {
        if (mode == Mode::wrongState) {
            QUrlQuery query(url);
            query.removeAllQueryItems(QStringLiteral("state"));
            query.addQueryItem(QStringLiteral("state"), QStringLiteral("notTheStateOfThisSignIn"));
            url.setQuery(query);
        }
        redirectRequested = url;
        const Page page = co_await fetch(url, "GET");
        answeredStatus = page.status;
        answeredPage = page.body;
        if (requestFavicon) {
            QUrl icon = url;
            icon.setPath(QStringLiteral("/favicon.ico"));
            icon.setQuery(QString());
            co_await fetch(icon, "GET");
        }
    }

    QNetworkAccessManager m_network;
};

} // namespace testsupport
