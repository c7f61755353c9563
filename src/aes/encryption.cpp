// Encryption, one file after another: read, encipher, write, flush and place each container,
// then hand its source over to the deletion worker; and, beside that, the unwinding when a file
// fails, as if the files had been handled one at a time.
#include <algorithm>
#include <cstring>
#include <deque>
#include <exception>
#include <optional>
#include <utility>
#include <vector>

#include "container.h"
#include "deletions.h"
#include "pending_file.h"
#include "run.h"
#include "tools.h"

namespace aes {
namespace {

// Room beside a chunk for a container's head and tail: any name a file system allows fits, so
// the buffer is allocated once and never moved.
constexpr std::size_t head_room = 4096;
constexpr unsigned container_name_draws = 100;
// Containers moved into one folder before it is flushed once for all of them.
constexpr std::size_t containers_per_folder_flush = 32;
// Free space below which a container waits for the scrub beside it to show it has room.
constexpr std::uint64_t little_room = std::uint64_t{1} << 20;

// Whether a file encryption is given is already a container, as the survey tells one: its
// name passes the test (in a folder) and it reads as one. A file that can't be read is not:
// the run meets it as any other file.
bool already_encrypted(const fs::folder& in, const fs::path& name, bool in_a_folder) {
    if (in_a_folder && !container::passes_name_test(name)) return false;
    try {
        fs::file box = fs::open_source(in, name);
        container::read_restorable(box);
        return true;
    } catch (const error&) {
        return false;
    }
}

// A claim a placement left is no file of the user's: a container of it would only restore to
// one more empty drawn name. It stays, and decryption takes it away. Left, it loses nothing
// whatever it is; taken here, an empty file of the user's that merely has that shape would go
// without anything asked to be restored. A name that can't be looked at is met as any other.
bool leaves_claim_alone(const fs::folder& in, const fs::path& name) {
    try {
        return is_claim_left(in, name);
    } catch (const error&) {
        return false;
    }
}

// Keeps the first second failure met on the way.
void attach(error& first, const error& second) {
    if (!first.then()) first.set_then(second);
}

class encrypting final : public run {
  public:
    encrypting(std::string_view key, observer* watch, bool leave_containers)
        : run(key, watch, chunk_size + head_room), leave_containers_(leave_containers) {}

    void file(const fs::folder& in, const fs::path& name, bool in_a_folder) override {
        if (leaves_claim_alone(in, name)) return;
        if (leave_containers_ && already_encrypted(in, name, in_a_folder)) return;
        encrypt_file(in, name);
    }
    void leave_folder() override { finish_placed(); }
    void finish_after(error& failure) override { finish_placed_after(failure); }
    void finish_quietly() noexcept override;

  private:
    // Encrypts one file up to its placed container; its source's deletion and scrub follow on
    // the scrubber once its folder is flushed. The observer hears of the file's start here and of
    // its end once its deletion is done, in file order, always on this thread.
    void encrypt_file(const fs::folder& in, const fs::path& name);
    void encrypt_one(const fs::folder& in, const fs::path& name);
    void encrypt_once(const fs::folder& in, const fs::path& name);
    // Gives up the container in writing when a scrub waits for room (scrubber::writing).
    void give_room_if_wanted(const fs::path& file) const;
    // Whether a file handed to the scrubber or waiting for its folder's flush is this one: a
    // hard link, or a link to it. Its deletion changes what a look at this one sees.
    bool in_flight(const fs::identity& contents) const;
    // Flushes the folder of the containers placed so far and hands their sources to the
    // scrubber.
    void hand_over();
    // Tells the observer of the deletions done since it was last told.
    void tell_finished();
    // Tells the observer of the file now in hand; also of an earlier one again, when a failure
    // that ends the run belongs to it, so that what the faces name as the file in hand is the
    // failing one.
    void tell_started(const fs::path& file) {
        if (file == last_started_) return;
        last_started_ = file;
        if (watch_) watch_->file_started(file);
    }
    // Flushes the folder of the containers placed so far, hands their sources to the scrubber and
    // waits for every deletion: called before a folder closes, and before the run ends. Throws the
    // failure of the first file in file order that failed, having left the disk as handling the
    // files one at a time would have left it at that failure.
    void finish_placed();
    // The same after the file in hand failed or the run was stopped there: the files before it
    // are finished as they would have been before it was reached. A failure of one of them is
    // then the run's, with this one attached.
    void finish_placed_after(const error& failure);
    [[noreturn]] void folder_flush_failed(const error& failure);
    // After a deletion failed: takes away the containers of every file after it, placed but
    // with its source still there, and throws that failure, with later attached if given.
    [[noreturn]] void give_up(const error* later = nullptr);

