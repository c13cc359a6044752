// ctest: tz-berlin
//
// The measurement filter dialog: its answers (blanks-only name, leading blank kept, cleared
// from, Reset, Cancel), from and to picked as wall-clock values that match the device's times
// under any machine time zone, the partner suggestions, a failing partner list, and the
// workspace's filter button ending in FilterChange with the badge following.
#include "i18n/strings.h"
#include "screens/measurement_series_screen/cubits/measurement_filter_cubit.h"
#include "screens/measurement_series_screen/measurement_series_screen.h"
#include "screens/measurement_series_screen/widgets/measurement_filter_dialog.h"
#include "screens/measurement_series_screen/workspace_test_support.h"
#include "service_locator.h"
#include "support/model_values.h"
#include "util/logger.h"
#include "widgets/date_time_pickers.h"

#include <QAbstractItemView>
#include <QCalendarWidget>
#include <QCompleter>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QScopeGuard>
#include <QTest>
#include <QTimeEdit>
#include <QToolButton>

using testsupport::partner;

namespace Events = MeasurementSeriesEvents;

namespace {

// Builds a moment in May 2024 whose date and time fields are the wall-clock reading, flagged UTC
// so no local offset is applied when moments are compared. For example, wall(13, 10) is 13 May
// 10:00, which is the value a picked "10:00" must equal.
QDateTime wall(int day, int hour, int minute = 0)
{
    return QDateTime(QDate(2024, 5, day), QTime(hour, minute), Qt::UTC);
}

} // namespace

// Qt runs each private slot as a test, calling init before every one. Because of that, each test
// sees its own fake repository registered in the service locator and an empty m_log.
class TestMeasurementFilterDialog : public QObject
{
    Q_OBJECT

    std::shared_ptr<FakeMeasurementSeriesRepository> m_repository;
    // Collects the lines written through the Logger sink set in initTestCase. It is cleared in
    // init, so failingPartnerList_typedTextStillCounts sees only its own error line.
    QStringList m_log;

    // The cubit is created bare and given to the dialog. It is parented afterwards because the
    // dialog does not exist until make_unique returns, so it is then deleted with the dialog.
    // show() returns at once, so the test keeps control and drives the dialog with QTest events
    // while the caller owns it through the unique_ptr.
    std::unique_ptr<MeasurementFilterDialog> open(MeasurementFilter filter = {})
    {
        auto *cubit = new MeasurementFilterCubit;
        auto dialog = std::make_unique<MeasurementFilterDialog>(std::move(filter), cubit);
        cubit->setParent(dialog.get());
        dialog->show();
        return dialog;
    }

    // Picks a moment through the calendar and the time picker of `field`.
    static void pickDateTime(DateTimeField *field, QDate date, QTime time)
    {
        // A click on the box opens the calendar first. Only its OK leads on to the time picker, so
        // the two pickers are always worked in this order.
        QTest::mouseClick(field->lineEdit(), Qt::LeftButton);
        // QVERIFY inside this void helper returns only from the helper. The calling test goes on,
        // but the failure is already recorded.
        DatePickerDialog *calendar = waitForDialog<DatePickerDialog>();
        QVERIFY(calendar);
        calendar->calendar()->setSelectedDate(date);
        QTest::mouseClick(calendar->okButton(), Qt::LeftButton);
        TimePickerDialog *clock = waitForDialog<TimePickerDialog>();
        QVERIFY(clock);
        // The time picker starts at noon.
        QCOMPARE(clock->timeEdit()->time(), QTime(12, 0));
        // The time is set directly rather than by keys; keys_openThePickers covers the keyboard
        // path.
        clock->timeEdit()->setTime(time);
        QTest::mouseClick(clock->okButton(), Qt::LeftButton);
        // Checks that OK in the time picker closes it, so the moment has been written into the
        // field before the caller reads it.
        QVERIFY(noDialogOpen<TimePickerDialog>());
    }

private Q_SLOTS:
    // The sink lambda captures this. It stays valid only while the test object lives, which is why
    // cleanupTestCase clears it.
    void initTestCase()
    {
        initEnvironment();
        Logger::setSink([this](QtMsgType, const QString &line) { m_log.append(line); });
    }
    void cleanupTestCase()
    {
        // An empty sink is set so that later log output no longer reaches the captured test
        // object.
        Logger::setSink({});
        // Resetting the locator drops the repository registered by the last init.
        ServiceLocator::instance().reset();
    }
    void init()
    {
        // A fresh fake per test keeps flags such as partnersFail and the closed partnersGate from
        // carrying over into later tests.
        m_repository = std::make_shared<FakeMeasurementSeriesRepository>();
        // Five partners cover the suggestion rules. Partner 3 has no name, 2 and 5 share "Mayer",
        // and 1 and 4 contain "Meier" in different case.
        m_repository->partners
            = {partner("1", QStringLiteral("Holzbau Meier")), partner("2", QStringLiteral("Mayer")),
               partner("3", std::nullopt), partner("4", QStringLiteral("MEIER & Söhne")),
               partner("5", QStringLiteral("Mayer"))};
        // The reset comes before registering, so the singleton is replaced rather than added next
        // to the previous one.
        ServiceLocator::instance().reset();
        ServiceLocator::instance().registerSingleton<MeasurementSeriesRepository>(m_repository);
        m_log.clear();
    }

