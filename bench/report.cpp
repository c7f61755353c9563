/*
 * Reduces the samples of each step to medians, extremes and peaks and writes them as JSON, CSV and
 * a Markdown table. The step_samples methods compute from the stored runs at each call and keep no
 * result. Each writer opens its file, prints the cases in the order given and ends with finish,
 * which turns a failed write into an exception. Ratios are the engine's median over the floor's,
 * so 1 means as fast as the floor and larger is slower.
 */
#include "report.h"

#include <algorithm>
#include <cstdio>
#include <fstream>
#include <stdexcept>

namespace bench {
namespace {

// Takes a copy because it sorts. An odd count gives the middle value, an even one the mean of the
// two middle ones: 1, 2, 4, 9 gives (2 + 4) / 2 = 3. No values give 0.
double median_of(std::vector<double> values) {
    if (values.empty()) return 0;
    std::sort(values.begin(), values.end());
    const std::size_t mid = values.size() / 2;
    return values.size() % 2 ? values[mid] : (values[mid - 1] + values[mid]) / 2;
}

// Field is any callable that takes a sample and gives a number; the values keep the order of the
// runs.
template <typename Field>
std::vector<double> each(const std::vector<sample>& runs, Field field) {
    std::vector<double> values;
    for (const sample& s : runs) values.push_back(field(s));
    return values;
}

// Cuts an existing file to nothing at once, so an earlier report is gone even if the writing fails
// later.
std::ofstream open_for_writing(const std::filesystem::path& to) {
    std::ofstream out(to, std::ios::trunc);
    if (!out) throw std::runtime_error("cannot write " + to.string());
    return out;
}

// Stream errors stick, so one test at the end covers every write before it. The flush must come
// first, or an error in writing out the last buffer would show only in the destructor, which can't
// report it.
void finish(std::ofstream& out, const std::filesystem::path& to) {
    out.flush();
    if (!out) throw std::runtime_error("writing " + to.string() + " failed");
}

// Makes a JSON string: quotes and backslashes get a backslash, and control characters below 0x20
// are dropped, not escaped. The cast keeps UTF-8 bytes, which are negative where char is signed
// and would otherwise be dropped too.
std::string quoted(const std::string& text) {
    std::string out = "\"";
    for (char c : text) {
        if (c == '"' || c == '\\') out += '\\';
        if (static_cast<unsigned char>(c) >= 0x20) out += c;
    }
    return out + "\"";
}

// Rounds to the given number of digits, so fixed(2.0 / 3, 2) is "0.67". Text beyond 63 characters
// would be cut.
std::string fixed(double value, int digits) {
    char text[64];
    std::snprintf(text, sizeof text, "%.*f", digits, value);
    return text;
}

// Decimal megabytes, unlike the binary units of the sizes and peaks: 2000 files of 4096 bytes are
// 8.192 MB.
double total_mb(const case_plan& plan) {
    return static_cast<double>(plan.file_size) * plan.files / 1e6;
}

double mib(long kib) { return kib / 1024.0; }

// Uses the largest unit that divides the size evenly, so nothing is rounded: 65536 is "64 KiB",
// but 1536 stays "1536 B".
std::string size_text(std::uint64_t bytes) {
    if (bytes >= (1u << 30) && bytes % (1u << 30) == 0) return std::to_string(bytes >> 30) + " GiB";
    if (bytes >= (1u << 20) && bytes % (1u << 20) == 0) return std::to_string(bytes >> 20) + " MiB";
    if (bytes >= (1u << 10) && bytes % (1u << 10) == 0) return std::to_string(bytes >> 10) + " KiB";
    return std::to_string(bytes) + " B";
}

// Writes one member of a case's object without a comma or newline after it; write_json puts those
// between the steps.
void json_step(std::ostream& out, const char* name, const step_samples& step) {
    out << "      " << quoted(name) << ": {\"median_s\": " << fixed(step.median_seconds(), 6)
        << ", \"median_cpu_s\": " << fixed(step.median_cpu_seconds(), 6)
        << ", \"peak_kib\": " << step.peak_kib() << ", \"runs\": [";
    for (std::size_t i = 0; i < step.runs.size(); ++i) {
        const sample& s = step.runs[i];
        out << (i ? ", " : "") << "{\"s\": " << fixed(s.seconds, 6)
            << ", \"cpu_s\": " << fixed(s.cpu_seconds, 6) << ", \"peak_kib\": " << s.peak_kib
            << "}";
    }
    out << "]}";
}

// "met" or "MISSED" against a ratio goal; "–" for cases held to none.
std::string verdict(double ratio, double goal_ratio) {
    // Compares the unrounded ratio, and one equal to the goal meets it. A ratio that is not a
    // number, as 0 / 0 gives, fails the comparison and counts as missed.
    return fixed(goal_ratio, 2) + (ratio <= goal_ratio ? " met" : " MISSED");
}

}  // namespace

double step_samples::median_seconds() const {
    return median_of(each(runs, [](const sample& s) { return s.seconds; }));
}
double step_samples::median_cpu_seconds() const {
    return median_of(each(runs, [](const sample& s) { return s.cpu_seconds; }));
}
double step_samples::min_seconds() const {
    const auto v = each(runs, [](const sample& s) { return s.seconds; });
    // min_element on an empty list returns its end, which must not be read; hence the test, here
    // and in max_seconds.
    return v.empty() ? 0 : *std::min_element(v.begin(), v.end());
}
double step_samples::max_seconds() const {
    const auto v = each(runs, [](const sample& s) { return s.seconds; });
    return v.empty() ? 0 : *std::max_element(v.begin(), v.end());
}
// The highest run, not the median: a memory limit is broken even if only one run goes over it.
long step_samples::peak_kib() const {
    long peak = 0;
    for (const sample& s : runs) peak = std::max(peak, s.peak_kib);
    return peak;
}

// Builds the JSON by hand, so the braces and commas here and in json_step must fit together. Free
// text has to go through quoted, or a quote in a path would break the file.
void write_json(const std::filesystem::path& to, const machine_notes& notes,
                const std::vector<case_result>& results) {
    std::ofstream out = open_for_writing(to);
    out << "{\n  \"machine\": {\"cpu\": " << quoted(notes.cpu)
        << ", \"kernel\": " << quoted(notes.kernel)
        << ", \"file_system\": " << quoted(notes.file_system)
        << ", \"scratch\": " << quoted(notes.scratch) << ", \"date\": " << quoted(notes.date)
        << ", \"load_before\": " << quoted(notes.load_before)
        << ", \"load_after\": " << quoted(notes.load_after)
        << ", \"caches_dropped\": " << (notes.caches_dropped ? "true" : "false")
        << ", \"repetitions\": " << notes.repetitions << "},\n  \"cases\": [\n";
    for (std::size_t i = 0; i < results.size(); ++i) {
        const case_result& r = results[i];
        out << "    {\"name\": " << quoted(r.plan.name) << ", \"files\": " << r.plan.files
            << ", \"file_size\": " << r.plan.file_size
            << ", \"scrub_in_floor\": " << (r.plan.scrub_in_floor ? "true" : "false")
            << ", \"idle_peak_kib\": " << r.idle_peak_kib << ",\n";
        json_step(out, "encode", r.encode);
        out << ",\n";
        json_step(out, "encode_floor", r.encode_floor);
        out << ",\n";
        json_step(out, "decode", r.decode);
        out << ",\n";
        json_step(out, "decode_floor", r.decode_floor);
        // JSON allows no comma after the last element, so only cases with another one after them
        // get it.
        out << "}" << (i + 1 < results.size() ? "," : "") << "\n";
    }
    out << "  ]\n}\n";
    finish(out, to);
}

void write_csv(const std::filesystem::path& to, const std::vector<case_result>& results) {
    std::ofstream out = open_for_writing(to);
    out << "case,files,file_size,step,median_s,min_s,max_s,floor_s,ratio,mb_per_s,floor_mb_per_s,"
           "ms_per_file,peak_mib,floor_peak_mib,idle_peak_mib,cpu_s\n";
    for (const case_result& r : results) {
        const auto row = [&](const char* step, const step_samples& engine,
                             const step_samples& floor) {
            // Each median is taken over its own runs, so the ratio compares two typical runs and
            // not the pair from one repetition.
            const double t = engine.median_seconds(), f = floor.median_seconds();
            out << r.plan.name << ',' << r.plan.files << ',' << r.plan.file_size << ',' << step
                << ',' << fixed(t, 6) << ',' << fixed(engine.min_seconds(), 6) << ','
                << fixed(engine.max_seconds(), 6) << ',' << fixed(f, 6) << ',' << fixed(t / f, 4)
                << ',' << fixed(total_mb(r.plan) / t, 2) << ',' << fixed(total_mb(r.plan) / f, 2)
                << ',' << fixed(t * 1000 / r.plan.files, 4) << ','
                << fixed(mib(engine.peak_kib()), 2) << ',' << fixed(mib(floor.peak_kib()), 2) << ','
                << fixed(engine.median_cpu_seconds(), 4) << '\n';
        };
        row("encode", r.encode, r.encode_floor);
        row("decode", r.decode, r.decode_floor);
    }
    finish(out, to);
}

// Writes a line on the conditions, the table with two rows a case, and a note on the peaks. The
// header, the alignment line and row each list twelve columns, so a new column has to go into all
// three at the same place.
void write_markdown(const std::filesystem::path& to, const machine_notes& notes,
                    const std::vector<case_result>& results) {
    std::ofstream out = open_for_writing(to);
    out << "Medians of " << notes.repetitions << " runs on " << notes.file_system << " ("
        << notes.kernel << "), caches "
        << (notes.caches_dropped ? "dropped before every step" : "not dropped (not root)") << "; "
        << notes.date << ". Load average before: " << notes.load_before
        << "; after: " << notes.load_after << ".\n\n"
        << "| case | step | engine s | floor s | ratio | goal | engine MB/s | floor MB/s "
           "| ms per file | engine CPU s | peak MiB | idle child MiB |\n"
        << "|---|---|---:|---:|---:|---|---:|---:|---:|---:|---:|---:|\n";
    for (const case_result& r : results) {
        const auto row = [&](const char* step, const step_samples& engine,
                             const step_samples& floor, double goal_ratio) {
            const double t = engine.median_seconds(), f = floor.median_seconds();
            // The peak is the raw figure with the idle child's share still in it; the last column
            // shows that share.
            const double peak = mib(engine.peak_kib());
            // A goal of 0 stands for no ratio goal and prints a dash.
            std::string goal_text = goal_ratio > 0 ? verdict(t / f, goal_ratio) : "–";
            // The peak limit holds for every case, even one without a ratio goal, and is mentioned
            // only when missed: such a row reads "–; peak MISSED".
            goal_text += peak <= peak_goal_mib ? "" : "; peak MISSED";
            out << "| " << r.plan.files << " × " << size_text(r.plan.file_size) << " | " << step
                << " | " << fixed(t, 3) << " | " << fixed(f, 3) << " | " << fixed(t / f, 3) << " | "
                << goal_text << " | " << fixed(total_mb(r.plan) / t, 1) << " | "
                << fixed(total_mb(r.plan) / f, 1) << " | " << fixed(t * 1000 / r.plan.files, 3)
                << " | " << fixed(engine.median_cpu_seconds(), 3) << " | " << fixed(peak, 1)
                << " | " << fixed(mib(r.idle_peak_kib), 1) << " |\n";
        };
        // The plan's goal picks the limits: a large file has one for both directions, small files
        // have one each for encode and decode, and other plans pass 0.
        const bool large = r.plan.held_to == goal::large_file;
        const bool small = r.plan.held_to == goal::small_files;
        row("encode", r.encode, r.encode_floor,
            large   ? large_file_goal
            : small ? small_encode_goal
                    : 0);
        row("decode", r.decode, r.decode_floor,
            large   ? large_file_goal
            : small ? small_decode_goal
                    : 0);
    }
    out << "\nPeaks are ru_maxrss of the child that ran the step; a forked child starts with the\n"
           "harness's own pages, so each includes the idle child's peak beside it.\n";
    finish(out, to);
}

}  // namespace bench
