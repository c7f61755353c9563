// Stand-ins for the shared words library's texts, until it has them; UTF-8 throughout.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "aes.h"
#include "decisions.h"

namespace win::placeholder {

// Declares the texts shown around an encryption or a decryption. Functions take what varies, such
// as counts, names, survey results or a failure, with verb telling the two operations apart;
// constants hold the wording that stays the same. All are char texts, so they need widening, as
// widen() in text.cpp does, before a wide Windows call can take them.
enum class verb { encrypt, decrypt };

std::string verb_text(verb doing);
std::string finished_text(verb doing, std::uint64_t files,
                          const std::vector<aes::passed_over>& passed);
std::string failure_text(verb doing, const aes::error& failure,
                         const std::filesystem::path& in_hand, std::uint64_t done);
std::string cancelled_text(verb doing, std::uint64_t done);
std::string password_problem_text(words::password_problem problem);
std::string wrong_password_warning(const aes::survey& surveyed);
std::string double_encryption_warning(const aes::survey& surveyed);
std::string original_name_offer(const std::string& name,
                                const std::vector<std::filesystem::path>& containers);
// All four numbers share one type, so the compiler won't notice a swapped pair.
std::string progress_text(std::uint64_t done, std::uint64_t total, const std::string& current,
                          std::uint64_t bytes_done, std::uint64_t size);

// inline gives the program one array of each, however many sources include this header.
inline constexpr char notice_title[] = "提示";
inline constexpr char failure_title[] = "错误";
inline constexpr char warning_title[] = "警告";
inline constexpr char confirm_title[] = "确认密码";
inline constexpr char confirm_prompt[] = "请再次输入密码";
// Says that encryption has not started, so it fits only before a run begins.
inline constexpr char mismatch_text[] = "两次输入的密码不一致，没有开始加密。";
inline constexpr char nothing_to_encrypt[] = "没有找到要加密的文件";
inline constexpr char go_on_encrypt[] = "继续加密";
inline constexpr char go_on_decrypt[] = "继续解密";
inline constexpr char decrypt_it[] = "解密";
inline constexpr char cancel[] = "取消";
inline constexpr char stopping[] = "正在停止：等当前文件处理完……";
inline constexpr char surveying[] = "正在清点文件……";
inline constexpr char close_during_run[] = "正在处理文件。要在当前文件处理完后停止并退出吗？";
// This and the next label answer the question in close_during_run.
inline constexpr char stop_and_quit[] = "停止并退出";
inline constexpr char keep_running[] = "继续";

}  // namespace win::placeholder
