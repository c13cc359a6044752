// Reading a page of 10,000 measurements with 10 logs each (about 20 MB of JSON) into wire
// records, and writing the matching series upload; nlohmann's own parse of the same bytes for
// comparison. The heap is set up as the application sets it up at start-up (HeapSettings).
#include "bench_main.h"
#include "trovix_api/model/page_records.h"
#include "trovix_api/model/serializers.h"
#include "util/heap_settings.h"

#include <benchmark/benchmark.h>

#include <nlohmann/json.hpp>

#include <cstdio>
#include <string>

using namespace trovix::api;

namespace {

// Builds the page text once: 10,000 measurement objects with 10 logs each, wrapped in a page
// envelope whose totalElements and numberOfElements match that count.
std::string pageText()
{
    std::string text = R"({"totalElements":10000,"totalPages":1,"size":2147483647,"content":[)";
    for (int i = 0; i < 10000; ++i) {
        if (i > 0) {
            text += ',';
        }
        const std::string n = std::to_string(i);
        // The index is left-padded with zeros to 12 digits, so every id has the same length, e.g.
        // i = 42 gives "8d0f6a1e-1b2c-4d5e-8f90-000000000042"; this relies on i having at most 12
        // digits.
        text += R"({"id":"8d0f6a1e-1b2c-4d5e-8f90-)" + std::string(12 - n.size(), '0') + n
            + R"(","deviceSerialNumber":"SN-000123","sensor":"Sensor A","calibration":"Spruce",)"
              R"("startDateTime":"2024-03-05T07:08:09.010Z","endDateTime":"2024-03-05T08:08:09.010Z",)"
              R"("additionalData":"note","partnerId":"p1","partnerName":"Partner one","fileId":"f1","logs":[)";
        for (int j = 0; j < 10; ++j) {
            if (j > 0) {
                text += ',';
            }
            char s[12];
            // "%02d" turns j = 0..9 into "00".."09", so each log's timestamp stays a valid
            // two-digit seconds field.
            std::snprintf(s, sizeof s, "%02d", j);
            text += R"({"id":"log-)" + n + "-" + std::to_string(j) + R"(","logNr":)" + std::to_string(j + 1)
                + R"(,"timestamp":"2024-03-05T07:08:)" + s + R"(.010Z","humidity":)" + std::to_string(12 + j)
                + R"(.5,"humidityUnit":"%","temperature":21.25,"temperatureUnit":"°C","bulk":450.0,)"
                  R"("bulkUnit":"kg/m³","atro":14.2,"atroUnit":"%"})";
        }
        text += "]}";
    }
    // Closes the content array and appends the paging fields that follow it in the page object.
    text
        += R"(],"number":0,"sort":{"empty":true,"sorted":false,"unsorted":true},"numberOfElements":10000,)"
           R"("first":true,"last":true,"pageable":{"offset":0,"sort":{"empty":true,"sorted":false,"unsorted":true},)"
           R"("pageNumber":0,"pageSize":2147483647,"paged":true,"unpaged":false},"empty":false})";
    return text;
}

const std::string &page()
{
    // A function-local static is built on the first call only, so the roughly 20 MB text is made
    // outside every timed loop and shared by all five benchmarks.
    static const std::string text = pageText();
    return text;
}

