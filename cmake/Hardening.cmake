# The hardening Debian builds its packages with (what `dpkg-buildflags` gives with
# DEB_BUILD_MAINT_OPTIONS=hardening=+all): checked buffer functions, stack protection,
# format-string checks, read-only relocations resolved at start, and position-independent
# programs, so that address randomisation covers the program too.
#
# Fortification only works with optimisation (and warns without it, which -Werror turns
# into a failed build), so Debug builds leave it out; sanitizer and fuzz builds leave all of
# it out, since the sanitizers replace the same functions and report more than it would.
option(VELMORA_HARDENING "Build optimised programs with the distribution's hardening flags" ON)

if(VELMORA_HARDENING AND NOT (VELMORA_SANITIZE OR VELMORA_TSAN OR VELMORA_FUZZ))
    include(CheckPIESupported)
    check_pie_supported(LANGUAGES C CXX)
    set(CMAKE_POSITION_INDEPENDENT_CODE ON)

    set(optimised "$<CONFIG:Release,RelWithDebInfo,MinSizeRel>")
    add_compile_options("$<${optimised}:-D_FORTIFY_SOURCE=2>" -fstack-protector-strong -Wformat
                        -Werror=format-security)
    add_link_options(-Wl,-z,relro -Wl,-z,now)
endif()
