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
#include <optional>

namespace testsupport {

// A browser for tests in place of the system's: it opens the sign-in page as a browser does
// (cookies, redirects, the provider's login form with "login" and "password", its sign-out
// question, forms that send themselves) and finally requests the redirect to the application's
// loopback listener.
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
        // Press "Cancel" on the provider's login page.
        refuse,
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
    // Login forms the provider showed, and sign-out questions it asked that were confirmed.
    int passwordForms = 0;
    int signOutsConfirmed = 0;

    TestBrowser(QString login, QString password)
        : login(std::move(login))
        , password(std::move(password))
    {
        m_network.setRedirectPolicy(QNetworkRequest::ManualRedirectPolicy);
        m_network.setCookieJar(new QNetworkCookieJar(&m_network));
    }

    // Every run has ended (a browser that is dropped mid-run would leave its run hanging).
    bool isIdle() const { return finishedRuns == launched.size(); }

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

    struct Form
    {
        QUrl action;
        QString id;
        // Encoded fields (hidden ones included), with login and password filled in.
        QByteArray encoded;
        bool isLogin = false;
    };

    // The page's forms in document order.
    static QList<Form> forms(const Page &page, const QString &login, const QString &password)
    {
        const QString html = QString::fromUtf8(page.body);
        static const QRegularExpression formRe(QStringLiteral("<form([^>]*)>(.*?)</form>"),
                                               QRegularExpression::DotMatchesEverythingOption
                                                   | QRegularExpression::CaseInsensitiveOption);
        static const QRegularExpression actionRe(QStringLiteral("action=\"([^\"]*)\""));
        static const QRegularExpression idRe(QStringLiteral("\\bid=\"([^\"]*)\""));
        static const QRegularExpression inputRe(QStringLiteral("<(?:input|button)([^>]*)>"),
                                                QRegularExpression::CaseInsensitiveOption);
        static const QRegularExpression nameRe(QStringLiteral("name=\"([^\"]*)\""));
        static const QRegularExpression valueRe(QStringLiteral("value=\"([^\"]*)\""));
        auto unescape = [](QString text) { return text.replace(QLatin1String("&amp;"), QLatin1String("&")); };
        QList<Form> found;
        QRegularExpressionMatchIterator it = formRe.globalMatch(html);
        while (it.hasNext()) {
            const QRegularExpressionMatch match = it.next();
            Form form;
            form.action = page.url.resolved(QUrl(unescape(actionRe.match(match.captured(1)).captured(1))));
            form.id = idRe.match(match.captured(1)).captured(1);
            QRegularExpressionMatchIterator inputs = inputRe.globalMatch(match.captured(2));
            while (inputs.hasNext()) {
                const QString attributes = inputs.next().captured(1);
                const QString name = nameRe.match(attributes).captured(1);
                if (name.isEmpty()) {
                    continue;
                }
                QString value = unescape(valueRe.match(attributes).captured(1));
                if (name == QLatin1String("login")) {
                    form.isLogin = true;
                    value = login;
                } else if (name == QLatin1String("password")) {
                    value = password;
                }
                if (!form.encoded.isEmpty()) {
                    form.encoded += '&';
                }
                form.encoded += QUrl::toPercentEncoding(name) + '=' + QUrl::toPercentEncoding(value);
            }
            found.append(form);
        }
        return found;
    }

    // What the user does on a page of the provider: the form to send, or none.
    std::optional<Form> choose(const QList<Form> &pageForms)
    {
        for (const Form &form : pageForms) {
            if (form.isLogin) {
                ++passwordForms;
                if (mode != Mode::refuse) {
                    return form;
                }
                // "Cancel" sits in a form of its own beside the login form.
                for (const Form &other : pageForms) {
                    if (other.action.path().endsWith(QLatin1String("/abort"))) {
                        return other;
                    }
                }
                return std::nullopt;
            }
        }
        for (Form form : pageForms) {
            // The provider's sign-out question: its button ("logout=yes") is outside the form.
            if (form.id == QLatin1String("op.logoutForm")) {
                form.encoded += "&logout=yes";
                ++signOutsConfirmed;
            }
            // Any other form is one that the page sends by itself.
            return form;
        }
        return std::nullopt;
    }

    QCoro::Task<> browse(QUrl start)
    {
        QUrl url = start;
        QByteArray verb = "GET";
        QByteArray body;
        int loginsSent = 0;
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
            const std::optional<Form> form = choose(forms(page, login, password));
            if (!form || (form->isLogin && loginsSent > 0)) {
                failure
                    = QStringLiteral("unexpected page (status %1) at %2").arg(page.status).arg(url.path());
                ++finishedRuns;
                co_return;
            }
            loginsSent += form->isLogin ? 1 : 0;
            url = form->action;
            verb = "POST";
            body = form->encoded;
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
    }

    QNetworkAccessManager m_network;
};

} // namespace testsupport
