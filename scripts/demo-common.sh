# shellcheck shell=bash
# Shared by scripts/demo and scripts/screenshot (bash; source it, don't run
# it): a private Dovecot with the demo mailbox on 127.0.0.1, and Birchlow
# settings of their own that point at it.
#
# Everything lives in one temporary folder TOP:
#   TOP/server    Dovecot's configuration, log, mailbox (and rawlog)
#   TOP/config    XDG_CONFIG_HOME of the program: birchlow/birchlow.ini
#   TOP/data      XDG_DATA_HOME of the program: birchlow/password.key
#   TOP/state     XDG_STATE_HOME of the program: birchlow/seen-* (message ids)
#   TOP/runtime   XDG_RUNTIME_DIR of the program
#
# Functions:
#   demo_prepare TOP               makes the folders, picks a password
#   demo_server_start [--rawlog]   fills the mailbox and starts Dovecot on a
#                                  free port: DEMO_PORT, DEMO_SERVER_PID
#   demo_server_stop               stops it and waits until it has gone
#   demo_write_settings BUILD      writes the program's settings
#   demo_env                       DEMO_ENV: the environment for the program

DEMO_SCRIPTS=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd -P)
DEMO_USER=demo
DEMO_TOP=
DEMO_PORT=
DEMO_PASSWORD=
DEMO_SERVER_PID=
DEMO_ENV=()

demo_die() {
    printf '%s: %s\n' "$(basename "$0")" "$1" >&2
    exit 1
}

demo_prepare() {
    DEMO_TOP=$1
    # Run as root, Dovecot's auth and mail processes (users "dovecot" and
    # nobody) must pass through TOP, but nobody needs to list it. Run as
    # anyone else, the server runs as that user and TOP stays private.
    if [ "$(id -u)" -eq 0 ]; then
        chmod 0711 "$DEMO_TOP"
    else
        chmod 0700 "$DEMO_TOP"
    fi
    mkdir "$DEMO_TOP/config" "$DEMO_TOP/data" "$DEMO_TOP/runtime" "$DEMO_TOP/server"
    chmod 0700 "$DEMO_TOP/config" "$DEMO_TOP/data" "$DEMO_TOP/runtime"
    # A fresh password for every run keeps other local users out of the
    # mailbox while it is served.
    DEMO_PASSWORD=$(od -An -N8 -tx1 /dev/urandom | tr -d ' \n')
}

# A port on 127.0.0.1 that nothing answers on now, from 20000 to 52767.
demo_free_port() {
    local port
    while :; do
        port=$((20000 + RANDOM))
        if ! (exec 3<>"/dev/tcp/127.0.0.1/$port") 2>/dev/null; then
            echo "$port"
            return
        fi
    done
}

# Whether Dovecot greets on DEMO_PORT. The probe logs out before logging in.
demo_server_greets() {
    (
        exec 3<>"/dev/tcp/127.0.0.1/$DEMO_PORT" || exit 1
        IFS= read -r -t 2 line <&3 || exit 1
        printf 'QUIT\r\n' >&3
        case $line in
            '+OK'*Dovecot*) exit 0 ;;
        esac
        exit 1
    ) 2>/dev/null
}

demo_server_start() {
    local server=$DEMO_TOP/server attempt _
    "$DEMO_SCRIPTS/demo-mailbox" "$server/mail/$DEMO_USER/Maildir"
    # Another program may take the port between the probe and Dovecot's
    # bind; Dovecot then exits at once and another port is tried.
    for attempt in 1 2 3 4 5; do
        DEMO_PORT=$(demo_free_port)
        # The password goes through the environment of the launcher alone,
        # never on a command line that every user of the machine can read.
        DOVECOT_POP3_PASSWORD=$DEMO_PASSWORD "$DEMO_SCRIPTS/dovecot-pop3" "$@" "$server" "$DEMO_PORT" "$DEMO_USER" \
            >>"$server/launcher.log" 2>&1 </dev/null &
        DEMO_SERVER_PID=$!
        for _ in $(seq 100); do
            if ! kill -0 "$DEMO_SERVER_PID" 2>/dev/null; then
                wait "$DEMO_SERVER_PID" || :
                DEMO_SERVER_PID=
                break
            fi
            if demo_server_greets; then
                return 0
            fi
            sleep 0.1
        done
        if [ -n "$DEMO_SERVER_PID" ]; then
            demo_server_stop
            demo_die "Dovecot did not greet on port $DEMO_PORT within 10 s; see $server/dovecot.log"
        fi
        if ! grep -q 'Address already in use' "$server/dovecot.log" "$server/launcher.log" 2>/dev/null \
            || [ "$attempt" -eq 5 ]; then
            tail -n 5 "$server/launcher.log" "$server/dovecot.log" >&2 2>/dev/null || :
            demo_die "Dovecot did not start"
        fi
        : >"$server/dovecot.log"
    done
}

demo_server_stop() {
    local pid=$DEMO_SERVER_PID _
    [ -n "$pid" ] || return 0
    DEMO_SERVER_PID=
    kill -TERM "$pid" 2>/dev/null || :
    # The master exits in about a second; give it five before forcing it.
    for _ in $(seq 50); do
        kill -0 "$pid" 2>/dev/null || break
        sleep 0.1
    done
    kill -KILL "$pid" 2>/dev/null || :
    wait "$pid" 2>/dev/null || :
}

demo_env() {
    DEMO_ENV=(
        "XDG_CONFIG_HOME=$DEMO_TOP/config"
        "XDG_DATA_HOME=$DEMO_TOP/data"
        "XDG_STATE_HOME=$DEMO_TOP/state"
        "XDG_RUNTIME_DIR=$DEMO_TOP/runtime"
        # No session bus: the demo's password key stays in TOP/data and never
        # reaches (or replaces anything in) the user's desktop keyring.
        "DBUS_SESSION_BUS_ADDRESS=unix:path=$DEMO_TOP/no-session-bus"
    )
}

demo_write_settings() {
    local tool=$1/tools/birchlow-demo-settings
    [ -x "$tool" ] || demo_die "$tool not found; build it first"
    demo_env
    printf '%s\n' "$DEMO_PASSWORD" \
        | env "${DEMO_ENV[@]}" "$tool" 127.0.0.1 "$DEMO_PORT" "$DEMO_USER" >/dev/null
}
