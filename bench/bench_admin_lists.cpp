// Scrolling the paged lists of the administration screens with 1,000 rows: one scroll step
// (a wheel notch) followed by the repaint it causes must stay well inside one frame (16 ms).
// The partner list is measured beside the user list.
#include "bench_main.h"
#include "screens/partner_screen/widgets/partner_list_view.h"
#include "screens/user_management_screen/widgets/user_list_tile.h"
#include "widgets/paged_list_view.h"

#include <QScrollBar>

namespace api = trovix::api;

namespace {

constexpr int rows = 1000;

QList<api::User> thousandUsers()
{
    QList<api::User> users;
    for (int i = 0; i < rows; ++i) {
        users.append(api::User([i](auto &b) {
            b.id(QStringLiteral("u%1").arg(i)).active(i % 3 != 0);
            b.email(QStringLiteral("person-%1@acme.test").arg(i));
            b.role(i % 7 == 0 ? api::UserRoleEnum::ADMIN : api::UserRoleEnum::USER);
            b.tenantId(QStringLiteral("acme")).tenantName(QStringLiteral("Acme"));
        }));
    }
    return users;
}

QList<Partner> thousandPartners()
{
    QList<Partner> partners;
    for (int i = 0; i < rows; ++i) {
        Partner partner;
        partner.id = QStringLiteral("p%1").arg(i);
        partner.number = QString::number(1000 + i);
        partner.name = QStringLiteral("Partner %1").arg(i);
        partner.type = i % 2 ? PartnerType::customer : PartnerType::supplier;
        partner.street = QStringLiteral("Main street %1").arg(i);
        partner.zip = QStringLiteral("12345");
        partner.city = QStringLiteral("Springfield");
        partners.append(partner);
    }
    return partners;
}

// One scroll step down (wrapping at the end) and the painting of the viewport.
void scrollSteps(benchmark::State &state, QAbstractScrollArea &list)
{
    list.resize(1280, 720);
    list.show();
    QScrollBar *bar = list.verticalScrollBar();
    const int step = 3 * bar->singleStep();
    for (auto _ : state) {
        const int next = bar->value() + step;
        bar->setValue(next > bar->maximum() ? 0 : next);
        // grab() renders the viewport as a repaint does, also where no window is exposed.
        benchmark::DoNotOptimize(list.viewport()->grab());
    }
    state.counters["rows"] = rows;
}

void BM_UserListScrollStep(benchmark::State &state)
{
    const QList<api::User> users = thousandUsers();
    PagedListView list(UserListTile::height,
                       [&users, &list](QPainter &painter, const QRect &rect, qsizetype row, bool focused) {
                           UserListTile::paint(painter, rect, users[row], list.font(), focused);
                       });
    list.setRowCount(users.size());
    scrollSteps(state, list);
}
BENCHMARK(BM_UserListScrollStep)->Unit(benchmark::kMillisecond);

void BM_PartnerListScrollStep(benchmark::State &state)
{
    PartnerListView list;
    list.setPartners(thousandPartners());
    scrollSteps(state, list);
}
BENCHMARK(BM_PartnerListScrollStep)->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char **argv)
{
    return runWidgetBenchmarks(argc, argv);
}
