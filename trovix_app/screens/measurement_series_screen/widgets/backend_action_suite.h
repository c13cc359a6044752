#pragma once

#include "screens/measurement_series_screen/widgets/action_suite.h"

// The panel while the cloud source is connected: upload, select-all and the source button.
class BackendActionSuite : public ActionSuite
{
    Q_OBJECT
public:
    BackendActionSuite(MeasurementSeriesBloc *bloc, Callback onSourceSelect, std::optional<Callback> onUpload,
                       QWidget *parent = nullptr);

    void updateFromState() override;
};
