#!/usr/bin/env bash
# The Windows zip's README.txt as written (resources/windows/README.txt): a
# Windows owner reads it in Notepad, so it is plain text with no line over 76
# characters, no Markdown marks or tables, and the steps of Windows alone.
# scripts/test-package checks the zip's copy again, with the texts it must
# explain.
#   windows_readme_test.sh README_TXT
set -u
readme="$1"
failures=0
fail() { echo "FAIL: $*"; failures=$((failures + 1)); }

wide=$(awk 'length > 76 { print NR ": " length }' "$readme" | tr '\n' ' ')
[ -z "$wide" ] || fail "lines over 76 characters (line: width): $wide"
if grep -n $'\r\|\t' "$readme" >/dev/null; then fail "CR or tab in the source (scripts/package adds the CRLF)"; fi
if grep -nE '`|^#|\*\*|\[[^]]*\]\(' "$readme"; then fail "Markdown marks"; fi
if grep -nE '^[[:space:]]*\||\|[[:space:]]*$|---\|' "$readme"; then fail "a Markdown table"; fi
if grep -niE 'linux|\.deb|apt |apt-get|sudo|macos|/usr/|~/' "$readme"; then fail "another system's steps"; fi
for text in 'NelSystemUpdater.exe' '.nlb' 'Extract All' '%LOCALAPPDATA%\NelSystemUpdater\Logs' 'ENGINEERS.md'; do
    grep -qF "$text" "$readme" || fail "says nothing of '$text'"
done

[ $failures -eq 0 ] && echo "README.txt: every check passed"
exit $((failures > 0))
