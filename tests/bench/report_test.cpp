// The JSON of frame_bench's reports: the writer and reader of values, and every field a
// comparison of machines needs, written and read back.
#include "bench/bench_support/json.h"
#include "bench/frame_bench/report.h"

#include <gtest/gtest.h>

namespace {

using bench_support::Json;
using frame_bench::Report;
using frame_bench::Row;

// Checks the Json class on small values, then uses it to check whole benchmark reports.
// sample_report() supplies one filled-in report to two tests: the first inspects the tree that
// report_to_json makes of it, the second sends it through dump, parse and report_from_json and
// compares the fields. The last test gives report_from_json well-formed JSON that is not a
// complete report. Parsing is asserted before a result is used, so a failure there is not mistaken
// for one in the report code.
TEST(Json, ReadsWhatItWrites) {
    Json j = Json::object();
    j.set("name", "a \"quoted\"\tname\n");
    j.set("n", 719.25);
    j.set("none", nullptr);
    j.set("yes", true);
    Json list = Json::array();
    list.push(1);
    Json inner = Json::object();
    inner.set("k", "v");
    list.push(inner);
    j.set("list", list);
    Json back;
    std::string error;
    ASSERT_TRUE(Json::parse(j.dump(), &back, &error)) << error << "\n" << j.dump();
    EXPECT_EQ(back.get("name").string(), "a \"quoted\"\tname\n");
    EXPECT_DOUBLE_EQ(back.get("n").number(), 719.25);
    EXPECT_TRUE(back.get("none").is_null());
    EXPECT_TRUE(back.get("yes").boolean());
    ASSERT_EQ(back.get("list").items().size(), 2u);
    EXPECT_EQ(back.get("list").items()[1].get("k").string(), "v");
    // A missing key reads as null instead of failing, so is_null() alone cannot tell it from a key
    // stored as null.
    EXPECT_TRUE(back.get("missing").is_null());
}

TEST(Json, RefusesWhatIsNotJson) {
    Json j;
    std::string error;
    // In order: no text, an unclosed object, a missing colon, a trailing comma, text after the
    // value, an unclosed string and a cut-off word.
    for (const char* text : {"", "{", "{\"a\" 1}", "[1,]", "{\"a\": 1} x", "\"open", "nul"}) {
        EXPECT_FALSE(Json::parse(text, &j, &error)) << text;
        EXPECT_FALSE(error.empty()) << text;
        // Without this, the message from one text would satisfy the check for the next.
        error.clear();
    }
    // Blanks around the value are allowed. The first escape becomes two UTF-8 bytes; the other two
    // are a surrogate pair that must be joined into one character, U+1F600, of four bytes, not
    // converted one by one.
    ASSERT_TRUE(Json::parse(" {\"u\": \"\\u00e9\\ud83d\\ude00\"} ", &j, &error)) << error;
    EXPECT_EQ(j.get("u").string(), "\xC3\xA9\xF0\x9F\x98\x80");
}

Report sample_report() {
    Report r;
    r.settings.width = 1280;
    r.settings.height = 692;
    r.settings.segments = 10000;
    r.settings.frames = 100;
    r.machine.host = "alpha";
    r.machine.cpu_model = "AMD EPYC 9654";
    r.machine.cores = 16;
    r.machine.cpus_online = 16;
    // 2^35 bytes (32 GiB): too large for 32 bits, yet exact in a double, so it can be compared for
    // equality after passing through JSON.
    r.machine.memory_bytes = 34359738368ull;
    r.machine.kernel = "Linux 6.1.0";
    r.machine.compiler = "GNU 12.2.0";
    r.machine.build_type = "Release";
    r.machine.build_flags = "-O3 -DNDEBUG -fopenmp";
    r.machine.openmp_runtime = "libgomp.so.1";
    r.machine.openmp_version = 201511;
    r.machine.wait_policy = "unset";
    r.machine.project_version = "1.0.0";
    r.machine.git_revision = "0123456789ab";
    for (int threads : {1, 2, 4, 8, 16}) {
        Row row;
        row.threads = threads;
        row.frames = 100;
        // Time falls in exact proportion to the threads, from 10 ms at 1 to 0.625 ms at 16, which
        // makes the expected speed-up and frame rate whole numbers.
        row.frame_ms = 10.0 / threads;
        for (int s = 0; s < frame_bench::stage_count; ++s) row.stage_ms[s] = row.frame_ms / 8;
        row.load.known = true;
        row.load.cpus = 16;
        // Only the 16-thread row exceeds a quarter of the 16 CPUs, so the report counts as busy
        // because of that one row.
        row.load.other_busy_cpus = threads == 16 ? 5.5 : 0.5;
        r.sweep.push_back(row);
    }
    // A copy of the 16-thread row, so it must follow the loop that fills the sweep.
    r.chosen = r.sweep.back();
    r.chosen_reason = "all cores";
    r.sweep_top = 16;
    r.load_average_before[0] = 0.5;
    r.load_average_before[1] = 0.25;
    r.load_average_before[2] = 0.125;
    return r;
}

TEST(ReportJson, CarriesWhatAComparisonOfMachinesNeeds) {
    const Json j = frame_bench::report_to_json(sample_report());
    EXPECT_EQ(j.get("program").string(), "frame_bench");
    // The sample sets neither warmup, settle nor repeat; their defaults must be written too.
    for (const char* key : {"width", "height", "segments", "frames", "warmup", "settle", "repeat"})
        EXPECT_TRUE(j.get(key).is_number()) << key;
    const Json& machine = j.get("machine");
    EXPECT_EQ(machine.get("cpu_model").string(), "AMD EPYC 9654");
    EXPECT_EQ(machine.get("cores").number(), 16);
    EXPECT_EQ(machine.get("memory_bytes").number(), 34359738368.0);
    EXPECT_EQ(machine.get("kernel").string(), "Linux 6.1.0");
    // Put together from the host, the CPU model and the number of CPUs online.
    EXPECT_EQ(machine.get("name").string(), "alpha (AMD EPYC 9654, 16 CPUs)");
    const Json& build = j.get("build");
    EXPECT_EQ(build.get("compiler").string(), "GNU 12.2.0");
    EXPECT_EQ(build.get("build_type").string(), "Release");
    EXPECT_EQ(build.get("flags").string(), "-O3 -DNDEBUG -fopenmp");
    EXPECT_EQ(build.get("openmp_runtime").string(), "libgomp.so.1");
    EXPECT_EQ(build.get("wait_policy").string(), "unset");
    // The sample leaves this unset, and it is written as null, which a reader can tell from a real
    // value.
    EXPECT_TRUE(build.get("omp_num_threads").is_null());
    EXPECT_EQ(build.get("project_version").string(), "1.0.0");
    EXPECT_EQ(build.get("git_revision").string(), "0123456789ab");
    // The load as numbers: the busiest row's, the load averages, and each row's own.
    const Json& load = j.get("load");
    EXPECT_DOUBLE_EQ(load.get("other_busy_cpus").number(-1), 5.5);
    EXPECT_EQ(load.get("cpus").number(), 16);
    EXPECT_TRUE(load.get("busy").boolean());
    ASSERT_EQ(load.get("load_average_before").items().size(), 3u);
    EXPECT_DOUBLE_EQ(load.get("load_average_before").items()[2].number(), 0.125);
    // Only the averages from before the run were filled in; the others come out as null and not as
    // three zeros.
    EXPECT_TRUE(load.get("load_average_after").is_null());
    ASSERT_EQ(j.get("sweep").items().size(), 5u);
    EXPECT_DOUBLE_EQ(j.get("sweep").items()[0].get("load").get("other_busy_cpus").number(-1), 0.5);
    // 10 ms / 0.625 ms = 16, measured against the one-thread row; the rate below is 1000 / 0.625 =
    // 1600.
    EXPECT_DOUBLE_EQ(j.get("sweep").items()[4].get("speedup").number(), 16.0);
    EXPECT_DOUBLE_EQ(j.get("chosen").get("fps").number(), 1600.0);
    EXPECT_TRUE(j.get("chosen").get("stages_ms").get("blur").is_number());
}

TEST(ReportJson, ReadsBackWhatItWrote) {
    const Report original = sample_report();
    Json parsed;
    std::string error;
    // Goes through the text and not just the tree, so the printed numbers must keep enough digits
    // to be read back.
    ASSERT_TRUE(Json::parse(frame_bench::report_to_json(original).dump(), &parsed, &error)) << error;
    Report back;
    ASSERT_TRUE(frame_bench::report_from_json(parsed, &back, &error)) << error;
    EXPECT_EQ(back.settings.width, 1280);
    EXPECT_EQ(back.settings.segments, 10000);
    EXPECT_EQ(back.machine.cpu_model, original.machine.cpu_model);
    EXPECT_EQ(back.machine.git_revision, original.machine.git_revision);
    EXPECT_EQ(back.machine.memory_bytes, original.machine.memory_bytes);
    ASSERT_EQ(back.sweep.size(), 5u);
    // Index 3 is the 8-thread row: 10 / 8 = 1.25 ms per frame and 0.15625 ms per stage.
    EXPECT_DOUBLE_EQ(back.sweep[3].frame_ms, original.sweep[3].frame_ms);
    EXPECT_DOUBLE_EQ(back.sweep[3].stage_ms[2], original.sweep[3].stage_ms[2]);
    EXPECT_TRUE(back.sweep[4].load.known);
    // The sample gives 5.5 only to the 16-thread row and its copy in chosen, so the loads must
    // have survived row by row.
    EXPECT_DOUBLE_EQ(back.busiest().other_busy_cpus, 5.5);
    EXPECT_EQ(back.chosen.threads, 16);
    EXPECT_EQ(back.sweep_top, 16);
}

TEST(ReportJson, RefusesWhatIsNoReport) {
    Json j;
    std::string error;
    // Well-formed JSON, so the refusal below has to come from the missing program name and not
    // from the parser.
    ASSERT_TRUE(Json::parse("{\"width\": 3}", &j, &error));
    Report r;
    EXPECT_FALSE(frame_bench::report_from_json(j, &r, &error));
    EXPECT_NE(error.find("not a frame_bench report"), std::string::npos) << error;
    // With the right program name the check goes on to the fields, and the message names one that
    // is missing.
    ASSERT_TRUE(Json::parse("{\"program\": \"frame_bench\", \"width\": 3}", &j, &error));
    EXPECT_FALSE(frame_bench::report_from_json(j, &r, &error));
    EXPECT_NE(error.find("height"), std::string::npos) << error;
}

}  // namespace
