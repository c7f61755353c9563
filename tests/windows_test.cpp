// What only Windows has: drive letters and backslashes, paths past MAX_PATH, UTF-16 names, device
// names, junctions, share modes, the read-only attribute.
#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <gtest/gtest.h>
#include <windows.h>
#include <winioctl.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <functional>
#include <iostream>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <stdexcept>
#include <string>
#include <vector>

#include "aes.h"
#include "faults.h"
#include "fs.h"
#include "temp_folder.h"
#include "tools.h"

namespace {

using namespace testing_support;
const std::string password = "pw";

struct handle_closer {
    void operator()(HANDLE h) const { ::CloseHandle(h); }
};
using owned_handle = std::unique_ptr<void, handle_closer>;

// Wine runs on a host whose file system it maps. Its own CreateSymbolicLinkW makes nothing, and
// its DeleteFileW and RemoveDirectoryW follow a link and delete its target, but the host's
// symbolic links show as Windows's: the host's ln and rm make and remove them.
bool under_wine() {
    return ::GetProcAddress(::GetModuleHandleW(L"ntdll.dll"), "wine_get_version") != nullptr;
}

std::wstring host_path(const stdfs::path& p) {
    using to_unix = char*(CDECL*)(const wchar_t*);
    const auto unix_name = reinterpret_cast<to_unix>(reinterpret_cast<void (*)()>(
        ::GetProcAddress(::GetModuleHandleW(L"kernel32.dll"), "wine_get_unix_file_name")));
    char* name = unix_name ? unix_name(p.c_str()) : nullptr;
    const std::wstring wide = name ? stdfs::path(name).native() : std::wstring();
    ::HeapFree(::GetProcessHeap(), 0, name);
    return wide;
}

// Wine gives no handle to wait on for a host program, and passes quotes on to it: the arguments
// hold no spaces, and done() tells when it has finished.
bool on_wine_host(const std::wstring& program, const std::vector<stdfs::path>& arguments,
                  const std::function<bool()>& done) {
    std::wstring command = program;
    for (const stdfs::path& argument : arguments) {
        const std::wstring host = host_path(argument);
        if (host.empty() || host.find(L' ') != std::wstring::npos) return false;
        command += L" " + host;
    }
    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    PROCESS_INFORMATION started{};
    if (!::CreateProcessW(nullptr, command.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr,
                          &startup, &started))
        return false;
    const owned_handle process(started.hProcess), thread(started.hThread);
    for (int waited = 0; waited < 500 && !done(); ++waited) ::Sleep(10);
    return done();
}

bool present(const stdfs::path& p) {
    return ::GetFileAttributesW(p.c_str()) != INVALID_FILE_ATTRIBUTES;
}

std::vector<aes::fs::entry> entries_of(const stdfs::path& folder) {
    return aes::fs::list(aes::fs::folder::open(folder));
}

// Counts the files a run creates, the temporary ones included.
struct creation_counter {
    int created = 0;
    scoped_fault_hook hook{[this](const aes::fs::call& c) {
        if (c.what == aes::operation::create) ++created;
        return 0;
    }};
};

// A link made for one test and removed, as itself, at its end, before its target goes.
class scoped_link {
  public:
    enum kind { junction, folder_symlink, file_symlink };

    scoped_link(stdfs::path link, const stdfs::path& target, kind made_as)
        : link_(std::move(link)), kind_(made_as) {
        if (kind_ == junction) {
            made_ = make_junction(target);
        } else {
            const DWORD flags = (kind_ == folder_symlink ? SYMBOLIC_LINK_FLAG_DIRECTORY : 0) |
                                0x2;  // SYMBOLIC_LINK_FLAG_ALLOW_UNPRIVILEGED_CREATE
            made_ = ::CreateSymbolicLinkW(link_.c_str(), target.c_str(), flags) &&
                    (::GetFileAttributesW(link_.c_str()) & FILE_ATTRIBUTE_REPARSE_POINT) &&
                    present(link_);
            if (!made_ && under_wine())
                made_ = by_host_ =
                    on_wine_host(L"/bin/ln -s", {target, link_}, [&] { return present(link_); });
        }
    }
    ~scoped_link() {
        if (!made_) return;
        if (by_host_)
            on_wine_host(L"/bin/rm", {link_}, [&] { return !present(link_); });
        else if (kind_ == file_symlink)
            ::DeleteFileW(link_.c_str());
        else
            ::RemoveDirectoryW(link_.c_str());
    }
    scoped_link(const scoped_link&) = delete;
    scoped_link& operator=(const scoped_link&) = delete;

    bool made() const { return made_; }

