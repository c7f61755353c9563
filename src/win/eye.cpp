#include "eye.h"

#include <commctrl.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <memory>
#include <string>
#include <type_traits>
#include <vector>

#include "ids.h"
#include "text.h"
#include "texts.h"

namespace win {
namespace {

using unique_gdi = std::unique_ptr<std::remove_pointer_t<HGDIOBJ>, gdi_deleter>;

// An object selected into a device context for as long as this lives.
class selection {
  public:
    selection(HDC dc, HGDIOBJ object) : dc_(dc), old_(SelectObject(dc, object)) {}
    ~selection() { SelectObject(dc_, old_); }
    selection(const selection&) = delete;
    selection& operator=(const selection&) = delete;

  private:
    HDC dc_;
    HGDIOBJ old_;
};

// An eye in white on black in the square of side size at left, top; struck through while the
// password is shown (pressing it then masks it). Coordinates are in 64ths of the square.
void draw_eye(HDC dc, int left, int top, int size, bool struck) {
    const auto at = [&](double x, double y) {
        return POINT{left + static_cast<LONG>(std::lround(x * size / 64)),
                     top + static_cast<LONG>(std::lround(y * size / 64))};
    };
    const auto pen_of = [](COLORREF colour, int width) {
        const LOGBRUSH solid{BS_SOLID, colour, 0};
        return unique_gdi(ExtCreatePen(PS_GEOMETRIC | PS_SOLID | PS_ENDCAP_ROUND | PS_JOIN_ROUND,
                                       static_cast<DWORD>(width), &solid, 0, nullptr));
    };
    const int width = std::max(1, (size * 5 + 32) / 64);
    const unique_gdi pen = pen_of(RGB(255, 255, 255), width);
    const selection pen_in(dc, pen.get());
    const selection brush_in(dc, GetStockObject(WHITE_BRUSH));
    // The lids: two curves meeting at the corners of the eye.
    const POINT lids[] = {at(6, 32),      at(23.3, 14.7), at(40.7, 14.7), at(58, 32),
                          at(40.7, 49.3), at(23.3, 49.3), at(6, 32)};
    PolyBezier(dc, lids, static_cast<DWORD>(std::size(lids)));
    const POINT pupil_from = at(24, 24);
    const POINT pupil_to = at(40, 40);
    Ellipse(dc, pupil_from.x, pupil_from.y, pupil_to.x, pupil_to.y);
    if (struck) {
        // The stroke with a rim of the background, so that it stands apart from the eye.
        const POINT from = at(12, 54);
        const POINT to = at(52, 10);
        const unique_gdi rim = pen_of(RGB(0, 0, 0), 2 * width);
        SelectObject(dc, rim.get());
        MoveToEx(dc, from.x, from.y, nullptr);
        LineTo(dc, to.x, to.y);
        SelectObject(dc, pen.get());
        MoveToEx(dc, from.x, from.y, nullptr);
        LineTo(dc, to.x, to.y);
    }
}

// The eye in ink on background, smooth: GDI draws without antialiasing, so the eye is drawn
// four times as large and each pixel here is the share of its 16 that the eye covers.
void draw_smooth_eye(HDC dc, int left, int top, int size, bool struck, COLORREF ink,
                     COLORREF background) {
    constexpr int scale = 4;
    const int large = size * scale;
    BITMAPINFO format{};
    format.bmiHeader.biSize = sizeof format.bmiHeader;
    format.bmiHeader.biWidth = large;
    format.bmiHeader.biHeight = -large;  // top-down rows
    format.bmiHeader.biPlanes = 1;
    format.bmiHeader.biBitCount = 32;
    format.bmiHeader.biCompression = BI_RGB;
    void* bits = nullptr;
    const unique_gdi canvas(CreateDIBSection(dc, &format, DIB_RGB_COLORS, &bits, nullptr, 0));
    const std::unique_ptr<std::remove_pointer_t<HDC>, decltype(&DeleteDC)> memory(
        CreateCompatibleDC(dc), &DeleteDC);
    if (!canvas || !bits || !memory) return;
    {
        const selection canvas_in(memory.get(), canvas.get());
        draw_eye(memory.get(), 0, 0, large, struck);  // on the DIB's zeroed black
        GdiFlush();
    }
    const auto* large_pixels = static_cast<const std::uint32_t*>(bits);
    const auto blend = [](int from, int to, int share) { return from + (to - from) * share / 255; };
    std::vector<std::uint32_t> pixels(static_cast<std::size_t>(size) * size);
    for (int y = 0; y < size; ++y)
        for (int x = 0; x < size; ++x) {
            int covered = 0;
            for (int dy = 0; dy < scale; ++dy)
                for (int dx = 0; dx < scale; ++dx)
                    covered += large_pixels[(y * scale + dy) * large + x * scale + dx] & 0xFF;
            const int share = covered / (scale * scale);
            pixels[static_cast<std::size_t>(y) * size + x] =
                RGB(blend(GetBValue(background), GetBValue(ink), share),
                    blend(GetGValue(background), GetGValue(ink), share),
                    blend(GetRValue(background), GetRValue(ink), share));  // DIBs hold BGR
        }
    format.bmiHeader.biWidth = size;
    format.bmiHeader.biHeight = -size;
    SetDIBitsToDevice(dc, left, top, static_cast<DWORD>(size), static_cast<DWORD>(size), 0, 0, 0,
                      static_cast<UINT>(size), pixels.data(), &format, DIB_RGB_COLORS);
}

// Messages after which the field may have drawn over the eye. An edit control draws its text
// straight to the screen as it changes (Wine's across the whole line, its child included), and
// a repaint after a dialog may reach the field and not the eye: the eye is drawn again after
// each, so that it never waits for the mouse to pass over it.
bool paints_over_the_eye(UINT message, WPARAM w) {
    switch (message) {
        case WM_PAINT:
        case WM_ERASEBKGND:
        case WM_CHAR:
        case WM_KEYDOWN:
        case WM_SETTEXT:
        case WM_CUT:
        case WM_PASTE:
        case WM_CLEAR:
        case WM_UNDO:
        case EM_SETPASSWORDCHAR:
        case EM_SETSEL:
        case EM_REPLACESEL:
        case WM_SETFOCUS:
        case WM_KILLFOCUS:
        case WM_ENABLE:
        case WM_LBUTTONDOWN:
        case WM_LBUTTONUP:
        case WM_LBUTTONDBLCLK:
            return true;
        case WM_MOUSEMOVE:
            return (w & MK_LBUTTON) != 0;  // a selection being dragged
        default:
            return false;
    }
}

}  // namespace

password_eye::password_eye(HWND window, HWND field)
    : field_(field), mask_(SendMessageW(field, EM_GETPASSWORDCHAR, 0, 0)) {
    // The field's painting leaves the eye alone.
    SetWindowLongPtrW(field_, GWL_STYLE, GetWindowLongPtrW(field_, GWL_STYLE) | WS_CLIPCHILDREN);
    eye_ = CreateWindowExW(
        0, L"BUTTON", L"", WS_CHILD | WS_VISIBLE | WS_CLIPSIBLINGS | BS_OWNERDRAW, 0, 0, 0, 0,
        field_, reinterpret_cast<HMENU>(static_cast<INT_PTR>(ids::show_password)),
        GetModuleHandleW(nullptr), nullptr);
    // Owned by the window, so it goes with it.
    tooltip_ = CreateWindowExW(WS_EX_TOPMOST, TOOLTIPS_CLASSW, nullptr,
                               WS_POPUP | TTS_ALWAYSTIP | TTS_NOPREFIX, CW_USEDEFAULT,
                               CW_USEDEFAULT, CW_USEDEFAULT, CW_USEDEFAULT, window, nullptr,
                               GetModuleHandleW(nullptr), nullptr);
    TOOLINFOW tool{};
    tool.cbSize = sizeof tool;
    tool.uFlags = TTF_IDISHWND | TTF_SUBCLASS;
    tool.hwnd = field_;
    tool.uId = reinterpret_cast<UINT_PTR>(eye_);
    tool.lpszText = const_cast<wchar_t*>(L"");
    SendMessageW(tooltip_, TTM_ADDTOOLW, 0, reinterpret_cast<LPARAM>(&tool));
    name_the_eye();
    // The eye's clicks and drawing are the field's to handle, as its parent: this takes them.
    SetWindowSubclass(field_, field_procedure, 0, reinterpret_cast<DWORD_PTR>(this));
}

password_eye::~password_eye() { RemoveWindowSubclass(field_, field_procedure, 0); }

void password_eye::lay_out(const metrics& m) const {
    RECT inside{};
    GetClientRect(field_, &inside);
    const int side = inside.bottom - inside.top;
    SetWindowPos(eye_, nullptr, inside.right - side, 0, side, side, SWP_NOZORDER | SWP_NOACTIVATE);
    SendMessageW(field_, EM_SETMARGINS, EC_RIGHTMARGIN, MAKELPARAM(0, side + m.px(2)));
}

void password_eye::toggle() {
    shown_ = !shown_;
    SendMessageW(field_, EM_SETPASSWORDCHAR, shown_ ? 0 : mask_, 0);
    InvalidateRect(field_, nullptr, TRUE);
    InvalidateRect(eye_, nullptr, FALSE);  // not redrawn with the field, which clips it out
    name_the_eye();
    // A click gave the eye the focus: typing goes on in the field.
    if (GetFocus() == eye_) SetFocus(field_);
}

LRESULT CALLBACK password_eye::field_procedure(HWND field, UINT message, WPARAM w, LPARAM l,
                                               UINT_PTR, DWORD_PTR self) {
    auto* eye = reinterpret_cast<password_eye*>(self);
    switch (message) {
        case WM_COMMAND:
            if (LOWORD(w) == ids::show_password && HIWORD(w) == BN_CLICKED) {
                eye->toggle();
                return 0;
            }
            break;
        case WM_DRAWITEM:
            if (w == ids::show_password) {
                eye->draw(*reinterpret_cast<const DRAWITEMSTRUCT*>(l));
                return TRUE;
            }
            break;
        case WM_SYSKEYDOWN:
            if (w == VK_F8) {
                eye->toggle();
                return 0;
            }
            break;
        default:
            break;
    }
    const LRESULT result = DefSubclassProc(field, message, w, l);
    if (paints_over_the_eye(message, w))
        RedrawWindow(eye->eye_, nullptr, nullptr, RDW_INVALIDATE | RDW_UPDATENOW);
    return result;
}

void password_eye::draw(const DRAWITEMSTRUCT& item) const {
    const RECT& box = item.rcItem;
    // The field's own background; the button's face while pressed.
    const int background = item.itemState & ODS_SELECTED ? COLOR_BTNFACE : COLOR_WINDOW;
    FillRect(item.hDC, &box, GetSysColorBrush(background));
    const int side = std::min(box.right - box.left, box.bottom - box.top);
    const int size = side;  // the eye's drawing keeps its own margin
    draw_smooth_eye(item.hDC, box.left + (box.right - box.left - size) / 2,
                    box.top + (box.bottom - box.top - size) / 2, size, shown_,
                    GetSysColor(COLOR_WINDOWTEXT), GetSysColor(background));
}

void password_eye::name_the_eye() const {
    std::wstring name = widen(shown_ ? words::hide_password_tip : words::show_password_tip);
    SetWindowTextW(eye_, name.c_str());
    TOOLINFOW tool{};
    tool.cbSize = sizeof tool;
    tool.hwnd = field_;
    tool.uId = reinterpret_cast<UINT_PTR>(eye_);
    tool.lpszText = name.data();
    SendMessageW(tooltip_, TTM_UPDATETIPTEXTW, 0, reinterpret_cast<LPARAM>(&tool));
}

}  // namespace win