    // Each row gives a starting filter, an action string interpreted by answers(), and the
    // expected result. An empty optional stands for a dialog that answered nothing.
    void answers_data()
    {
        QTest::addColumn<MeasurementFilter>("start");
        QTest::addColumn<QString>("action");
        QTest::addColumn<std::optional<MeasurementFilter>>("expected");
        // The full filter runs from 13 May 09:00 to 14 May 18:00 with the partner "Meier".
        const MeasurementFilter full {wall(13, 9), wall(14, 18), QStringLiteral("Meier")};
        QTest::newRow("untouched") << full << "apply" << std::optional(full);
        // action.mid(5) of "type" plus three blanks is two blanks. A name of blanks only gives no
        // partner name at all.
        QTest::newRow("blanks-only name")
            << MeasurementFilter {} << "type   " << std::optional(MeasurementFilter {});
        // Here mid(5) leaves " Meier". The blank before the name survives into the result, so the
        // name is not trimmed on the left.
        QTest::newRow("leading blank kept")
            << MeasurementFilter {} << "type  Meier"
            << std::optional(MeasurementFilter {std::nullopt, std::nullopt, QStringLiteral(" Meier")});
        QTest::newRow("from cleared")
            << full << "clear from"
            << std::optional(MeasurementFilter {std::nullopt, full.to, full.partnerName});
        QTest::newRow("name cleared")
            << full << "clear name" << std::optional(MeasurementFilter {full.from, full.to, std::nullopt});
        // Reset answers an empty filter even though "x" was typed and to was cleared first.
        QTest::newRow("reset after edits") << full << "reset" << std::optional(MeasurementFilter {});
        // Cancel answers nothing at all, which is different from an empty filter.
        QTest::newRow("cancel") << full << "cancel" << std::optional<MeasurementFilter>();
    }
    void answers()
    {
        QFETCH(MeasurementFilter, start);
        QFETCH(QString, action);
        QFETCH(std::optional<MeasurementFilter>, expected);
        auto dialog = open(start);
        QCOMPARE(dialog->windowTitle(), QStringLiteral("Filter measurements"));
        QCOMPARE(dialog->partnerNameEdit()->placeholderText(), QStringLiteral("Partner name"));
        QCOMPARE(dialog->fromField()->value(), start.from);
        // A filter without a name shows an empty box.
        QCOMPARE(dialog->partnerNameEdit()->text(), start.partnerName.value_or(QString()));

        // Apply is the default button. The reset and cancel branches switch to their own button
        // after making edits.
        QPushButton *button = dialog->applyButton();
        // mid(5) strips the five characters of "type " and types the rest, blanks included.
        if (action.startsWith(QLatin1String("type "))) {
            QTest::keyClicks(dialog->partnerNameEdit(), action.mid(5));
        } else if (action == QLatin1String("clear from")) {
            QTest::mouseClick(dialog->clearFromButton(), Qt::LeftButton);
            // The clear button empties the box at once, before any button closes the dialog.
            QCOMPARE(dialog->fromField()->lineEdit()->text(), QString());
        } else if (action == QLatin1String("clear name")) {
            QTest::mouseClick(dialog->clearPartnerNameButton(), Qt::LeftButton);
            QCOMPARE(dialog->partnerNameEdit()->text(), QString());
        } else if (action == QLatin1String("reset")) {
            // The edits before Reset show that Reset ignores whatever is pending in the boxes.
            QTest::keyClicks(dialog->partnerNameEdit(), QStringLiteral("x"));
            QTest::mouseClick(dialog->clearToButton(), Qt::LeftButton);
            button = dialog->resetButton();
        } else if (action == QLatin1String("cancel")) {
            // The typed "x" checks that Cancel discards edits instead of applying them.
            QTest::keyClicks(dialog->partnerNameEdit(), QStringLiteral("x"));
            button = dialog->cancelButton();
        }
        QTest::mouseClick(button, Qt::LeftButton);
        // Every action closes the dialog. The result is compared as an optional, so Cancel's empty
        // answer is told apart from an empty filter.
        QVERIFY(!dialog->isVisible());
        QCOMPARE(dialog->result(), expected);
    }

