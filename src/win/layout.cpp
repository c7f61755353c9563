/*
 * Measures text in the system's message font at one DPI and creates child controls that use that
 * font. The constructor loads the font and caches its line height and average letter width; the
 * size methods combine these with fresh measurements. Each measurement borrows a screen device
 * context through a small guard and gives it back on return. Controls only borrow the font, so a
 * metrics object must outlive those it was applied to.
 */
#include "layout.h"

#include <algorithm>
#include <string>

namespace win {
namespace {

// A screen device context with a font selected, for measuring.
class measuring_dc {
  public:
    // dc_ must stay declared before old_, whose initializer already uses it.
    explicit measuring_dc(HFONT font) : dc_(GetDC(nullptr)), old_(SelectObject(dc_, font)) {}
    ~measuring_dc() {
        // The old font goes back first: a font still selected into a device context must not be
        // deleted.
        SelectObject(dc_, old_);
        ReleaseDC(nullptr, dc_);
    }
    measuring_dc(const measuring_dc&) = delete;
    measuring_dc& operator=(const measuring_dc&) = delete;
    HDC get() const { return dc_; }

  private:
    HDC dc_;
    HGDIOBJ old_;
};

}  // namespace

metrics::metrics(UINT dpi) : dpi_(dpi) {
    NONCLIENTMETRICSW system{};
    system.cbSize = sizeof system;
    if (!SystemParametersInfoForDpi(SPI_GETNONCLIENTMETRICS, sizeof system, &system, 0, dpi)) {
        // No per-DPI metrics: the 96 DPI ones, scaled.
        SystemParametersInfoW(SPI_GETNONCLIENTMETRICS, sizeof system, &system, 0);
        // Needs dpi_ already set. A height of -12 at 144 DPI becomes -18; the sign survives.
        system.lfMessageFont.lfHeight = px(system.lfMessageFont.lfHeight);
    }
    font_.reset(CreateFontIndirectW(&system.lfMessageFont));
    const measuring_dc dc(font());
    TEXTMETRICW text{};
    GetTextMetricsW(dc.get(), &text);
    line_height_ = text.tmHeight;
    // The average width as dialog units define it: of the 52 Latin letters.
    const std::wstring_view letters = L"ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz";
    SIZE all{};
    GetTextExtentPoint32W(dc.get(), letters.data(), static_cast<int>(letters.size()), &all);
    // Halving with rounding: a total of 390 gives 15 per letter pair, then (15 + 1) / 2 = 8.
    average_char_width_ = (all.cx / 26 + 1) / 2;
}

SIZE metrics::text_size(std::wstring_view text) const {
    const measuring_dc dc(font());
    SIZE size{};
    GetTextExtentPoint32W(dc.get(), text.data(), static_cast<int>(text.size()), &size);
    return size;
}

SIZE metrics::wrapped_size(std::wstring_view text, int width) const {
    const measuring_dc dc(font());
    RECT bounds{0, 0, width, 0};
    // DT_CALCRECT draws nothing and only updates bounds; DT_NOPREFIX keeps an & as an ordinary
    // character.
    DrawTextW(dc.get(), text.data(), static_cast<int>(text.size()), &bounds,
              DT_CALCRECT | DT_WORDBREAK | DT_EDITCONTROL | DT_NOPREFIX);
    return {bounds.right, bounds.bottom};
}

SIZE metrics::button_size(std::wstring_view label, int chars) const {
    const int text_width =
        std::max(chars * average_char_width_, static_cast<int>(text_size(label).cx));
    // Room on each side of the label, so that the widest one keeps clear of the frame.
    return {text_width + px(20), line_height_ + px(10)};
}

void metrics::use_font(HWND control) const {
    SendMessageW(control, WM_SETFONT, reinterpret_cast<WPARAM>(font()), TRUE);
}

HWND make_control(HWND parent, const wchar_t* window_class, std::wstring_view text, DWORD style,
                  int id, const metrics& m, DWORD extended_style) {
    // A string_view need not end in a null, which CreateWindowExW requires, hence the copy.
    const std::wstring label(text);
    HWND control =
        CreateWindowExW(extended_style, window_class, label.c_str(), WS_CHILD | WS_VISIBLE | style,
                        0, 0, 0, 0, parent, reinterpret_cast<HMENU>(static_cast<INT_PTR>(id)),
                        GetModuleHandleW(nullptr), nullptr);
    m.use_font(control);
    return control;
}

}  // namespace win
