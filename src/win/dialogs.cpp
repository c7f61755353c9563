/*
 * Builds the Windows dialogs in code: questions, a second password entry, notices and a progress
 * window. Questions and the password entry share one struct, which carries the texts in and the
 * typed password out; its address goes through the creation parameter into DWLP_USER, where the
 * procedure finds it. Controls are measured once the dialog exists, since the DPI is read from its
 * window. All of these block until answered except the progress window, which its owner shows,
 * updates and destroys.
 */
#include "dialogs.h"

#include <commctrl.h>

#include <algorithm>
#include <cstring>
#include <optional>
#include <utility>
#include <vector>

#include "ids.h"
#include "layout.h"
#include "text.h"

namespace win {
namespace {

// A dialog template with a title and no controls: each dialog makes its own controls, sized
// for the font and the DPI it finds, when it starts.
std::vector<WORD> empty_template(DWORD style, std::wstring_view title) {
    // The dialog manager reads one run of 16-bit words: the 18-byte header fills 9, then come
    // menu, class and the title with its closing zero. A two-character title gives 9 + 2 + 2 + 1 =
    // 14. The size here is provisional; size_and_centre sets the real one.
    const DLGTEMPLATE head{style, 0, 0, 0, 0, 200, 100};
    std::vector<WORD> words(sizeof head / sizeof(WORD));
    std::memcpy(words.data(), &head, sizeof head);
    words.push_back(0);  // no menu
    words.push_back(0);  // the predefined dialog class
    words.insert(words.end(), title.begin(), title.end());
    words.push_back(0);
    return words;
}

// Places a window of outer_width by outer_height centred over owner (the work area without
// one), kept on the owner's monitor.
void centre_over(HWND shown, HWND owner, int outer_width, int outer_height) {
    RECT around{};
    MONITORINFO monitor{};
    monitor.cbSize = sizeof monitor;
    GetMonitorInfoW(MonitorFromWindow(owner ? owner : shown, MONITOR_DEFAULTTONEAREST), &monitor);
    if (owner)
        GetWindowRect(owner, &around);
    else
        around = monitor.rcWork;
    const RECT& work = monitor.rcWork;
    // An owner from 100 to 500 and a width of 300 give (100 + 500 - 300) / 2 = 150. For a window
    // wider than the work area the upper bound would fall below the lower, which std::clamp
    // forbids; the max raises it to the left edge.
    const int x = std::clamp<int>((around.left + around.right - outer_width) / 2, work.left,
                                  std::max<int>(work.left, work.right - outer_width));
    const int y = std::clamp<int>((around.top + around.bottom - outer_height) / 2, work.top,
                                  std::max<int>(work.top, work.bottom - outer_height));
    SetWindowPos(shown, nullptr, x, y, outer_width, outer_height, SWP_NOZORDER | SWP_NOACTIVATE);
}

// Gives the dialog the window size for a client area of width by height and centres it on its
// owner.
void size_and_centre(HWND dialog, int width, int height, UINT dpi) {
    // Controls are placed in client coordinates, but SetWindowPos takes the outer size. The
    // adjusted rectangle reaches into negative coordinates, so the size is the difference of its
    // edges.
    RECT frame{0, 0, width, height};
    AdjustWindowRectExForDpi(&frame, static_cast<DWORD>(GetWindowLongPtrW(dialog, GWL_STYLE)),
                             FALSE, static_cast<DWORD>(GetWindowLongPtrW(dialog, GWL_EXSTYLE)),
                             dpi);
    centre_over(dialog, GetWindow(dialog, GW_OWNER), frame.right - frame.left,
                frame.bottom - frame.top);
}

// The narrowest width up to widest at which text takes no more lines than at widest: the
// lines come out even, and no short word (say "对。") is left alone on the last one.
int even_width(const metrics& m, std::wstring_view text, int widest) {
    const LONG lines_height = m.wrapped_size(text, widest).cy;
    int narrow = 1;
    // A binary search, which relies on text not growing taller as it gets wider. wide is at each
    // step a width that keeps the line count. With widest 360 the first try is 180: if that needs
    // more lines the search goes on in 181 to 360, otherwise in 1 to 180.
    int wide = widest;
    while (narrow < wide) {
        const int middle = (narrow + wide) / 2;
        if (m.wrapped_size(text, middle).cy > lines_height)
            narrow = middle + 1;
        else
            wide = middle;
    }
    return wide;
}

// The views are not copies, so the caller's texts must last until run_question returns. entered is
// filled only when a password question is confirmed.
struct question {
    question(std::wstring_view text, std::wstring_view go_label, std::wstring_view cancel_label,
             bool with_password, std::wstring_view other_label = {})
        : text(text),
          go_label(go_label),
          cancel_label(cancel_label),
          other_label(other_label),
          with_password(with_password) {}

