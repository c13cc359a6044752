/*
 * Builds the form for adding or editing one user and drives its requests through a UserFormCubit.
 * Pressing the submit button validates the FormState. It then hands the saved values to the cubit
 * as an update when a user was given, otherwise as a create. The delete button first awaits a
 * confirmation dialog. Outcomes of these requests come back only through the cubit's stateChanged
 * signal: onStateChanged either shows the error line or passes the outcome to the OnSubmit
 * callback. The form owns the cubit as a Qt child and closes it in its destructor.
 */
#include "screens/user_management_screen/widgets/user_form.h"

#include "config/theme/theme_config.h"
#include "i18n/strings.h"
#include "screens/user_management_screen/cubits/user_form_cubit.h"
#include "util/detached_task.h"
#include "util/logger.h"
#include "widgets/confirmation_dialog.h"
#include "widgets/dialog_await.h"
#include "widgets/form/form.h"
#include "widgets/form/form_fields.h"

#include <QCheckBox>
#include <QComboBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QRegularExpression>
#include <QVBoxLayout>

using trovix::api::User;
using trovix::api::UserRoleEnum;

namespace {
// Role values held by the role field and offered by the dropdown; the constructor maps an ADMIN
// user to adminRole and every other case, including adding, to userRole.
const QString adminRole = QStringLiteral("ROLE_TENANT_ADMIN");
const QString userRole = QStringLiteral("ROLE_TENANT_USER");
} // namespace

std::optional<QString> UserForm::validateEmail(const QVariant &value)
{
    const QString text = value.toString();
    if (text.trimmed().isEmpty()) {
        return i18n::t(u"widgets.userForm.emailRequiredError");
    }
    // A local part, "@", and a domain of at least two non-empty labels; no blanks anywhere, so
    // an address with blanks around it is refused rather than sent as typed.
    static const QRegularExpression address(QStringLiteral(R"(^[^\s@]+@[^\s@.]+(\.[^\s@.]+)+$)"));
    if (!address.match(text).hasMatch()) {
        return i18n::t(u"widgets.userForm.emailInValidError");
    }
    return std::nullopt;
}

// Falls back to a new UserFormCubit when none is passed; in both cases the cubit is reparented to
// the form below.
UserForm::UserForm(std::optional<User> user, OnSubmit onSubmit, UserFormCubit *cubit, QWidget *parent)
    : QWidget(parent)
    , m_user(std::move(user))
    , m_onSubmit(std::move(onSubmit))
    , m_cubit(cubit ? cubit : new UserFormCubit)
    , m_form(new FormState(AutovalidateMode::onRequest, this))
{
    setObjectName(QStringLiteral("userForm"));
    // Reparenting makes the form own a passed-in cubit as well, so the caller must not delete it.
    m_cubit->setParent(this);
    const bool editing = m_user.has_value();

    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);

    auto *title = new QLabel(i18n::t(u"widgets.userForm.title"), this);
    title->setObjectName(QStringLiteral("userFormTitle"));
    QFont titleFont = title->font();
    titleFont.setBold(true);
    title->setFont(titleFont);
    column->addWidget(title);

    column->addSpacing(8);
    // When editing, the field starts with the user's address but is disabled below, so an address
    // can only be entered when adding.
    FormField *email = m_form->addField(emailField, editing ? QVariant(m_user->email()) : QVariant(QString()),
                                        &UserForm::validateEmail);
    m_email = new FormTextField(email, i18n::t(u"widgets.userForm.email"), nullptr, this);
    m_email->lineEdit()->setInputMethodHints(Qt::ImhEmailCharactersOnly);
    m_email->setEnabled(!editing);
    column->addWidget(m_email);

    column->addSpacing(8);
    const QString startRole = editing && m_user->role() == UserRoleEnum::ADMIN ? adminRole : userRole;
    FormField *role = m_form->addField(roleField, startRole);
    m_role = new FormDropdown(role, QString(),
                              {{i18n::t(u"widgets.userForm.roleOptions.admin"), adminRole},
                               {i18n::t(u"widgets.userForm.roleOptions.user"), userRole}},
                              this);
    column->addWidget(m_role);

    // Only an edit gets a status field and checkbox; a new user gets no active flag from this
    // form.
    if (editing) {
        column->addSpacing(8);
        FormField *status = m_form->addField(statusField, m_user->active());
        m_status = new QCheckBox(i18n::t(u"widgets.userForm.userStatus"), this);
        m_status->setObjectName(QStringLiteral("userStatusSwitch"));
        m_status->setChecked(m_user->active());
        // The checkbox is not a form widget, so each toggle is pushed into the field by hand; with
        // the field as context, the connection ends if the field is destroyed first.
        connect(m_status, &QCheckBox::toggled, status, [status](bool on) { status->didChange(on); });
        column->addWidget(m_status);
    }

    // Starts hidden with the generic text; onStateChanged replaces the text and sets the
    // visibility from the cubit's status.
    m_error = new QLabel(i18n::t(u"common.anErrorOccurred"), this);
    m_error->setObjectName(QStringLiteral("userFormError"));
    QPalette errorPalette = m_error->palette();
    errorPalette.setColor(QPalette::WindowText, ThemeConfig::lightTheme().error);
    m_error->setPalette(errorPalette);
    m_error->setContentsMargins(0, 8, 0, 0);
    m_error->hide();
    column->addWidget(m_error);

    column->addSpacing(24);
    auto *buttons = new QHBoxLayout;
    buttons->setSpacing(8);
    buttons->addStretch(1);
    m_cancel
        = DialogLook::textButton(i18n::t(u"widgets.userForm.cancel"), QStringLiteral("cancelButton"), this);
    buttons->addWidget(m_cancel);
    if (editing) {
        m_delete = DialogLook::textButton(i18n::t(u"widgets.userForm.deleteButton"),
                                          QStringLiteral("deleteButton"), this);
        ThemeConfig::useErrorTextColour(m_delete);
        buttons->addWidget(m_delete);
        // Runs detached because a click handler cannot await the confirmation dialog.
        connect(m_delete, &QPushButton::clicked, this,
                [this]() { runDetached(confirmDelete(), QStringLiteral("user deletion")); });
    }
    m_submit = DialogLook::textButton(editing ? i18n::t(u"widgets.userForm.save")
                                              : i18n::t(u"widgets.userForm.create"),
                                      QStringLiteral("submitButton"), this);
    setMainButton(m_submit);
    buttons->addWidget(m_submit);
    column->addLayout(buttons);

    // Cancel reports noAction with no user and sends no request.
    connect(m_cancel, &QPushButton::clicked, this,
            [this]() { m_onSubmit(SubmitType::noAction, std::nullopt); });
    connect(m_submit, &QPushButton::clicked, this, &UserForm::submit);
    // Created, updated, deleted and error outcomes reach the dialog only through this connection.
    connect(m_cubit, &StateHolder::stateChanged, this, &UserForm::onStateChanged);
}

