/*
 * Checks the number of arguments, then the single path's text, and joins any refusal to one usage
 * line.
 */
#include "arguments.h"

namespace words {

std::optional<std::string> arguments_refusal(const std::vector<std::string>& arguments) {
    std::string why;
    // The count is settled first because front() needs an argument to exist.
    if (arguments.size() > 1)
        why = "只能给一个文件或文件夹的路径，却给了 " + std::to_string(arguments.size()) + " 个。";
    else if (arguments.empty())
        return std::nullopt;
    else if (arguments.front().empty())
        why = "给的路径是空的。";
    else if (arguments.front().front() == '-')
        why = "“" + arguments.front() + "”像是选项，而 pklock 没有选项；以 - 开头的文件请写成 ./" +
              arguments.front() + "。";
    else
        return std::nullopt;
    return why + "\n用法：pklock [文件或文件夹的路径]";
}

}  // namespace words