  private:
    // A junction needs no privilege on NTFS.
    bool make_junction(const stdfs::path& target) {
        if (!::CreateDirectoryW(link_.c_str(), nullptr)) return false;
        const std::wstring substitute = L"\\??\\" + stdfs::absolute(target).native();
        const USHORT bytes = static_cast<USHORT>(substitute.size() * sizeof(wchar_t));
        // REPARSE_DATA_BUFFER for a mount point: tag, size, the names' offsets and lengths, then
        // the substitute name and an empty print name, each ended by a null.
        std::vector<char> buffer(8 + 8 + bytes + 2 * sizeof(wchar_t));
        const DWORD tag = IO_REPARSE_TAG_MOUNT_POINT;
        const USHORT data_size = static_cast<USHORT>(buffer.size() - 8);
        const USHORT names[4] = {0, bytes, static_cast<USHORT>(bytes + sizeof(wchar_t)), 0};
        std::memcpy(buffer.data(), &tag, 4);
        std::memcpy(buffer.data() + 4, &data_size, 2);
        std::memcpy(buffer.data() + 8, names, sizeof names);
        std::memcpy(buffer.data() + 16, substitute.data(), bytes);
        bool set = false;
        const HANDLE folder =
            ::CreateFileW(link_.c_str(), GENERIC_WRITE, 0, nullptr, OPEN_EXISTING,
                          FILE_FLAG_BACKUP_SEMANTICS | FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
        if (folder != INVALID_HANDLE_VALUE) {
            const owned_handle guard(folder);
            DWORD returned = 0;
            set = ::DeviceIoControl(folder, FSCTL_SET_REPARSE_POINT, buffer.data(),
                                    static_cast<DWORD>(buffer.size()), nullptr, 0, &returned,
                                    nullptr);
        }
        if (!set) ::RemoveDirectoryW(link_.c_str());
        return set;
    }

    stdfs::path link_;
    kind kind_;
    bool made_ = false;
    bool by_host_ = false;
};

// ---------------------------------------------------------------------------------------------

// The ways a user may type where a file or a folder is, for an absolute path with backslashes.
struct path_form {
    const char* what;
    std::wstring (*spell)(const std::wstring& absolute);
};
const path_form path_forms[] = {
    {"backslashes", [](const std::wstring& a) { return a; }},
    {"slashes",
     [](const std::wstring& a) {
         std::wstring s = a;
         std::replace(s.begin(), s.end(), L'\\', L'/');
         return s;
     }},
    {"mixed",
     [](const std::wstring& a) {
         std::wstring s = a;
         s[s.rfind(L'\\')] = L'/';
         return s;
     }},
    // With the working directory at the test folder, on the same drive.
    {"drive-relative",
     [](const std::wstring& a) {
         return a.substr(0, 2) + stdfs::relative(a, stdfs::current_path()).native();
     }},
    {"rooted, without the drive", [](const std::wstring& a) { return a.substr(2); }},
};

TEST(WindowsPaths, DriveLettersAndBothSeparatorsInFileMode) {
    for (const path_form& form : path_forms) {
        temp_folder folder;
        const scoped_working_directory here(folder.path());
        const stdfs::path d = folder / "f";
        ASSERT_EQ(d.native().substr(1, 2), L":\\") << "the test folder has no drive letter";
        write_file(d / "a.txt", "abc");

        aes::encode(form.spell((d / "a.txt").native()), password);
        const auto names = names_in(d);
        ASSERT_EQ(names.size(), 1u) << form.what;
        ASSERT_TRUE(is_container_name(*names.begin())) << form.what;

        aes::decode(form.spell((d / *names.begin()).native()), password);
        EXPECT_EQ(names_in(d), std::set<std::string>{"a.txt"}) << form.what;
        EXPECT_EQ(read_file(d / "a.txt"), padded("abc")) << form.what;
    }
}

TEST(WindowsPaths, DriveLettersAndBothSeparatorsInFolderMode) {
    for (const path_form& form : path_forms) {
        for (const wchar_t* trailing : {L"", L"\\", L"/"}) {
            temp_folder folder;
            const scoped_working_directory here(folder.path());
            const stdfs::path t = folder / "t";
            write_file(t / "a.txt", "abc");
            write_file(t / "sub" / "b.txt", "def");
            const std::wstring typed = form.spell(t.native()) + trailing;

            aes::encode(typed, password);
            for (const stdfs::path& d : {t, t / "sub"}) {
                const auto names = names_in(d);
                EXPECT_EQ(std::count_if(names.begin(), names.end(), is_container_name), 1)
                    << form.what << " " << d;
            }
            aes::decode(typed, password);
            EXPECT_EQ(tree_of(t), (std::map<std::string, std::string>{
                                      {"a.txt", padded("abc")}, {"sub/b.txt", padded("def")}}))
                << form.what;
        }
    }
}

// Paths past MAX_PATH, reached through their \\?\ form as the engine reaches them.
std::wstring long_form(const stdfs::path& absolute) {
    return L"\\\\?\\" + stdfs::path(absolute).make_preferred().native();
}

void write_long(const stdfs::path& p, const std::string& bytes) {
    const owned_handle made(::CreateFileW(long_form(p).c_str(), GENERIC_WRITE, 0, nullptr,
                                          CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr));
    DWORD written = 0;
    if (made.get() == INVALID_HANDLE_VALUE ||
        !::WriteFile(made.get(), bytes.data(), static_cast<DWORD>(bytes.size()), &written, nullptr))
        throw std::runtime_error("cannot write test file " + p.string());
}

std::string read_long(const stdfs::path& p) {
    const owned_handle opened(::CreateFileW(long_form(p).c_str(), GENERIC_READ, FILE_SHARE_READ,
                                            nullptr, OPEN_EXISTING, 0, nullptr));
    std::string bytes(4096, '\0');
    DWORD got = 0;
    if (opened.get() == INVALID_HANDLE_VALUE ||
        !::ReadFile(opened.get(), bytes.data(), static_cast<DWORD>(bytes.size()), &got, nullptr))
        throw std::runtime_error("cannot read test file " + p.string());
    bytes.resize(got);
    return bytes;
}

// The names in a folder, and with remove, everything under it removed.
std::set<std::string> names_at_long(const stdfs::path& folder, bool remove = false) {
    std::set<std::string> names;
    WIN32_FIND_DATAW found;
    const HANDLE search = ::FindFirstFileW(long_form(folder / "*").c_str(), &found);
    if (search == INVALID_HANDLE_VALUE) return names;
    do {
        const std::wstring name = found.cFileName;
        if (name == L"." || name == L"..") continue;
        names.insert(stdfs::path(name).string());
        if (!remove) continue;
        if (found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) {
            names_at_long(folder / name, true);
            ::RemoveDirectoryW(long_form(folder / name).c_str());
        } else {
            ::DeleteFileW(long_form(folder / name).c_str());
        }
    } while (::FindNextFileW(search, &found));
    ::FindClose(search);
    return names;
}

// Under Wine, drive letters and shares are the host's links in the prefix's dosdevices folder,
// where C: is too: "y:" for a drive, unc/<server>/<share> for \\server\share. Makes one to target;
// removes it, as a link, when it goes.
struct target_and_sight {
    stdfs::path target;
    std::wstring seen;
};

class wine_device {
  public:
    // seen: how Windows programs reach it, to tell when the host's link has come and gone.
    wine_device(const std::wstring& name, const target_and_sight& where) : seen_(where.seen) {
        std::wstring c = host_path(L"C:\\");  // <prefix>/dosdevices/c:/
        while (!c.empty() && c.back() == L'/') c.pop_back();
        if (c.empty()) return;
        host_link_ = c.substr(0, c.rfind(L'/')) + L"/" + name;
        const std::wstring folder = host_link_.substr(0, host_link_.rfind(L'/'));
        on_wine_host(L"/bin/mkdir -p " + folder, {}, [] { return true; });
        ::Sleep(100);
        made_ = on_wine_host(L"/bin/ln -s " + host_path(where.target) + L" " + host_link_, {},
                             [&] { return present(seen_); });
    }
    ~wine_device() {
        if (!made_) return;
        on_wine_host(L"/bin/rm " + host_link_, {}, [&] { return !present(seen_); });
        // Wine takes a moment to settle its drives after one changes: paths on C: fail meanwhile.
        ::Sleep(1000);
    }
    wine_device(const wine_device&) = delete;
    wine_device& operator=(const wine_device&) = delete;