    // "From 10:00" means 10:00 on the device's clock whatever the machine's zone: the picked
    // fields are kept as they are, like the device's times, and compared field by field.
    void pickedTimes_matchDeviceWallClock()
    {
        auto dialog = open();
        // The picked range is 13 May 10:00 to 10:02.
        pickDateTime(dialog->fromField(), QDate(2024, 5, 13), QTime(10, 0));
        pickDateTime(dialog->toField(), QDate(2024, 5, 13), QTime(10, 2));
        QCOMPARE(dialog->fromField()->value(), std::optional(wall(13, 10)));
        // The box shows the English form month/day/year with seconds.
        QCOMPARE(dialog->fromField()->lineEdit()->text(), QStringLiteral("5/13/2024 10:00:00"));
        QTest::mouseClick(dialog->applyButton(), Qt::LeftButton);
        const MeasurementFilter filter = dialog->result().value();
        QCOMPARE(filter.from, std::optional(wall(13, 10)));
        QCOMPARE(filter.to, std::optional(wall(13, 10, 2)));
        // The UTC spec shows the picked fields are stored as they were picked, not shifted from
        // the machine's zone.
        QCOMPARE(filter.from->timeSpec(), Qt::UTC);

        // Device measurements (UTC-flagged wall-clock readings): 10:00 to 10:00:06 and 10:01 to
        // 10:01:06 match, one starting 09:59 and one ending 10:02:06 do not.
        const QList<Measurement> device = sampleSeries(3).measurements;
        QVERIFY(filter.matches(device.at(0)));
        QVERIFY(filter.matches(device.at(1)));
        // The third measurement ends at 10:02:06, which is past to.
        QVERIFY(!filter.matches(device.at(2)));
        // The copy changes only its start, so its rejection comes from the from bound alone.
        Measurement early = device.at(0);
        early.startDateTime = wall(13, 9, 59);
        QVERIFY(!filter.matches(early));
    }

    // Cancelling either picker must leave the shown value as it was.
    void pickedTimes_cancelKeepsValue()
    {
        auto dialog = open(MeasurementFilter {wall(13, 9), std::nullopt, std::nullopt});
        QTest::mouseClick(dialog->fromField()->lineEdit(), Qt::LeftButton);
        DatePickerDialog *calendar = waitForDialog<DatePickerDialog>();
        QVERIFY(calendar);
        // The calendar opens on the date of the current value.
        QCOMPARE(calendar->calendar()->selectedDate(), QDate(2024, 5, 13));
        QTest::mouseClick(calendar->cancelButton(), Qt::LeftButton);
        QVERIFY(noDialogOpen<DatePickerDialog>());
        // Cancel in the calendar does not go on to the time picker.
        QVERIFY(noDialogOpen<TimePickerDialog>());

        QTest::mouseClick(dialog->fromField()->lineEdit(), Qt::LeftButton);
        calendar = waitForDialog<DatePickerDialog>();
        QVERIFY(calendar);
        // OK without changing the date leads to the time picker. Its Cancel still leaves 09:00, so
        // nothing is written until the time picker confirms.
        QTest::mouseClick(calendar->okButton(), Qt::LeftButton);
        TimePickerDialog *clock = waitForDialog<TimePickerDialog>();
        QVERIFY(clock);
        QTest::mouseClick(clock->cancelButton(), Qt::LeftButton);
        QVERIFY(noDialogOpen<TimePickerDialog>());
        QCOMPARE(dialog->fromField()->value(), std::optional(wall(13, 9)));
    }

