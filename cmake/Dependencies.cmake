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
# GNOME's screen cast frames: headers only, the library is opened at run time.
pkg_check_modules(PIPEWIRE REQUIRED libpipewire-0.3)

# Image files.
pkg_check_modules(JPEG REQUIRED IMPORTED_TARGET libturbojpeg)
pkg_check_modules(IMAGES REQUIRED IMPORTED_TARGET libpng libdeflate libwebp libwebpdemux libtiff-4)
pkg_check_modules(HEIF REQUIRED IMPORTED_TARGET libheif)
find_library(GIF_LIBRARY gif REQUIRED)
# Movie segments.
pkg_check_modules(FFMPEG REQUIRED IMPORTED_TARGET libavformat libavcodec libavutil libswscale)
pkg_check_modules(DECODER REQUIRED IMPORTED_TARGET libavcodec libavutil libswscale)
# Text recognition.
pkg_check_modules(TESSERACT REQUIRED IMPORTED_TARGET tesseract lept)
# Accessibility.
pkg_check_modules(ATSPI REQUIRED IMPORTED_TARGET atspi-2)
# Calendar and icons.
pkg_check_modules(CALENDAR REQUIRED IMPORTED_TARGET libecal-2.0 libedataserver-1.2)
pkg_check_modules(ICONS REQUIRED IMPORTED_TARGET gtk+-3.0 librsvg-2.0 cairo)
pkg_check_modules(PIXBUF REQUIRED IMPORTED_TARGET gdk-pixbuf-2.0)
# Picture scaling for screenshots (swscale and its utility library only;
# the codecs stay in the archive module).
pkg_check_modules(SCALER REQUIRED IMPORTED_TARGET libswscale libavutil)
