// Sizes at one DPI: the system's message font, pixels scaled from 96 DPI, and the room a text
// needs. The window and every dialog lay themselves out with one of these.
#pragma once

#include <windows.h>

#include <memory>
#include <string_view>
#include <type_traits>

namespace win {

struct gdi_deleter {
    void operator()(HGDIOBJ object) const { DeleteObject(object); }
};
using unique_font = std::unique_ptr<std::remove_pointer_t<HFONT>, gdi_deleter>;

class metrics {
  public:
    explicit metrics(UINT dpi);

    UINT dpi() const { return dpi_; }
    HFONT font() const { return font_.get(); }
    // A length given at 96 DPI, at this one.
    int px(int at_96) const { return MulDiv(at_96, static_cast<int>(dpi_), 96); }
    int line_height() const { return line_height_; }
    SIZE text_size(std::wstring_view text) const;
    // The size of a text wrapped at width.
    SIZE wrapped_size(std::wstring_view text, int width) const;
    // A push button's size: chars average characters wide, or wider for a longer label, and one
    // line of text high, in the button's frame.
    SIZE button_size(std::wstring_view label, int chars = 8) const;
    void use_font(HWND control) const;

  private:
    UINT dpi_;
    unique_font font_;
    int line_height_ = 0;
    int average_char_width_ = 0;
};

// A child control with the font of m; id is its control id.
HWND make_control(HWND parent, const wchar_t* window_class, std::wstring_view text, DWORD style,
                  int id, const metrics& m, DWORD extended_style = 0);

}  // namespace win
