// Batches (see batch.h): output names, the workers, and the progress report.
#include "cli/batch.h"

#include "frontend/vocabulary.h"

#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <filesystem>
#include <map>
#include <mutex>
#include <system_error>
#include <thread>

#include "cli/chain.h"
#include "cli/crossings.h"
#include "cli/files.h"
#include "cli/help.h"

namespace cli {
namespace {

namespace fs = std::filesystem;

// One file's share of the batch. All jobs are built and checked before any worker starts, and the
// workers only read them.
struct Job {
    std::string input;
    std::string output;
    imaging::FileFormat format;
};

// OUTDIR/NAME: the input's name, with the extension of --format, else its own when it names a
// format, else .png.
Job job_for(const std::string& input, const std::string& outdir, imaging::FileFormat forced) {
    // Only the last path component is kept, so inputs from different folders can map to the same
    // output name; run_batch checks for that.
    const fs::path in(input);
    fs::path name = in.filename();
    imaging::FileFormat format = forced;
    if (format == imaging::FileFormat::ByExtension) {
        format = imaging::format_from_extension(input.c_str());
        if (format == imaging::FileFormat::Unknown) {
            format = imaging::FileFormat::Png;
            // The suffix is appended, not swapped in, so "scan.dat" becomes "scan.dat.png" and
            // keeps its own ending.
            name += ".png";
        }
    } else {
        name.replace_extension(frontend::format_extension(format));
    }
    return Job{input, (fs::path(outdir) / name).string(), format};
}

// Seconds as M:SS, or H:MM:SS from one hour up: 75.4 gives "1:15" and 3725 gives "1:02:05".
// Negative values, NaN and anything over 359999 (99:59:59) give "--:--"; the negated comparison is
// what catches NaN, and draw passes -1 when it has no rate yet.
std::string clock_text(double seconds) {
    if (!(seconds >= 0) || seconds > 359999) return "--:--";
    const long s = long(seconds + 0.5);
    char buffer[32];
    if (s >= 3600)
        std::snprintf(buffer, sizeof buffer, "%ld:%02ld:%02ld", s / 3600, s / 60 % 60, s % 60);
    else
        std::snprintf(buffer, sizeof buffer, "%ld:%02ld", s / 60, s % 60);
    return buffer;
}

// Progress on standard error: on a terminal one bar rewritten in place (count, rate, time left),
// failures printed above it; otherwise one line per file.
class Progress {
public:
    Progress(std::size_t total, bool quiet)
        : total_(total), quiet_(quiet), bar_(!quiet && isatty(2)), start_(now_ms()) {}

    // Called by the workers as each file ends. The lock covers both the counters and the printing,
    // so lines from different threads do not mix and the bar matches the counts. Files are
    // numbered in the order they finish, not the order they were given.
    void file_done(const Job& job, const Failure& failure, double ms, const std::string& timing) {
        std::lock_guard<std::mutex> lock(mutex_);
        ++done_;
        if (failure.failed()) ++failed_;
        // Returns to the start of the line and erases the bar, so that a message does not land on
        // top of it; the bar is drawn again below.
        if (bar_) std::fputs("\r\033[K", stderr);
        // Failures are printed even when quiet.
        if (failure.failed()) {
            std::fprintf(stderr, "imaging: batch: %s\n", failure.message.c_str());
        } else if (!quiet_ && !bar_) {
            std::fprintf(stderr, "[%zu/%zu] %s -> %s (%.1f ms)\n", done_, total_, job.input.c_str(),
                         job.output.c_str(), ms);
        }
        if (!timing.empty()) std::fprintf(stderr, "%s\n", timing.c_str());
        if (bar_) draw();
        std::fflush(stderr);
    }

