#pragma once

#include "data/model/backend_upload_strategy.h"
#include "screens/measurement_series_screen/widgets/choice_dialog.h"

#include <QCoroTask>

#include <optional>

// Asks whether an upload of a series that came from the cloud creates a new series there or
// updates the existing one.
class BackendUploadStrategyDialog : public ChoiceDialog
{
    Q_OBJECT
public:
    static constexpr std::array<BackendUploadStrategy, 2> strategies {BackendUploadStrategy::createNew,
                                                                      BackendUploadStrategy::updateExisting};

    explicit BackendUploadStrategyDialog(QWidget *parent = nullptr);

    std::optional<BackendUploadStrategy> result() const;

    static QCoro::Task<std::optional<BackendUploadStrategy>> ask(QWidget *parent);
};