    // A moment typed in the interface language's form, then Enter: a readable one is applied, any
    // other shows the field's message under the box and applies nothing, until it is corrected.
    void typedDates_readInTheLanguagesForm_data()
    {
        QTest::addColumn<AppLocale>("locale");
        QTest::addColumn<QString>("typed");
        // An invalid QDateTime in this column marks a refused text.
        QTest::addColumn<QDateTime>("expected");
        // An invalid moment: the text is refused.
        const QDateTime refused;
        QTest::newRow("en") << AppLocale::en << "5/13/2024 10:00" << wall(13, 10);
        // Leading zeros and seconds are accepted and read as 09:05:30.
        QTest::newRow("en zeros, seconds") << AppLocale::en << "05/13/2024 09:05:30"
                                           << QDateTime(QDate(2024, 5, 13), QTime(9, 5, 30), Qt::UTC);
        QTest::newRow("de") << AppLocale::de << "13.5.2024 10:00" << wall(13, 10);
        // Each language accepts only its own form. The day-first text is refused in English, and
        // the month-first text in German.
        QTest::newRow("de form in en") << AppLocale::en << "13.5.2024 10:00" << refused;
        QTest::newRow("en form in de") << AppLocale::de << "5/13/2024 10:00" << refused;
        // 30 February does not exist, so the text is refused even though it has the right form.
        QTest::newRow("no such day") << AppLocale::en << "2/30/2024 10:00" << refused;
        // A time is required; a date alone is refused.
        QTest::newRow("no time") << AppLocale::en << "5/13/2024" << refused;
        QTest::newRow("hour 24") << AppLocale::en << "5/13/2024 24:00" << refused;
        QTest::newRow("words") << AppLocale::en << "yesterday" << refused;
    }
    void typedDates_readInTheLanguagesForm()
    {
        QFETCH(AppLocale, locale);
        QFETCH(QString, typed);
        QFETCH(QDateTime, expected);
        // The locale change is awaited with QTRY. The scope guard restores English even when a
        // QVERIFY returns early, so later tests still see English texts such as "5/13/2024".
        LocaleSettings::instance().setLocale(locale);
        QTRY_COMPARE(LocaleSettings::instance().currentLocale(), locale);
        const auto english = qScopeGuard([] { LocaleSettings::instance().setLocale(AppLocale::en); });
        // to is prefilled, so the result shows that only from was read from the typed text.
        auto dialog = open(MeasurementFilter {std::nullopt, wall(14, 18), std::nullopt});
        QLineEdit *from = dialog->fromField()->lineEdit();
        // The error label is looked up by its object name.
        auto *error = dialog->findChild<QLabel *>(QStringLiteral("error_from"));
        QVERIFY(error);
        // Each typed text has a blank after the date. By then the box is no longer empty, so the
        // blank is typed and no calendar opens.
        QTest::keyClicks(from, typed);
        QCOMPARE(from->text(), typed);
        QVERIFY(noDialogOpen<DatePickerDialog>());
        // Enter on typed text reads it. In keys_openThePickers, Enter on an empty box or on an
        // unchanged shown value opens the calendar instead.
        QTest::keyClick(from, Qt::Key_Return);
        QVERIFY(noDialogOpen<DatePickerDialog>());
        if (expected.isValid()) {
            QVERIFY(!dialog->isVisible());
            QCOMPARE(dialog->result(),
                     std::optional(MeasurementFilter {std::optional(expected), wall(14, 18), std::nullopt}));
            return;
        }
        QVERIFY(dialog->isVisible());
        QVERIFY(!dialog->result());
        QVERIFY(!error->isHidden());
        QCOMPARE(error->text(), i18n::t(u"dialogs.measurementFilterDialog.invalidDateTime"));
        // The message gives an example in the current language's form.
        QVERIFY(error->text().contains(locale == AppLocale::de ? u"31.12.2026 14:30" : u"12/31/2026 14:30"));
        // Corrected, the message goes and Enter applies.
        QTest::keyClick(from, Qt::Key_A, Qt::ControlModifier);
        QTest::keyClicks(from,
                         locale == AppLocale::de ? QStringLiteral("13.5.2024 10:00")
                                                 : QStringLiteral("5/13/2024 10:00"));
        // The message disappears as soon as the text can be read, before Enter is pressed.
        QVERIFY(error->isHidden());
        QTest::keyClick(from, Qt::Key_Return);
        QVERIFY(!dialog->isVisible());
        QCOMPARE(dialog->result(),
                 std::optional(MeasurementFilter {wall(13, 10), wall(14, 18), std::nullopt}));
    }

