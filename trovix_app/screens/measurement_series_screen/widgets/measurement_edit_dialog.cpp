/*
 * Builds the edit form for one or more measurements: a free-text field, a partner drop-down filled
 * from the state holder's partner fetch, and a picture picker that can start from an initial
 * picture. The constructor builds the widgets, connects them and starts the partner fetch; each
 * stateChanged of the holder runs showState, which toggles the busy indicator and error rows,
 * refills the drop-down through fillPartners once partners are loaded, and hands the initial
 * picture to the picker controller. Three flags record edits and are set only by user-driven
 * signals (textEdited, activated, the picker callback). apply copies the flags and the current
 * values into the result before accepting.
 */
#include "screens/measurement_series_screen/widgets/measurement_edit_dialog.h"

#include "config/theme/theme_config.h"
#include "env.h"
#include "i18n/strings.h"
#include "screens/measurement_series_screen/cubits/edit_measurement_cubit.h"
#include "screens/measurement_series_screen/widgets/busy_indicator.h"
#include "screens/measurement_series_screen/widgets/form_dialog_frame.h"
#include "screens/measurement_series_screen/widgets/workspace_icons.h"
#include "util/image_files.h"
#include "widgets/dialog_await.h"
#include "widgets/form/form.h"
#include "widgets/form/form_fields.h"
#include "widgets/image_pick_field.h"

#include <QComboBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QToolButton>
#include <QVBoxLayout>

#include <cmath>

namespace {

// The label is always plain text, word-wrapped and in the light theme's error colour; callers
// decide when it is shown.
QLabel *errorText(const QString &name, const QString &text, QWidget *parent)
{
    auto *label = new QLabel(parent);
    label->setObjectName(name);
    label->setTextFormat(Qt::PlainText);
    label->setText(text);
    label->setWordWrap(true);
    QPalette palette = label->palette();
    palette.setColor(QPalette::WindowText, ThemeConfig::lightTheme().error);
    label->setPalette(palette);
    return label;
}

// ".png .jpg": the extension of each allowed MIME type.
QString supportedFileTypes(const QStringList &mimeTypes)
{
    QStringList parts;
    for (const QString &type : mimeTypes) {
        parts << QLatin1Char('.') + ImageFiles::extensionForMimeType(type);
    }
    // An empty MIME type list gives an empty string.
    return parts.join(QLatin1Char(' '));
}

} // namespace

