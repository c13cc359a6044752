/*
 * Free functions that build the shared parts of source dialogs. addSourceDialogHead installs the
 * dialog's main layout with a title row, a refresh button and a fixed-width content column.
 * sourceDialogBox and the add*Page functions build a fixed-height stack of busy, error and message
 * pages, and addSourceDialogCancelRow appends a right-aligned Cancel that rejects the dialog.
 * These functions only create, style and parent widgets; apart from Cancel, connecting buttons and
 * switching pages is up to the caller.
 */
#include "screens/measurement_series_screen/widgets/source_dialog_parts.h"

#include "config/theme/theme_config.h"
#include "i18n/strings.h"
#include "screens/measurement_series_screen/widgets/workspace_icons.h"
#include "widgets/app_bar.h"
#include "widgets/dialog_await.h"
#include "widgets/small_progress_indicator.h"

#include <QDialog>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QStackedWidget>
#include <QToolButton>
#include <QVBoxLayout>

QLabel *sourceDialogTitle(const QString &text, QWidget *parent)
{
    auto *title = new QLabel(text, parent);
    DialogLook::title(title);
    // One line beside the row's button.
    title->setWordWrap(false);
    return title;
}

SourceDialogHead addSourceDialogHead(QDialog *dialog, const QString &title, const QString &subtitle,
                                     int width)
{
    SourceDialogHead head;
    // Constructing the layout with `dialog` as parent installs it as the dialog's layout, so this
    // works only on a dialog that has no layout yet.
    head.layout = new QVBoxLayout(dialog);
    DialogLook::frame(head.layout);
    // The dialog takes its size from the layout's size hint and can't be resized by hand.
    head.layout->setSizeConstraint(QLayout::SetFixedSize);

    auto *titleRow = new QHBoxLayout;
    titleRow->addWidget(sourceDialogTitle(title, dialog), 1);
    head.refresh = new QToolButton(dialog);
    head.refresh->setObjectName(QStringLiteral("refreshButton"));
    head.refresh->setIcon(WorkspaceIcons::icon(WorkspaceIcons::refresh, ThemeConfig::lightTheme().primary));
    head.refresh->setIconSize({20, 20});
    head.refresh->setFixedSize(32, 32);
    head.refresh->setAutoRaise(true);
    ThemeConfig::setLook(head.refresh, ThemeConfig::smallIconButtonLook);
    head.refresh->setToolTip(i18n::t(u"widgets.appBar.refresh"));
    AppBar::nameAfterToolTip(head.refresh);
    head.refresh->setCursor(Qt::PointingHandCursor);
    titleRow->addWidget(head.refresh);
    head.layout->addLayout(titleRow);

    head.content = new QWidget(dialog);
    // The fixed width, together with the word-wrapped subtitle, lets a long subtitle wrap instead
    // of widening the dialog.
    head.content->setFixedWidth(width);
    head.column = new QVBoxLayout(head.content);
    head.column->setContentsMargins(0, 0, 0, 0);
    head.column->setSpacing(8);
    auto *subtitleLabel = new QLabel(subtitle, head.content);
    subtitleLabel->setObjectName(QStringLiteral("dialogSubtitle"));
    subtitleLabel->setWordWrap(true);
    head.column->addWidget(subtitleLabel);
    head.layout->addWidget(head.content);
    return head;
}

QStackedWidget *sourceDialogBox(int height, QWidget *parent)
{
    auto *box = new QStackedWidget(parent);
    // A stacked widget sizes to its largest page; fixing the height keeps the dialog the same size
    // whichever page is shown.
    box->setFixedHeight(height);
    return box;
}

QWidget *addSourceProgressPage(QStackedWidget *box)
{
    auto *page = new QWidget(box);
    auto *layout = new QVBoxLayout(page);
    layout->addStretch(1);
    // The stretches above and below centre the indicator vertically.
    layout->addWidget(new SmallProgressIndicator(page), 0, Qt::AlignCenter);
    layout->addStretch(1);
    // Every add*Page call appends, so page indexes follow the order of the calls.
    box->addWidget(page);
    return page;
}

SourceErrorPage addSourceErrorPage(QStackedWidget *box, const QString &actionText, const QString &actionName)
{
    SourceErrorPage error;
    error.page = new QWidget(box);
    auto *layout = new QVBoxLayout(error.page);
    layout->addStretch(1);
    auto *text = new QLabel(i18n::t(u"common.anErrorOccurred"), error.page);
    text->setObjectName(QStringLiteral("errorLabel"));
    text->setAlignment(Qt::AlignCenter);
    layout->addWidget(text);
    // `actionName` becomes the button's object name, so two error pages in one box can be told
    // apart.
    error.action = DialogLook::textButton(actionText, actionName, error.page);
    layout->addWidget(error.action, 0, Qt::AlignHCenter);
    layout->addStretch(1);
    box->addWidget(error.page);
    return error;
}

QLabel *addSourceMessagePage(QStackedWidget *box, const QString &name, const QString &text)
{
    // The label itself is the page, with no wrapper widget; its text can be set later through the
    // returned pointer.
    auto *label = new QLabel(text, box);
    label->setObjectName(name);
    label->setAlignment(Qt::AlignCenter);
    label->setWordWrap(true);
    box->addWidget(label);
    return label;
}

QPushButton *addSourceDialogCancelRow(QDialog *dialog, QVBoxLayout *layout)
{
    auto *row = new QHBoxLayout;
    row->addStretch(1);
    QPushButton *cancel
        = DialogLook::textButton(i18n::t(u"common.cancel"), QStringLiteral("cancelButton"), dialog);
    row->addWidget(cancel);
    layout->addLayout(row);
    // Rejecting through the dialog means Cancel finishes it the same way as closing it.
    QObject::connect(cancel, &QPushButton::clicked, dialog, &QDialog::reject);
    return cancel;
}
