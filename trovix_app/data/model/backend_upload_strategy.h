#pragma once

#include "data/model/enum_names.h"

// How an upload treats a series that came from the backend.
enum class BackendUploadStrategy { createNew, updateExisting };

template<> struct EnumNames<BackendUploadStrategy>
{
    static constexpr std::array<std::u16string_view, 2> names {u"createNew", u"updateExisting"};
};

inline QString translationKey(BackendUploadStrategy strategy)
{
    return strategy == BackendUploadStrategy::createNew
        ? QStringLiteral("screens.measurementSeriesScreen.createNew")
        : QStringLiteral("screens.measurementSeriesScreen.updateExisting");
}

// Icon theme name of the choice (views use QIcon::fromTheme with a fallback of their own).
inline QString icon(BackendUploadStrategy strategy)
{
    return strategy == BackendUploadStrategy::createNew ? QStringLiteral("document-new")
                                                        : QStringLiteral("document-save");
}
