# SPDX-License-Identifier: MIT
# The hardening that Debian builds its packages with: fortified libc calls
# (which need optimisation, so not in Debug builds), stack protection, a
# read-only relocation table resolved at start-up, and a position-independent
# executable. Checking builds go without: AddressSanitizer does that job
# there and fortified calls would hide accesses from its interceptors.
option(VOK_HARDEN "Build with Debian's hardening flags" ON)
if(VOK_HARDEN AND NOT (VOK_SANITIZE OR VOK_FUZZ))
  # Undefined first, as some compilers define it already.
  add_compile_options("$<$<NOT:$<CONFIG:Debug>>:-U_FORTIFY_SOURCE;-D_FORTIFY_SOURCE=2>"
                      -fstack-protector-strong)
  add_link_options(-Wl,-z,relro,-z,now)
  include(CheckPIESupported)
  check_pie_supported()
  set(CMAKE_POSITION_INDEPENDENT_CODE ON)
endif()