MeasurementEditDialog::MeasurementEditDialog(EditMeasurementCubit *cubit, QWidget *parent)
    : QDialog(parent)
    , m_cubit(cubit)
{
    setObjectName(QStringLiteral("measurementEditDialog"));
    setWindowTitle(i18n::t(u"dialogs.measurementEditDialog.title"));
    // Without an initialized environment the picker uses a default-constructed config.
    const ImagePickerConfig config
        = Environment::isInitialized() ? env().imagePickerConfig : ImagePickerConfig {};
    // Fields are preset only when exactly one measurement is edited; a null cubit or several
    // measurements leave every field empty.
    const bool single = cubit && cubit->state().measurements.size() == 1;
    const std::optional<Measurement> only
        = single ? std::optional<Measurement>(cubit->state().measurements.constFirst()) : std::nullopt;

    m_form = new FormState(AutovalidateMode::onRequest, this);
    m_imageController = new ImagePickController(this);

    auto *layout = new QVBoxLayout(this);
    const FormDialogColumn column = addFormDialogColumn(this, layout, 8);
    QWidget *content = column.widget;
    QVBoxLayout *contentLayout = column.layout;

    auto *subtitle = new QLabel(i18n::t(u"dialogs.measurementEditDialog.subtitle"), content);
    subtitle->setObjectName(QStringLiteral("subtitle"));
    contentLayout->addWidget(subtitle);

    // Additional data: the one measurement's text, else empty; no validation.
    FormField *additional = m_form->addField(QStringLiteral("additionalData"),
                                             only ? only->additionalData.value_or(QString()) : QString());
    m_additionalData = new FormTextField(additional, i18n::t(u"dialogs.measurementEditDialog.additionalData"),
                                         nullptr, content);
    contentLayout->addWidget(m_additionalData);
    // textEdited fires only for typing, never for the preset text, so the flag means the user
    // touched the field even if the text ends up as it started.
    connect(m_additionalData->lineEdit(), &QLineEdit::textEdited, this,
            [this] { m_additionalDataChanged = true; });

    // Partner: "--No partner--", then the loaded partners.
    auto *partnerColumn = new QWidget(content);
    auto *partnerLayout = new QVBoxLayout(partnerColumn);
    partnerLayout->setContentsMargins(0, 4, 0, 4);
    partnerLayout->setSpacing(4);
    partnerLayout->addWidget(
        makeFormFieldLabel(i18n::t(u"dialogs.measurementEditDialog.selectPartner"), partnerColumn));
    m_partner = new QComboBox(partnerColumn);
    m_partner->setObjectName(QStringLiteral("partner"));
    m_partner->setMinimumHeight(32);
    // Index 0 is always this "no partner" entry, so drop-down index i > 0 stands for
    // m_shownPartners[i - 1]; fillPartners and apply rely on this offset.
    m_partner->addItem(i18n::t(u"dialogs.measurementEditDialog.noPartner"));
    partnerLayout->addWidget(m_partner);
    contentLayout->addWidget(partnerColumn);
    // Only a choice of the user counts as a change; presets go through setCurrentIndex.
    connect(m_partner, &QComboBox::activated, this, [this] { m_partnerChanged = true; });
    // A child of the combo box rather than of a layout, so placePartnerProgress positions it over
    // the arrow by hand.
    m_partnerProgress = new BusyIndicator(m_partner, 16, 2.0, 0, ThemeConfig::lightTheme().primary);
    m_partnerProgress->setObjectName(QStringLiteral("partnerProgress"));
    m_partnerProgress->hide();

    m_partnerErrorRow = new QWidget(content);
    m_partnerErrorRow->setObjectName(QStringLiteral("partnerErrorRow"));
    auto *errorRow = new QHBoxLayout(m_partnerErrorRow);
    errorRow->setContentsMargins(0, 0, 0, 0);
    errorRow->addWidget(errorText(QStringLiteral("partnerError"),
                                  i18n::t(u"dialogs.measurementEditDialog.fetchPartnerError"),
                                  m_partnerErrorRow),
                        1);
    m_retry = new QToolButton(m_partnerErrorRow);
    m_retry->setObjectName(QStringLiteral("retryPartners"));
    m_retry->setIcon(WorkspaceIcons::icon(WorkspaceIcons::refresh, ThemeConfig::lightTheme().primary));
    m_retry->setAutoRaise(true);
    m_retry->setCursor(Qt::PointingHandCursor);
    errorRow->addWidget(m_retry);
    contentLayout->addWidget(m_partnerErrorRow);
    // showState makes the row visible only while the partner fetch is in error.
    m_partnerErrorRow->hide();
    connect(m_retry, &QToolButton::clicked, this, [this] {
        // m_cubit is a QPointer, so a retry after the holder is gone does nothing.
        if (m_cubit) {
            // The fetch is not awaited here; its outcome reaches the widgets through stateChanged
            // and showState.
            runDetached(m_cubit->fetchPartners(), QStringLiteral("fetch partners"));
        }
    });

    // Picture: no camera here.
    const int maxImageSizeInMb = int(std::lround(double(config.maxImageSizeInBytes) / 1000000.0));
    m_imageField = new ImagePickField(
        m_imageController,
        [this](const std::optional<ImageInfo> &image) {
            // Any pick or removal counts as a change; showState then also hides the
            // initial-picture error.
            m_image = image;
            m_imageChanged = true;
            showState();
        },
        150.0, false, config.maxWidth, config.maxHeight, config.maxImageSizeInBytes,
        i18n::t(u"dialogs.measurementEditDialog.maxImageSizeExceededError",
                {{QStringLiteral("maxImageSizeInMb"), maxImageSizeInMb}}),
        config.supportedMimeTypes,
        i18n::t(u"dialogs.measurementEditDialog.unsupportedMimeTypeError",
                {{QStringLiteral("supportedFileTypes"), supportedFileTypes(config.supportedMimeTypes)}}),
        content);
    contentLayout->addWidget(m_imageField);
    m_imageError = errorText(QStringLiteral("imageError"),
                             i18n::t(u"dialogs.measurementEditDialog.fetchImageError"), content);
    m_imageError->hide();
    contentLayout->addWidget(m_imageError);

    m_cancel = DialogLook::textButton(i18n::t(u"common.cancel"), QStringLiteral("cancel"), this);
    m_apply = DialogLook::textButton(i18n::t(u"common.apply"), QStringLiteral("apply"), this);
    addFormDialogButtons(layout, {m_cancel, m_apply}, m_apply);

    // Rejecting leaves m_result empty, so the opener gets no answer.
    connect(m_cancel, &QPushButton::clicked, this, [this] { done(QDialog::Rejected); });
    connect(m_apply, &QPushButton::clicked, this, [this] { apply(); });
    if (cubit) {
        connect(cubit, &StateHolder::stateChanged, this, [this] { showState(); });
    }
    // Run once before the fetch so the widgets match the holder's starting status.
    showState();
    if (cubit) {
        // Started after the stateChanged connection exists, so even a state change made before the
        // first suspension reaches showState.
        runDetached(cubit->fetchPartners(), QStringLiteral("fetch partners"));
    }
}

