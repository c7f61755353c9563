/*
 * Builds the Chinese messages for a run's results, failures, warnings and progress. Each public
 * function is independent and keeps no state: it takes plain values and returns a finished string,
 * with line breaks inside where needed. Paths pass through one helper to become displayable, while
 * error kinds and skip reasons are mapped to fixed phrases. Names and details that arrive as
 * strings are inserted unchanged.
 */
#include "placeholder_words.h"

#include <sstream>

#include "text.h"

namespace win::placeholder {
namespace {

std::string shown(const std::filesystem::path& path) { return to_utf8_shown(path.native()); }

// Returns string literals, so the pointer stays valid and nobody frees it. The switch has no
// default; a value outside the listed ones falls through to the general wording at the end.
const char* wording_of(aes::errc kind) {
    using aes::errc;
    switch (kind) {
        case errc::password_refused:
            return "密码不可用：密码不能为空，也不能超过 32 个字节";
        case errc::nothing_at_path:
            return "找不到这个文件或文件夹";
        case errc::not_a_container:
            return "这不是加密后的文件，或者它已经损坏";
        case errc::unsafe_stored_name:
            return "加密文件里记录的文件名不安全，没有解密";
        case errc::name_too_long:
            return "文件名太长";
        case errc::not_a_regular_file:
            return "这不是普通文件";
        case errc::no_access:
            return "没有访问权限";
        case errc::disk_full:
            return "磁盘空间不足";
        case errc::file_too_large:
            return "文件太大";
        case errc::name_clash:
            return "找不到可用的文件名";
        case errc::changed_while_read:
            return "读取时文件被其他程序改动了";
        case errc::cancelled:
            return "已取消";
        case errc::io_error:
            return "读写出错";
    }
    return "未知错误";
}

const char* why_passed(aes::passed_over::why reason) {
    switch (reason) {
        case aes::passed_over::why::link_to_folder:
            return "指向文件夹的链接";
        case aes::passed_over::why::special_file:
            return "特殊文件";
        case aes::passed_over::why::unlistable_folder:
            return "无法打开的文件夹";
    }
    return "";
}

}  // namespace

// Any value other than encrypt reads as decryption.
std::string verb_text(verb doing) { return doing == verb::encrypt ? "加密" : "解密"; }

std::string finished_text(verb doing, std::uint64_t files,
                          const std::vector<aes::passed_over>& passed) {
    std::ostringstream text;
    text << (doing == verb::encrypt ? "加密完成请牢记密码否则无法解密" : "解密完成") << "\n已"
         << verb_text(doing) << ' ' << files << " 个文件。";
    if (!passed.empty()) {
        text << "\n跳过了 " << passed.size() << " 项：";
        // At most ten entries are listed, so a long list cannot make the notice grow without
        // bound. With 12 skipped, ten are named and the last line counts 2 more; with exactly 10
        // that line is absent.
        for (std::size_t k = 0; k < passed.size() && k < 10; ++k)
            text << "\n" << shown(passed[k].entry) << "（" << why_passed(passed[k].reason) << "）";
        // The check also keeps the unsigned subtraction from wrapping below zero.
        if (passed.size() > 10) text << "\n……另有 " << passed.size() - 10 << " 项";
    }
    return text.str();
}

// Adds lines only for what is known: in_hand, the error's own path, its reason, and the count when
// done is above zero.
std::string failure_text(verb doing, const aes::error& failure,
                         const std::filesystem::path& in_hand, std::uint64_t done) {
    std::ostringstream text;
    text << verb_text(doing) << "失败：" << wording_of(failure.kind());
    // An empty path here means there was nothing to look up, so the message says that no path was
    // entered.
    if (failure.kind() == aes::errc::nothing_at_path && failure.path().empty())
        text << "（没有填写路径）";
    if (!in_hand.empty()) text << "\n文件：" << shown(in_hand);
    // The two paths can differ, and then both are shown; when equal, the file is named once. The
    // comparison is of the path text, so two spellings of one file count as different.
    if (!failure.path().empty() && failure.path() != in_hand)
        text << "\n文件：" << shown(failure.path());
    if (!failure.reason().empty()) text << "\n详细信息：" << failure.reason();
    if (done > 0) text << "\n失败前已处理 " << done << " 个文件。";
    return text.str();
}

// The text states that the remaining files are unchanged, so it suits only a run that stopped
// without altering them.
std::string cancelled_text(verb doing, std::uint64_t done) {
    std::ostringstream text;
    text << verb_text(doing) << "已取消：已处理 " << done << " 个文件，其余文件没有改动。";
    return text.str();
}

std::string password_problem_text(words::password_problem problem) {
    return problem == words::password_problem::empty ? "请输入密码" : "密码太长：最多 32 个字节";
}

// The total is the sum of both counts: 3 looking wrong and 5 looking right read as 3 out of 8.
std::string wrong_password_warning(const aes::survey& surveyed) {
    std::ostringstream text;
    text << "在这个密码下，" << surveyed.looking_wrong << " 个加密文件（共 "
         << surveyed.looking_right + surveyed.looking_wrong
         << " 个）看起来不对，密码可能错了。\n用错误的密码解密会得到乱码文件。";
    return text.str();
}

std::string double_encryption_warning(const aes::survey& surveyed) {
    std::ostringstream text;
    text << "这里已有 " << surveyed.containers.size()
         << " 个加密后的文件。再次加密后，它们要解密两次才能恢复。";
    return text.str();
}

// Only file names are shown, without folders, joined by a separator before each but the first. The
// sentence needs at least one container to make sense.
std::string original_name_offer(const std::string& name,
                                const std::vector<std::filesystem::path>& containers) {
    std::ostringstream text;
    text << name << " 已加密为 ";
    for (std::size_t k = 0; k < containers.size(); ++k)
        text << (k ? "、" : "") << shown(containers[k].filename());
    text << "，要解密吗？";
    return text.str();
}

std::string progress_text(std::uint64_t done, std::uint64_t total, const std::string& current,
                          std::uint64_t bytes_done, std::uint64_t size) {
    std::ostringstream text;
    text << "已处理 " << done << " / " << total << " 个文件\n正在处理：" << current;
    constexpr std::uint64_t mib = 1024 * 1024;
    // Byte counts appear from 16 MiB upwards, that size included. Division drops fractions: 10.5
    // of 40 MiB shows as 10 MB / 40 MB.
    if (size >= 16 * mib) text << "\n" << bytes_done / mib << " MB / " << size / mib << " MB";
    return text.str();
}

}  // namespace win::placeholder