    bool leave_containers_;
    // Containers placed in placing_in_ whose folder is not flushed yet, and the files
    // handed to the scrubber that the observer has not yet heard finished, each in file order.
    struct placed {
        fs::path file;
        fs::path name;
        fs::path container;
        sighting seen;
    };
    struct handed {
        fs::path file;
        fs::identity contents;
    };
    scrubber scrubber_;
    const fs::folder* placing_in_ = nullptr;
    std::vector<placed> placed_;
    std::deque<handed> handed_;
    std::size_t told_finished_ = 0;
    fs::path last_started_;
};

void encrypting::encrypt_file(const fs::folder& in, const fs::path& name) {
    const fs::path file = in / name;
    tell_finished();
    if (scrubber_.failed()) give_up();
    stop_if_asked(file);
    tell_started(file);
    const fs::serving serves(file);
    encrypt_one(in, name);
}

void encrypting::encrypt_one(const fs::folder& in, const fs::path& name) {
    try {
        encrypt_once(in, name);
    } catch (error& failure) {
        tell_left_behind(failure);
        // Out of room for the container: the sources waiting for their deletion free theirs.
        const operation failed = failure.failed_operation();
        const bool writing = failed == operation::create || failed == operation::write ||
                             failed == operation::flush || failed == operation::set_attributes ||
                             failed == operation::move;
        if (failure.kind() != errc::disk_full || !writing || failure.then() ||
            (placed_.empty() && handed_.empty()))
            throw;
        finish_placed();
        encrypt_once(in, name);
    }
}

void encrypting::encrypt_once(const fs::folder& in, const fs::path& name) {
    const fs::path source_path = in / name;
    sighting seen;
    fs::file source = open_seen(in, name, seen);
    if (in_flight(seen.contents)) {
        // Read only once the other name is gone, as one file after another would: its deletion
        // changes this one's change time, which the check before this one's deletion compares.
        source = fs::file{};
        finish_placed();
        source = open_seen(in, name, seen);
    }
    const std::uint64_t size = source.size();
    const std::uint64_t payload_size = whole_blocks(size);
    if (payload_size > container::max_payload)
        throw error(errc::file_too_large, source_path,
                    "a container holds at most 4 GiB less one byte");

    // While the container is written, until it is placed: see scrubber::writing.
    struct writing_now {
        scrubber* scrubs;
        explicit writing_now(scrubber& s) : scrubs(&s) { scrubs->writing(true); }
        ~writing_now() { end(); }
        void end() {
            if (scrubs) std::exchange(scrubs, nullptr)->writing(false);
        }
    } writing(scrubber_);
    pending_file container_file(in, source_path, left_behind_,
                                "the enciphered container as far as it was written");
    const std::string head = container::head(fs::stored_name(name), payload_size);
    char* out = buffer(head.size() + chunk_size + container::tail.size());
    std::memcpy(out, head.data(), head.size());
    std::size_t used = head.size();
    for (chunks read(source, 0, size, cipher_, chunks::way::encipher, source_path,
                     "the file shrank");
         read.more();) {
        used += read.next(out + used);
        if (read.more()) {
            give_room_if_wanted(source_path);
            container_file.write(out, used);
            used = 0;
        }
        chunk_done(source_path, read.done(), size);
    }
    char probe;
    if (source.read_at(size, &probe, 1) != 0)
        throw error(errc::changed_while_read, source_path, "the file grew");
    std::memcpy(out + used, container::tail.data(), container::tail.size());
    give_room_if_wanted(source_path);
    container_file.write(out, used + container::tail.size());
    const std::uint64_t dummies_before = scrubber_.dummies();
    container_file.set_attributes(source.attributes_now());
    source = fs::file{};  // closed before its deletion: Windows won't delete an open file

    // On a nearly full disk, placed only once the scrub beside it is seen to have room left:
    // otherwise, given up.
    if (fs::room_left(in).value_or(0) < little_room) scrubber_.await_dummy_after(dummies_before);
    give_room_if_wanted(source_path);
    const fs::path placed_as = container_file.place(
        [&](unsigned attempt) -> std::optional<fs::path> {
            if (attempt == container_name_draws) return std::nullopt;
            return fs::path(pkname());
        },
        pending_file::folder_flush::by_caller);
    if (scrubber_.wants_room()) {
        // Its writing took the room a scrub needed: one file after another would have written it
        // only after that scrub. Its source is still there, untouched.
        fs::remove(in, placed_as);
        give_room_if_wanted(source_path);
    }
    writing.end();  // before hand_over, which may wait for the scrubber
    placing_in_ = &in;
    placed_.push_back({source_path, name, placed_as, seen});
    // One folder flush for several containers; sooner when the scrubber runs out of work, so
    // that it never waits long for the next sources.
    if (placed_.size() == containers_per_folder_flush || scrubber_.running_dry()) hand_over();
}

void encrypting::give_room_if_wanted(const fs::path& file) const {
    // Thrown as the disk's own refusal: encrypt_one waits for the deletions and tries again.
    if (scrubber_.wants_room())
        throw error(errc::disk_full, file,
                    "no room for a scrub while its container was written; written again after it",
                    operation::write);
}

bool encrypting::in_flight(const fs::identity& contents) const {
    return std::any_of(placed_.begin(), placed_.end(),
                       [&](const placed& p) { return p.seen.contents.same_file(contents); }) ||
           std::any_of(handed_.begin(), handed_.end(),
                       [&](const handed& h) { return h.contents.same_file(contents); });
}

void encrypting::hand_over() {
    if (placed_.empty()) return;
    fs::serving serves;
    for (const placed& p : placed_) serves.add(p.file);
    const fs::folder& in = *placing_in_;
    try {
        fs::sync(in);
    } catch (const error& failure) {
        folder_flush_failed(failure);
    }
    // Only now may the sources go: their containers and the folder are durable.
    for (placed& p : placed_) {
        handed_.push_back({p.file, p.seen.contents});
        deletion job;
        job.in = &in;
        job.name = std::move(p.name);
        job.container = std::move(p.container);
        job.seen = p.seen;
        scrubber_.give(std::move(job));
    }
    placed_.clear();
}

void encrypting::tell_finished() {
    const std::size_t done = scrubber_.done();
    for (; told_finished_ < done; ++told_finished_) {
        const fs::path file = std::move(handed_.front().file);
        handed_.pop_front();
        if (watch_) watch_->file_finished(file);
    }
}

void encrypting::finish_placed() {
    if (!scrubber_.failed()) hand_over();
    scrubber_.wait();
    tell_finished();
    if (scrubber_.failed()) give_up();
}

void encrypting::finish_placed_after(const error& failure) {
    if (!scrubber_.failed()) {
        try {
            hand_over();
        } catch (error& earlier) {
            if (failure.kind() != errc::cancelled) attach(earlier, failure);
            throw;
        }
    }
    scrubber_.wait();
    tell_finished();
    if (scrubber_.failed()) give_up(&failure);
}

void encrypting::finish_quietly() noexcept {
    try {
        finish_placed();
    } catch (...) {
    }
    // Whatever happened, nothing runs on past this: the folder may close.
    scrubber_.wait();
}

// As if the files had been placed one at a time: the first of them met the failed flush with its
// container beside its source, and the later ones were never reached, so their containers go.
void encrypting::folder_flush_failed(const error& failure) {
    const placed& first = placed_.front();
    error reported(failure.kind(), first.file,
                   failure.reason() + " (while flushing its folder, its container placed as " +
                       first.container.string() + ")",
                   failure.failed_operation());
    // The files handed over before come first.
    scrubber_.wait();
    if (scrubber_.failed()) give_up(&reported);  // first's container goes too then
    for (std::size_t i = 1; i < placed_.size(); ++i) {
        try {
            fs::remove(*placing_in_, placed_[i].container);
        } catch (const error& second) {
            attach(reported, second);  // a container beside its source loses nothing
        }
    }
    placed_.clear();
    tell_finished();
    tell_started(reported.path());
    throw reported;
}

// A deletion failed: one file at a time would have stopped there, before any later file was
// placed. The later files whose containers are placed (flushed or not) still have their sources,
// not yet deleted, so taking those containers away again leaves each as that order would: the
// source alone, untouched. Their temporary files are removed as the run unwinds.
void encrypting::give_up(const error* later) {
    std::vector<deletion> not_run;
    const std::exception_ptr failure = scrubber_.take_failure(not_run);
    std::optional<error> second;
    const auto take_away = [&](const fs::folder& in, const fs::path& container) {
        try {
            fs::remove(in, container);
        } catch (const error& failed) {
            if (!second) second = failed;
        }
    };
    for (const deletion& job : not_run) take_away(*job.in, job.container);
    for (const placed& p : placed_) take_away(*placing_in_, p.container);
    placed_.clear();
    tell_finished();
    // The failure is the file's whose deletion failed, on the scrubber, whichever file the run
    // had in hand by then.
    if (!handed_.empty()) tell_started(handed_.front().file);
    handed_.clear();  // the failed file and those not run: never finished
    try {
        std::rethrow_exception(failure);
    } catch (error& first) {
        if (later && later->kind() != errc::cancelled) attach(first, *later);
        if (second) attach(first, *second);
        throw;
    }
}

}  // namespace

std::unique_ptr<run> encryption(std::string_view key, observer* watch, bool leave_containers) {
    return std::make_unique<encrypting>(key, watch, leave_containers);
}

}  // namespace aes