// Maps each read measurement field by field into a create request; the read fileId goes into
// imageId, and each log's values and units are copied across.
MeasurementSeriesCreateRequest upload(const PageMeasurement &read)
{
    return MeasurementSeriesCreateRequest([&](MeasurementSeriesCreateRequestBuilder &b) {
        b.name(QStringLiteral("Series"));
        ListBuilder<MeasurementCreateRequest> &measurements = b.measurements();
        // Reserving to the page's size lets the list take all 10,000 requests without growing.
        measurements.reserve(read.content()->size());
        for (const Measurement &m : *read.content()) {
            measurements.add(MeasurementCreateRequest([&](MeasurementCreateRequestBuilder &mb) {
                mb.deviceSerialNumber(m.deviceSerialNumber()).sensor(m.sensor()).calibration(m.calibration());
                mb.startDateTime(m.startDateTime()).endDateTime(m.endDateTime());
                mb.additionalData(m.additionalData()).partnerId(m.partnerId()).imageId(m.fileId());
                ListBuilder<MeasurementLogCreateRequest> &logs = mb.measurementLogs();
                for (const MeasurementLog &l : *m.logs()) {
                    logs.add(MeasurementLogCreateRequest([&](MeasurementLogCreateRequestBuilder &lb) {
                        lb.logNr(l.logNr()).humidity(l.humidity()).humidityUnit(l.humidityUnit());
                        lb.temperature(l.temperature())
                            .temperatureUnit(l.temperatureUnit())
                            .timestamp(l.timestamp());
                        lb.bulk(l.bulk()).bulkUnit(l.bulkUnit()).atro(l.atro()).atroUnit(l.atroUnit());
                    }));
                }
            }));
        }
    });
}

void setBytes(benchmark::State &state, std::size_t bytes)
{
    // Called after the loop, when iterations() holds the final count; throughput is that count
    // times the bytes of one pass.
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * bytes));
    // The counter is one pass's size in decimal megabytes, e.g. 20,000,000 bytes gives 20.
    state.counters["MB"] = static_cast<double>(bytes) / 1e6;
}

void BM_ReadPageMeasurement(benchmark::State &state)
{
    const std::string &text = page();
    for (auto _ : state) {
        PageMeasurement read = Serializers::fromJsonText<PageMeasurement>(text);
        benchmark::DoNotOptimize(read);
    }
    setBytes(state, text.size());
}

void BM_NlohmannParseOrdered(benchmark::State &state)
{
    const std::string &text = page();
    for (auto _ : state) {
        // ordered_json keeps keys in insertion order, while nlohmann::json below keeps them
        // sorted, so the two runs show what that ordering costs.
        nlohmann::ordered_json tree = nlohmann::ordered_json::parse(text);
        benchmark::DoNotOptimize(tree);
    }
    setBytes(state, text.size());
}

void BM_NlohmannParse(benchmark::State &state)
{
    const std::string &text = page();
    for (auto _ : state) {
        nlohmann::json tree = nlohmann::json::parse(text);
        benchmark::DoNotOptimize(tree);
    }
    setBytes(state, text.size());
}

void BM_WriteSeriesCreateRequest(benchmark::State &state)
{
    // The request is read and built before the loop, so only its serialization is timed.
    const MeasurementSeriesCreateRequest request = upload(Serializers::fromJsonText<PageMeasurement>(page()));
    std::size_t bytes = 0;
    for (auto _ : state) {
        std::string text = Serializers::toJsonText(request);
        // Every pass writes the same request, so the size kept from the last pass stands for all
        // of them.
        bytes = text.size();
        benchmark::DoNotOptimize(text);
    }
    setBytes(state, bytes);
}

void BM_NlohmannDumpOfTheSameRequest(benchmark::State &state)
{
    // The tree is parsed from our own writer's output, so the dump writes the same request that is
    // timed above.
    const nlohmann::ordered_json tree = nlohmann::ordered_json::parse(
        Serializers::toJsonText(upload(Serializers::fromJsonText<PageMeasurement>(page()))));
    std::size_t bytes = 0;
    for (auto _ : state) {
        std::string text = tree.dump();
        bytes = text.size();
        benchmark::DoNotOptimize(text);
    }
    setBytes(state, bytes);
}

} // namespace

BENCHMARK(BM_ReadPageMeasurement)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_NlohmannParseOrdered)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_NlohmannParse)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_WriteSeriesCreateRequest)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_NlohmannDumpOfTheSameRequest)->Unit(benchmark::kMillisecond);
int main(int argc, char **argv)
{
    // Must run before runBenchmarks, so that the static page text and every iteration allocate
    // under these heap settings.
    HeapSettings::keepFreedMemoryForReuse();
    return runBenchmarks(argc, argv);
}
