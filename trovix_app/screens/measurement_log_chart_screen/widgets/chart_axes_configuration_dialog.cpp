/*
 * Shows a table of radio buttons, one row per value of `enumValues<ChartAxis>()` with a left and a
 * right column, plus a "None" row that has only a right button. A click does not set the answer
 * directly: it goes to the cubit, whose `stateChanged` makes `showState` check the buttons of its
 * state. So the buttons always follow the cubit, even if it changes or refuses a choice. "Apply"
 * copies the cubit's state into `m_answer` and accepts. `ask` wraps a dialog's whole life: it
 * builds it, awaits it, reads the answer and deletes it.
 */
#include "screens/measurement_log_chart_screen/widgets/chart_axes_configuration_dialog.h"

#include "i18n/strings.h"
#include "widgets/dialog_await.h"

#include <QButtonGroup>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QRadioButton>
#include <QVBoxLayout>

namespace {

constexpr int contentWidth = 300;
// The id of the right group's "None" button.
constexpr int noneId = -2;

// The label has no parent until it is added to the table layout, which then hands it to the
// content widget.
QLabel *headerLabel(const QString &text)
{
    auto *label = new QLabel(text);
    QFont font = label->font();
    font.setBold(true);
    label->setFont(font);
    label->setAlignment(Qt::AlignCenter);
    return label;
}

// The button gets no text, because its row's name sits in the first column. Both groups are
// exclusive, as `QButtonGroup` is by default, so checking one button unchecks the rest of its
// column.
QRadioButton *radio(QButtonGroup *group, int id)
{
    auto *button = new QRadioButton;
    group->addButton(button, id);
    return button;
}

} // namespace

ChartAxesConfigurationDialog::ChartAxesConfigurationDialog(ChartAxesConfigurationCubit *cubit,
                                                           QWidget *parent)
    : QDialog(parent)
    , m_cubit(cubit)
{
    // Parented to the dialog, the cubit is deleted along with it.
    m_cubit->setParent(this);
    setWindowTitle(i18n::t(u"dialogs.chartAxesConfigurationDialog.title"));

    auto *layout = new QVBoxLayout(this);
    DialogLook::frame(layout);
    auto *title = new QLabel(i18n::t(u"dialogs.chartAxesConfigurationDialog.title"));
    DialogLook::title(title);
    layout->addWidget(title);

    auto *content = new QWidget;
    content->setFixedWidth(contentWidth);
    auto *contentLayout = new QVBoxLayout(content);
    contentLayout->setContentsMargins(0, 0, 0, 0);
    contentLayout->setSpacing(12);
    auto *subtitle = new QLabel(i18n::t(u"dialogs.chartAxesConfigurationDialog.subtitle"));
    subtitle->setWordWrap(true);
    contentLayout->addWidget(subtitle);

    m_leftGroup = new QButtonGroup(this);
    m_rightGroup = new QButtonGroup(this);
    auto *table = new QGridLayout;
    table->setVerticalSpacing(8);
    table->setHorizontalSpacing(16);
    table->addWidget(headerLabel(i18n::t(u"dialogs.chartAxesConfigurationDialog.leftAxis")), 0, 1);
    table->addWidget(headerLabel(i18n::t(u"dialogs.chartAxesConfigurationDialog.rightAxis")), 0, 2);
    int row = 1;
    for (ChartAxis axis : enumValues<ChartAxis>()) {
        auto *name = new QLabel(i18n::t(translationKey(axis)));
        name->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
        table->addWidget(name, row, 0);
        // The button's id is the axis' integer value, so the id that `idClicked` reports casts
        // straight back to the axis.
        m_left[axis] = radio(m_leftGroup, static_cast<int>(axis));
        m_right[axis] = radio(m_rightGroup, static_cast<int>(axis));
        table->addWidget(m_left[axis], row, 1, Qt::AlignCenter);
        table->addWidget(m_right[axis], row, 2, Qt::AlignCenter);
        ++row;
    }
    // The left axis has no "None" button: it must always show some quantity.
    auto *none = new QLabel(i18n::t(u"dialogs.chartAxesConfigurationDialog.none"));
    none->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    table->addWidget(none, row, 0);
    m_rightNone = radio(m_rightGroup, noneId);
    table->addWidget(m_rightNone, row, 2, Qt::AlignCenter);
    // Columns as wide as their content.
    table->setColumnStretch(3, 1);
    contentLayout->addLayout(table);
    layout->addWidget(content);

    auto *buttons = new QHBoxLayout;
    buttons->addStretch(1);
    m_cancel = DialogLook::textButton(i18n::t(u"common.cancel"), QStringLiteral("cancelButton"), this);
    m_apply = DialogLook::textButton(i18n::t(u"common.apply"), QStringLiteral("applyButton"), this);
    setMainButton(m_apply);
    buttons->addWidget(m_cancel);
    buttons->addWidget(m_apply);
    layout->addLayout(buttons);

    // `setChecked` does not emit `idClicked`, so checking the starting state here sends nothing
    // back to the cubit.
    showState();

    connect(m_leftGroup, &QButtonGroup::idClicked, this,
            [this](int id) { m_cubit->setLeftAxis(static_cast<ChartAxis>(id)); });
    connect(m_rightGroup, &QButtonGroup::idClicked, this, [this](int id) {
        // The "None" id becomes no right axis; every other id becomes the axis with that value.
        m_cubit->setRightAxis(id == noneId ? std::nullopt : std::optional(static_cast<ChartAxis>(id)));
    });
    // The buttons are only ever checked from the cubit's state. A choice the cubit alters shows up
    // as soon as it reports the change.
    connect(m_cubit, &StateHolder::stateChanged, this, &ChartAxesConfigurationDialog::showState);
    connect(m_cancel, &QPushButton::clicked, this, &QDialog::reject);
    connect(m_apply, &QPushButton::clicked, this, [this] {
        const ChartAxesConfigurationState &state = m_cubit->state();
        // The answer is read from the cubit's state, not from the buttons.
        m_answer = AxesConfiguration {state.leftAxis, state.rightAxis};
        accept();
    });
    // `finished` fires on both accept and reject, so the cubit is closed whichever way the dialog
    // ends.
    connect(this, &QDialog::finished, m_cubit, &StateHolder::close);
}

