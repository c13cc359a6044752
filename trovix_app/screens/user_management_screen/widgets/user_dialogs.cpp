/*
 * Builds the add and edit user dialogs around a UserForm and turns their outcome into awaitable
 * results. Both dialogs share frame, which puts a title above the form inside a scroll view whose
 * minimum height FormHeightFollower keeps in step with the form. The form's submit callback stores
 * the result and closes the dialog, as accepted only when a result was stored. Each ask builds a
 * new dialog and reads its result member through openAndTake.
 */
#include "screens/user_management_screen/widgets/user_dialogs.h"

#include "i18n/strings.h"
#include "screens/user_management_screen/widgets/user_form.h"
#include "widgets/dialog_await.h"

#include <QEvent>
#include <QLabel>
#include <QScreen>
#include <QScrollArea>
#include <QVBoxLayout>

#include <algorithm>

using trovix::api::User;

namespace {

// Keeps the scroll view as high as its form needs, up to most of the screen, so that the dialog
// grows when an error line appears under a field or the buttons instead of hiding fields
// behind a scroll bar.
class FormHeightFollower : public QObject
{
public:
    // The follower is parented to the scroll area, so it is deleted along with it.
    FormHeightFollower(QScrollArea *scroll, QWidget *form)
        : QObject(scroll)
        , m_scroll(scroll)
        , m_form(form)
    {
        form->installEventFilter(this);
        // The height is set once at construction, before any layout request arrives.
        follow();
    }

    bool eventFilter(QObject *watched, QEvent *event) override
    {
        // A LayoutRequest on the form means its size hint may have changed, for example after an
        // error line appears.
        if (watched == m_form && event->type() == QEvent::LayoutRequest) {
            follow();
        }
        // The event is passed on, so the form still lays itself out.
        return QObject::eventFilter(watched, event);
    }

private:
    void follow()
    {
        // The form's hint plus 24, capped at three quarters of the available screen height; a
        // 500-pixel hint on a screen with 800 pixels available gives min(524, 600) = 524.
        int height = m_form->sizeHint().height() + 24;
        if (const QScreen *screen = m_scroll->screen()) {
            height = std::min(height, screen->availableGeometry().height() * 3 / 4);
        }
        // Never more than a dialog kept on a small screen leaves it (fitDialogToScreen).
        height = std::min(height, m_scroll->maximumHeight());
        // Setting the minimum height makes the dialog grow with the form.
        m_scroll->setMinimumHeight(height);
    }

    QScrollArea *m_scroll;
    QWidget *m_form;
};

// The alert-dialog frame: the title above the form, the form in a scroll view.
void frame(QDialog *dialog, const QString &title, UserForm *form)
{
    dialog->setWindowTitle(title);
    auto *layout = new QVBoxLayout(dialog);
    DialogLook::frame(layout);
    auto *heading = new QLabel(title, dialog);
    DialogLook::title(heading);
    layout->addWidget(heading);
    auto *scroll = new QScrollArea(dialog);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setWidgetResizable(true);
    // With horizontal scrolling off, the form's minimum width sets the width of the dialog's
    // content.
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    form->setMinimumWidth(AddUserDialog::contentWidth);
    scroll->setWidget(form);
    scroll->setMinimumWidth(AddUserDialog::contentWidth + 4);
    new FormHeightFollower(scroll, form);
    layout->addWidget(scroll);
}

} // namespace

AddUserDialog::AddUserDialog(UserFormCubit *cubit, QWidget *parent)
    : QDialog(parent)
{
    setObjectName(QStringLiteral("addUserDialog"));
    m_form = new UserForm(
        std::nullopt,
        [this](SubmitType type, std::optional<User> user) {
            // Only a create submit yields a user; any other type stores nothing and rejects the
            // dialog.
            m_result = type == SubmitType::create ? std::move(user) : std::nullopt;
            done(m_result ? QDialog::Accepted : QDialog::Rejected);
        },
        cubit);
    frame(this, i18n::t(u"dialogs.addUserDialog.title"), m_form);
}

QCoro::Task<std::optional<User>> AddUserDialog::ask(QWidget *parent)
{
    // Each call builds a new dialog with a null cubit and reads its result through openAndTake.
    co_return co_await openAndTake(new AddUserDialog(nullptr, parent), &AddUserDialog::result);
}

EditUserDialog::EditUserDialog(User user, UserFormCubit *cubit, QWidget *parent)
    : QDialog(parent)
    , m_user(std::move(user))
{
    setObjectName(QStringLiteral("editUserDialog"));
    m_form = new UserForm(
        m_user,
        [this](SubmitType type, std::optional<User> given) {
            // An update stores the edited user and a delete stores the deleted one, so the screen
            // can tell which happened; any other submit clears the result and rejects the dialog.
            if (type == SubmitType::update) {
                m_result = EditUserDialogResult {std::move(given), std::nullopt};
            } else if (type == SubmitType::delete_) {
                m_result = EditUserDialogResult {std::nullopt, std::move(given)};
            } else {
                m_result.reset();
            }
            done(m_result ? QDialog::Accepted : QDialog::Rejected);
        },
        cubit);
    frame(this, i18n::t(u"dialogs.updateUserDialog.title"), m_form);
}

QCoro::Task<std::optional<EditUserDialogResult>> EditUserDialog::ask(QWidget *parent, User user)
{
    // The user is moved into the dialog, which keeps its own copy and passes it to the form.
    co_return co_await openAndTake(new EditUserDialog(std::move(user), nullptr, parent),
                                   &EditUserDialog::result);
}