MeasurementEditDialog::~MeasurementEditDialog() = default;

QLineEdit *MeasurementEditDialog::additionalDataEdit() const
{
    // m_additionalData is created in the constructor, so this never dereferences null after
    // construction.
    return m_additionalData->lineEdit();
}

void MeasurementEditDialog::showEvent(QShowEvent *event)
{
    QDialog::showEvent(event);
    // The combo box only has its final size once shown, so the indicator is placed here and again
    // on every resize.
    placePartnerProgress();
    Q_EMIT opened();
}

void MeasurementEditDialog::resizeEvent(QResizeEvent *event)
{
    QDialog::resizeEvent(event);
    placePartnerProgress();
}

void MeasurementEditDialog::placePartnerProgress()
{
    // In place of the drop-down's arrow.
    const int size = m_partnerProgress->sizeHint().height();
    // Example: a 200 by 30 combo box and a 16 pixel indicator give x = 200 - 16 - 8 = 176, y = (30
    // - 16) / 2 = 7, width 18, height 16.
    m_partnerProgress->setGeometry(m_partner->width() - size - 8, (m_partner->height() - size) / 2, size + 2,
                                   size);
}

void MeasurementEditDialog::showState()
{
    // Without a holder the widgets keep their constructed look: indicator, partner error row and
    // picture error stay hidden.
    if (!m_cubit) {
        return;
    }
    const EditMeasurementState &state = m_cubit->state();
    const bool loading = state.partnerFetchStatus == PartnerFetchStatus::loading;
    m_partnerProgress->setVisible(loading);
    // While loading, the arrow is hidden so only the indicator is drawn in that spot; an empty
    // sheet restores the default look.
    m_partner->setStyleSheet(loading ? QStringLiteral("QComboBox::down-arrow { image: none; width: 0; }")
                                     : QString());
    m_partnerErrorRow->setVisible(state.partnerFetchStatus == PartnerFetchStatus::error);
    if (state.partnerFetchStatus == PartnerFetchStatus::done) {
        // This runs on every state change while partners are loaded; fillPartners' own comparison
        // keeps it from rebuilding the list each time.
        fillPartners();
    }

    // The initialized() check keeps init from running again, so later state changes never replace
    // what the picker already holds.
    if (state.initialImageStatus == InitialImageStatus::done && !m_imageController->initialized()) {
        m_imageController->init(state.initialImage);
    }
    // Once the user has picked or removed a picture, the initial picture no longer matters and its
    // load error stays hidden.
    m_imageError->setVisible(state.initialImageStatus == InitialImageStatus::error && !m_imageChanged);
}

