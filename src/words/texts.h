// What every face says, in Chinese, UTF-8: notices, the guards' questions, progress, failures.
// No toolkit: the Qt window and the Windows window show these texts as they are.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "aes.h"
#include "decisions.h"

namespace words {

// Window titles of the notices.
inline constexpr std::string_view notice_title = "提示";   // a run ended as asked
inline constexpr std::string_view error_title = "错误";    // a run failed or did not start
inline constexpr std::string_view warning_title = "警告";  // a guard asks before harm is done

std::string verb(run_kind kind);  // "加密" or "解密"

// The first line of the notice after a run that finished; faces keep it exactly.
std::string finished_first_line(run_kind kind);

// How a run that finished went: files handled and the entries it passed over.
struct outcome {
    run_kind kind;
    std::uint64_t files_done = 0;
    std::vector<aes::passed_over> passed;
};

// The notice after a finished run: its first line, the count (or that there was nothing to do)
// and the entries passed over.
std::string finished_text(const outcome& ended);
// A finished run that passed entries over is shown as a warning, not as a plain success.
bool finished_is_warning(const outcome& ended);

// A run stopped at the user's request after done files.
std::string cancelled_text(run_kind kind, std::uint64_t done);

// Why a run failed: what went wrong, for which file, the step that failed and the system's own
// message; a second failure met while finishing; the files finished before and the entries
// passed over. in_hand is the file the run was handling (empty before the first).
std::string failure_text(run_kind kind, const aes::error& failure,
                         const std::filesystem::path& in_hand, std::uint64_t done,
                         const std::vector<aes::passed_over>& passed = {});

// The words for each kind of failure and each failed step.
std::string errc_words(aes::errc kind);
std::string operation_words(aes::operation step);  // empty for operation::none

// Why an entry was passed over, and the report of them: up to passed_over_listed paths with the
// reason (and the system's words), then how many more; empty when none.
std::string passed_over_words(aes::passed_over::why reason);
std::string passed_over_summary(const std::vector<aes::passed_over>& passed);

// The one message for a password the engine would refuse; empty for password_problem::none.
std::string password_problem_text(password_problem problem);

// The window's own labels, the same in both windows; its buttons 加密 and 解密 are verb().
inline constexpr std::string_view window_title = "文件加密软件";
inline constexpr std::string_view path_label = "待加密文件(或文件夹):";
inline constexpr std::string_view password_label = "请输入密码:";
inline constexpr std::string_view choose_folder_label = "选择文件夹";
inline constexpr std::string_view choose_file_label = "选择文件";
// The titles of the dialogs those two buttons open.
inline constexpr std::string_view choose_file_title = "请选择一个要加解密的文件";
inline constexpr std::string_view choose_folder_title = "请选择一个要加解密的文件夹";
// The progress dialog's button: it stops the run, giving up the file in hand.
inline constexpr std::string_view cancel_label = "取消";

// The eye in the password field, as its tooltip says what pressing it does: show the masked
// password, or mask the shown one.
inline constexpr std::string_view show_password_tip = "显示密码";
inline constexpr std::string_view hide_password_tip = "隐藏密码";

// The second entry of the password before encrypting, with what is at stake: the target by its
// name and the folder it is in, and how many files and bytes the run will encrypt.
inline constexpr std::string_view confirm_password_label = "请再次输入密码";
std::string confirm_password_text(const std::filesystem::path& target, bool is_folder,
                                  std::uint64_t files, std::uint64_t bytes);
std::string password_mismatch_text();
// When no path is typed: asks for one.
std::string no_path_text(run_kind kind);
// A size in bytes as a person reads it: 字节, KB, MB or GB.
std::string size_text(std::uint64_t bytes);

// A guard's question: go does the harm-risking thing, stay (the default) does nothing; other,
// when not empty, is a third answer between the two.
struct question {
    std::string title;
    std::string text;
    std::string go;
    std::string stay;
    std::string other;
};

// Before a decryption whose containers don't look right under the password.
question wrong_password_question(const aes::survey& surveyed);
// Before an encryption that meets containers (an interrupted run, say): go encrypts only the
// files not yet encrypted, other encrypts the containers again too, stay does nothing.
question double_encryption_question(std::uint64_t containers);
// When the path names a file that was encrypted: its containers' file names (one or more).
question decrypt_by_name_question(std::string_view name,
                                  const std::vector<std::string>& container_names);
// When the window is closed during a run; the run holds after the file in hand meanwhile.
question stop_and_quit_question(run_kind kind);

// The progress dialog: its title, the text while the survey counts and while a run goes.
std::string progress_title(run_kind kind);
std::string surveying_text();
// current is the file in hand by the user's own name (the stored name while decrypting).
std::string progress_text(run_kind kind, std::uint64_t files_done, std::uint64_t files_total,
                          std::string_view current, std::optional<std::uint64_t> seconds_left);
// After 取消: the file in hand is given up and left as it was.
std::string stopping_text();
// After 停止并退出: the file in hand is finished first.
std::string stopping_after_file_text();
std::string time_left_text(std::uint64_t seconds);

// A failure of no known kind (a face's last resort).
std::string unexpected_failure_text(run_kind kind, std::string_view what);

}  // namespace words