ChartAxesConfigurationDialog::~ChartAxesConfigurationDialog()
{
    m_cubit->close();
}

QRadioButton *ChartAxesConfigurationDialog::rightButton(std::optional<ChartAxis> axis) const
{
    // `at` throws `std::out_of_range` for an axis that got no button.
    return axis ? m_right.at(*axis) : m_rightNone;
}

void ChartAxesConfigurationDialog::showState()
{
    const ChartAxesConfigurationState &state = m_cubit->state();
    m_left.at(state.leftAxis)->setChecked(true);
    rightButton(state.rightAxis)->setChecked(true);
}

QCoro::Task<std::optional<AxesConfiguration>>
ChartAxesConfigurationDialog::ask(QWidget *parent, ChartAxis leftAxis, std::optional<ChartAxis> rightAxis)
{
    QPointer<ChartAxesConfigurationDialog> dialog(
        new ChartAxesConfigurationDialog(new ChartAxesConfigurationCubit(leftAxis, rightAxis), parent));
    // The dialog must outlive its closing so that `answer()` can still be read after the await.
    dialog->setAttribute(Qt::WA_DeleteOnClose, false);
    const std::optional<int> result = co_await openAndWait(dialog.data());
    // The `QPointer` is null if the dialog was deleted during the wait, for instance with its
    // parent. Then there is nothing to read.
    if (!dialog) {
        co_return std::nullopt;
    }
    // An empty `result` or a reject both give no answer; only `Accepted` reads `m_answer`.
    std::optional<AxesConfiguration> answer = result == QDialog::Accepted ? dialog->answer() : std::nullopt;
    // Deleting the dialog also deletes the cubit it parents, after the destructor has closed it.
    delete dialog.data();
    co_return answer;
}
