// pklock_bench: times encode and decode beside their floors on one file system.
// Usage: pklock_bench [--dir SCRATCH] [--reps N] [--full | --quick] [--no-drop-caches]
//                     [--cases NAME,NAME…] [--out PREFIX]
// Writes PREFIX.json (every sample), PREFIX.csv (medians, for the plot) and PREFIX.md (a table).
#include <sys/utsname.h>

#include <algorithm>
#include <cstdio>
#include <ctime>
#include <fstream>
#include <iostream>
#include <string>
#include <vector>

#include "aes.h"
#include "child.h"
#include "dataset.h"
#include "floors.h"
#include "report.h"

namespace bench {
namespace {

namespace stdfs = std::filesystem;

// 18 bytes: the longer AES-256 key, the dearer of the two.
constexpr std::string_view password = "benchmark password";
constexpr std::uint64_t kib = 1024, mib = kib * 1024;

// The defaults are what a run without arguments uses. When both full and quick are set, cases_of
// lets quick win.
struct options {
    stdfs::path scratch = "pklock-bench-scratch";
    int repetitions = 7;
    bool full = false, quick = false, drop_caches = true;
    std::string out = "results";
    std::string only;  // comma-separated case names; empty: every case
};

// Later options overwrite earlier ones of the same name. A number that stoi can't read throws out
// of here, and main reports it.
options parse(int argc, char** argv) {
    options o;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        // Advances i past the value it returns, so the loop doesn't read the value as an option of
        // its own.
        const auto value = [&]() -> std::string {
            if (i + 1 == argc) throw std::runtime_error(arg + " needs a value");
            return argv[++i];
        };
        if (arg == "--dir")
            o.scratch = value();
        else if (arg == "--reps")
            o.repetitions = std::stoi(value());
        else if (arg == "--full")
            o.full = true;
        else if (arg == "--quick")
            o.quick = true;
        else if (arg == "--no-drop-caches")
            o.drop_caches = false;
        else if (arg == "--cases")
            o.only = std::string(",").append(value()).append(",");
        else if (arg == "--out")
            o.out = value();
        else
            throw std::runtime_error("unknown option " + arg);
    }
    if (o.repetitions < 1) throw std::runtime_error("--reps must be at least 1");
    return o;
}

// Picks the plans first and filters them by name afterwards, so a name counts only if its set was
// chosen: file-1g needs --full even when --cases names it.
std::vector<case_plan> cases_of(const options& o) {
    std::vector<case_plan> cases;
    if (o.quick)
        cases = {{"small", 200, 4 * kib, goal::small_files, true},
                 {"large", 1, 16 * mib, goal::large_file, false}};
    else
        cases = {
            {"tree-4k", 2000, 4 * kib, goal::small_files, true},
            {"tree-64k", 300, 64 * kib, goal::none, true},
            {"tree-1m", 60, 1 * mib, goal::none, true},
            {"file-64m", 1, 64 * mib, goal::large_file, false},
            {"file-256m", 1, 256 * mib, goal::large_file, false},
        };
    if (o.full && !o.quick) cases.push_back({"file-1g", 1, 1024 * mib, goal::large_file, false});
    if (!o.only.empty())
        std::erase_if(cases, [&](const case_plan& c) {
            // parse put commas round the whole list, so each name can be looked up with its own
            // commas and matches only in full: "file-64m" is not found in ",file-64mb,".
            return o.only.find("," + c.name + ",") == std::string::npos;
        });
    if (cases.empty()) throw std::runtime_error("no case of that name");
    return cases;
}

// Appends to the file name itself and keeps the extension: "x.dat" becomes "x.dat.copy". The path
// passed in stays as it is.
stdfs::path beside(const stdfs::path& file, const char* suffix) {
    stdfs::path p = file;
    p += suffix;
    return p;
}

// Clears the copies a floor step made. They must go before the engine runs on the folder, or it
// would meet them as further files and the counts after it would be off.
void remove_each(const std::vector<stdfs::path>& files, const char* suffix) {
    for (const stdfs::path& f : files) stdfs::remove(beside(f, suffix));
}

// After a decode every source is back under its name, padded to whole blocks.
void check_restored(std::vector<stdfs::path> sources, const case_plan& plan,
                    const stdfs::path& root) {
    // Rounds up to a multiple of 16: 5 bytes give 20 / 16 * 16 = 16, while 4096 stays 4096.
    const std::uint64_t padded = (plan.file_size + 15) / 16 * 16;
    const std::vector<stdfs::path> found = files_under(root);
    std::sort(sources.begin(), sources.end());  // files_under sorts; b10 comes before b2
    // Compares the full lists, so a missing file, a renamed one and a leftover extra all fail
    // here.
    if (found != sources) throw std::runtime_error(plan.name + ": the restored tree differs");
    for (const stdfs::path& f : found)
        if (stdfs::file_size(f) != padded)
            throw std::runtime_error(f.string() + ": restored with the wrong size");
}

void log_step(const case_plan& plan, int rep, const char* step, const sample& s) {
    std::fprintf(stderr, "  %-9s run %d  %-12s %9.3f s  %6.1f MiB\n", plan.name.c_str(), rep + 1,
                 step, s.seconds, s.peak_kib / 1024.0);
}

// Each repetition is a chain on one tree: the encode floor reads the sources, encode replaces them
// with containers, the decode floor reads the containers and decode brings the sources back. The
// steps can't be reordered, since each needs the files the one before left.
case_result measure(const case_plan& plan, const options& o, bool& dropped) {
    case_result result{plan, {}, {}, {}, {}};
    const stdfs::path root = o.scratch / plan.name;
    const auto settled = [&] { dropped = settle(o.scratch, o.drop_caches); };
    for (int rep = 0; rep < o.repetitions; ++rep) {
        // Clears what the last repetition, or a run that stopped halfway, left under this name.
        stdfs::remove_all(root);
        const std::vector<stdfs::path> sources = make_tree(root, plan.files, plan.file_size);
        // A child that does nothing shows how much memory the fork alone accounts for. The highest
        // of the repetitions is kept, as peaks are for the real steps.
        result.idle_peak_kib = std::max(result.idle_peak_kib, in_child([] {}).peak_kib);
        settled();

        // The lambda can use the parent's variables by reference because the fork copies its
        // memory. It deletes no source, since encode still needs them.
        const sample encode_floor = in_child([&] {
            for (const stdfs::path& f : sources) {
                copy_flushed(f, beside(f, ".copy"));
                if (plan.scrub_in_floor) scrub_cycles(beside(f, ".scrub"), mean_scrub_count);
            }
        });
        log_step(plan, rep, "encode floor", encode_floor);
        remove_each(sources, ".copy");
        settled();

        // A plan of one file passes the file itself, the others their root folder; decode below
        // does the same.
        const sample encode =
            in_child([&] { aes::encode(plan.files == 1 ? sources.front() : root, password); });
        log_step(plan, rep, "encode", encode);
        const std::vector<stdfs::path> containers = files_under(root);
        // The count alone would also fit a tree that encode never touched, so the first source
        // must be gone as well.
        if (containers.size() != sources.size() || stdfs::exists(sources.front()))
            throw std::runtime_error(plan.name + ": encode did not replace every file");
        settled();

        // Copies the containers, not the sources, so the floor moves the same bytes that decode
        // has to read.
        const sample decode_floor = in_child([&] {
            for (const stdfs::path& c : containers) copy_flushed(c, beside(c, ".copy"));
        });
        log_step(plan, rep, "decode floor", decode_floor);
        remove_each(containers, ".copy");
        settled();

        const sample decode =
            in_child([&] { aes::decode(plan.files == 1 ? containers.front() : root, password); });
        log_step(plan, rep, "decode", decode);
        // Runs in the parent and after decode's sample is complete, so the check adds nothing to
        // the times.
        check_restored(sources, plan, root);

        // Samples are stored only once the whole chain has passed, which keeps the four lists
        // equally long.
        result.encode_floor.runs.push_back(encode_floor);
        result.encode.runs.push_back(encode);
        result.decode_floor.runs.push_back(decode_floor);
        result.decode.runs.push_back(decode);
    }
    stdfs::remove_all(root);
    return result;
}

// Takes the first "model name" line and skips the colon and the blank after it. Where
// /proc/cpuinfo can't be opened or has no such line, the answer is "unknown".
std::string cpu_model() {
    std::ifstream info("/proc/cpuinfo");
    for (std::string line; std::getline(info, line);)
        if (line.rfind("model name", 0) == 0) return line.substr(line.find(':') + 2);
    return "unknown";
}

// Gives the system's name and release, such as "Linux 6.1.0", or "unknown" when uname fails.
std::string kernel() {
    utsname u{};
    if (::uname(&u) != 0) return "unknown";
    return std::string(u.sysname) + " " + u.release;
}

// The three load averages: how busy the shared machine was.
std::string load_average() {
    std::ifstream in("/proc/loadavg");
    std::string one, five, fifteen;
    if (!(in >> one >> five >> fifteen)) return "unknown";
    return one + " " + five + " " + fifteen;
}

std::string utc_now() {
    const std::time_t now = std::time(nullptr);
    char text[32];
    std::strftime(text, sizeof text, "%Y-%m-%d %H:%M UTC", std::gmtime(&now));
    return text;
}

// Notes the machine's state, measures every case and then writes the three reports. An exception
// in any case leaves before the writing, so a failed run produces no report.
int main_of(int argc, char** argv) {
    const options o = parse(argc, argv);
    stdfs::create_directories(o.scratch);
    machine_notes notes;
    notes.cpu = cpu_model();
    notes.kernel = kernel();
    notes.file_system = file_system_name(o.scratch);
    notes.scratch = stdfs::absolute(o.scratch).string();
    notes.date = utc_now();
    notes.repetitions = o.repetitions;
    notes.load_before = load_average();
    // A first call before any measurement, to learn whether the caches can be dropped and to warn
    // early if not.
    notes.caches_dropped = settle(o.scratch, o.drop_caches);
    if (o.drop_caches && !notes.caches_dropped)
        std::fprintf(stderr, "cannot drop the caches (not root?): measuring with them warm\n");

    std::vector<case_result> results;
    for (const case_plan& plan : cases_of(o)) {
        bool dropped = notes.caches_dropped;
        results.push_back(measure(plan, o, dropped));
        // The note stays true only while each case reports true; one false makes the report say
        // the caches were not dropped.
        notes.caches_dropped = notes.caches_dropped && dropped;
    }
    notes.load_after = load_average();
    write_json(o.out + ".json", notes, results);
    write_csv(o.out + ".csv", results);
    write_markdown(o.out + ".md", notes, results);
    // Reads the finished file back, so the terminal shows the same table that was saved.
    std::ifstream table(o.out + ".md");
    std::cout << table.rdbuf();
    return 0;
}

}  // namespace
}  // namespace bench

int main(int argc, char** argv) {
    try {
        return bench::main_of(argc, argv);
    } catch (const std::exception& failure) {
        std::fprintf(stderr, "pklock_bench: %s\n", failure.what());
        return 1;
    }
}
