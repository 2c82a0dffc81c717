# What every maintainer script of the station's packages shares. With
# DPKG_ROOT set (an installation into another root, run without chroot)
# every path is below it and no service of this machine is touched.
root=${DPKG_ROOT:-}
bin=$root/usr/bin
data=$root/var/lib/varno
ini=$root/etc/varno
# How long the users' tray applications and the servers are waited for.
stop_timeout=${VARNO_STOP_TIMEOUT:-120}

log() {
    echo "varno-$role: $*" >&2
    if [ -d "$data" ]; then
        mkdir -p "$data/Log" 2>/dev/null &&
            echo "$(date '+%Y-%m-%d %H:%M:%S') varno-$role: $*" >>"$data/Log/installation.log" ||
            true
    fi
}

# Runs a command whose every line (output and errors) is logged as it comes:
# an installation that waits (for a user to close the tray application, for
# a server to end) says why while it waits, not once it is over. Answers the
# command's exit status.
run_logged() {
    run_status_file=$(mktemp)
    { "$@" 2>&1 && echo 0 >"$run_status_file" || echo "$?" >"$run_status_file"; } |
        while IFS= read -r line; do log "$line"; done
    run_status=$(cat "$run_status_file" 2>/dev/null || true)
    rm -f "$run_status_file"
    return "${run_status:-1}"
}

# systemd runs this machine and the installation is into its own root.
have_systemd() {
    [ -z "$root" ] && [ -d /run/systemd/system ] && command -v systemctl >/dev/null 2>&1
}

# A printer PC: the queue server is installed.
is_printer_pc() {
    [ -x "$bin/VarnoJQ" ]
}

# The installed application (the shared package every station has): its
# version in app_version, empty when it is not installed, and app_configured
# "yes" once it is configured. One only unpacked in the same run counts with
# its new version; its own scripts stop and back up the station.
find_application() {
    app_version=""
    app_configured=""
    app_state=$(dpkg-query ${DPKG_ADMINDIR:+--admindir="$DPKG_ADMINDIR"} -W \
        -f='${db:Status-Status} ${Version}' varno-common 2>/dev/null || true)
    case $app_state in
    installed\ * | triggers-*) app_configured=yes ;;
    unpacked\ * | half-configured\ *) ;;
    *) return 0 ;;
    esac
    app_version=${app_state#* }
}

# The queue servers and the users' tray applications end before their files
# are replaced.
stop_station() {
    if have_systemd; then
        systemctl stop varnojq.service >/dev/null 2>&1 || true
    fi
    [ -x "$bin/CfgMigrate" ] || return 0
    # Into another root only that root's own programs are stopped: nothing
    # of this machine is signalled, asked over its buses or waited for.
    set -- --timeout "$stop_timeout"
    [ -z "$root" ] || set -- "$@" --root "$root"
    log "Please wait. Closing all services."
    if ! run_logged "$bin/CfgMigrate" stop "$@"; then
        log "the station's programs did not end; the upgrade is not made"
        start_station
        return 1
    fi
}

start_station() {
    if have_systemd && is_printer_pc; then
        systemctl daemon-reload >/dev/null 2>&1 || true
        systemctl enable varnojq.service >/dev/null 2>&1 || true
        systemctl restart varnojq.service >/dev/null 2>&1 ||
            log "the job queue server did not start (systemctl status varnojq)"
    fi
}

# A printer PC's queue server started again after the station was stopped
# for a change that brings no new server (a running one is left alone).
resume_station() {
    if have_systemd && is_printer_pc; then
        systemctl start varnojq.service >/dev/null 2>&1 ||
            log "the job queue server did not start (systemctl status varnojq)"
    fi
}

# On a printer PC, the printer's own software must fit the configuration of
# the version being installed: the printer is asked for its software (or
# VARNO_PRINTER_SOFTWARE names it), and checked against the lowest version
# each printer model's new configuration accepts. A printer that cannot be
# asked leaves the upgrade unchecked.
check_printer() {
    is_printer_pc || return 0
    [ -x "$bin/CfgMigrate" ] || return 0
    software=${VARNO_PRINTER_SOFTWARE:-}
    if [ -z "$software" ]; then
        if answer=$("$bin/CfgMigrate" printer-version --data "$data" --timeout 10 2>&1); then
            software=$(printf '%s\n' "$answer" | sed -n 's/^software=//p')
        else
            log "the printer's software version is not known ($answer); the printer software is not checked"
            return 0
        fi
    fi
    tmp=$(mktemp -d)
    mkdir "$tmp/config"
    while IFS='|' read -r type model version; do
        printf '[Machine Settings]\r\nMachine Type=%s\r\nVersion=%s\r\n' "$type" "$version" \
            >"$tmp/config/Varno $model.default"
    done <<'MODELS'
@VARNO_PRINTER_MODELS@
MODELS
    status=0
    result=$("$bin/CfgMigrate" check-printer --config "$tmp" --data "$data" \
        --version "$software" 2>&1) || status=$?
    rm -rf "$tmp"
    case $status in
    0) log "printer software $software fits this version" ;;
    5) log "no configuration of this version names the printer's model; the printer software is not checked" ;;
    8)
        printf '%s\n' "$result" | while IFS= read -r line; do log "$line"; done
        log "the printer software is not checked"
        ;;
    *)
        printf '%s\n' "$result" | while IFS= read -r line; do log "$line"; done
        log "the upgrade is refused: printer software $software"
        return 1
        ;;
    esac
}

# The station gets the configuration of the version being configured: the
# default configuration's new files and keys, its own values kept (after the
# backup preinst made), and the version it now has in its ini, which each
# user's own station follows at its next start. Every station migrates, the
# printer PC (mean 2) and the workstation (mean 1) alike.
migrate_station() {
    mkdir -p "$data" "$ini"
    version=$(dpkg-query ${DPKG_ADMINDIR:+--admindir="$DPKG_ADMINDIR"} -W -f='${Version}' \
        "varno-$role" 2>/dev/null || true)
    set -- migrate --data "$data" --ini "$ini"
    [ -z "$version" ] || set -- "$@" --version "$version"
    if ! run_logged "$bin/CfgMigrate" "$@"; then
        log "the configuration was not migrated"
        return 1
    fi
}
