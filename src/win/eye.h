// The eye at the right end of the password field: pressed, it shows the password in clear;
// pressed again, it masks it. Alt+F8 in the field does the same, as on Windows's sign-in screen.
#pragma once

#include <windows.h>

#include "layout.h"

namespace win {

class password_eye {
  public:
    // Puts the eye inside field, with its tooltip owned by window; field starts masked.
    password_eye(HWND window, HWND field);
    ~password_eye();
    password_eye(const password_eye&) = delete;
    password_eye& operator=(const password_eye&) = delete;

    // Sizes the eye to the field's height and keeps the field's text clear of it; again after
    // the field is placed or its font changes (which resets its margins).
    void lay_out(const metrics& m) const;
    void toggle();

  private:
    static LRESULT CALLBACK field_procedure(HWND field, UINT message, WPARAM w, LPARAM l, UINT_PTR,
                                            DWORD_PTR self);
    void draw(const DRAWITEMSTRUCT& item) const;
    // The eye's text (what screen readers say) and its tooltip: what pressing it does.
    void name_the_eye() const;

    HWND field_;
    HWND eye_;
    HWND tooltip_;
    WPARAM mask_;  // the field's masking character, to put back
    bool shown_ = false;
};

}  // namespace win
