# start-sway.sh: sway on the wlroots headless backend (pixman renderer) with
# XWayland, no window borders and a known background colour (#204060).
# WAYLAND_SCALE (default 1) is the output's scale: WAYLAND_SIZE stays its
# size in pixels, so its layout is that size divided by the scale.
# sway refuses to run as root, so as root it runs as nobody, in a runtime
# directory of its own; its sockets are then named by their paths. Sourced
# by with-wayland.sh.
sway_dir="$work/sway-runtime"
mkdir -m 700 "$sway_dir"
chmod 711 "$work"
announce_prepare "$sway_dir"
# XWayland runs as sway's user and admits only that user; let the caller's
# own user in too. It is started at once and kept ("force"): started on
# demand, it may be stopped when its last client leaves and come back
# without that admission.
sed -i "2i xhost +si:localuser:$(id -un) >/dev/null 2>&1" "$sway_dir/announce.sh"
cat >"$sway_dir/config" <<EOF2
xwayland force
output * mode $size position 0 0 scale ${WAYLAND_SCALE:-1} bg #204060 solid_color
default_border none
default_floating_border none
focus_follows_mouse no
exec $sway_dir/announce.sh SWAYSOCK
EOF2
as_user=()
if [[ $(id -u) -eq 0 ]]; then
  chown -R nobody:nogroup "$sway_dir"
  as_user=(setpriv --reuid=nobody --regid=nogroup --clear-groups)
fi
env XDG_RUNTIME_DIR="$sway_dir" HOME="$sway_dir" WLR_BACKENDS=headless \
  WLR_RENDERER=pixman WLR_LIBINPUT_NO_DEVICES=1 "${as_user[@]}" \
  sway -c "$sway_dir/config" >"$work/sway.log" 2>&1 &
pids+=($!)
announce_read "$work/sway.log"
export WAYLAND_DISPLAY="$sway_dir/${announced[0]}" DISPLAY="${announced[1]}"
export SWAYSOCK="${announced[2]}" HELPER_WAYLAND_COMPOSITOR=sway
wait_for 20 sh -c "xprop -root _NET_SUPPORTING_WM_CHECK | grep -q 'window id'"
