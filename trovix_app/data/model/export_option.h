/*
 * Names the two export formats and gives each its file extension and the export dialog's
 * translation key.
 */
#pragma once

#include "data/model/enum_names.h"

// The export file formats.
enum class ExportOption { pdf, excel };

template<> struct EnumNames<ExportOption>
{
    static constexpr std::array<std::u16string_view, 2> names {u"pdf", u"excel"};
};

inline QString fileExtension(ExportOption option)
{
    // The test is only against pdf, so every other value, excel included, answers "xlsx".
    return option == ExportOption::pdf ? QStringLiteral("pdf") : QStringLiteral("xlsx");
}

inline QString translationKey(ExportOption option)
{
    return option == ExportOption::pdf ? QStringLiteral("dialogs.measurementExportDialog.pdf")
                                       : QStringLiteral("dialogs.measurementExportDialog.excel");
}
