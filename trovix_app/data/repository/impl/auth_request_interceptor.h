#pragma once

#include <QCoroTask>
#include <QNetworkRequest>

// What the REST client does to every request before it is sent: asks the session for a token
// (which may renew it or start the browser sign-in, serialised by the sign-in lock) and, when
// one comes, sets "Authorization: Bearer <token>" and "Accept-Language" with the formatting
// language ("en", "de"). Without a token, or when the token operation itself fails (a locked
// credential store), the request goes out without either header: the two never travel apart.
// The AuthRepository is looked up for each request.
QCoro::Task<QNetworkRequest> authorizeRequest(QNetworkRequest request);