    // Clears the bar and prints the totals. A quiet run still gets this line if something failed.
    void finish() {
        std::lock_guard<std::mutex> lock(mutex_);
        if (bar_) std::fputs("\r\033[K", stderr);
        const double seconds = (now_ms() - start_) / 1000.0;
        if (!quiet_ || failed_)
            std::fprintf(stderr, "imaging: batch: %zu of %zu files written, %zu failed, %.2f s\n",
                         done_ - failed_, total_, failed_, seconds);
    }

    // Takes no lock, so call it only once the workers have been joined.
    std::size_t failed() const { return failed_; }

private:
    // The caller must hold mutex_. No newline is written, which lets the next call erase the bar
    // in place. With 3 of 12 files done after 6 s, the rate is 0.5 files/s, 18 s are left and 6 of
    // the 24 cells are filled. total_ must not be zero; run_batch ensures this by requiring an
    // input.
    void draw() {
        const double seconds = (now_ms() - start_) / 1000.0;
        const double rate = seconds > 0 ? double(done_) / seconds : 0.0;
        const double left = rate > 0 ? double(total_ - done_) / rate : -1.0;
        const int width = 24;
        const int filled = int(double(width) * double(done_) / double(total_));
        std::string bar(std::size_t(filled), '#');
        bar.resize(width, '.');
        std::fprintf(stderr, "[%s] %zu/%zu  %.1f files/s  %s left", bar.c_str(), done_, total_,
                     rate, clock_text(left).c_str());
        if (failed_) std::fprintf(stderr, "  %zu failed", failed_);
    }

