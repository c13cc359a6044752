/*
 * Encodes an id as one percent-encoded URL path segment, and reports whether a body holds only
 * spaces, tabs, CR or LF.
 */
#include "trovix_api/api/api_util.h"

namespace trovix::api::detail {

QString pathSegment(const QString &id)
{
    return QString::fromLatin1(QUrl::toPercentEncoding(id));
}

bool isEmptyBody(const QByteArray &body)
{
    for (const char c : body) {
        if (c != ' ' && c != '\n' && c != '\r' && c != '\t') {
            return false;
        }
    }
    return true;
}

} // namespace trovix::api::detail
