/*
 * Builds a cloud series page as JSON text and parses it with the API serializers, so test data
 * goes through the same deserialization path as real responses.
 */
#pragma once

#include "trovix_api/model/serializers.h"

#include <nlohmann/json.hpp>

#include <QStringList>

// One last page of cloud series with the given names (ids "c0", "c1", ...).
inline trovix::api::PageMeasurementSeries seriesPageNamed(const QStringList &names)
{
    nlohmann::ordered_json content = nlohmann::ordered_json::array();
    // Ids follow the index: names {"A","B"} give "c0" and "c1", with the same userId and
    // timestamp.
    for (qsizetype i = 0; i < names.size(); ++i) {
        content.push_back({{"id", "c" + std::to_string(i)},
                           {"name", names[i].toStdString()},
                           {"userId", "u"},
                           {"createdOn", "2024-03-05T07:08:09.010Z"}});
    }
    // An empty list gives empty content with totalElements 0.
    const nlohmann::ordered_json page {
        {"totalElements", names.size()}, {"content", content}, {"number", 0}, {"last", true}};
    return trovix::api::Serializers::fromJsonText<trovix::api::PageMeasurementSeries>(page.dump());
}