    // Space, Enter and Alt+Down on a box open the calendar (never Apply); the calendar and the
    // time picker are worked with keys alone, and the picked moment shows in the box.
    void keys_openThePickers_data()
    {
        QTest::addColumn<int>("key");
        // The key and its modifiers are kept as ints and cast back to Qt::Key and
        // KeyboardModifiers when sent. Keypad Enter carries KeypadModifier, as a real keypad sends
        // it.
        QTest::addColumn<int>("modifiers");
        QTest::addColumn<bool>("prefilled");
        QTest::newRow("space on empty") << int(Qt::Key_Space) << int(Qt::NoModifier) << false;
        QTest::newRow("enter on empty") << int(Qt::Key_Return) << int(Qt::NoModifier) << false;
        QTest::newRow("keypad enter on empty") << int(Qt::Key_Enter) << int(Qt::KeypadModifier) << false;
        QTest::newRow("alt+down on empty") << int(Qt::Key_Down) << int(Qt::AltModifier) << false;
        QTest::newRow("enter on a shown value") << int(Qt::Key_Return) << int(Qt::NoModifier) << true;
        QTest::newRow("alt+down on a shown value") << int(Qt::Key_Down) << int(Qt::AltModifier) << true;
    }
    void keys_openThePickers()
    {
        QFETCH(int, key);
        QFETCH(int, modifiers);
        QFETCH(bool, prefilled);
        auto dialog = open(MeasurementFilter {prefilled ? std::optional(wall(13, 9)) : std::nullopt,
                                              std::nullopt, std::nullopt});
        QLineEdit *from = dialog->fromField()->lineEdit();
        // The box stays editable, so these keys are the only thing that opens the calendar here.
        QVERIFY(!from->isReadOnly());
        // Escape in the calendar leaves everything as it was; no filter is applied.
        QTest::keyClick(from, Qt::Key(key), Qt::KeyboardModifiers(modifiers));
        DatePickerDialog *calendar = waitForDialog<DatePickerDialog>();
        QVERIFY(calendar);
        QTest::keyClick(calendar, Qt::Key_Escape);
        QVERIFY(noDialogOpen<DatePickerDialog>());
        QVERIFY(dialog->isVisible());
        QVERIFY(!dialog->result());
        QCOMPARE(dialog->fromField()->value(), prefilled ? std::optional(wall(13, 9)) : std::nullopt);

        // The same key is sent a second time, this time to pick a moment.
        QTest::keyClick(from, Qt::Key(key), Qt::KeyboardModifiers(modifiers));
        calendar = waitForDialog<DatePickerDialog>();
        QVERIFY(calendar);
        calendar->calendar()->setSelectedDate(QDate(2024, 5, 13));
        // The calendar's day grid is its QAbstractItemView child. Keys go there so that Right
        // moves from 13 to 14 May.
        auto *days = calendar->calendar()->findChild<QAbstractItemView *>();
        QVERIFY(days);
        QTest::keyClick(days, Qt::Key_Right);
        QCOMPARE(calendar->calendar()->selectedDate(), QDate(2024, 5, 14));
        // Return in the day grid confirms the date and replaces the calendar with the time picker.
        QTest::keyClick(days, Qt::Key_Return);
        TimePickerDialog *clock = waitForDialog<TimePickerDialog>();
        QVERIFY(clock);
        QVERIFY(noDialogOpen<DatePickerDialog>());
        // The clock starts at noon even when 09:00 is shown, so Up on the hour section gives 13:00
        // in every row.
        QTest::keyClick(clock->timeEdit(), Qt::Key_Up);
        QCOMPARE(clock->timeEdit()->time(), QTime(13, 0));
        QTest::keyClick(clock->timeEdit(), Qt::Key_Return);
        QVERIFY(noDialogOpen<TimePickerDialog>());
        // wall(14, 13) is 14 May 13:00.
        QCOMPARE(dialog->fromField()->value(), std::optional(wall(14, 13)));
        QCOMPARE(from->text(), QStringLiteral("5/14/2024 13:00:00"));
        // Picking only fills the box. The dialog stays open with no answer until Apply.
        QVERIFY(dialog->isVisible());
        QVERIFY(!dialog->result());
    }

