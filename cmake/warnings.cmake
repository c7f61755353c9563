# Warnings for this project's own targets only: link pklock_warnings privately.
add_library(pklock_warnings INTERFACE)
if(MSVC)
  target_compile_options(pklock_warnings INTERFACE /W4)
else()
  target_compile_options(pklock_warnings INTERFACE -Wall -Wextra -Wpedantic)
endif()
