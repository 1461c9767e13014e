# Every system library the program links, found through pkg-config. Each
# subsystem's libraries are grouped so the link line reads like the layout.
find_package(PkgConfig REQUIRED)
find_package(Threads REQUIRED)
find_package(nlohmann_json 3.10 REQUIRED)

pkg_check_modules(GLIB REQUIRED IMPORTED_TARGET glib-2.0 gio-2.0 gio-unix-2.0)
pkg_check_modules(XCB REQUIRED IMPORTED_TARGET
  xcb xcb-ewmh xcb-icccm xcb-res xcb-dpms xcb-screensaver xcb-composite
  xcb-shm xcb-render xcb-renderutil xcb-randr xcb-damage xcb-xfixes)
pkg_check_modules(ICU REQUIRED IMPORTED_TARGET icu-uc icu-i18n)
