#pragma once

// One page of a paged list, per element type, with its paging and sorting. Every field is
// optional: a page reads whatever subset of keys the backend sends.

#include "trovix_api/model/measurement_records.h"
#include "trovix_api/model/organisation_records.h"
#include "trovix_api/model/record_support.h"

namespace trovix::api {

#define TROVIX_API_SORT_OBJECT_FIELDS(X)                                                                     \
    X(empty, bool, optional)                                                                                 \
    X(sorted, bool, optional)                                                                                \
    X(unsorted, bool, optional)
TROVIX_API_RECORD(SortObject, TROVIX_API_SORT_OBJECT_FIELDS)

#define TROVIX_API_PAGEABLE_OBJECT_FIELDS(X)                                                                 \
    X(offset, qint64, optional)                                                                              \
    X(sort, SortObject, optional)                                                                            \
    X(pageNumber, qint64, optional)                                                                          \
    X(pageSize, qint64, optional)                                                                            \
    X(paged, bool, optional)                                                                                 \
    X(unpaged, bool, optional)
TROVIX_API_RECORD(PageableObject, TROVIX_API_PAGEABLE_OBJECT_FIELDS)

// The eleven fields of every page record, with its element type.
#define TROVIX_API_PAGE_FIELDS(X, ELEMENT)                                                                   \
    X(totalElements, qint64, optional)                                                                       \
    X(totalPages, qint64, optional)                                                                          \
    X(size, qint64, optional)                                                                                \
    X(content, QList<ELEMENT>, optional)                                                                     \
    X(number, qint64, optional)                                                                              \
    X(sort, SortObject, optional)                                                                            \
    X(numberOfElements, qint64, optional)                                                                    \
    X(first, bool, optional)                                                                                 \
    X(last, bool, optional)                                                                                  \
    X(pageable, PageableObject, optional)                                                                    \
    X(empty, bool, optional)

#define TROVIX_API_PAGE_MEASUREMENT_FIELDS(X) TROVIX_API_PAGE_FIELDS(X, Measurement)
#define TROVIX_API_PAGE_MEASUREMENT_SERIES_FIELDS(X) TROVIX_API_PAGE_FIELDS(X, MeasurementSeries)
#define TROVIX_API_PAGE_PARTNER_FIELDS(X) TROVIX_API_PAGE_FIELDS(X, Partner)
#define TROVIX_API_PAGE_TENANT_FIELDS(X) TROVIX_API_PAGE_FIELDS(X, Tenant)
#define TROVIX_API_PAGE_USER_FIELDS(X) TROVIX_API_PAGE_FIELDS(X, User)
TROVIX_API_RECORD(PageMeasurement, TROVIX_API_PAGE_MEASUREMENT_FIELDS)
TROVIX_API_RECORD(PageMeasurementSeries, TROVIX_API_PAGE_MEASUREMENT_SERIES_FIELDS)
TROVIX_API_RECORD(PagePartner, TROVIX_API_PAGE_PARTNER_FIELDS)
TROVIX_API_RECORD(PageTenant, TROVIX_API_PAGE_TENANT_FIELDS)
TROVIX_API_RECORD(PageUser, TROVIX_API_PAGE_USER_FIELDS)

// Whether a page holds the whole list: it says it is the last page and it holds as many
// elements as the list has. A caller that asked for everything in one page (size 2147483647)
// must not take anything else for the whole list.
template<typename Page> bool holdsWholeList(const Page &page)
{
    if (!page.content() || page.last() != true) {
        return false;
    }
    if (page.totalElements() && *page.totalElements() != page.content()->size()) {
        return false;
    }
    if (page.numberOfElements() && *page.numberOfElements() != page.content()->size()) {
        return false;
    }
    return true;
}

} // namespace trovix::api
