# Compiler settings shared by every target of the project.
add_library(whorlview_warnings INTERFACE)
target_compile_options(whorlview_warnings INTERFACE
  -Wall -Wextra -Wpedantic -Wshadow -Wconversion -Wno-sign-conversion)

# WSQ arithmetic is specified step by step in single and double precision:
# never fuse a multiply and an add, never let the compiler reassociate.
add_library(whorlview_exact_fp INTERFACE)
target_compile_options(whorlview_exact_fp INTERFACE -ffp-contract=off -fno-fast-math)