UserForm::~UserForm()
{
    // Runs while the cubit, a child of this form, still exists: QObject deletes its children only
    // after this destructor body.
    m_cubit->close();
}

void UserForm::submit()
{
    // An invalid form sends nothing.
    if (!m_form->saveAndValidate()) {
        return;
    }
    const QVariantMap values = m_form->savedValues();
    // Whether a user is being edited chooses update over create; the result arrives later through
    // onStateChanged.
    if (m_user) {
        runDetached(m_cubit->updateUser(m_user->id(), values), QStringLiteral("user change"));
    } else {
        runDetached(m_cubit->createUser(values), QStringLiteral("user creation"));
    }
}

QCoro::Task<> UserForm::confirmDelete()
{
    // The form may be destroyed while the confirmation dialog is open, so the guard is checked
    // after the await before any member is touched.
    QPointer<UserForm> self(this);
    const std::optional<bool> confirmed = co_await ConfirmationDialog::ask(
        window(), i18n::t(u"widgets.userForm.deleteUserTitle"), i18n::t(u"widgets.userForm.deleteUserText"),
        std::nullopt, ConfirmationKind::deletion);
    // Both a refusal (false) and a dismissed dialog (no value) end here without deleting.
    if (confirmed != true) {
        co_return;
    }
    // A form that was hidden in the meantime, e.g. because its dialog closed, deletes nothing
    // either.
    if (!self || !self->isVisible() || !self->m_user) {
        logWarning() << "The user form was closed before the deletion was confirmed";
        co_return;
    }
    // The outcome is not read here; the cubit's deleted or error state reaches onStateChanged.
    co_await self->m_cubit->deleteUser(self->m_user->id());
}

void UserForm::onStateChanged()
{
    const UserFormState state = m_cubit->state();
    if (state.status == UserFormStatus::error) {
        // Only an address already in use has its own message; every other failure shows the
        // generic text.
        m_error->setText(state.failure == UserFormFailure::emailAlreadyInUse
                             ? i18n::t(u"widgets.userForm.emailAlreadyInUseError")
                             : i18n::t(u"common.anErrorOccurred"));
    }
    // Any non-error state hides an error shown earlier.
    m_error->setVisible(state.status == UserFormStatus::error);
    switch (state.status) {
    case UserFormStatus::created:
        m_onSubmit(SubmitType::create, state.user);
        break;
    case UserFormStatus::updated:
        m_onSubmit(SubmitType::update, state.user);
        break;
    case UserFormStatus::deleted:
        // A deletion reports the user the form was opened with, not state.user.
        m_onSubmit(SubmitType::delete_, m_user);
        break;
    // The initial and error states leave the form open; an error is shown only by the label above.
    case UserFormStatus::initial:
    case UserFormStatus::error:
        break;
    }
}