    std::wstring_view text;
    std::wstring_view go_label;
    std::wstring_view cancel_label;
    std::wstring_view other_label;  // empty: two answers
    bool with_password;
    std::optional<metrics> sizes;  // outlives the controls, which use its font
    std::wstring entered;
};

// Lays out an icon, the text, the password field if asked for, and the two buttons.
void lay_out_question(HWND dialog, question& asked) {
    const metrics& m = asked.sizes.emplace(GetDpiForWindow(dialog));
    const int margin = m.px(12);
    const int gap = m.px(8);
    const int icon_size = GetSystemMetricsForDpi(SM_CXICON, m.dpi());

    int text_x = margin;
    if (!asked.with_password) {
        HWND icon = make_control(dialog, L"STATIC", L"", SS_ICON, -1, m);
        SendMessageW(icon, STM_SETICON, reinterpret_cast<WPARAM>(LoadIconW(nullptr, IDI_WARNING)),
                     0);
        SetWindowPos(icon, nullptr, margin, margin, icon_size, icon_size, SWP_NOZORDER);
        text_x += icon_size + margin;
    }
    const SIZE text = m.wrapped_size(asked.text, even_width(m, asked.text, m.px(360)));
    HWND label = make_control(dialog, L"STATIC", asked.text, SS_NOPREFIX, ids::dialog_text, m);
    SetWindowPos(label, nullptr, text_x, margin, text.cx, text.cy, SWP_NOZORDER);
    int content_width = text_x + static_cast<int>(text.cx);
    // A one-line text can be lower than the icon, so the taller of the two decides where the next
    // row begins.
    int y = margin + std::max<int>(text.cy, asked.with_password ? 0 : icon_size) + gap;

    if (asked.with_password) {
        const int field_width = std::max(static_cast<int>(text.cx), m.px(220));
        HWND field = make_control(dialog, L"EDIT", L"", ES_PASSWORD | ES_AUTOHSCROLL | WS_TABSTOP,
                                  ids::confirm_password, m, WS_EX_CLIENTEDGE);
        SetWindowPos(field, nullptr, text_x, y, field_width, m.line_height() + m.px(8),
                     SWP_NOZORDER);
        content_width = std::max(content_width, text_x + field_width);
        y += m.line_height() + m.px(8) + gap;
    }

    // The password's 确定 is the default; a warning's default is its 取消.
    const bool go_is_default = asked.with_password;
    // The buttons alike, right-aligned in the order go, other, cancel.
    std::vector<std::pair<std::wstring_view, int>> answers = {{asked.go_label, IDOK}};
    if (!asked.other_label.empty()) answers.emplace_back(asked.other_label, ids::other_answer);
    answers.emplace_back(asked.cancel_label, IDCANCEL);
    SIZE button{0, 0};
    for (const auto& [label, id] : answers) {
        const SIZE fits = m.button_size(label);
        button = {std::max(button.cx, fits.cx), std::max(button.cy, fits.cy)};
    }
    const int count = static_cast<int>(answers.size());
    // Three buttons of 90 with gaps of 8 take 3 * 90 + 2 * 8 = 286, and 310 with margins of 12. A
    // dialog with narrower content is widened to that.
    const int row = count * static_cast<int>(button.cx) + (count - 1) * gap;
    const int width = std::max(content_width + margin, row + 2 * margin);
    HWND cancel_button = nullptr;
    int x = width - margin - row;
    for (const auto& [label, id] : answers) {
        const bool is_default = go_is_default ? id == IDOK : id == IDCANCEL;
        HWND made =
            make_control(dialog, L"BUTTON", label,
                         WS_TABSTOP | (is_default ? BS_DEFPUSHBUTTON : BS_PUSHBUTTON), id, m);
        SetWindowPos(made, nullptr, x, y, button.cx, button.cy, SWP_NOZORDER);
        x += static_cast<int>(button.cx) + gap;
        if (id == IDCANCEL) cancel_button = made;
    }
    // The button style only draws the default; this message tells the dialog manager which button
    // Enter presses. Both must name the same one.
    SendMessageW(dialog, DM_SETDEFID, go_is_default ? IDOK : IDCANCEL, 0);
    size_and_centre(dialog, width, y + button.cy + margin, m.dpi());
    SetFocus(asked.with_password ? GetDlgItem(dialog, ids::confirm_password) : cancel_button);
}

INT_PTR CALLBACK question_procedure(HWND dialog, UINT message, WPARAM w, LPARAM l) {
    // Null until WM_INITDIALOG stores it, as earlier messages of the creation come through here
    // too; that case therefore uses l directly.
    auto* asked = reinterpret_cast<question*>(GetWindowLongPtrW(dialog, DWLP_USER));
    switch (message) {
        case WM_INITDIALOG:
            SetWindowLongPtrW(dialog, DWLP_USER, l);
            lay_out_question(dialog, *reinterpret_cast<question*>(l));
            return FALSE;  // the focus is set
        case WM_COMMAND:
            // Escape and the close box arrive as IDCANCEL, so they need no case of their own. The
            // field is read before EndDialog because the controls are gone once the caller runs
            // again; a password typed before cancelling is not kept.
            if (LOWORD(w) == IDOK || LOWORD(w) == IDCANCEL || LOWORD(w) == ids::other_answer) {
                if (LOWORD(w) == IDOK && asked->with_password)
                    asked->entered = text_of(GetDlgItem(dialog, ids::confirm_password));
                EndDialog(dialog, LOWORD(w));
                return TRUE;
            }
            return FALSE;
        default:
            return FALSE;
    }
}

constexpr DWORD dialog_style = WS_POPUP | WS_CAPTION | WS_SYSMENU | DS_MODALFRAME;

INT_PTR run_question(HWND owner, std::wstring_view title, question& asked) {
    const std::vector<WORD> layout = empty_template(dialog_style, title);
    // Returns the id given to EndDialog, or 0 or -1 when no dialog could be made. Both callers
    // treat those like a cancel, so a failure never counts as consent.
    return DialogBoxIndirectParamW(GetModuleHandleW(nullptr),
                                   reinterpret_cast<const DLGTEMPLATE*>(layout.data()), owner,
                                   question_procedure, reinterpret_cast<LPARAM>(&asked));
}

}  // namespace

reply ask(HWND owner, std::wstring_view title, std::wstring_view text, std::wstring_view go_label,
          std::wstring_view cancel_label, std::wstring_view other_label) {
    question asked(text, go_label, cancel_label, false, other_label);
    switch (run_question(owner, title, asked)) {
        case IDOK:
            return reply::go;
        case ids::other_answer:
            return reply::other;
        default:
            return reply::stay;
    }
}

std::optional<std::wstring> ask_password_again(HWND owner, std::wstring_view title,
                                               std::wstring_view prompt) {
    question asked(prompt, L"确定", L"取消", true);
    // An empty entry that is confirmed comes back as an empty string, distinct from the nullopt of
    // a cancelled or failed dialog.
    if (run_question(owner, title, asked) != IDOK) return std::nullopt;
    return std::move(asked.entered);
}

namespace {

// The system's message box, moved over its owner as it first shows: a hook on this thread sees
// the box activated, before it is drawn.
HHOOK centring_hook = nullptr;
HWND centring_owner = nullptr;

LRESULT CALLBACK centre_when_shown(int code, WPARAM w, LPARAM l) {
    // The hook removes itself at the first activation, so windows activated later are not moved.
    // Returning 0 lets the activation go on.
    if (code == HCBT_ACTIVATE && centring_hook) {
        HWND box = reinterpret_cast<HWND>(w);
        RECT outer{};
        GetWindowRect(box, &outer);
        centre_over(box, centring_owner, outer.right - outer.left, outer.bottom - outer.top);
        UnhookWindowsHookEx(std::exchange(centring_hook, nullptr));
        return 0;
    }
    return CallNextHookEx(nullptr, code, w, l);
}

}  // namespace

void notice(HWND owner, std::wstring_view title, std::wstring_view text, notice_kind kind) {
    const UINT icon = kind == notice_kind::information ? MB_ICONINFORMATION
                      : kind == notice_kind::warning   ? MB_ICONWARNING
                                                       : MB_ICONERROR;
    if (owner) {
        centring_owner = owner;
        centring_hook = SetWindowsHookExW(WH_CBT, centre_when_shown, nullptr, GetCurrentThreadId());
    }
    MessageBoxW(owner, std::wstring(text).c_str(), std::wstring(title).c_str(), MB_OK | icon);
    // Still set if the box was never activated, say because it could not be shown. Left in place,
    // it would move the next window activated on this thread.
    if (centring_hook) UnhookWindowsHookEx(std::exchange(centring_hook, nullptr));
}

progress_dialog::progress_dialog(HWND owner, std::wstring_view title,
                                 std::wstring_view cancel_label) {
    const std::vector<WORD> layout =
        empty_template(WS_POPUP | WS_CAPTION | DS_MODALFRAME, title);  // no close box: 取消 is it
    // The style has no WS_VISIBLE, so the window stays hidden until show() is called.
    dialog_ = CreateDialogIndirectParamW(GetModuleHandleW(nullptr),
                                         reinterpret_cast<const DLGTEMPLATE*>(layout.data()), owner,
                                         procedure, reinterpret_cast<LPARAM>(this));
    const metrics& m = sizes_.emplace(GetDpiForWindow(dialog_));
    const int margin = m.px(12);
    const int width = m.px(340);
    // Three lines are reserved whatever the text, so set() never has to move the bar or the
    // button. With px(n) = n and lines of 16, the text spans 12 to 60, the bar starts at 68 and
    // the button at 96.
    const int text_height = 3 * m.line_height();
    HWND text = make_control(dialog_, L"STATIC", L"", SS_NOPREFIX | SS_LEFT, ids::dialog_text, m);
    SetWindowPos(text, nullptr, margin, margin, width - 2 * margin, text_height, SWP_NOZORDER);
    HWND bar = make_control(dialog_, PROGRESS_CLASSW, L"", 0, ids::progress_bar, m);
    SendMessageW(bar, PBM_SETRANGE32, 0, bar_steps);
    const int bar_y = margin + text_height + m.px(8);
    SetWindowPos(bar, nullptr, margin, bar_y, width - 2 * margin, m.px(16), SWP_NOZORDER);
    const SIZE button = m.button_size(cancel_label);
    const int button_y = bar_y + m.px(16) + m.px(12);
    HWND cancel =
        make_control(dialog_, L"BUTTON", cancel_label, WS_TABSTOP | BS_DEFPUSHBUTTON, IDCANCEL, m);
    SetWindowPos(cancel, nullptr, width - margin - button.cx, button_y, button.cx, button.cy,
                 SWP_NOZORDER);
    size_and_centre(dialog_, width, button_y + button.cy + margin, m.dpi());
}

// The body runs before the members are destroyed, so the controls go before sizes_, whose font
// they use.
progress_dialog::~progress_dialog() { DestroyWindow(dialog_); }

void progress_dialog::show() {
    ShowWindow(dialog_, SW_SHOW);
    SetFocus(GetDlgItem(dialog_, IDCANCEL));
}

void progress_dialog::set(std::wstring_view text, double fraction) {
    HWND label = GetDlgItem(dialog_, ids::dialog_text);
    const std::wstring wanted(text);
    if (text_of(label) != wanted) SetWindowTextW(label, wanted.c_str());
    // A fraction of 1.2 fills the bar and a negative one empties it; part steps are cut off.
    const auto step = static_cast<int>(std::clamp(fraction, 0.0, 1.0) * bar_steps);
    SendDlgItemMessageW(dialog_, ids::progress_bar, PBM_SETPOS, static_cast<WPARAM>(step), 0);
}

INT_PTR CALLBACK progress_dialog::procedure(HWND dialog, UINT message, WPARAM w, LPARAM l) {
    if (message == WM_INITDIALOG) {
        SetWindowLongPtrW(dialog, DWLP_USER, l);
        return FALSE;
    }
    auto* shown = reinterpret_cast<progress_dialog*>(GetWindowLongPtrW(dialog, DWLP_USER));
    if (message == WM_COMMAND && LOWORD(w) == IDCANCEL && shown) {
        // Cancelling doesn't close the dialog: the flag stays set for its owner to act on, and the
        // disabled button shows that the press was taken and can't be repeated.
        shown->cancel_pressed_ = true;
        EnableWindow(GetDlgItem(dialog, IDCANCEL), FALSE);
        return TRUE;
    }
    return FALSE;
}

}  // namespace win
