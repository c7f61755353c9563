// pklock.exe started with a path, as from the command line, a drop onto its icon or "Send to".
#include <gtest/gtest.h>

#include <string>

#include "../temp_folder.h"
#include "arguments.h"
#include "ids.h"
#include "texts.h"
#include "window_driver.h"

namespace {

using driver::wide;

TEST(start, APathFillsTheFieldMadeAbsolute) {
    const testing_support::temp_folder folder;
    const std::wstring here = folder.path().wstring();
    struct row {
        std::wstring command_line;
        std::wstring field;
    };
    // An empty command line passes no argument, so the field stays empty. The quotes keep the path
    // with a space in one argument. The last two rows resolve against here, the working folder
    // given to the program, and "." becomes that folder itself.
    const row rows[] = {
        {L"", L""},
        {L"\"" + here + L"\\私人 资料\"", here + L"\\私人 资料"},
        {L"sub\\a.pk", here + L"\\sub\\a.pk"},
        {L".", here},
    };
    for (const row& r : rows) {
        // Destroyed at the end of each pass, so one program has closed before the next starts and
        // its window is looked up by class and title.
        const driver::program pklock(PKLOCK_EXE, r.command_line, here);
        EXPECT_EQ(driver::text_of(pklock.control(win::ids::path)), r.field) << r.command_line;
    }
}

TEST(start, OtherCommandLinesAreRefusedInADialog) {
    struct row {
        std::wstring command_line;
        std::vector<std::string> arguments;
    };
    // The quoted empty argument still counts as one argument and is refused, unlike the wholly
    // empty command line.
    const row rows[] = {
        {L"C:\\a C:\\b", {"C:\\a", "C:\\b"}},
        {L"--help", {"--help"}},
        {L"\"\"", {""}},
    };
    for (const row& r : rows) {
        const driver::refused_start seen = driver::start_refused(PKLOCK_EXE, r.command_line);
        EXPECT_EQ(seen.refusal, wide(*words::arguments_refusal(r.arguments))) << r.command_line;
        EXPECT_EQ(seen.refusal_title, wide(words::error_title));
        EXPECT_FALSE(seen.window_showed) << r.command_line;
        EXPECT_EQ(seen.exit_code, 2u) << r.command_line;
    }
}

}  // namespace
