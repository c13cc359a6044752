#pragma once

#include "data/model/partner.h"

#include <QString>

#include <optional>

// What the partner form reads: the number and name as text, the chosen type, and the optional
// texts (absent when never filled, empty when emptied).
struct PartnerValues
{
    std::optional<QString> city;
    std::optional<QString> country;
    QString name;
    QString number;
    std::optional<QString> street;
    PartnerType type = PartnerType::supplier;
    std::optional<QString> uId;
    std::optional<QString> zip;
};