  private:
    std::wstring seen_;
    std::wstring host_link_;
    bool made_ = false;
};

// A folder reached as a network path (\\server\share\…) and through a mapped drive letter works
// as the local path does. On Windows: the drive's administrative share \\localhost\C$ and a letter
// mapped with DefineDosDevice; under Wine, a share and a drive of the prefix's own. A form the
// system does not offer is skipped, and said.
TEST(WindowsPaths, NetworkPathsAndMappedDrivesRoundTrip) {
    temp_folder folder;
    const stdfs::path t = folder / "t";
    write_file(t / "a.txt", "abc");
    write_file(t / "sub" / "b.txt", "def");
    const std::wstring local = t.native();
    ASSERT_EQ(local.substr(1, 2), L":\\") << "the test folder has no drive letter";

    std::vector<std::pair<std::string, std::wstring>> forms;
    std::optional<wine_device> share, drive;
    std::wstring mapped;
    if (under_wine()) {
        share.emplace(L"unc/localhost/pklock-test",
                      target_and_sight{folder.path(), L"\\\\localhost\\pklock-test\\t"});
        forms.emplace_back("UNC", L"\\\\localhost\\pklock-test\\t");
        drive.emplace(L"y:", target_and_sight{folder.path(), L"Y:\\t"});
        forms.emplace_back("mapped drive", L"Y:\\t");
    } else {
        forms.emplace_back("UNC", L"\\\\localhost\\" + local.substr(0, 1) + L"$" + local.substr(2));
        for (wchar_t letter = L'Z'; letter >= L'M' && mapped.empty(); --letter) {
            const std::wstring letter_drive = std::wstring(1, letter) + L":";
            if (::GetDriveTypeW((letter_drive + L"\\").c_str()) == DRIVE_NO_ROOT_DIR &&
                ::DefineDosDeviceW(0, letter_drive.c_str(), folder.path().c_str()))
                mapped = letter_drive;
        }
        if (!mapped.empty()) forms.emplace_back("mapped drive", mapped + L"\\t");
    }

    for (const auto& [what, top] : forms) {
        if (::GetFileAttributesW((top + L"\\a.txt").c_str()) == INVALID_FILE_ATTRIBUTES) {
            std::cout << what << " not offered here (" << ::GetLastError() << "): not tested\n";
            continue;
        }
        aes::encode(top, password);
        for (const stdfs::path& d : {t, t / "sub"}) {
            const auto names = names_in(d);
            EXPECT_EQ(std::count_if(names.begin(), names.end(), is_container_name), 1)
                << what << " " << d;
        }
        aes::decode(top, password);
        EXPECT_EQ(tree_of(t), (std::map<std::string, std::string>{{"a.txt", padded("abc")},
                                                                  {"sub/b.txt", padded("def")}}))
            << what;
        write_file(t / "a.txt", "abc");
        write_file(t / "sub" / "b.txt", "def");
    }
    if (!mapped.empty())
        ::DefineDosDeviceW(DDD_REMOVE_DEFINITION | DDD_EXACT_MATCH_ON_REMOVE, mapped.c_str(),
                           folder.path().c_str());
}

TEST(WindowsPaths, ATreeDeeperThanMaxPathRoundTrips) {
    temp_folder folder;
    const stdfs::path t = folder / "t";
    stdfs::path deep = t;
    ASSERT_TRUE(::CreateDirectoryW(long_form(t).c_str(), nullptr));
    for (int level = 0; level < 12; ++level) {
        deep /= "a-folder-with-a-rather-long-name";
        ASSERT_TRUE(::CreateDirectoryW(long_form(deep).c_str(), nullptr)) << ::GetLastError();
    }
    ASSERT_GT(deep.native().size(), std::size_t{MAX_PATH});
    write_long(t / "top.txt", "top");
    write_long(deep / "bottom.txt", "bottom");

    aes::encode(t, password);
    for (const stdfs::path& d : {t, deep}) {
        const auto names = names_at_long(d);
        EXPECT_EQ(std::count_if(names.begin(), names.end(), is_container_name), 1) << d;
        EXPECT_EQ(names.count("top.txt") + names.count("bottom.txt"), 0u) << d;
    }
    aes::decode(t, password);
    EXPECT_EQ(read_long(t / "top.txt"), padded("top"));
    EXPECT_EQ(read_long(deep / "bottom.txt"), padded("bottom"));
    EXPECT_EQ(names_at_long(deep), std::set<std::string>{"bottom.txt"});
    names_at_long(t, true);
}

// ---------------------------------------------------------------------------------------------

TEST(WindowsNames, StoredNamesThatLeaveTheFolderOrNameADeviceAreRefused) {
    temp_folder folder;
    const std::string cases[] = {
        "..\\x",
        "a\\b",
        "C:x",
        "C:\\x",
        "\\x",  // separators and drives
        "...",
        ". .",
        ".. ",           // Windows drops trailing dots and spaces
        "a.txt:hidden",  // a stream of another file
        // Devices, whatever the case, the extension and trailing dots and spaces.
        "CON",
        "con",
        "Nul.txt",
        "aux.tar.gz",
        "PRN ",
        "nul.",
        "CON .txt",
        "com1",
        "COM9.log",
        "lpt5",
        "LPT\xC2\xB9",
        "com\xC2\xB3.txt",
        "CONIN$",
        "conout$.txt",
    };
    for (const std::string& name : cases) {
        EXPECT_FALSE(aes::host_name(name)) << name;
        const stdfs::path t = folder / "t";
        stdfs::create_directories(t);
        aes::savepk(t, "evil.pk", {name, std::string(16, 'z')});
        const std::string before = read_file(t / "evil.pk");
        {
            const creation_counter creating;
            EXPECT_EQ(failure_of([&] { aes::decode(t / "evil.pk", password); }),
                      aes::errc::unsafe_stored_name)
                << name;
            EXPECT_EQ(creating.created, 0) << name;
        }
        const std::set<std::string> names = names_in(t);
        EXPECT_EQ(names, std::set<std::string>{"evil.pk"}) << name;
        if (names.count("evil.pk")) {
            EXPECT_EQ(read_file(t / "evil.pk"), before) << name;
        }
        // Through the \\?\ form: a file named like a device, had one been restored, is no device.
        names_at_long(t, true);
        ::RemoveDirectoryW(long_form(t).c_str());
        EXPECT_TRUE(names_in(folder.path()).empty()) << name;
    }
    // Dots and spaces within a name are fine, and so are names that only begin like a device.
    for (const char* fine : {"a.b c", "console", "com10", "lpt", "nul-and-void.txt", "xcon"})
        EXPECT_TRUE(aes::host_name(fine)) << fine;
}

// Names are limited to 255 UTF-16 units: a character beyond the BMP takes two.
TEST(WindowsNames, StoredNamesLongerThan255Utf16UnitsAreRefusedBeforeAnythingIsCreated) {
    auto repeated = [](const std::string& piece, int times) {
        std::string whole;
        for (int i = 0; i < times; ++i) whole += piece;
        return whole;
    };
    const std::string emoji = "\xF0\x9F\x98\x80";
    const struct {
        std::string stored;
        aes::fs::name_check expected;
    } cases[] = {
        {std::string(255, 'a'), aes::fs::name_check::ok},
        {std::string(256, 'a'), aes::fs::name_check::too_long},
        {repeated(emoji, 127) + "a", aes::fs::name_check::ok},
        {repeated(emoji, 128), aes::fs::name_check::too_long},
        {repeated("\xE6\x96\x87", 255), aes::fs::name_check::ok},  // three UTF-8 bytes, one unit
    };
    for (const auto& c : cases) {
        aes::fs::path host;
        EXPECT_EQ(aes::fs::check_stored_name(c.stored, host), c.expected) << c.stored.size();
    }

    temp_folder folder;
    aes::savepk(folder.path(), "long.pk", {std::string(256, 'a'), std::string(16, 'z')});
    const creation_counter creating;
    EXPECT_EQ(failure_of([&] { aes::decode(folder / "long.pk", password); }),
              aes::errc::name_too_long);
    EXPECT_EQ(creating.created, 0);
    EXPECT_EQ(names_in(folder.path()), std::set<std::string>{"long.pk"});
}

TEST(WindowsNames, UnpairedSurrogatesTravelAsTheirThreeByteForm) {
    struct {
        std::wstring name;
        std::string stored;
    } const cases[] = {
        {L"f\xD800.txt", "f\xED\xA0\x80.txt"},          // a high surrogate alone
        {L"\xDC00x", "\xED\xB0\x80x"},                  // a low surrogate alone
        {L"\xDBFF", "\xED\xAF\xBF"},                    // the last high surrogate, at the end
        {L"\xDE00\xD83D", "\xED\xB8\x80\xED\xA0\xBD"},  // a pair in the wrong order
        {L"\xD83D\xDE00.png", "\xF0\x9F\x98\x80.png"},  // a proper pair: one four-byte character
        {L"\x6587\x6863.doc", "\xE6\x96\x87\xE6\xA1\xA3.doc"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(aes::fs::stored_name(c.name), c.stored);
        const std::optional<stdfs::path> back = aes::host_name(c.stored);
        ASSERT_TRUE(back) << c.stored;
        EXPECT_TRUE(back->native() == c.name) << c.stored;
    }
}

TEST(WindowsNames, AnUnpairedSurrogateNameRoundTripsOnDisk) {
    temp_folder folder;
    const std::wstring name = L"f\xD800.txt";
    const stdfs::path source = folder.path() / name;

    // A failure names the path too, though it is no valid UTF-16.
    const aes::error e = error_of([&] { aes::encode(source, password); });
    EXPECT_EQ(e.kind(), aes::errc::nothing_at_path);
    EXPECT_NE(std::string(e.what()).find("f\xED\xA0\x80.txt"), std::string::npos) << e.what();

    {
        const HANDLE made = ::CreateFileW(source.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW,
                                          FILE_ATTRIBUTE_NORMAL, nullptr);
        if (made == INVALID_HANDLE_VALUE)
            GTEST_SKIP() << "this file system takes no unpaired surrogate in a name (Wine maps "
                            "names to its host's UTF-8); error "
                         << ::GetLastError();
        const owned_handle guard(made);
        DWORD written = 0;
        ASSERT_TRUE(::WriteFile(made, "abc", 3, &written, nullptr));
    }
    aes::encode(source, password);
    const auto listed = entries_of(folder.path());
    ASSERT_EQ(listed.size(), 1u);
    const stdfs::path box = folder.path() / listed.front().name;
    EXPECT_EQ(aes::loadpk(box).encodefilename, "f\xED\xA0\x80.txt");

    aes::decode(box, password);
    const auto restored = entries_of(folder.path());
    ASSERT_EQ(restored.size(), 1u);
    EXPECT_TRUE(restored.front().name.native() == name);
}

// ---------------------------------------------------------------------------------------------

void links_to_folders_are_listed_but_not_entered(scoped_link::kind kind) {
    temp_folder folder;
    write_file(folder / "outside" / "deep.txt", "deep");
    write_file(folder / "t" / "own.txt", "own");
    const stdfs::path link = folder / "t" / "dirlink";
    const scoped_link made(link, folder / "outside", kind);
    if (!made.made()) GTEST_SKIP() << "this system makes no such link here";

    const auto listed = entries_of(folder / "t");
    ASSERT_EQ(listed.size(), 2u);
    for (const aes::fs::entry& found : listed)
        EXPECT_EQ(found.kind, found.name == "dirlink" ? aes::fs::entry_kind::link_to_folder
                                                      : aes::fs::entry_kind::file);
    EXPECT_TRUE(aes::fs::is_folder(link));  // followed when named directly

    aes::encode(folder / "t", password);
    EXPECT_EQ(read_file(folder / "outside" / "deep.txt"), "deep");
    EXPECT_EQ(names_in(folder / "outside"), std::set<std::string>{"deep.txt"});
    aes::decode(folder / "t", password);
    EXPECT_EQ(read_file(folder / "t" / "own.txt"), padded("own"));
    EXPECT_TRUE(present(link));
}

TEST(WindowsLinks, JunctionsAreListedButNotEntered) {
    links_to_folders_are_listed_but_not_entered(scoped_link::junction);
}

TEST(WindowsLinks, SymbolicLinksToFoldersAreListedButNotEntered) {
    links_to_folders_are_listed_but_not_entered(scoped_link::folder_symlink);
}

TEST(WindowsLinks, ALinkToAFileIsEncryptedAsAFileAndItsTargetStays) {
    if (under_wine()) GTEST_SKIP() << "Wine's DeleteFileW deletes a link's target, not the link";
    temp_folder folder;
    write_file(folder / "outside" / "target.txt", "target");
    stdfs::create_directories(folder / "t");
    const scoped_link link(folder / "t" / "link.txt", folder / "outside" / "target.txt",
                           scoped_link::file_symlink);
    if (!link.made()) GTEST_SKIP() << "this system makes no symbolic link here";

    aes::encode(folder / "t", password);
    EXPECT_EQ(read_file(folder / "outside" / "target.txt"), "target");
    aes::decode(folder / "t", password);
    EXPECT_EQ(read_file(folder / "t" / "link.txt"), padded("target"));
    EXPECT_FALSE(::GetFileAttributesW((folder / "t" / "link.txt").c_str()) &
                 FILE_ATTRIBUTE_REPARSE_POINT);
}

TEST(WindowsLinks, TheScrubNeverWritesThroughALinkPlantedAtTheName) {
    temp_folder folder;
    write_file(folder / "outside.txt", "precious");
    write_file(folder / "t" / "a.txt", "abc");
    if (!scoped_link(folder / "probe", folder / "outside.txt", scoped_link::file_symlink).made())
        GTEST_SKIP() << "this system makes no symbolic link here";
    std::optional<scoped_link> planted;
    {
        scoped_fault_hook plant([&](const aes::fs::call& c) {
            if (c.what == aes::operation::create && c.target == folder / "t" / "a.txt" && !planted)
                planted.emplace(c.target, folder / "outside.txt", scoped_link::file_symlink);
            return 0;
        });
        // Something else under the name being scrubbed is another program's: the scrub stops.
        EXPECT_EQ(failure_of([&] { aes::encode(folder / "t" / "a.txt", password); }),
                  aes::errc::in_use);
    }
    ASSERT_TRUE(planted && planted->made());
    EXPECT_EQ(read_file(folder / "outside.txt"), "precious");
}

// ---------------------------------------------------------------------------------------------

// Entries are named in the \\?\ form, where "NUL" is a file's name like any other: the device is
// never opened, and there is no such file.
TEST(WindowsSources, DevicesAndFoldersAreRefusedWithoutBlocking) {
    temp_folder folder;
    const scoped_working_directory here(folder.path());
    EXPECT_EQ(failure_of([] { aes::encode(L"NUL", password); }), aes::errc::nothing_at_path);
    EXPECT_EQ(failure_of([] { aes::decode(L"CON", password); }), aes::errc::nothing_at_path);
    stdfs::create_directories(folder / "sub");
    EXPECT_EQ(
        failure_of([&] { aes::fs::open_source(aes::fs::folder::open(folder.path()), "sub"); }),
        aes::errc::not_a_regular_file);
    EXPECT_TRUE(names_in(folder.path()) == std::set<std::string>{"sub"});
}

// The source is shared for reading only while it is read: nobody can change it meanwhile, and a
// file another program is writing is left alone.
TEST(WindowsSources, NothingWritesToASourceWhileItIsRead) {
    temp_folder folder;
    const stdfs::path source = folder / "a.txt";
    write_file(source, "abc");
    auto open_for_writing = [&] {
        return ::CreateFileW(source.c_str(), GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE,
                             nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    };
    {
        const owned_handle writer(open_for_writing());
        ASSERT_NE(writer.get(), INVALID_HANDLE_VALUE);
        EXPECT_EQ(failure_of([&] { aes::encode(source, password); }), aes::errc::no_access);
        EXPECT_EQ(names_in(folder.path()), std::set<std::string>{"a.txt"});
    }
    bool refused = false;
    {
        scoped_fault_hook try_to_write([&](const aes::fs::call& c) {
            if (c.what == aes::operation::read && c.target == source) {
                const HANDLE writer = open_for_writing();
                refused =
                    writer == INVALID_HANDLE_VALUE && ::GetLastError() == ERROR_SHARING_VIOLATION;
                if (!refused) ::CloseHandle(writer);
            }
            return 0;
        });
        aes::encode(source, password);
    }
    EXPECT_TRUE(refused);
}

// A run stopped after restoring a file but before deleting its container leaves both. The next
// run finds the file already restored and flushes it before the container goes, through a handle
// opened for reading, which Windows won't flush.
TEST(WindowsSources, AContainerWhoseFileIsAlreadyRestoredIsDeleted) {
    temp_folder folder;
    write_file(folder / "a.txt", "abc");
    aes::encode(folder / "a.txt", password);
    const std::string box = *names_in(folder.path()).begin();
    const std::string container = read_file(folder / box);
    aes::decode(folder / box, password);
    write_file(folder / box, container);

    aes::decode(folder / box, password);
    EXPECT_EQ(names_in(folder.path()), std::set<std::string>{"a.txt"});
    EXPECT_EQ(read_file(folder / "a.txt"), padded("abc"));
}

TEST(WindowsErrors, ReasonsAreTheSystemsOwnWords) {
    temp_folder folder;
    const aes::error e = error_of([&] { aes::encode(folder / "missing.txt", password); });
    EXPECT_EQ(e.kind(), aes::errc::nothing_at_path);
    EXPECT_EQ(e.path(), folder / "missing.txt");
    EXPECT_EQ(e.reason().rfind("opening the file: ", 0), 0u) << e.reason();
    EXPECT_GT(e.reason().size(), std::string("opening the file: ").size() + 3) << e.reason();
}

// ---------------------------------------------------------------------------------------------

struct file_times {
    bool read_only;
    std::int64_t last_write;  // 100 ns ticks since 1601
};

file_times times_of(const stdfs::path& p) {
    WIN32_FILE_ATTRIBUTE_DATA data;
    if (!::GetFileAttributesExW(p.c_str(), GetFileExInfoStandard, &data))
        throw std::runtime_error("cannot look at " + p.string());
    return {(data.dwFileAttributes & FILE_ATTRIBUTE_READONLY) != 0,
            (std::int64_t{data.ftLastWriteTime.dwHighDateTime} << 32) |
                data.ftLastWriteTime.dwLowDateTime};
}

// The attribute is what Windows has of a file's permissions; it travels with the last-write time
// as POSIX modes do. A read-only source is deleted once its container is in place, and so is the
// read-only container once its file is restored.
TEST(WindowsAttributes, ReadOnlyAndTheLastWriteTimeTravelThroughARoundTrip) {
    for (const bool read_only : {true, false}) {
        temp_folder folder;
        const stdfs::path t = folder / "t";
        write_file(t / "a.txt", "abc");
        const std::int64_t when = 125'000'000'001'234'567;  // in 1997, to the tick
        {
            const owned_handle opened(::CreateFileW((t / "a.txt").c_str(), FILE_WRITE_ATTRIBUTES, 0,
                                                    nullptr, OPEN_EXISTING, 0, nullptr));
            const FILETIME time{static_cast<DWORD>(when), static_cast<DWORD>(when >> 32)};
            ASSERT_TRUE(::SetFileTime(opened.get(), nullptr, nullptr, &time));
        }
        if (read_only) {
            ASSERT_TRUE(::SetFileAttributesW((t / "a.txt").c_str(), FILE_ATTRIBUTE_READONLY));
        }

        aes::encode(t, password);
        const auto names = names_in(t);
        ASSERT_EQ(names.size(), 1u) << read_only;
        ASSERT_TRUE(is_container_name(*names.begin()));
        const file_times box = times_of(t / *names.begin());
        EXPECT_EQ(box.read_only, read_only);
        EXPECT_EQ(box.last_write, when) << read_only;

        aes::decode(t, password);
        EXPECT_EQ(names_in(t), std::set<std::string>{"a.txt"}) << read_only;
        EXPECT_EQ(read_file(t / "a.txt"), padded("abc"));
        const file_times restored = times_of(t / "a.txt");
        EXPECT_EQ(restored.read_only, read_only);
        EXPECT_EQ(restored.last_write, when) << read_only;
        ::SetFileAttributesW((t / "a.txt").c_str(), FILE_ATTRIBUTE_NORMAL);
    }
}

// ---------------------------------------------------------------------------------------------

// The folders a run is inside are held open sharing no right to delete: nobody can rename them
// under it, so the paths it reaches their entries by lead where they led.
TEST(WindowsFolders, FoldersARunIsInsideCannotBeRenamed) {
    temp_folder folder;
    const stdfs::path t = folder / "t";
    write_file(t / "sub" / "a.txt", "abc");
    std::vector<DWORD> refusals;
    {
        scoped_fault_hook rename_them([&](const aes::fs::call& c) {
            if (c.what == aes::operation::read && c.target == t / "sub" / "a.txt" &&
                refusals.empty()) {
                for (const stdfs::path& held : {t / "sub", t}) {
                    const stdfs::path away = held.native() + L"-moved";
                    const bool moved = ::MoveFileExW(held.c_str(), away.c_str(), 0);
                    refusals.push_back(moved ? ERROR_SUCCESS : ::GetLastError());
                    if (moved) ::MoveFileExW(away.c_str(), held.c_str(), 0);
                }
            }
            return 0;
        });
        aes::encode(t, password);
    }
    EXPECT_EQ(refusals, (std::vector<DWORD>{ERROR_SHARING_VIOLATION, ERROR_SHARING_VIOLATION}));
    aes::decode(t, password);
    EXPECT_EQ(tree_of(t), (std::map<std::string, std::string>{{"sub/a.txt", padded("abc")}}));
}

// A folder put in the place of a listed one before the walk opens it is not entered.
TEST(WindowsFolders, AFolderSwappedInAfterTheListingIsPassedOver) {
    temp_folder folder;
    const stdfs::path t = folder / "t";
    write_file(t / "sub" / "a.txt", "abc");
    struct passed_record : aes::observer {
        std::vector<aes::passed_over> passed;
        void entry_passed_over(const aes::passed_over& entry) override { passed.push_back(entry); }
    } watch;
    {
        bool swapped = false;
        scoped_fault_hook swap([&](const aes::fs::call& c) {
            if (c.what == aes::operation::open_folder && c.target == t / "sub" && !swapped) {
                swapped = true;
                stdfs::rename(t / "sub", folder / "listed");
                write_file(t / "sub" / "planted.txt", "planted");
            }
            return 0;
        });
        aes::encode(t, password, &watch);
    }
    ASSERT_EQ(watch.passed.size(), 1u);
    EXPECT_EQ(watch.passed[0].entry, t / "sub");
    EXPECT_EQ(watch.passed[0].reason, aes::passed_over::why::unlistable_folder);
    EXPECT_EQ(tree_of(t), (std::map<std::string, std::string>{{"sub/planted.txt", "planted"}}));
    EXPECT_EQ(tree_of(folder / "listed"), (std::map<std::string, std::string>{{"a.txt", "abc"}}));
}

}  // namespace
