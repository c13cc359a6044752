#pragma once

#include "screens/measurement_series_screen/widgets/action_suite.h"

// The panel without a connected source: the main button chooses a source; with a working
// series of measurements also the upload and select-all buttons.
class DefaultActionSuite : public ActionSuite
{
    Q_OBJECT
public:
    DefaultActionSuite(MeasurementSeriesBloc *bloc, Callback onSourceSelect, std::optional<Callback> onUpload,
                       QWidget *parent = nullptr);

    void updateFromState() override;
};
