#include "choose.h"

#include <shobjidl.h>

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
    Interface** out() { return &object_; }
    explicit operator bool() const { return object_ != nullptr; }

  private:
    Interface* object_ = nullptr;
};

struct co_task_text {
    PWSTR text = nullptr;
    ~co_task_text() { CoTaskMemFree(text); }
};

std::optional<std::wstring> choose(HWND owner, const std::wstring& title, bool folders) {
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
    return std::wstring(path.text);
}

}  // namespace

std::optional<std::wstring> choose_file(HWND owner, const std::wstring& title) {
    return choose(owner, title, false);
}

std::optional<std::wstring> choose_folder(HWND owner, const std::wstring& title) {
    return choose(owner, title, true);
}

}  // namespace win
