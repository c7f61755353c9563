# Warnings for this project's own targets only: link pklock_warnings privately.
option(PKLOCK_WARNINGS_AS_ERRORS "Fail the build on any warning (the presets CI runs set it)" OFF)

add_library(pklock_warnings INTERFACE)
if(MSVC)
  target_compile_options(pklock_warnings INTERFACE /W4 $<$<BOOL:${PKLOCK_WARNINGS_AS_ERRORS}>:/WX>)
else()
  target_compile_options(pklock_warnings INTERFACE -Wall -Wextra -Wpedantic
                         $<$<BOOL:${PKLOCK_WARNINGS_AS_ERRORS}>:-Werror>)
endif()
