#include "window.h"

#include <shellapi.h>

#include <algorithm>
#include <cmath>
#include <memory>
#include <string>

#include "choose.h"
#include "decisions.h"
#include "dialogs.h"
#include "eye.h"
#include "ids.h"
#include "layout.h"
#include "runs.h"
#include "text.h"
#include "texts.h"

namespace win {
namespace {

// Not resizable: no thick frame, no maximize box.
constexpr DWORD window_style = WS_OVERLAPPED | WS_CAPTION | WS_SYSMENU | WS_MINIMIZEBOX;

// The window's place for everything, in pixels at 96 DPI.
constexpr int client_width = 310;
constexpr int client_height = 170;
constexpr int field_width = 150;

class main_window {
  public:
    static LRESULT CALLBACK procedure(HWND window, UINT message, WPARAM w, LPARAM l) {
        if (message == WM_NCCREATE) {
            auto* created = reinterpret_cast<CREATESTRUCTW*>(l);
            SetWindowLongPtrW(window, GWLP_USERDATA,
                              reinterpret_cast<LONG_PTR>(created->lpCreateParams));
        }
        auto* self = reinterpret_cast<main_window*>(GetWindowLongPtrW(window, GWLP_USERDATA));
        if (!self) return DefWindowProcW(window, message, w, l);
        return self->handle(window, message, w, l);
    }