    // A blank typed inside the text stays a blank: Space opens the calendar only on an empty box
    // or one whose text is wholly selected (as after Tab).
    void space_insideTypedText_isABlank()
    {
        auto dialog = open(MeasurementFilter {wall(13, 9), std::nullopt, std::nullopt});
        QLineEdit *from = dialog->fromField()->lineEdit();
        // end(false) moves the cursor to the end without selecting, so the next Space is typed as
        // a blank.
        from->end(false);
        QTest::keyClick(from, Qt::Key_Space);
        QVERIFY(noDialogOpen<DatePickerDialog>());
        QCOMPARE(from->text(), QStringLiteral("5/13/2024 09:00:00 "));
        // Selecting all text copies the state the box is in after Tab.
        from->selectAll();
        QTest::keyClick(from, Qt::Key_Space);
        DatePickerDialog *calendar = waitForDialog<DatePickerDialog>();
        QVERIFY(calendar);
        QTest::keyClick(calendar, Qt::Key_Escape);
        QVERIFY(noDialogOpen<DatePickerDialog>());
    }

    // Every name while the text is empty; otherwise the names that contain the text as one
    // piece, ignoring case; nameless partners are left out and duplicates stay.
    void suggestions_containIgnoringCase_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QStringList>("expected");
        // An empty text lists the four named partners in repository order. Partner 3 is missing
        // and "Mayer" appears twice.
        QTest::newRow("empty") << "" << QStringList {"Holzbau Meier", "Mayer", "MEIER & Söhne", "Mayer"};
        QTest::newRow("any position, any case") << "meier" << QStringList {"Holzbau Meier", "MEIER & Söhne"};
        QTest::newRow("inner piece") << "zba" << QStringList {"Holzbau Meier"};
        QTest::newRow("duplicates stay") << "MAY" << QStringList {"Mayer", "Mayer"};
        // h, m and r occur in order in "Holzbau Meier" but not as one piece, so nothing matches.
        QTest::newRow("scattered letters") << "hmr" << QStringList {};
        // m, i and r are separated in "Meier", so nothing matches.
        QTest::newRow("letters apart") << "mir" << QStringList {};
    }
    void suggestions_containIgnoringCase()
    {
        QFETCH(QString, text);
        QFETCH(QStringList, expected);
        auto dialog = open();
        QTest::mouseClick(dialog->partnerNameEdit(), Qt::LeftButton);
        // The partner list arrives asynchronously. Waiting for four names makes sure the typed
        // text is filtered against the loaded list.
        QTRY_COMPARE(dialog->suggestions().size(), 4);
        QTest::keyClicks(dialog->partnerNameEdit(), text);
        QCOMPARE(dialog->suggestions(), expected);
        QAbstractItemView *panel = dialog->completer()->popup();
        // The panel is shown only when something matches.
        QTRY_COMPARE(panel->isVisible(), !expected.isEmpty());
        if (!expected.isEmpty()) {
            // When shown, the panel is at most 200 pixels high and exactly as wide as the name
            // box.
            QVERIFY(panel->height() <= 200);
            QCOMPARE(panel->width(), dialog->partnerNameEdit()->width());
        }
    }

    void suggestion_takenByClickOrEnter()
    {
        auto dialog = open();
        QTRY_COMPARE(dialog->cubit() == nullptr, false);
        // "hol" is contained only in "Holzbau Meier", so row 0 is that name.
        QTest::keyClicks(dialog->partnerNameEdit(), QStringLiteral("hol"));
        QAbstractItemView *panel = dialog->completer()->popup();
        QTRY_VERIFY(panel->isVisible());
        panel->setCurrentIndex(panel->model()->index(0, 0));
        // Return in the panel takes the entry and replaces the typed "hol" with the full name.
        QTest::keyClick(panel, Qt::Key_Return);
        QTRY_COMPARE(dialog->partnerNameEdit()->text(), QStringLiteral("Holzbau Meier"));
        QTest::mouseClick(dialog->applyButton(), Qt::LeftButton);
        QCOMPARE(dialog->result().value().partnerName,
                 std::optional<QString>(QStringLiteral("Holzbau Meier")));
    }

    void failingPartnerList_typedTextStillCounts()
    {
        // The flag is set before open(), so the fetch the dialog starts is the one that fails.
        m_repository->partnersFail = true;
        auto dialog = open();
        // The fetch is asynchronous, so the exact log line is waited for rather than checked once.
        QTRY_VERIFY(m_log.contains(
            QStringLiteral("Error while fetching partners, error HttpException: partners unavailable")));
        QTest::keyClicks(dialog->partnerNameEdit(), QStringLiteral("Mey"));
        QVERIFY(dialog->suggestions().isEmpty());
        QVERIFY(!dialog->completer()->popup()->isVisible());
        QTest::mouseClick(dialog->applyButton(), Qt::LeftButton);
        // The failure leaves no suggestions, but the typed text is still applied as the name.
        QCOMPARE(dialog->result().value().partnerName, std::optional<QString>(QStringLiteral("Mey")));
    }

    // A list that arrives after closing is dropped.
    void lateList_afterClose_isDropped()
    {
        // With the gate shut, the partner request waits until release().
        m_repository->partnersGate.setOpen(false);
        QWidget host;
        host.show();
        bool done = false;
        // answer starts filled, so the later !answer proves that Cancel wrote an empty optional.
        std::optional<MeasurementFilter> answer {MeasurementFilter {}};
        // The coroutine captures locals by reference. Waiting for done before leaving keeps them
        // alive for as long as it runs.
        auto run = [&]() -> QCoro::Task<> {
            answer = co_await MeasurementFilterDialog::ask(&host, MeasurementFilter {});
            done = true;
        };
        runDetached(run());
        MeasurementFilterDialog *dialog = waitForDialog<MeasurementFilterDialog>();
        QVERIFY(dialog);
        // Cancel is clicked only once exactly one partner request is waiting, so the dialog closes
        // while its list is still pending.
        QTRY_COMPARE(m_repository->partnersGate.waiting(), 1);
        QTest::mouseClick(dialog->cancelButton(), Qt::LeftButton);
        QTRY_VERIFY(done);
        QVERIFY(!answer);
        m_repository->partnersGate.release();
        // After release, the wait gives the late list time to arrive. This test checks only that
        // nothing fails during that time.
        QTest::qWait(30);
    }

    // The workspace's filter button: the answer becomes FilterChange and the badge follows.
    void filterButton_endsInFilterChange()
    {
        auto *bloc = new RecordingBloc;
        bloc->forward = true;
        MeasurementSeriesScreen screen(nullptr, bloc);
        screen.resize(1000, 700);
        screen.show();
        // With series loaded and no filter set, the badge shows 0.
        bloc->setState(stateWithSeries(3));
        QCOMPARE(screen.filterButton()->badgeCount(), 0);

        QTest::mouseClick(screen.filterButton(), Qt::LeftButton);
        MeasurementFilterDialog *dialog = waitForDialog<MeasurementFilterDialog>();
        QVERIFY(dialog);
        pickDateTime(dialog->fromField(), QDate(2024, 5, 13), QTime(10, 1));
        QTest::keyClicks(dialog->partnerNameEdit(), QStringLiteral("Holz"));
        QTest::mouseClick(dialog->applyButton(), Qt::LeftButton);
        // The answer reaches the bloc asynchronously, so the event count is awaited.
        QTRY_COMPARE(bloc->eventsOf<Events::FilterChange>().size(), 1);
        const MeasurementFilter sent = bloc->eventsOf<Events::FilterChange>().first().measurementFilter;
        QCOMPARE(sent, (MeasurementFilter {wall(13, 10, 1), std::nullopt, QStringLiteral("Holz")}));
        // From and the name are set and to is left empty; the badge shows 2.
        QTRY_COMPARE(screen.filterButton()->badgeCount(), 2);

        // Opened again it starts from the current filter; Reset clears it and hides the badge.
        QTest::mouseClick(screen.filterButton(), Qt::LeftButton);
        dialog = waitForDialog<MeasurementFilterDialog>();
        QVERIFY(dialog);
        QCOMPARE(dialog->fromField()->value(), sent.from);
        QCOMPARE(dialog->partnerNameEdit()->text(), QStringLiteral("Holz"));
        saveScreenshot(dialog, QStringLiteral("dialog_measurement_filter_en"));
        QTest::mouseClick(dialog->resetButton(), Qt::LeftButton);
        // Reset sends a second FilterChange carrying the empty filter; it does not send nothing.
        QTRY_COMPARE(bloc->eventsOf<Events::FilterChange>().size(), 2);
        QTRY_COMPARE(screen.filterButton()->badgeCount(), 0);

        // Cancel sends nothing.
        QTest::mouseClick(screen.filterButton(), Qt::LeftButton);
        dialog = waitForDialog<MeasurementFilterDialog>();
        QVERIFY(dialog);
        QTest::mouseClick(dialog->cancelButton(), Qt::LeftButton);
        QVERIFY(noDialogOpen<MeasurementFilterDialog>());
        // The count stays at 2 after Cancel.
        QCOMPARE(bloc->eventsOf<Events::FilterChange>().size(), 2);
    }

    void screenshots_englishAndGerman()
    {
        // Screenshots are taken only when the directory variable is set; otherwise the test is
        // skipped.
        if (qEnvironmentVariableIsEmpty("TROVIX_SCREENSHOT_DIR")) {
            QSKIP("screenshots only with TROVIX_SCREENSHOT_DIR");
        }
        for (AppLocale locale : {AppLocale::en, AppLocale::de}) {
            LocaleSettings::instance().setLocale(locale);
            QTRY_COMPARE(LocaleSettings::instance().currentLocale(), locale);
            const QString suffix = locale == AppLocale::de ? QStringLiteral("_de") : QStringLiteral("_en");
            auto dialog = open(MeasurementFilter {wall(13, 9), wall(14, 18, 30), std::nullopt});
            // Waits for all five partners, the nameless one included, to be in the cubit's state,
            // so the shot shows the loaded dialog.
            QTRY_COMPARE(dialog->cubit()->state().partners.size(), 5);
            saveScreenshot(dialog.get(), QStringLiteral("dialog_measurement_filter_filled") + suffix);
            QTest::mouseClick(dialog->fromField()->lineEdit(), Qt::LeftButton);
            DatePickerDialog *calendar = waitForDialog<DatePickerDialog>();
            saveScreenshot(calendar, QStringLiteral("dialog_date_picker") + suffix);
            QTest::mouseClick(calendar->okButton(), Qt::LeftButton);
            TimePickerDialog *clock = waitForDialog<TimePickerDialog>();
            saveScreenshot(clock, QStringLiteral("dialog_time_picker") + suffix);
            // Cancelling the clock leaves from as it was before the picker shots.
            QTest::mouseClick(clock->cancelButton(), Qt::LeftButton);
            QVERIFY(noDialogOpen<TimePickerDialog>());
            // A typed moment that cannot be read: its message under the box.
            QLineEdit *to = dialog->toField()->lineEdit();
            to->selectAll();
            // The text cannot be read in either form. Hour 25 does not exist, and in English 31 is
            // also no month.
            QTest::keyClicks(to, QStringLiteral("31/12/2024 25:00"));
            // Enter leaves the dialog open with its message under the to box, which the next shot
            // records.
            QTest::keyClick(to, Qt::Key_Return);
            QVERIFY(dialog->isVisible());
            saveScreenshot(dialog.get(), QStringLiteral("dialog_measurement_filter_invalid") + suffix);
        }
        // The locale is set back to English so the end state matches the other tests.
        LocaleSettings::instance().setLocale(AppLocale::en);
        QTRY_COMPARE(LocaleSettings::instance().currentLocale(), AppLocale::en);
    }
};

// QTEST_MAIN creates the application and runs the slots. The moc include is needed because the
// Q_OBJECT class is defined in this .cpp file.
QTEST_MAIN(TestMeasurementFilterDialog)
#include "tst_measurement_filter_dialog.moc"
