// The report and its JSON (see report.h).
#include "bench/frame_bench/report.h"

namespace frame_bench {

// Derives a run's busiest load and 1-thread fps, and converts a whole report to a JSON tree and
// back. Going out, report_to_json builds the tree from row_json, load_json and triple; coming in,
// report_from_json checks the few fields it can't do without, then fills a local Report through
// read_row and text_of. The stage names double as JSON keys in both directions, so renaming one
// means values saved under the old name are no longer found. Their order is also the index order
// of Row::stage_ms.
const char* const stage_names[stage_count] = {"crop",     "rescale",  "blur", "darken",
                                              "blend",    "segments", "wave", "other"};

Load Report::busiest() const {
    // The first known row replaces this default whatever its figure; after that only a strictly
    // larger other_busy_cpus wins, so the earlier row stays on a tie. Loads of 0.5, unknown, 2.0
    // give the third row's Load.
    Load most;
    auto consider = [&](const Row& row) {
        if (row.load.known && (!most.known || row.load.other_busy_cpus > most.other_busy_cpus))
            most = row.load;
    };
    for (const Row& row : sweep) consider(row);
    // The chosen row is held outside the sweep, and the sweep may be empty, so it has to be
    // considered separately.
    consider(chosen);
    return most;
}

// The 0 returned without a 1-thread row doubles as row_json's signal that there is no base for a
// speed-up.
double Report::one_thread_fps() const {
    for (const Row& row : sweep)
        if (row.threads == 1) return row.fps();
    return 0.0;
}

std::string segments_text(int segments) {
    return std::to_string(segments) + (segments == 1 ? " segment" : " segments");
}

namespace {

Json load_json(const Load& load) {
    Json j = Json::object();
    // An unknown load is written as null, which read_row turns back into known = false. Writing 0
    // would read back as a machine known to be idle.
    if (load.known)
        j.set("other_busy_cpus", load.other_busy_cpus);
    else
        j.set("other_busy_cpus", nullptr);
    j.set("cpus", load.cpus);
    j.set("busy", machine_busy(load));
    return j;
}

Json row_json(const Row& r, double base_fps) {
    Json j = Json::object();
    j.set("threads", r.threads);
    j.set("frames", r.frames);
    j.set("fps", r.fps());
    j.set("frame_ms", r.frame_ms);
    j.set("update_ms", r.update_ms);
    // With a base of 20 fps, a row at 70 fps gets a speedup of 3.5. Without a base the key is
    // still written, as null, and the division by zero is avoided.
    if (base_fps > 0.0)
        j.set("speedup", r.fps() / base_fps);
    else
        j.set("speedup", nullptr);
    Json stages = Json::object();
    for (int s = 0; s < stage_count; ++s) stages.set(stage_names[s], r.stage_ms[s]);
    j.set("stages_ms", stages);
    j.set("seconds", r.seconds);
    j.set("load", load_json(r.load));
    return j;
}

Json triple(const double v[3]) {
    // A negative first entry stands for the whole triple being unknown, matching the -1 defaults
    // in Report. The value returned then is not a three-number array, so reading it back leaves
    // those defaults in place.
    if (v[0] < 0) return Json();
    Json a = Json::array();
    for (int i = 0; i < 3; ++i) a.push(v[i]);
    return a;
}

bool read_row(const Json& j, Row* row, std::string* error) {
    // Only these two fields are required, because fps is worked out again from frame_ms. The check
    // comes before any write, so a rejected row is left as it was.
    if (!j.is_object() || !j.get("threads").is_number() || !j.get("frame_ms").is_number()) {
        *error = "a row without threads or frame_ms";
        return false;
    }
    row->threads = static_cast<int>(j.get("threads").number());
    row->frames = static_cast<int>(j.get("frames").number());
    row->frame_ms = j.get("frame_ms").number();
    row->update_ms = j.get("update_ms").number();
    row->seconds = j.get("seconds").number();
    const Json& stages = j.get("stages_ms");
    // Stages are looked up by name, not by position, so their order in the file doesn't matter.
    for (int s = 0; s < stage_count; ++s) row->stage_ms[s] = stages.get(stage_names[s]).number();
    const Json& load = j.get("load");
    row->load.cpus = static_cast<int>(load.get("cpus").number());
    row->load.known = load.get("other_busy_cpus").is_number();
    row->load.other_busy_cpus = load.get("other_busy_cpus").number();
    return true;
}

// Anything that isn't a string becomes empty. That includes the null written for an empty
// omp_num_threads, so that field survives the round trip.
std::string text_of(const Json& j) { return j.is_string() ? j.string() : std::string(); }

}  // namespace

Json report_to_json(const Report& report) {
    const Settings& s = report.settings;
    const MachineInfo& m = report.machine;
    Json j = Json::object();
    j.set("program", "frame_bench");
    j.set("width", s.width);
    j.set("height", s.height);
    j.set("segments", s.segments);
    j.set("frames", s.frames);
    j.set("warmup", s.warmup);
    j.set("settle", s.settle);
    j.set("repeat", s.repeat);
    // The core count is written here and again under "machine"; report_from_json uses this one
    // when the machine object has none.
    j.set("cores", m.cores);

    Json machine = Json::object();
    machine.set("name", machine_name(m));
    machine.set("host", m.host);
    machine.set("cpu_model", m.cpu_model);
    machine.set("cores", m.cores);
    machine.set("cpus_online", m.cpus_online);
    machine.set("memory_bytes", static_cast<unsigned long long>(m.memory_bytes));
    machine.set("kernel", m.kernel);
    j.set("machine", machine);

    Json build = Json::object();
    build.set("compiler", m.compiler);
    build.set("build_type", m.build_type);
    build.set("flags", m.build_flags);
    build.set("openmp_runtime", m.openmp_runtime);
    build.set("openmp_version", m.openmp_version);
    build.set("wait_policy", m.wait_policy);
    if (m.omp_num_threads.empty())
        build.set("omp_num_threads", nullptr);
    else
        build.set("omp_num_threads", m.omp_num_threads);
    build.set("project_version", m.project_version);
    build.set("git_revision", m.git_revision);
    j.set("build", build);

    const Load most = report.busiest();
    Json load = load_json(most);
    load.set("load_average_before", triple(report.load_average_before));
    load.set("load_average_after", triple(report.load_average_after));
    j.set("load", load);

    // One base serves the chosen row and the whole sweep, so their speedup values can be compared
    // with each other.
    const double base = report.one_thread_fps();
    j.set("chosen_reason", report.chosen_reason);
    j.set("chosen", row_json(report.chosen, base));
    Json sweep = Json::array();
    for (const Row& row : report.sweep) sweep.push(row_json(row, base));
    j.set("sweep", sweep);
    return j;
}

bool report_from_json(const Json& j, Report* report, std::string* error) {
    if (!j.is_object() || text_of(j.get("program")) != "frame_bench") {
        *error = "not a frame_bench report (no \"program\": \"frame_bench\")";
        return false;
    }
    for (const char* key : {"width", "height", "segments", "frames"}) {
        if (!j.get(key).is_number()) {
            *error = std::string("no number \"") + key + "\"";
            return false;
        }
    }
    // Everything is read into a local report and copied out at the end, so a failure part way
    // leaves *report untouched and only sets *error.
    Report r;
    r.settings.width = static_cast<int>(j.get("width").number());
    r.settings.height = static_cast<int>(j.get("height").number());
    r.settings.segments = static_cast<int>(j.get("segments").number());
    r.settings.frames = static_cast<int>(j.get("frames").number());
    r.settings.warmup = static_cast<int>(j.get("warmup").number());
    r.settings.settle = static_cast<int>(j.get("settle").number());
    r.settings.repeat = static_cast<int>(j.get("repeat").number(1));

    const Json& machine = j.get("machine");
    r.machine.host = text_of(machine.get("host"));
    r.machine.cpu_model = text_of(machine.get("cpu_model"));
    // The fallbacks chain: a file with only a top-level cores of 8 gives 8 here, and cpus_online
    // on the next line then takes 8 as well.
    r.machine.cores = static_cast<int>(machine.get("cores").number(j.get("cores").number()));
    r.machine.cpus_online = static_cast<int>(machine.get("cpus_online").number(r.machine.cores));
    r.machine.memory_bytes = static_cast<std::uint64_t>(machine.get("memory_bytes").number());
    r.machine.kernel = text_of(machine.get("kernel"));
    const Json& build = j.get("build");
    r.machine.compiler = text_of(build.get("compiler"));
    r.machine.build_type = text_of(build.get("build_type"));
    r.machine.build_flags = text_of(build.get("flags"));
    r.machine.openmp_runtime = text_of(build.get("openmp_runtime"));
    r.machine.openmp_version = static_cast<int>(build.get("openmp_version").number());
    r.machine.wait_policy = text_of(build.get("wait_policy"));
    r.machine.omp_num_threads = text_of(build.get("omp_num_threads"));
    r.machine.project_version = text_of(build.get("project_version"));
    r.machine.git_revision = text_of(build.get("git_revision"));

    const Json& load = j.get("load");
    const Json& before = load.get("load_average_before");
    const Json& after = load.get("load_average_after");
    for (int i = 0; i < 3; ++i) {
        // Anything but an array of exactly three items is skipped, which keeps the -1 that means
        // unknown.
        if (before.is_array() && before.items().size() == 3)
            r.load_average_before[i] = before.items()[i].number();
        if (after.is_array() && after.items().size() == 3)
            r.load_average_after[i] = after.items()[i].number();
    }
    r.chosen_reason = text_of(j.get("chosen_reason"));
    if (!read_row(j.get("chosen"), &r.chosen, error)) return false;
    const Json& sweep = j.get("sweep");
    for (const Json& item : sweep.items()) {
        Row row;
        if (!read_row(item, &row, error)) return false;
        r.sweep.push_back(row);
    }
    // sweep_top isn't saved, so it is rebuilt from the last row. This relies on the sweep being
    // stored in ascending order: rows for 1, 2, 4 and 6 threads give 6.
    r.sweep_top = r.sweep.empty() ? r.chosen.threads : r.sweep.back().threads;
    *report = r;
    return true;
}

}  // namespace frame_bench
