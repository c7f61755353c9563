/*
 * Shows the system's open dialog for a file or a folder and returns the path picked. Both public
 * functions go through choose, which creates the dialog, sets its options and start folder, shows
 * it and reads the result. Every failure that ends it gives nullopt, like a cancel. COM must
 * already be initialised on the calling thread, or creating the dialog fails.
 */
#include "choose.h"

#include <shobjidl.h>

#include <filesystem>
#include <system_error>

namespace win {
namespace {

// Owns one reference to a COM object.
template <typename Interface>
class com_ptr {
  public:
    com_ptr() = default;
    ~com_ptr() {
        if (object_) object_->Release();
    }
    com_ptr(const com_ptr&) = delete;
    com_ptr& operator=(const com_ptr&) = delete;
    Interface* operator->() const { return object_; }
    // For an empty com_ptr only: the callee overwrites the pointer, and a reference held before
    // would not be released.
    Interface** out() { return &object_; }
    explicit operator bool() const { return object_ != nullptr; }
    Interface* get() const { return object_; }

  private:
    Interface* object_ = nullptr;
};

struct co_task_text {
    PWSTR text = nullptr;
    ~co_task_text() { CoTaskMemFree(text); }
};

// The folder a dialog opens at for the path text pointed; empty when it names no folder there.
std::wstring start_folder(const std::wstring& pointed) {
    if (pointed.empty()) return {};
    std::error_code unknown;
    // A relative path is resolved against the working folder. The error_code overloads keep a
    // malformed or unreachable path from throwing; it just yields no start folder.
    const std::filesystem::path named = std::filesystem::absolute(pointed, unknown);
    if (unknown) return {};
    if (std::filesystem::is_directory(named, unknown)) return named.wstring();
    // For C:\docs\new.txt this gives C:\docs, whether or not the file exists.
    if (std::filesystem::is_directory(named.parent_path(), unknown))
        return named.parent_path().wstring();
    return {};
}

std::optional<std::wstring> choose(HWND owner, const std::wstring& title, bool folders,
                                   const std::wstring& pointed) {
    com_ptr<IFileOpenDialog> dialog;
    if (FAILED(CoCreateInstance(CLSID_FileOpenDialog, nullptr, CLSCTX_INPROC_SERVER,
                                IID_PPV_ARGS(dialog.out()))))
        return std::nullopt;
    FILEOPENDIALOGOPTIONS options = 0;
    dialog->GetOptions(&options);
    options |= FOS_FORCEFILESYSTEM | FOS_PATHMUSTEXIST | FOS_NOCHANGEDIR;
    options |= folders ? FOS_PICKFOLDERS : FOS_FILEMUSTEXIST;
    dialog->SetOptions(options);
    dialog->SetTitle(title.c_str());
    // The start folder is a convenience: if it can't be turned into a shell item, the dialog still
    // opens, where the system chooses.
    if (const std::wstring start = start_folder(pointed); !start.empty()) {
        com_ptr<IShellItem> folder;
        if (SUCCEEDED(
                SHCreateItemFromParsingName(start.c_str(), nullptr, IID_PPV_ARGS(folder.out()))))
            dialog->SetFolder(folder.get());
    }
    if (!folders) {
        // One type, any file: its label is its pattern.
        const COMDLG_FILTERSPEC any{L"*", L"*"};
        dialog->SetFileTypes(1, &any);
    }
    if (FAILED(dialog->Show(owner))) return std::nullopt;  // cancelled, or failed to show
    com_ptr<IShellItem> chosen;
    if (FAILED(dialog->GetResult(chosen.out()))) return std::nullopt;
    co_task_text path;
    if (FAILED(chosen->GetDisplayName(SIGDN_FILESYSPATH, &path.text))) return std::nullopt;
    // The text is copied before path frees the shell's buffer on return.
    return std::wstring(path.text);
}

}  // namespace

std::optional<std::wstring> choose_file(HWND owner, const std::wstring& title,
                                        const std::wstring& pointed) {
    return choose(owner, title, false, pointed);
}

std::optional<std::wstring> choose_folder(HWND owner, const std::wstring& title,
                                          const std::wstring& pointed) {
    return choose(owner, title, true, pointed);
}

}  // namespace win
