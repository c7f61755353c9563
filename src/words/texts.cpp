/*
 * Builds the Chinese texts a face shows before, during and after a run, as UTF-8 strings.
 * Everything here is computed from the arguments, with no state kept between calls; only the
 * password confirmation also looks at the current folder, to make a path absolute. Small wording
 * functions for a kind, a step or a reason feed the longer texts, which leave out a line when its
 * value is empty or zero. Questions pair such a text with the labels of their answers.
 */
#include "texts.h"

#include <algorithm>

namespace words {
namespace {

std::string number(std::uint64_t n) { return std::to_string(n); }

// Whether the engine's reason for a failure of this kind holds the system's own message. For
// the other kinds it is the engine's English note, which the Chinese words already say.
bool reason_is_the_systems(const aes::error& failure) {
    // A named step that failed counts as the system's failure whatever the kind, so its message is
    // shown even for kinds the switch below leaves out.
    if (failure.failed_operation() != aes::operation::none) return true;
    switch (failure.kind()) {
        case aes::errc::nothing_at_path:
        case aes::errc::name_too_long:
        case aes::errc::no_access:
        case aes::errc::read_only:
        case aes::errc::not_supported:
        case aes::errc::disk_full:
        case aes::errc::io_error:
            return true;
        default:
            return false;
    }
}

// One failure's lines after the first: where, which step, what the system said.
std::string failure_details(const aes::error& failure, const std::filesystem::path& in_hand) {
    std::string text;
    // The file in hand first; the engine's own path only where it differs (a folder, say).
    if (!in_hand.empty()) text += "\n文件：" + utf8_of(in_hand);
    // With no file in hand this path is the only one told, so it takes the plain file label;
    // otherwise it is marked as the place of the error. Equal paths are told once.
    if (!failure.path().empty() && failure.path() != in_hand)
        text += (in_hand.empty() ? "\n文件：" : "\n出错位置：") + utf8_of(failure.path());
    // An error tied to no step gives an empty string here, and the line is dropped.
    const std::string step = operation_words(failure.failed_operation());
    if (!step.empty()) text += "\n出错的操作：" + step;
    if (reason_is_the_systems(failure) && !failure.reason().empty())
        text += "\n系统提示：" + failure.reason();
    return text;
}

}  // namespace

std::string verb(run_kind kind) { return kind == run_kind::encrypt ? "加密" : "解密"; }

std::string finished_first_line(run_kind kind) {
    return kind == run_kind::encrypt ? "加密完成请牢记密码否则无法解密" : "解密完成";
}

// A run that found nothing still gets the first line, then says so instead of giving a count of 0.
// Entries passed over follow after a blank line, whether or not a file was handled.
std::string finished_text(const outcome& ended) {
    std::string text = finished_first_line(ended.kind);
    if (ended.files_done == 0)
        text += ended.kind == run_kind::encrypt ? "\n没有找到要加密的文件。"
                                                : "\n没有找到要解密的文件。";
    else
        text += (ended.kind == run_kind::encrypt ? "\n已加密 " : "\n已解密 ") +
                number(ended.files_done) + " 个文件。";
    if (!ended.passed.empty()) text += "\n\n" + passed_over_summary(ended.passed);
    return text;
}

// Entries passed over turn a finished run's notice into a warning, since something the user
// pointed at was left as it was.
bool finished_is_warning(const outcome& ended) { return !ended.passed.empty(); }

// The run passes its tally's files_done, which grows only when a file finishes, so a file cut
// short is not in the number.
std::string cancelled_text(run_kind kind, std::uint64_t done) {
    return verb(kind) + "已取消：已处理 " + number(done) + " 个文件，其余文件没有改动。";
}

// Failures before the run come with an empty in_hand and done at 0, so those lines fall away and
// the kind and the error's own details remain. After a run started, in_hand is the file last
// started, which the tally keeps even once that file is finished.
std::string failure_text(run_kind kind, const aes::error& failure,
                         const std::filesystem::path& in_hand, std::uint64_t done,
                         const std::vector<aes::passed_over>& passed) {
    std::string text = verb(kind) + "失败：" + errc_words(failure.kind());
    text += failure_details(failure, in_hand);
    // A second error that followed the first is told with its own details. It gets an empty
    // in_hand, so its path is shown even when it is the file already named above.
    if (const aes::error* then = failure.then())
        text += "\n随后又出错：" + errc_words(then->kind()) + failure_details(*then, {});
    if (done > 0) text += "\n失败前已处理 " + number(done) + " 个文件。";
    if (!passed.empty()) text += "\n\n" + passed_over_summary(passed);
    return text;
}

// The words carry no closing full stop, because failure_text goes on with further lines after
// them. The switch has no default, so a compiler can warn when a new kind lacks its words; the
// return below it still gives such a value a text.
std::string errc_words(aes::errc kind) {
    using aes::errc;
    switch (kind) {
        case errc::password_refused:
            return "密码不可用：密码不能为空，也不能超过 32 个字节（UTF-8 编码，一个汉字占 3 "
                   "个字节）";
        case errc::nothing_at_path:
            return "找不到这个文件或文件夹";
        case errc::not_a_container:
            return "这不是加密后的文件，或者它已经损坏";
        case errc::unsafe_stored_name:
            return "加密文件里记录的文件名不安全（会写到所在文件夹之外），没有解密";
        case errc::name_too_long:
            return "文件名太长";
        case errc::not_a_regular_file:
            return "这不是普通文件（可能是设备、管道或套接字）";
        case errc::no_access:
            return "没有访问权限";
        case errc::read_only:
            return "这个磁盘是只读的";
        case errc::in_use:
            return "文件正被其他程序使用";
        case errc::not_supported:
            return "这个磁盘的文件系统不支持这个操作";
        case errc::disk_full:
            return "磁盘空间不足";
        case errc::file_too_large:
            return "文件太大：加密后的文件最大不能超过 4 GB";
        case errc::name_clash:
            return "找不到可用的文件名";
        case errc::changed_while_read:
            return "处理时文件被其他程序改动了，请稍后再试";
        case errc::cancelled:
            return "已取消";
        case errc::io_error:
            return "读写出错";
    }
    return "未知错误";
}

// An empty result means there is no step to tell, and failure_details then leaves the line out; a
// value outside the list is treated the same way.
std::string operation_words(aes::operation step) {
    using aes::operation;
    switch (step) {
        case operation::none:
            return "";
        case operation::open:
            return "打开文件";
        case operation::read:
            return "读取文件";
        case operation::create:
            return "新建文件";
        case operation::write:
            return "写入文件";
        case operation::flush:
            return "把文件存到磁盘上";
        case operation::set_attributes:
            return "设置文件属性";
        case operation::move:
            return "给文件改名";
        case operation::remove:
            return "删除文件";
        case operation::inspect:
            return "查看文件信息";
        case operation::open_folder:
            return "打开文件夹";
        case operation::list_folder:
            return "列出文件夹内容";
        case operation::flush_folder:
            return "把文件夹存到磁盘上";
    }
    return "";
}

std::string passed_over_words(aes::passed_over::why reason) {
    switch (reason) {
        case aes::passed_over::why::link_to_folder:
            return "指向文件夹的链接，没有进入";
        case aes::passed_over::why::special_file:
            return "不是普通文件（设备、管道或套接字）";
        case aes::passed_over::why::unlistable_folder:
            return "无法打开的文件夹";
        case aes::passed_over::why::link_leads_nowhere:
            return "链接指向的文件已不存在，或不是普通文件";
        case aes::passed_over::why::not_a_container:
            return "不是加密后的文件，或者已经损坏";
        case aes::passed_over::why::unreadable_container:
            return "没有权限读取的加密文件";
        case aes::passed_over::why::refused_stored_name:
            return "加密文件里记录的文件名不安全，没有解密";
    }
    return "跳过";
}

// With 13 entries the first 10 are listed and the last line says 3 more; with exactly 10 there is
// no such line. The opening count is always the full number.
std::string passed_over_summary(const std::vector<aes::passed_over>& passed) {
    if (passed.empty()) return "";
    std::string text = "有 " + number(passed.size()) + " 项被跳过，没有处理：";
    const std::size_t listed = std::min(passed.size(), passed_over_listed);
    for (std::size_t k = 0; k < listed; ++k) {
        text += "\n" + utf8_of(passed[k].entry) + "（" + passed_over_words(passed[k].reason);
        if (!passed[k].detail.empty()) text += "：" + passed[k].detail;
        text += "）";
    }
    if (passed.size() > listed) text += "\n……另有 " + number(passed.size() - listed) + " 项";
    return text;
}

std::string password_problem_text(password_problem problem) {
    switch (problem) {
        case password_problem::none:
            return "";
        case password_problem::empty:
            return "请输入密码：密码不能为空。";
        // The limit is on bytes, not characters: ten Chinese characters take 30 bytes and fit,
        // eleven take 33 and do not.
        case password_problem::too_long:
            return "密码太长：最多 32 个字节（UTF-8 编码，一个汉字占 3 个字节，一个字母占 1 "
                   "个字节）。";
    }
    return "";
}

std::string password_mismatch_text() { return "两次输入的密码不一致，没有加密。请重新输入。"; }

std::string no_path_text(run_kind kind) {
    return "请先填写要" + verb(kind) +
           "的文件或文件夹：输入它的路径，或者点“选择文件夹”“选择文件”选择。";
}

// Units step by 1024: 1023 stays in bytes, 1536 becomes 1.5 KB.
std::string size_text(std::uint64_t bytes) {
    if (bytes < 1024) return number(bytes) + " 字节";
    static constexpr const char* units[] = {"KB", "MB", "GB", "TB"};
    double size = static_cast<double>(bytes) / 1024;
    std::size_t unit = 0;
    // The second condition stops at the last unit, so larger sizes stay in TB with a bigger number
    // instead of reading past the array.
    while (size >= 1024 && unit + 1 < std::size(units)) {
        size /= 1024;
        ++unit;
    }
    // One decimal below 100, where it still tells something.
    const auto tenths = static_cast<std::uint64_t>(size * 10 + 0.5);
    // Tenths are rounded once and then split as integers. 1.5 gives 15 and shows 1.5; 2.0 gives 20
    // and shows 2, without a useless .0; 150.5 gives 1505 and shows 151.
    const std::string shown = size >= 100 || tenths % 10 == 0
                                  ? number((tenths + 5) / 10)
                                  : number(tenths / 10) + "." + number(tenths % 10);
    return shown + " " + units[unit];
}

// The files and bytes are those at stake under the plan chosen, so containers the user left out
// are not in them.
std::string confirm_password_text(const std::filesystem::path& target, bool is_folder,
                                  std::uint64_t files, std::uint64_t bytes) {
    std::error_code unknown;
    std::filesystem::path whole = std::filesystem::absolute(target, unknown).lexically_normal();
    // When the absolute path can't be had, the path as given is still good enough to show.
    if (unknown) whole = target.lexically_normal();
    // A path ending in a separator has an empty last name: "." in /home/x becomes /home/x/, and
    // its parent /home/x supplies the name x. A root has no relative part and must stay whole.
    if (whole.filename().empty() && whole.has_relative_path()) whole = whole.parent_path();
    // A root has no name of its own, so it is shown in full and gets no location line below.
    const std::string name = whole.has_relative_path() ? utf8_of(whole.filename()) : utf8_of(whole);
    std::string text = std::string(confirm_password_label) + "\n" +
                       (is_folder ? "要加密的文件夹：" : "要加密的文件：") + name;
    if (whole.has_relative_path()) text += "\n所在位置：" + utf8_of(whole.parent_path());
    text += "\n将加密 " + number(files) + " 个文件，共 " + size_text(bytes) + "。";
    return text;
}

// Only containers that could be judged are counted, so the number can be lower than that of the
// containers found. The answers go in the order go, stay, other; the empty last one means there is
// no third.
question wrong_password_question(const aes::survey& surveyed) {
    const std::uint64_t checked = surveyed.looking_right + surveyed.looking_wrong;
    return {std::string(warning_title),
            "密码可能不对：在 " + number(checked) + " 个加密文件中，有 " +
                number(surveyed.looking_wrong) +
                " 个用这个密码解开后看起来不对。\n"
                "用错误的密码解密，得到的只是乱码，加密文件也会被删除；要找回，只能用同一个错误"
                "的密码再加密一次。\n要继续解密吗？",
            "继续解密",
            "取消",
            {}};
}

// The first answer leaves the containers out, and the third encrypts them again. Guarded_run acts
// on these positions, so moving a label would change what the user's choice does.
question double_encryption_question(std::uint64_t containers) {
    return {std::string(warning_title),
            "这里已经有 " + number(containers) +
                " 个加密后的文件（.pk），可能是上次加密没有做完。\n"
                "可以只加密还没有加密的文件；如果把它们也再加密一次，它们要解密两次才能恢复。",
            "只加密未加密的文件", "取消", "全部再加密一次"};
}

// Several containers can store the same name, so all are listed, joined by 、, and the total is
// added only from two on.
question decrypt_by_name_question(std::string_view name,
                                  const std::vector<std::string>& container_names) {
    std::string boxes;
    for (const std::string& box : container_names) boxes += (boxes.empty() ? "" : "、") + box;
    std::string text = std::string(name) + " 已加密为 " + boxes;
    if (container_names.size() > 1) text += "（共 " + number(container_names.size()) + " 个）";
    return {std::string(notice_title), text + "，要解密吗？", "解密", "取消", {}};
}

// The last line of the text holds because guarded_run holds the gate before it asks: the file in
// hand is finished, and the next one waits for the answer.
question stop_and_quit_question(run_kind kind) {
    const std::string done = kind == run_kind::encrypt
                                 ? "已经加密好的文件仍是加密的，还没处理的文件不会改动。"
                                 : "已经解密好的文件仍是解密的，还没处理的加密文件不会改动。";
    return {std::string(notice_title),
            "正在" + verb(kind) + "。要在当前文件处理完后停止并退出吗？\n" + done +
                "\n回答之前，当前文件处理完后会先暂停。",
            "停止并退出",
            "继续" + verb(kind),
            {}};
}

std::string progress_title(run_kind kind) { return "正在" + verb(kind) + "……"; }

std::string surveying_text() { return "正在清点要处理的文件……"; }

// Files that appear after the survey can push the count past the total, so the larger is shown: 12
// done of 10 reads 12 / 12. Without an estimate the last line says it is still being worked out,
// so the text keeps its number of lines.
std::string progress_text(run_kind kind, std::uint64_t files_done, std::uint64_t files_total,
                          std::string_view current, std::optional<std::uint64_t> seconds_left) {
    std::string text = "已处理 " + number(files_done) + " / " +
                       number(std::max(files_done, files_total)) + " 个文件\n正在" + verb(kind) +
                       "：" + std::string(current);
    text += "\n剩余时间：" + (seconds_left ? time_left_text(*seconds_left) : "正在估算……");
    return text;
}

// Fits a stop that takes effect inside a file; the next text fits one that waits for the file to
// finish.
std::string stopping_text() {
    return "正在停止：正在处理的文件做到一半的部分会撤销，这个文件保持原样……";
}

std::string stopping_after_file_text() { return "正在停止：当前文件处理完后就退出……"; }

// Rounds up to whole minutes, so the time is not understated: 61 seconds reads 2 minutes, and 0
// reads 1 second. 3541 seconds round to 60 minutes and so read 1 hour 0 minutes.
std::string time_left_text(std::uint64_t seconds) {
    if (seconds < 60) return "约 " + number(std::max<std::uint64_t>(seconds, 1)) + " 秒";
    const std::uint64_t minutes = (seconds + 59) / 60;
    if (minutes < 60) return "约 " + number(minutes) + " 分钟";
    return "约 " + number(minutes / 60) + " 小时 " + number(minutes % 60) + " 分钟";
}

// An empty what, as go() passes for something thrown that is not a std::exception, leaves out the
// colon too.
std::string unexpected_failure_text(run_kind kind, std::string_view what) {
    return verb(kind) + "失败：意外的错误" + (what.empty() ? "" : "：" + std::string(what));
}

}  // namespace words