  private:
    LRESULT handle(HWND window, UINT message, WPARAM w, LPARAM l) {
        switch (message) {
            case WM_CREATE:
                window_ = window;
                sizes_ = std::make_unique<metrics>(GetDpiForWindow(window));
                create_controls();
                lay_out();
                fit_frame();
                DragAcceptFiles(window, TRUE);
                return 0;
            case WM_DROPFILES:
                // During a run the path stays the one the run took.
                if (run_going())
                    DragFinish(reinterpret_cast<HDROP>(w));
                else
                    take_drop(reinterpret_cast<HDROP>(w));
                return 0;
            case WM_DPICHANGED: {
                // Fonts first: the old ones are deleted with the old metrics.
                auto resized = std::make_unique<metrics>(HIWORD(w));
                for (HWND child = GetWindow(window, GW_CHILD); child;
                     child = GetWindow(child, GW_HWNDNEXT))
                    resized->use_font(child);
                sizes_ = std::move(resized);
                lay_out();
                const RECT* suggested = reinterpret_cast<const RECT*>(l);
                SetWindowPos(window, nullptr, suggested->left, suggested->top, 0, 0,
                             SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
                fit_frame();
                return 0;
            }
            case WM_COMMAND:
                if (HIWORD(w) == BN_CLICKED) clicked(LOWORD(w));
                return 0;
            case WM_CLOSE:
                // During a run, never mid-file: asked, the run stops after the file in hand and
                // the window closes when it has ended.
                if (!run_going())
                    DestroyWindow(window);
                else
                    stop_and_quit_asked(window);
                return 0;
            case WM_DESTROY:
                PostQuitMessage(0);
                SetWindowLongPtrW(window, GWLP_USERDATA, 0);
                delete this;
                return 0;
            default:
                return DefWindowProcW(window, message, w, l);
        }
    }

    void create_controls() {
        const metrics& m = *sizes_;
        path_label_ =
            make_control(window_, L"STATIC", widen(words::path_label), SS_NOPREFIX, -1, m);
        path_ = make_control(window_, L"EDIT", L"", ES_AUTOHSCROLL | WS_TABSTOP, ids::path, m,
                             WS_EX_CLIENTEDGE);
        password_label_ =
            make_control(window_, L"STATIC", widen(words::password_label), SS_NOPREFIX, -1, m);
        password_ = make_control(window_, L"EDIT", L"", ES_PASSWORD | ES_AUTOHSCROLL | WS_TABSTOP,
                                 ids::password, m, WS_EX_CLIENTEDGE);
        eye_ = std::make_unique<password_eye>(window_, password_);
        choose_folder_ = make_control(window_, L"BUTTON", widen(words::choose_folder_label),
                                      WS_TABSTOP, ids::choose_folder, m);
        choose_file_ = make_control(window_, L"BUTTON", widen(words::choose_file_label), WS_TABSTOP,
                                    ids::choose_file, m);
        encrypt_ = make_control(window_, L"BUTTON", widen(words::verb(words::run_kind::encrypt)),
                                WS_TABSTOP, ids::encrypt, m);
        decrypt_ = make_control(window_, L"BUTTON", widen(words::verb(words::run_kind::decrypt)),
                                WS_TABSTOP, ids::decrypt, m);
    }

    // A length of the fixed layout at this DPI and font.
    int at(int pixels) const { return sizes_->px(static_cast<int>(std::lround(pixels * scale_))); }

    void place(HWND control, int x, int y, SIZE size) const {
        SetWindowPos(control, nullptr, at(x), at(y), size.cx, size.cy,
                     SWP_NOZORDER | SWP_NOACTIVATE);
    }

    // The fixed layout, grown with the font's metrics where a large system font needs more room,
    // as it grows with the DPI. Buttons sized in text units: 8 average characters wide, or their
    // label's width, all four alike.
    void lay_out() {
        const metrics& m = *sizes_;
        const SIZE path_label = m.text_size(text_of(path_label_));
        const SIZE password_label = m.text_size(text_of(password_label_));
        const int field_height = m.line_height() + m.px(8);
        SIZE button{0, 0};
        for (HWND pushed : {choose_folder_, choose_file_, encrypt_, decrypt_}) {
            const SIZE fits = m.button_size(text_of(pushed));
            button = {std::max(button.cx, fits.cx), std::max(button.cy, fits.cy)};
        }
        const double per_96 = 96.0 / m.dpi();  // the needs at 96 DPI, as the layout is given
        scale_ =
            words::layout_scale({path_label.cx * per_96, password_label.cx * per_96,
                                 std::max(path_label.cy, password_label.cy) * per_96,
                                 field_height * per_96, button.cx * per_96, button.cy * per_96});
        place(path_label_, 10, 10, path_label);
        const SIZE field{at(field_width), field_height};
        place(path_, 150, 10, field);
        place(password_label_, 10, 30, password_label);
        place(password_, 149, 40, field);
        eye_->lay_out(m);
        place(choose_folder_, 50, 70, button);
        place(choose_file_, 150, 70, button);
        place(encrypt_, 50, 120, button);
        place(decrypt_, 150, 120, button);
    }

    // The frame around the fixed client area.
    void fit_frame() const {
        RECT frame{0, 0, at(client_width), at(client_height)};
        AdjustWindowRectExForDpi(&frame, window_style, FALSE, 0, sizes_->dpi());
        SetWindowPos(window_, nullptr, 0, 0, frame.right - frame.left, frame.bottom - frame.top,
                     SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
    }

    // A file or a folder dropped from Explorer fills the path field; several at once are
    // refused, as the window runs on one path.
    void take_drop(HDROP drop) const {
        if (DragQueryFileW(drop, 0xFFFFFFFF, nullptr, 0) == 1) {
            std::wstring path(DragQueryFileW(drop, 0, nullptr, 0) + 1, L'\0');
            path.resize(DragQueryFileW(drop, 0, path.data(), static_cast<UINT>(path.size())));
            SetWindowTextW(path_, path.c_str());
        }
        DragFinish(drop);
    }

    void clicked(int id) {
        switch (id) {
            case ids::choose_folder:
            case ids::choose_file: {
                // Emptied first: a cancelled choice leaves no stale path behind. The dialog
                // opens where the field pointed.
                const std::wstring pointed = text_of(path_);
                SetWindowTextW(path_, L"");
                const auto chosen =
                    id == ids::choose_file
                        ? choose_file(window_, widen(words::choose_file_title), pointed)
                        : choose_folder(window_, widen(words::choose_folder_title), pointed);
                if (chosen) SetWindowTextW(path_, chosen->c_str());
                return;
            }
            case ids::encrypt:
            case ids::decrypt: {
                const words::run_kind kind =
                    id == ids::encrypt ? words::run_kind::encrypt : words::run_kind::decrypt;
                const run_end ended = start_run(kind, window_, path_, text_of(password_));
                if (ended.quit) {
                    DestroyWindow(window_);
                } else if (ended.focus != 0) {
                    // The field a guard refused, its text selected to be typed over.
                    HWND field = GetDlgItem(window_, ended.focus);
                    SetFocus(field);
                    SendMessageW(field, EM_SETSEL, 0, -1);
                }
                return;
            }
            default:
                return;
        }
    }

    HWND window_ = nullptr;
    std::unique_ptr<metrics> sizes_;
    double scale_ = 1;  // of the fixed layout, for the font in use
    HWND path_label_ = nullptr;
    HWND path_ = nullptr;
    HWND password_label_ = nullptr;
    HWND password_ = nullptr;
    std::unique_ptr<password_eye> eye_;
    HWND choose_folder_ = nullptr;
    HWND choose_file_ = nullptr;
    HWND encrypt_ = nullptr;
    HWND decrypt_ = nullptr;
};

}  // namespace

HWND create_window(HINSTANCE instance, int show) {
    WNDCLASSEXW type{};
    type.cbSize = sizeof type;
    type.lpfnWndProc = main_window::procedure;
    type.hInstance = instance;
    type.hIcon = LoadIconW(instance, MAKEINTRESOURCEW(1));
    type.hIconSm = type.hIcon;
    type.hCursor = LoadCursorW(nullptr, IDC_ARROW);
    type.hbrBackground = reinterpret_cast<HBRUSH>(COLOR_BTNFACE + 1);
    type.lpszClassName = ids::main_class;
    RegisterClassExW(&type);
    // The window owns its state and deletes it when destroyed.
    HWND window = CreateWindowExW(0, ids::main_class, widen(words::window_title).c_str(),
                                  window_style, CW_USEDEFAULT, CW_USEDEFAULT, CW_USEDEFAULT,
                                  CW_USEDEFAULT, nullptr, nullptr, instance, new main_window());
    ShowWindow(window, show);
    UpdateWindow(window);
    return window;
}

}  // namespace win
