/*
 * Does the bare system calls that the engines' times are set against: a flushed copy, the
 * create-and-delete cycles and a folder flush, each throwing with the path when a call fails.
 */
#include "floors.h"

#include <vector>

#include "posix_file.h"

namespace bench {

void copy_flushed(const stdfs::path& source, const stdfs::path& copy) {
    // Allocated at the first call and shared by later ones, so calls must not overlap on several
    // threads.
    static std::vector<char> buffer(std::size_t{1} << 20);
    fd_handle in(source, O_RDONLY | O_CLOEXEC, "open");
    fd_handle out(copy, O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, "create");
    for (;;) {
        const ssize_t got = ::read(in.get(), buffer.data(), buffer.size());
        if (got < 0) fail("read", source);
        if (got == 0) break;
        for (ssize_t done = 0; done < got;) {
            const ssize_t put = ::write(out.get(), buffer.data() + done, got - done);
            if (put < 0) fail("write", copy);
            done += put;
        }
    }
    if (::fsync(out.get()) != 0) fail("fsync", copy);
}

void scrub_cycles(const stdfs::path& dummy, int count) {
    static const char pattern[] = "0000000000000000000000000000000";  // 31 bytes and the NUL
    for (int i = 0; i < count; ++i) {
        {
            // O_EXCL makes a cycle depend on the delete before it: a dummy left in place fails the
            // next create.
            fd_handle out(dummy, O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, "create");
            if (::write(out.get(), pattern, sizeof pattern - 1) != sizeof pattern - 1)
                fail("write", dummy);
        }
        if (::unlink(dummy.c_str()) != 0) fail("delete", dummy);
    }
}

void flush_folder(const stdfs::path& folder) {
    // A file's fsync need not make its name durable; that takes an fsync on the folder's own
    // descriptor.
    fd_handle entries(folder, O_RDONLY | O_DIRECTORY | O_CLOEXEC, "open");
    if (::fsync(entries.get()) != 0) fail("fsync", folder);
}

}  // namespace bench