void MeasurementEditDialog::fillPartners()
{
    const EditMeasurementState &state = m_cubit->state();
    // Partners have no value equality: the list is refilled whenever the state holds a new one,
    // recognised by its ids and names.
    const auto sameList = [](const QList<Partner> &a, const QList<Partner> &b) {
        if (a.size() != b.size()) {
            return false;
        }
        for (qsizetype i = 0; i < a.size(); ++i) {
            if (a.at(i).id != b.at(i).id || a.at(i).name != b.at(i).name) {
                return false;
            }
        }
        return true;
    };
    // count() exceeds the list by one because of the "no partner" entry. First call: count 1 and
    // an empty shown list; if the state also has no partners the function returns, if it has 3 the
    // sizes differ and the list is filled.
    if (m_partner->count() == m_shownPartners.size() + 1 && sameList(state.partners, m_shownPartners)) {
        return;
    }
    // The user's choice survives a reload; otherwise the one measurement's partner is preset.
    std::optional<QString> wanted;
    // Only a choice the user made is carried over, by id; index 0 or an index outside the old list
    // leaves wanted empty, which ends at "no partner".
    if (m_partnerChanged) {
        const int index = m_partner->currentIndex();
        if (index > 0 && index - 1 < m_shownPartners.size()) {
            wanted = m_shownPartners.at(index - 1).id;
        }
    } else if (state.measurements.size() == 1) {
        wanted = state.measurements.constFirst().partnerId;
    }
    m_shownPartners = state.partners;
    // Keeps removing and re-adding items from emitting index-change signals.
    const QSignalBlocker blocker(m_partner);
    // Removes everything except the "no partner" entry at index 0.
    while (m_partner->count() > 1) {
        m_partner->removeItem(1);
    }
    int select = 0;
    for (qsizetype i = 0; i < m_shownPartners.size(); ++i) {
        const Partner &partner = m_shownPartners.at(i);
        // Partners without a name are listed as "-".
        m_partner->addItem(partner.name.value_or(QStringLiteral("-")));
        // The first partner with the wanted id is selected; if none matches, select stays 0, the
        // "no partner" entry.
        if (select == 0 && wanted && partner.id == *wanted) {
            select = int(i) + 1;
        }
    }
    m_partner->setCurrentIndex(select);
}

void MeasurementEditDialog::apply()
{
    // The validation result is not used; the form's only field was added without a check.
    m_form->saveAndValidate();
    MeasurementEditDialogResult result;
    const QString text = m_form->value(QStringLiteral("additionalData")).toString();
    // Empty text becomes no value, so a cleared field and an untouched empty one differ only in
    // additionalDataChanged.
    result.additionalData = text.isEmpty() ? std::nullopt : std::optional<QString>(text);
    result.additionalDataChanged = m_additionalDataChanged;
    const int index = m_partner->currentIndex();
    // Index 0 or an index past the shown list leaves partner empty.
    if (index > 0 && index - 1 < m_shownPartners.size()) {
        result.partner = m_shownPartners.at(index - 1);
    }
    result.partnerChanged = m_partnerChanged;
    result.image = m_image;
    result.imageChanged = m_imageChanged;
    // Stored before done so that result() is already filled when the dialog finishes.
    m_result = result;
    done(QDialog::Accepted);
}

QCoro::Task<std::optional<MeasurementEditDialogResult>>
MeasurementEditDialog::ask(QWidget *parent, QList<Measurement> measurements)
{
    // The holder is created without a parent and handed to openAndTake together with the dialog.
    auto *cubit = new EditMeasurementCubit(std::move(measurements));
    co_return co_await openAndTake(new MeasurementEditDialog(cubit, parent), &MeasurementEditDialog::result,
                                   cubit);
}