    std::mutex mutex_;
    std::size_t total_;
    bool quiet_;
    bool bar_;
    double start_;
    // Counts every finished file, failed ones included, so the files written are done_ - failed_.
    std::size_t done_ = 0;
    std::size_t failed_ = 0;
};

// Loads, transforms and saves one file, stopping at the first failure. It runs on several threads
// at once, so the chain and options are shared read-only while the image, metadata and times
// belong to the call.
Failure process(const Job& job, const Chain& chain, const Options& options,
                std::vector<StepTime>* times) {
    imaging::ImagePtr image;
    imaging::ImageMetadata metadata;
    // Set by the load and handed to run_chain as its starting step, since a chain may load its own
    // input.
    std::size_t first = 0;
    Failure f = load_chain_input(chain, job.input, options.load, &image, &first, times, &metadata);
    if (f.failed()) return f;
    f = run_chain(chain, &image, times, first, &metadata);
    // The input's name is added here because a chain failure would otherwise not say which file it
    // concerns.
    if (f.failed()) return refusal(job.input + ": " + f.message);
    const double save_start = now_ms();
    f = write_output(image.get(), job.output, job.format,
                     output_options(options.save, metadata, options.strip), -1);
    if (f.failed()) return f;
    times->push_back({"save", now_ms() - save_start});
    return Failure();
}

}  // namespace

int run_batch(const Options& options, const std::vector<std::string>& words) {
    const auto separator = std::find(words.begin(), words.end(), "--");
    if (separator == words.end())
        return report(
            usage_error("batch: the '--' before the chain is missing: imaging batch "
                        "OUTDIR INPUT... -- [OPERATION...]"));
    // Index of the first "--". For "batch out a.jpg b.jpg -- ..." k is 4: words[1] is the folder,
    // words[2] and words[3] are the inputs, and the chain starts at k + 1.
    const std::size_t k = std::size_t(separator - words.begin());
    if (k < 2) return report(usage_error("batch: OUTDIR is missing"));
    if (k < 3) return report(usage_error("batch: no INPUT files before '--'"));
    const std::string outdir = words[1];
    Chain chain;
    Failure f = read_chain(words, k + 1, words.size(), false, nullptr, &chain);
    if (f.failed()) return report(f);

    std::vector<Job> jobs;
    std::map<std::string, std::string> outputs;  // output -> the input that writes it
    for (std::size_t i = 2; i < k; ++i) {
        if (words[i] == "-")
            return report(usage_error("batch: standard input ('-') cannot be a batch's input"));
        Job job = job_for(words[i], outdir, options.format);
        // Each path resolved on its own: one that cannot be (a folder without permission on the
        // way) is named with its reason, never compared as an empty path.
        std::error_code out_error, in_error;
        // The weak form accepts a path whose last parts do not exist yet, as the output and its
        // folder may not. Resolving links and ".." lets two spellings of one file compare equal.
        const fs::path out = fs::weakly_canonical(job.output, out_error);
        const fs::path in = fs::weakly_canonical(job.input, in_error);
        if (in_error)
            return report(refusal("batch: " + job.input + ": " + in_error.message()));
        if (out_error)
            return report(refusal("batch: " + job.output + ": " + out_error.message()));
        if (out == in)
            return report(usage_error("batch: " + job.input +
                                      " would be written over itself; "
                                      "choose another OUTDIR"));
        // For example, a/x.png and b/x.png would both become OUTDIR/x.png, and so would one input
        // listed twice.
        const auto seen = outputs.find(out.string());
        if (seen != outputs.end())
            return report(usage_error("batch: " + seen->second + " and " + job.input +
                                      " would both be written to " + job.output));
        outputs[out.string()] = job.input;
        jobs.push_back(job);
    }
    // The operations' own files are loaded once, before the threads start; from here on the chain
    // is only read.
    f = load_chain_files(&chain, options.load);
    if (f.failed()) return report(f);
    std::error_code ec;
    // An existing folder is not an error here, so success is judged by the error code and by what
    // is there afterwards.
    fs::create_directories(outdir, ec);
    if (ec || !fs::is_directory(outdir))
        return report(refusal("batch: cannot make the folder " + outdir + ": " +
                              (ec ? ec.message() : std::string("not a folder"))));

    std::vector<std::pair<std::string, std::string>> files;
    for (const Job& job : jobs) {
        files.push_back({"input", job.input});
        files.push_back({"output", job.output});
    }
    for (const std::string& file : chain_files(chain)) files.push_back({"file of an operation", file});
    StdoutRedirect redirect;
    f = redirect.begin(options.crossings, files);
    if (f.failed()) return report(f);

    // The files in flight share the toolkit's one pool of threads (its width --threads).
    if (options.threads > 0) imaging::set_thread_count(std::min(options.threads, imaging::max_thread_count()));
    // A chain that loads its input reduced (thumbnail) spends its time in the decode, which runs
    // on one thread: unless --jobs says otherwise, as many files at once as the pool is wide.
    const int jobs_wanted =
        !options.jobs_given && chain.loads_input() ? imaging::thread_count() : options.jobs;
    // No more workers than files: 8 wanted for 3 files gives 3.
    const int workers = int(std::min<std::size_t>(std::size_t(jobs_wanted), jobs.size()));
    Progress progress(jobs.size(), options.quiet);
    std::atomic<std::size_t> next{0};
    auto work = [&] {
        // Each atomic increment hands out a different index, so no file is processed twice and a
        // free worker takes the next one. A failed file does not stop the rest.
        for (std::size_t i = next++; i < jobs.size(); i = next++) {
            const double start = now_ms();
            std::vector<StepTime> times;
            const Failure result = process(jobs[i], chain, options, &times);
            const double ms = now_ms() - start;
            progress.file_done(jobs[i], result, ms,
                               options.time && !result.failed()
                                   ? time_report(jobs[i].input, jobs[i].output, times, ms)
                                   : std::string());
        }
    };
    // A single worker runs on the calling thread.
    if (workers == 1) {
        work();
    } else {
        std::vector<std::thread> pool;
        for (int w = 0; w < workers; ++w) pool.emplace_back(work);
        // Joining comes before the summary and the failure count, and before the locals that work
        // captures by reference go away.
        for (std::thread& t : pool) t.join();
    }
    progress.finish();
    // A failure here decides the exit status ahead of any failed files.
    f = redirect.finish();
    if (f.failed()) return report(f);
    return progress.failed() ? exit_refused : 0;
}

}  // namespace cli
