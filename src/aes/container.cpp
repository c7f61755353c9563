/*
 * Builds, checks and reads the byte layout of a container: fixed opening, stored name with its
 * length, second key, payload head, payload, end mark. What head() writes is what read_layout()
 * takes apart again, and that parser serves bytes in memory and open files alike through
 * byte_source. savepk and loadpk move whole records on top of these two, while read_restorable
 * also asks whether the stored name can be used on this host. Payload bytes pass through
 * unchanged; no encryption happens here.
 */
#include "container.h"

#include <array>
#include <cstring>
#include <random>

#include "aes.h"
#include "pending_file.h"
#include "tools.h"
#include "utf8.h"

namespace aes {
namespace container {
namespace {

using namespace std::string_view_literals;

// Header, record open, slot 0, group mark, the first key with its text tag and length, slot 1
// and the name's text tag.
constexpr std::string_view before_name =
    "\x80\x03\x7D\x71\x00\x28\x58\x0E\x00\x00\x00"
    "encodefilename"
    "\x71\x01\x58"sv;
// Slot 2, the second key with its text tag and length, slot 3.
constexpr std::string_view after_name =
    "\x71\x02\x58\x0A\x00\x00\x00"
    "encodetext"
    "\x71\x03"sv;
// One length byte follows, so this head reaches payloads of up to 255 bytes.
constexpr char short_head = 0x43;
// Four length bytes follow, lowest first.
constexpr char long_head = 0x42;

// Lowest byte first: 256 goes out as 00 01 00 00.
void append_u32(std::string& out, std::uint32_t value) {
    for (int shift = 0; shift < 32; shift += 8) out += static_cast<char>((value >> shift) & 0xFF);
}

// Undoes append_u32, starting from the highest byte. Without the cast to unsigned char, a byte of
// 0x80 or more could sign-extend and overwrite the bits above it.
std::uint32_t u32_at(const char* bytes) {
    std::uint32_t value = 0;
    for (int k = 3; k >= 0; --k) value = (value << 8) | static_cast<unsigned char>(bytes[k]);
    return value;
}

[[noreturn]] void refuse(const fs::path& p, const std::string& why) {
    throw error(errc::not_a_container, p, why);
}

}  // namespace

// payload_size has to fit 32 bits, because the cast below keeps only the low ones; savepk checks
// this before it calls. A payload of 240 bytes gets a 2-byte head, one of 256 bytes a 5-byte head.
std::string head(std::string_view stored_name, std::uint64_t payload_size) {
    std::string out;
    out.reserve(before_name.size() + 4 + stored_name.size() + after_name.size() + 5);
    out += before_name;
    append_u32(out, static_cast<std::uint32_t>(stored_name.size()));
    out += stored_name;
    out += after_name;
    if (payload_size <= 0xFF) {
        out += short_head;
        out += static_cast<char>(payload_size);
    } else {
        out += long_head;
        append_u32(out, static_cast<std::uint32_t>(payload_size));
    }
    return out;
}

std::size_t memory_source::read_at(std::uint64_t offset, char* buffer, std::size_t size) {
    // string_view::copy throws for an offset past the end, whereas a source reports such a read as
    // 0 bytes. Nearer the end, copy itself shortens the read.
    if (offset >= bytes_.size()) return 0;
    return bytes_.copy(buffer, size, static_cast<std::size_t>(offset));
}

// Checks the pieces in file order, and each length before it is relied on. The payload itself is
// not read, only the bytes around it, so the cost does not grow with the payload.
layout read_layout(byte_source& bytes, const fs::path& p) {
    const std::uint64_t size = bytes.size();

    std::array<char, before_name.size() + 4> start;
    if (bytes.read_at(0, start.data(), start.size()) != start.size()) refuse(p, "too short");
    if (std::memcmp(start.data(), before_name.data(), before_name.size()) != 0)
        refuse(p, "unknown header");
    const std::uint32_t name_size = u32_at(start.data() + before_name.size());
    // Bounds the buffer allocated below, whose size would otherwise rest on four unchecked bytes
    // of the file.
    if (name_size > max_stored_name) refuse(p, "stored name too long");

    // The name, the second key and the longest payload head; a short head needs 3 bytes less.
    const std::uint64_t name_offset = start.size();
    std::string middle(name_size + after_name.size() + 5, '\0');
    const std::size_t got = bytes.read_at(name_offset, middle.data(), middle.size());
    // A short read alone is no failure, since a small container may end before the buffer is full.
    // The least that must be there is a short head: its mark and one length byte.
    if (got < name_size + after_name.size() + 2) refuse(p, "cut short");
    // Drops the part that was not filled, so the size test for the long head counts only bytes
    // that came from the source.
    middle.resize(got);

    layout found;
    found.stored_name = middle.substr(0, name_size);
    if (!utf8::is_valid_stored(found.stored_name)) refuse(p, "stored name is not UTF-8");
    if (middle.compare(name_size, after_name.size(), after_name) != 0)
        refuse(p, "unknown second key");

    // For the name a.txt, name_offset is 28 + 4 = 32 and head_at is 5 + 19 = 24, so the payload
    // starts at 58 after a short head and at 61 after a long one.
    const std::size_t head_at = name_size + after_name.size();
    if (middle[head_at] == short_head) {
        found.payload_size = static_cast<unsigned char>(middle[head_at + 1]);
        found.payload_offset = name_offset + head_at + 2;
    } else if (middle[head_at] == long_head && middle.size() >= head_at + 5) {
        found.payload_size = u32_at(middle.data() + head_at + 1);
        found.payload_offset = name_offset + head_at + 5;
    } else {
        refuse(p, "unknown payload head");
    }

    // Holds the stated length against the real size before a caller allocates for it, as loadpk
    // does. Bytes beyond the end mark are accepted.
    if (size < found.payload_offset + found.payload_size + tail.size())
        refuse(p, "payload runs past the end of the file");
    std::array<char, tail.size()> end;
    if (bytes.read_at(found.payload_offset + found.payload_size, end.data(), end.size()) !=
            end.size() ||
        std::string_view(end.data(), end.size()) != tail)
        refuse(p, "no end mark after the payload");
    return found;
}

// Lets an open file go through the same parser as memory; refusals carry the path from
// box.where().
layout read_layout(fs::file& box) {
    // The file as it was opened: its size then, its bytes read where they lie.
    class file_source final : public byte_source {
      public:
        explicit file_source(fs::file& file) : file_(file) {}
        std::size_t read_at(std::uint64_t offset, char* buffer, std::size_t size) override {
            return file_.read_at(offset, buffer, size);
        }
        std::uint64_t size() const override { return file_.size(); }

      private:
        fs::file& file_;
    } source(box);
    return read_layout(source, box.where());
}

// Both errors carry the container's path rather than the stored name's, because passed_over_as
// compares that path with the file at hand.
fs::path name_to_restore(const std::string& stored, const fs::path& container_path) {
    fs::path host;
    switch (fs::check_stored_name(stored, host)) {
        case fs::name_check::ok:
            return host;
        case fs::name_check::too_long:
            throw error(errc::name_too_long, container_path,
                        "the stored name \"" + stored + "\" is longer than a file name can be");
        case fs::name_check::unsafe:
            break;
    }
    throw error(errc::unsafe_stored_name, container_path,
                "the stored name \"" + stored + "\" does not name a file in this folder");
}

layout read_restorable(fs::file& box) {
    layout found = read_layout(box);
    // Called only for its throw; the host name it returns is dropped.
    name_to_restore(found.stored_name, box.where());
    return found;
}

// Sorts a failure into a reason for passing the file over, or nullopt when it is not one. A
// failure about another path never counts.
std::optional<passed_over::why> passed_over_as(const error& failure, const fs::path& file) {
    if (failure.path() != file) return std::nullopt;
    switch (failure.kind()) {
        case errc::not_a_container:
            return passed_over::why::not_a_container;
        case errc::no_access:
            // Only a failure to open counts; access denied in a later operation gives nullopt.
            if (failure.failed_operation() != operation::open) break;
            return passed_over::why::unreadable_container;
        case errc::unsafe_stored_name:
        case errc::name_too_long:
            // These kinds count only when no operation is recorded as failed, which separates a
            // refused stored name from a system call that failed.
            if (failure.failed_operation() != operation::none) break;
            return passed_over::why::refused_stored_name;
        default:
            break;
    }
    return std::nullopt;
}

}  // namespace container

// Nothing here looks for an existing file, so the caller has to deal with a name already taken.
// The generator is per thread, so concurrent calls need no lock.
std::string pkname() {
    thread_local std::mt19937 draw{std::random_device{}()};
    std::string letters = "abcdefghijklmnopqrstuvwxyz";
    // The first eight places of a partial shuffle: distinct letters, in the order drawn.
    for (std::size_t i = 0; i < 8; ++i) {
        // The range starts at i, so letters already placed are never drawn again.
        std::uniform_int_distribution<std::size_t> pick(i, letters.size() - 1);
        std::swap(letters[i], letters[pick(draw)]);
    }
    return letters.substr(0, 8) + ".pk";
}

void savepk(const std::filesystem::path& folder, const std::string& name,
            const encodelist& record) {
    const fs::path target = folder / name;
    // Comes before anything is opened or written, and keeps the length within what head() can
    // store.
    if (record.encodetext.size() > container::max_payload)
        throw error(errc::file_too_large, target, "the payload exceeds 4 GiB");
    const fs::folder in = fs::folder::open(folder);
    pending_file out(in, target);
    const std::string head = container::head(record.encodefilename, record.encodetext.size());
    out.write(head.data(), head.size());
    out.write(record.encodetext.data(), record.encodetext.size());
    out.write(container::tail.data(), container::tail.size());
    // Offers the given name on attempt 0 and nothing afterwards, so a clash cannot end in a
    // container under another name.
    out.place([&](unsigned attempt) -> std::optional<fs::path> {
        if (attempt > 0) return std::nullopt;
        return fs::path(name);
    });
}

encodelist loadpk(const std::filesystem::path& path) {
    const fs::folder in = fs::folder::open(path.parent_path());
    fs::file box = fs::open_source(in, path.filename());
    container::layout found = container::read_layout(box);
    encodelist record{std::move(found.stored_name), std::string(found.payload_size, '\0')};
    // The file can still shrink between the layout check and this read, so a short count is an
    // error and no partly filled record is returned.
    if (box.read_at(found.payload_offset, record.encodetext.data(), found.payload_size) !=
        found.payload_size)
        throw error(errc::changed_while_read, path, "the container shrank while being read");
    return record;
}

}  // namespace aes
