// encode and decode: the entry points, driving either direction of a run over a tree or one
// file, and what the two directions share.
#include <functional>
#include <optional>
#include <utility>

#include "aes.h"
#include "container.h"
#include "run.h"
#include "tools.h"
#include "walk.h"

namespace aes {

fs::file open_seen(const fs::folder& in, const fs::path& name, sighting& seen) {
    const std::optional<fs::identity> entry = fs::look(in, name);
    fs::file opened = fs::open_source(in, name);
    if (!entry)
        throw error(errc::changed_while_read, in / name, "the file appeared while it was opened",
                    operation::open);
    seen = {*entry, opened.look()};
    return opened;
}

bool still_as_seen(const fs::folder& in, const fs::path& name, const sighting& seen) {
    const std::optional<fs::identity> entry = fs::look(in, name);
    const std::optional<fs::identity> contents = fs::look(in, name, true);
    return entry && contents && *entry == seen.entry && *contents == seen.contents;
}

bool is_claim_left(const fs::folder& in, const fs::path& name) {
    if (!container::has_drawn_shape(name)) return false;
    const std::optional<fs::identity> there = fs::look(in, name);
    return there && there->size == 0;
}

[[noreturn]] void throw_changed(const fs::path& file) {
    throw error(errc::changed_while_read, file,
                "it was changed, replaced or moved while the run had it in hand; it is left as it "
                "is now");
}

run::run(std::string_view key, observer* watch, std::size_t buffer_size)
    : cipher_(padding(key)), watch_(watch) {
    buffer_.resize(buffer_size);
}

void run::stop_if_asked(const fs::path& file) const {
    if (watch_ && watch_->stop_requested())
        throw error(errc::cancelled, file, "stopped before this file");
}

void run::chunk_done(const fs::path& file, std::uint64_t done, std::uint64_t size) const {
    if (!watch_) return;
    watch_->bytes_done(done, size);
    if (done < size && watch_->stop_requested())
        throw error(errc::cancelled, file, "stopped inside this file, which is left as it was");
}

void run::tell_left_behind(error& failure) {
    if (!left_behind_) return;
    error left = std::move(*left_behind_);
    left_behind_.reset();
    if (failure.then()) left.set_then(*failure.then());
    failure.set_then(left);
}

std::string padding(std::string_view text) {
    std::string padded(text);
    padded.resize(whole_blocks(text.size()), ' ');
    return padded;
}

namespace {

// Whether the observer asks to stop: for waiting on another run's lock.
std::function<bool()> stop_asked(observer* watch) {
    return [watch] { return watch && watch->stop_requested(); };
}

// A single file named by the user: its folder, opened as the user named it and locked as a walk
// locks it, and its name there.
template <typename Handle>
void in_its_folder(const fs::path& filepath, observer* watch, Handle handle) {
    fs::folder in = fs::folder::open(filepath.parent_path());
    if (!in.lock(stop_asked(watch)))
        throw error(errc::cancelled, in.where(),
                    "stopped while another run was working in this folder");
    handle(in, filepath.filename());
}

// Hands the run every file of the tree, or the one file, under the folder locks. Every failure
// ends the run while its folder is still open: what the run has in flight there (encryption's
// deletions, restoration's containers still to delete) is finished, or taken back, as handling
// the files one at a time would have left it, before the folder closes.
void drive(const std::filesystem::path& filepath, observer* watch, run& direction) {
    auto finishing = [&](const auto& step) {
        try {
            step();
        } catch (error& failure) {
            direction.finish_after(failure);
            throw;
        } catch (...) {
            direction.finish_quietly();
            throw;
        }
    };
    if (fs::is_folder(filepath)) {
        // An observer may throw when told of a passed-over entry too, amid a folder's direction.
        walk(filepath,
             {[&](const fs::folder& in, const fs::path& name) {
                  finishing([&] { direction.file(in, name, true); });
              },
              [&](const passed_over& entry) { finishing([&] { direction.passed(entry); }); },
              [&](const fs::folder&) { finishing([&] { direction.leave_folder(); }); }, true,
              stop_asked(watch)});
    } else {
        in_its_folder(filepath, watch, [&](const fs::folder& in, const fs::path& name) {
            finishing([&] {
                direction.file(in, name, false);
                direction.leave_folder();
            });
        });
    }
}

}  // namespace

void encode(const std::filesystem::path& filepath, std::string_view key, observer* watch) {
    drive(filepath, watch, *encryption(key, watch, false));
}

void encode_skipping_containers(const std::filesystem::path& filepath, std::string_view key,
                                observer* watch) {
    drive(filepath, watch, *encryption(key, watch, true));
}

void decode(const std::filesystem::path& filepath, std::string_view key, observer* watch) {
    drive(filepath, watch, *restoration(key, watch));
}

}  // namespace aes
