#!/usr/bin/env bash
# Takes the README's screenshots: Tarnwick under a private Xvfb, a socat pseudo-terminal
# pair as the device, sample traffic in text mode and in hex mode, the find bar and the plot.
#   docs/screenshots.sh [program [shot…]]    shots: text hex find plot (default all)
# Needs: xvfb xdotool socat imagemagick, and a build in build/. SCREENSHOT_DISPLAY picks the
# X display number (77).
set -euo pipefail
root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
program=${1:-$root/build/src/tarnwick}
shift || true
shots=${*:-text hex find plot}
work=$(mktemp -d)
trap 'kill $(jobs -p) 2>/dev/null || true; rm -rf "$work"' EXIT
display=:${SCREENSHOT_DISPLAY:-77}
export HOME=$work XDG_CONFIG_HOME=$work/config DISPLAY=$display

Xvfb "$display" -screen 0 1000x720x24 >/dev/null 2>&1 &
socat pty,raw,echo=0,link="$work/program" pty,raw,echo=0,link="$work/device" &
sleep 1
port=$(readlink -f "$work/program")

shoot() { # mode (true = hex), output file
    cat > "$work/tarnwick.ini" <<INI
[General]
location=1
hex=$1
timestamp=true
bauds="9600;115200;921600"
currentBaud=1
port=$port
macros\\size=3
macros\\1\\name=Version
macros\\1\\data=AT+GMR\\\\r\\\\n
macros\\1\\keys=F2
macros\\2\\name=Reset
macros\\2\\data=\$03\$AT+RST\\\\r\\\\n
macros\\2\\keys=Ctrl+R
macros\\3\\name=Status
macros\\3\\data=status\\\\n
macros\\3\\interval=1000
INI
    (cd "$work" && "$program") &
    local pid=$!
    sleep 2
    local window
    window=$(xdotool search --sync --name '^Tarnwick$' | head -1)
    xdotool mousemove --window "$window" 146 54 click 1   # the open button
    sleep 0.5
    printf 'Booting board v2.1 ...\r\nclock: 48 MHz, flash: 512 KiB\r\n' > "$work/device"
    sleep 0.2
    printf 'sensor[0] = 23.4 C\r\nsensor[1] = 23.9 C\r\nready> ' > "$work/device"
    sleep 0.5
    xdotool mousemove --window "$window" 100 409 click 1 type 'AT+GMR\r\n'
    xdotool key Return
    sleep 0.3
    printf 'AT version: 1.7.4\r\nOK\r\n' > "$work/device"
    sleep 0.8
    import -window root -crop 809x465+0+0 "$2"
    kill "$pid"
    wait "$pid" 2>/dev/null || true
}

find_bar() { # output file
    printf '[General]\nlocation=1\nlineending=crlf\n' > "$work/tarnwick.ini"
    (cd "$work" && "$program" --text --timestamps on "$port") &
    local pid=$!
    sleep 2
    local window
    window=$(xdotool search --sync --name '^Tarnwick$' | head -1)
    for i in 0 1 2 3 4 5 6 7; do
        printf 'sensor[%d] = 2%d.%d C\r\n' "$i" "$i" "$((i * 3 % 10))" > "$work/device"
        sleep 0.1
        printf 'fan: %d rpm\r\n' "$((1200 + i * 35))" > "$work/device"
        sleep 0.1
    done
    printf 'ERROR: sensor[6] out of range\r\nready> ' > "$work/device"
    sleep 0.5
    xdotool mousemove --window "$window" 400 200 click 1 key ctrl+f   # into the view
    sleep 0.3
    xdotool type 'sensor[6'
    sleep 0.3
    xdotool key Return
    sleep 0.5
    import -window root -crop 809x465+0+0 "$1"
    kill "$pid"
    wait "$pid" 2>/dev/null || true
}

plot() { # output file
    printf '[General]\nlocation=1\nlineending=crlf\nplot=true\nplotWindow=400\n' > "$work/tarnwick.ini"
    (cd "$work" && "$program" --text --timestamps off "$port") &
    local pid=$!
    sleep 2
    local window
    window=$(xdotool search --sync --name '^Tarnwick$' | head -1)
    xdotool windowsize "$window" 1000 700
    sleep 0.5
    # A board's temperature, humidity and pressure, as it prints them for a plotter.
    awk 'BEGIN { for (i = 0; i < 360; i++)
        printf "temp:%.2f hum:%.1f press:%.1f\r\n", 22 + 2 * sin(i / 25) + (i % 7) / 20,
               45 + 8 * cos(i / 40), 30 + 4 * sin(i / 9) }' > "$work/device"
    sleep 1
    xdotool mousemove --window "$window" 520 520   # over the curves: the nearest value
    sleep 0.5
    import -window root -crop 1000x700+0+0 "$1"
    kill "$pid"
    wait "$pid" 2>/dev/null || true
}

for shot in $shots; do
    case $shot in
        text) shoot false "$root/docs/text-mode.png" ;;
        hex) shoot true "$root/docs/hex-mode.png" ;;
        find) find_bar "$root/docs/find-bar.png" ;;
        plot) plot "$root/docs/plot.png" ;;
        *) echo "unknown shot: $shot" >&2; exit 2 ;;
    esac
done
