// Reading and running chains of operations (see chain.h).
#include "cli/chain.h"

#include <chrono>
#include <cstdio>
#include <new>

#include "cli/files.h"
#include "cli/help.h"

namespace cli {

bool Chain::prints_crossings() const {
    for (const Step& s : steps)
        if (s.op->prints_crossings) return true;
    return false;
}

namespace {

bool is_list(const ArgRule& rule) {
    return rule.type == ArgType::Points || rule.type == ArgType::Segments;
}

Failure missing(const Operation& op, const ArgRule& rule, const std::string* after_end,
                bool at_end) {
    std::string m = std::string(op.name) + ": " + rule.name + " is missing";
    if (at_end && after_end && looks_like(rule, *after_end))
        m += " (the last word, '" + *after_end + "', is taken as the output file)";
    return usage_error(m + "\n" + usage_line(op));
}

}  // namespace

Failure read_chain(const std::vector<std::string>& words, std::size_t begin, std::size_t end,
                   bool allow_source, const std::string* after_end, Chain* chain) {
    std::size_t i = begin;
    while (i < end) {
        const std::string& word = words[i];
        const Operation* op = find_operation(word);
        if (!op) return unknown_operation(word);
        if (op->make && !(allow_source && i == begin && chain->steps.empty()))
            return usage_error(std::string(op->name) +
                               " makes an input image: it can only come first, in place of the "
                               "input file");
        Step step;
        step.op = op;
        step.text = word;
        ++i;
        for (const ArgRule& rule : op->args) {
            std::vector<std::string> taken;
            if (i < end && (!rule.optional || looks_like(rule, words[i]))) {
                taken.push_back(words[i++]);
                if (is_list(rule) && taken[0][0] != '@')
                    while (i < end && continues_list(rule, words[i])) taken.push_back(words[i++]);
            } else if (!rule.optional) {
                return missing(*op, rule, after_end, i >= end);
            }
            ArgValue value;
            if (!taken.empty()) {
                const Failure f = read_argument(op->name, rule, taken, &value);
                if (f.failed()) return f;
                value.given = true;
                for (const std::string& w : taken) step.text += " " + w;
            } else if (rule.default_text) {
                const Failure f = read_argument(op->name, rule, {rule.default_text}, &value);
                if (f.failed()) return f;
            }
            step.args.push_back(std::move(value));
        }
        if (op->check) {
            const Failure f = op->check(step.args);
            if (f.failed()) return f;
        }
        chain->steps.push_back(std::move(step));
    }
    return Failure();
}

std::vector<std::string> chain_files(const Chain& chain) {
    std::vector<std::string> files;
    for (const Step& step : chain.steps) {
        for (std::size_t k = 0; k < step.args.size() && k < step.op->args.size(); ++k) {
            const ArgType type = step.op->args[k].type;
            const std::string& text = step.args[k].text;
            if (type == ArgType::File && !text.empty())
                files.push_back(text);
            else if ((type == ArgType::Numbers || type == ArgType::Points || type == ArgType::Segments) &&
                     text.size() > 1 && text[0] == '@')
                files.push_back(text.substr(1));
        }
    }
    return files;
}

Failure load_chain_files(Chain* chain, const imaging::LoadOptions& options) {
    for (Step& step : chain->steps) {
        for (std::size_t k = 0; k < step.args.size(); ++k) {
            if (step.op->args[k].type != ArgType::File) continue;
            ArgValue& value = step.args[k];
            imaging::ImagePtr image;
            const Failure f = load_input(value.text, options, &image);
            if (f.failed()) return refusal(std::string(step.op->name) + ": " + f.message);
            value.image.reset(image.release(), [](Fl_RGB_Image* p) { imaging::discard_image(&p); });
        }
    }
    return Failure();
}

Failure load_chain_input(const Chain& chain, const std::string& input,
                         const imaging::LoadOptions& options, imaging::ImagePtr* image,
                         std::size_t* first, std::vector<StepTime>* times,
                         imaging::ImageMetadata* metadata) {
    const double start = now_ms();
    *first = 0;
    Failure f;
    if (chain.loads_input()) {
        const Step& step = chain.steps[0];
        try {
            f = step.op->load(input, step.args, options, image, metadata);
        } catch (const std::bad_alloc&) {
            f = refusal(input + ": out of memory");
        }
        if (f.failed()) return f;
        *first = 1;
        if (times) times->push_back({"load and " + step.text, now_ms() - start});
        return Failure();
    }
    f = load_input(input, options, image, metadata);
    if (f.failed()) return f;
    if (times) times->push_back({"load", now_ms() - start});
    return Failure();
}

Failure run_chain(const Chain& chain, imaging::ImagePtr* image, std::vector<StepTime>* times,
                  std::size_t first, imaging::ImageMetadata* metadata) {
    imaging::ImageMetadata none;
    for (std::size_t k = first; k < chain.steps.size(); ++k) {
        const Step& step = chain.steps[k];
        const double start = now_ms();
        std::string reason;
        bool ok = false;
        // The toolkit reports exhausted memory as std::bad_alloc and leaves the image as it was:
        // the step is refused like any other, and a batch goes on with its next file.
        try {
            if (step.op->make) {
                image->reset(step.op->make(step.args, &reason));
                ok = *image != nullptr;
            } else if (step.op->with_metadata) {
                ok = step.op->with_metadata(image, metadata ? metadata : &none, step.args, &reason);
            } else {
                ok = step.op->run(image, step.args, &reason);
            }
        } catch (const std::bad_alloc&) {
            ok = false;
            reason = "out of memory";
        }
        if (step.op->prints_crossings) std::fflush(stdout);
        if (!ok) return refusal(step.text + ": " + reason);
        if (times) times->push_back({step.text, now_ms() - start});
    }
    return Failure();
}

double now_ms() {
    using namespace std::chrono;
    return duration<double, std::milli>(steady_clock::now().time_since_epoch()).count();
}

std::string json_string(const std::string& text) {
    std::string s = "\"";
    for (unsigned char c : text) {
        if (c == '"' || c == '\\') {
            s += '\\';
            s += char(c);
        } else if (c < 0x20) {
            char buffer[8];
            std::snprintf(buffer, sizeof buffer, "\\u%04x", c);
            s += buffer;
        } else {
            s += char(c);
        }
    }
    return s + "\"";
}

std::string time_report(const std::string& input, const std::string& output,
                        const std::vector<StepTime>& times, double total_ms) {
    char number[64];
    std::string s =
        "{\"input\":" + json_string(input) + ",\"output\":" + json_string(output) + ",\"steps\":[";
    for (std::size_t i = 0; i < times.size(); ++i) {
        std::snprintf(number, sizeof number, "%.3f", times[i].ms);
        s += (i ? "," : "") + std::string("{\"step\":") + json_string(times[i].step) +
             ",\"ms\":" + number + "}";
    }
    std::snprintf(number, sizeof number, "%.3f", total_ms);
    return s + "],\"total_ms\":" + number + "}";
}

}  // namespace cli
