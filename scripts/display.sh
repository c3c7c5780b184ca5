# Sourced: starts a private X display (Xvfb) with a session bus and the accessibility bus, and
# exports DISPLAY for the end-to-end tests. Everything it starts stops when the shell exits.
display_pids=()
stop_display() {
    # Wait for each to end: an Xvfb still shutting down removes its socket, which would cut off
    # the next run's server if it took the same display number.
    for p in "${display_pids[@]}"; do kill "$p" 2>/dev/null || true; done
    for p in "${display_pids[@]}"; do wait "$p" 2>/dev/null || true; done
    [ -n "${DBUS_SESSION_BUS_PID:-}" ] && kill "$DBUS_SESSION_BUS_PID" 2>/dev/null || true
}
trap stop_display EXIT

# A free display number: one whose server is ours (its lock file names our Xvfb) and answers.
# A server of an earlier run that is still shutting down must not be mistaken for ours.
start_xvfb() {
    local n pid
    for n in $(seq 90 140); do
        [ -e "/tmp/.X$n-lock" ] || [ -e "/tmp/.X11-unix/X$n" ] && continue
        Xvfb ":$n" -screen 0 1280x1024x24 -nolisten tcp >/dev/null 2>&1 &
        pid=$!
        for _ in $(seq 100); do
            kill -0 "$pid" 2>/dev/null || break
            if [ "$(cat "/tmp/.X$n-lock" 2>/dev/null | tr -d ' ')" = "$pid" ] && DISPLAY=":$n" xdpyinfo >/dev/null 2>&1; then
                display_pids+=("$pid")
                export DISPLAY=":$n"
                return 0
            fi
            sleep 0.1
        done
        kill "$pid" 2>/dev/null || true
    done
    echo "Xvfb did not start" >&2
    return 1
}
start_xvfb || exit 1

export XDG_RUNTIME_DIR=${XDG_RUNTIME_DIR:-$(mktemp -d)}
chmod 700 "$XDG_RUNTIME_DIR"
eval "$(dbus-launch --sh-syntax)"
/usr/libexec/at-spi-bus-launcher --launch-immediately >/dev/null 2>&1 &
display_pids+=($!)
# Qt's bridge to the accessibility bus, which the end-to-end tests read the window through.
export QT_LINUX_ACCESSIBILITY_ALWAYS_ON=1
