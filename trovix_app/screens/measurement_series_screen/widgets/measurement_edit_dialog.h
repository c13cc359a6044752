#pragma once

#include "data/model/image_info.h"
#include "data/model/measurement.h"
#include "data/model/partner.h"
#include "screens/measurement_series_screen/cubits/edit_measurement_cubit.h"

#include <QCoroTask>
#include <QDialog>
#include <QPointer>

#include <optional>

class BusyIndicator;
class FormState;
class FormTextField;
class ImagePickController;
class ImagePickField;
class QComboBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QToolButton;
class QWidget;

// The answer of the edit dialog: each field's value and whether the user changed it.
struct MeasurementEditDialogResult
{
    std::optional<QString> additionalData;
    bool additionalDataChanged = false;
    std::optional<Partner> partner;
    bool partnerChanged = false;
    std::optional<ImageInfo> image;
    bool imageChanged = false;
};

// "Edit measurement": the additional data, the partner and the picture of the selected
// measurements. With exactly one measurement the fields start at its values; with several they
// start empty. A field counts as changed as soon as the user edits it, even when its value is
// back at the start. "Apply" answers; "Cancel" and closing answer nothing.
class MeasurementEditDialog : public QDialog
{
    Q_OBJECT
public:
    // `cubit` belongs to the opener, which closes it with the dialog. Asks it for the partners.
    explicit MeasurementEditDialog(EditMeasurementCubit *cubit, QWidget *parent = nullptr);
    ~MeasurementEditDialog() override;

    std::optional<MeasurementEditDialogResult> result() const { return m_result; }

    EditMeasurementCubit *cubit() const { return m_cubit; }
    FormState *form() const { return m_form; }
    QLineEdit *additionalDataEdit() const;
    QComboBox *partnerBox() const { return m_partner; }
    BusyIndicator *partnerProgress() const { return m_partnerProgress; }
    QWidget *partnerErrorRow() const { return m_partnerErrorRow; }
    QToolButton *partnerRetryButton() const { return m_retry; }
    ImagePickController *imageController() const { return m_imageController; }
    ImagePickField *imageField() const { return m_imageField; }
    QLabel *imageErrorLabel() const { return m_imageError; }
    QPushButton *applyButton() const { return m_apply; }
    QPushButton *cancelButton() const { return m_cancel; }

    // Opens the dialog over `parent` with a fresh state holder for `measurements` (series order)
    // and yields the answer (none when cancelled); the dialog and its state holder are gone
    // afterwards.
    static QCoro::Task<std::optional<MeasurementEditDialogResult>> ask(QWidget *parent,
                                                                       QList<Measurement> measurements);

Q_SIGNALS:
    // The dialog is open and waiting (after open()).
    void opened();

protected:
    void showEvent(QShowEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;

private:
    void showState();
    void fillPartners();
    void placePartnerProgress();
    void apply();

    QPointer<EditMeasurementCubit> m_cubit;
    std::optional<MeasurementEditDialogResult> m_result;
    FormState *m_form = nullptr;
    ImagePickController *m_imageController = nullptr;

    FormTextField *m_additionalData = nullptr;
    QComboBox *m_partner = nullptr;
    BusyIndicator *m_partnerProgress = nullptr;
    QWidget *m_partnerErrorRow = nullptr;
    QToolButton *m_retry = nullptr;
    ImagePickField *m_imageField = nullptr;
    QLabel *m_imageError = nullptr;
    QPushButton *m_apply = nullptr;
    QPushButton *m_cancel = nullptr;

    // The partner list the drop-down shows (the state's list when it was last filled).
    QList<Partner> m_shownPartners;
    bool m_additionalDataChanged = false;
    bool m_partnerChanged = false;
    std::optional<ImageInfo> m_image;
    bool m_imageChanged = false;
};
