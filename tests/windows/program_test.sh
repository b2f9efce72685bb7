#!/usr/bin/env bash
# Runs the cross-built stand-in for orvane.exe (orvane_probe, see
# program_probe.cc) under Wine as a user starts the program: copied with its
# email_config.json into a folder with Chinese characters in its name, and
# started from another working folder.
#   console:    standard error is a Wine console (script(1) gives Wine a
#               terminal): the Chinese text arrives intact only when it is
#               written as UTF-16; UTF-8 bytes would be read as code page 437.
#   redirected: standard error is a file: UTF-8 bytes with CR LF line ends,
#               the same records as orvane.log, which lies in the working
#               folder; the configuration is found beside the executable; the
#               manifest's UTF-8 code page is in force.
# Needs WINEPREFIX (a prefix that scripts/windows-test prepared).
set -euo pipefail
mode=$1
probe=$2
: "${WINEPREFIX:?WINEPREFIX must name the prepared Wine prefix}"
export WINEDEBUG=-all LANG=C.UTF-8 LC_ALL=C.UTF-8
unset DISPLAY

fail() {
  echo "program_test.sh $mode: $*" >&2
  exit 1
}

tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
install="$tmp/安装 目录"
work="$tmp/工作"
mkdir -p "$install" "$work"
cp "$probe" "$install/orvane.exe"
printf '{"mail_password": "x"}' >"$install/email_config.json"
cd "$work"

# What the program sees: the host's / is drive Z:, with backslashes.
config_text="Z:${install//\//\\}\\email_config.json"

case $mode in
  console)
    timeout 60 script -qec "wine '$install/orvane.exe'" "$tmp/typescript" </dev/null >/dev/null 2>&1 ||
      fail "the program failed or did not end (status $?)"
    grep -qF "收到发票: 第一行" "$tmp/typescript" ||
      fail "the console did not show the Chinese text: $(tr -d '\r' <"$tmp/typescript")"
    ;;
  redirected)
    status=0
    timeout 60 wine "$install/orvane.exe" </dev/null >"$tmp/stdout" 2>"$tmp/stderr" || status=$?
    [ "$status" -eq 0 ] || fail "status $status; standard error: $(cat "$tmp/stderr")"
    [ -s "$tmp/stdout" ] && fail "wrote to standard output: $(cat "$tmp/stdout")"
    [ -f orvane.log ] || fail "no orvane.log in the working folder"
    [ -e "$install/orvane.log" ] && fail "orvane.log was written beside the executable"
    cmp -s orvane.log "$tmp/stderr" || fail "standard error and orvane.log differ"
    iconv -f UTF-8 -t UTF-8 orvane.log >/dev/null || fail "orvane.log is not UTF-8"
    lines=$(wc -l <orvane.log)
    [ "$lines" -eq 3 ] || fail "expected 3 lines, got $lines: $(cat orvane.log)"
    [ "$(grep -c $'\r$' orvane.log)" -eq "$lines" ] || fail "a line does not end in CR LF"
    grep -q $'\r\r' orvane.log && fail "a line end was doubled"
    # A line feed inside a record is shown, never written: one record, one line.
    grep -qF '] 收到发票: 第一行\n第二行'$'\r' orvane.log || fail "the message line is missing"
    grep -qF "尝试加载配置文件: $config_text"$'\r' orvane.log ||
      fail "the configuration path is not beside the executable: $(grep -F 配置文件 orvane.log)"
    [ -f "代码页.txt" ] || fail "the UTF-8 code page of the manifest is not in force: $(ls)"
    ;;
  *)
    fail "unknown check"
    ;;
esac
