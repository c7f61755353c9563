/*
 * Composes the closing notice of a run in Chinese. wording_of maps the engine's error kind to a
 * fixed sentence and a flag; failure_text starts with that sentence and adds lines for the file,
 * the reason and the count of finished files, each only when it has something to tell.
 * cancelled_text fills a fixed pattern.
 */
#include "notice.h"

#include "path_text.h"

namespace gui {
namespace {

struct wording {
    const char* words;
    bool reason_helps;  // the engine's reason adds to the words: the system's message, a name
};

wording wording_of(aes::errc kind) {
    using aes::errc;
    switch (kind) {
        case errc::password_refused:
            return {
                "密码不可用：密码不能为空，也不能超过 32 个字节（UTF-8 编码，一个汉字占 3 个字节）",
                false};
        case errc::nothing_at_path:
            return {"找不到这个文件或文件夹", true};
        case errc::not_a_container:
            return {"这不是加密后的文件，或者它已经损坏", true};
        case errc::unsafe_stored_name:
            return {"加密文件里记录的文件名不安全（会写到所在文件夹之外），没有解密", true};
        case errc::name_too_long:
            return {"文件名太长", true};
        case errc::not_a_regular_file:
            return {"这不是普通文件（可能是设备、管道或套接字）", true};
        case errc::no_access:
            return {"没有访问权限", true};
        case errc::disk_full:
            return {"磁盘空间不足", true};
        case errc::file_too_large:
            return {"文件太大：加密后的文件最大不能超过 4 GB", false};
        case errc::name_clash:
            return {"找不到可用的文件名", true};
        case errc::changed_while_read:
            return {"读取时文件被其他程序改动了，请稍后再试", false};
        case errc::cancelled:
            return {"已取消", false};
        case errc::io_error:
            return {"读写出错", true};
    }
    // Reached only by a kind outside the cases above; its reason is let through, as the words
    // alone say nothing of the cause.
    return {"未知错误", true};
}

}  // namespace

QString failure_text(const QString& verb, const aes::error& failure,
                     const std::filesystem::path& in_hand, int done) {
    const wording said = wording_of(failure.kind());
    QString text = verb + "失败：" + QString::fromUtf8(said.words);
    if (failure.kind() == aes::errc::nothing_at_path && failure.path().empty())
        text += "（没有填写路径）";
    // The file in hand first; the engine's own path only where it differs (a folder, say).
    if (!in_hand.empty()) text += "\n文件：" + to_text(in_hand);
    // With nothing in hand, the engine's path takes the plain file label; beside a file in hand, a
    // differing path gets its own label for where the error arose, and an equal one is left out.
    if (!failure.path().empty() && failure.path() != in_hand)
        text += (in_hand.empty() ? "\n文件：" : "\n出错位置：") + to_text(failure.path());
    if (said.reason_helps && !failure.reason().empty())
        text += "\n详细信息：" + QString::fromStdString(failure.reason());
    if (done > 0) text += QString("\n失败前已处理 %1 个文件。").arg(done);
    return text;
}

QString cancelled_text(const QString& verb, int done) {
    // The first arg fills %1 with the verb, the next fills the lowest marker left, %2, with the
    // count.
    return QString("%1已取消：已处理 %2 个文件，其余文件没有改动。").arg(verb).arg(done);
}

}  // namespace gui
