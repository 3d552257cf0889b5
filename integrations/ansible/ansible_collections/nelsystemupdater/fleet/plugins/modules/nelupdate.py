#!/usr/bin/python
# -*- coding: utf-8 -*-
# Copyright: the NelSystemUpdater authors
# GNU General Public License v3.0+ (see LICENSE or https://www.gnu.org/licenses/gpl-3.0.txt)

from __future__ import absolute_import, division, print_function

__metaclass__ = type

DOCUMENTATION = r"""
---
module: nelupdate
short_description: Installs a system file into the devices of a station through nelupdate
version_added: "1.0.0"
description:
  - Runs C(nelupdate install FILE --yes --json) on the station, for one device, the first one found
    or every device of its rack, and reads what each device said from nelupdate's JSON lines.
  - Idempotent. A device that already runs the file's version is C(changed=false); an installed
    update is C(changed=true).
  - In check mode it runs C(nelupdate check) alone (for C(all_devices), one check per device that
    C(nelupdate ports) lists). The devices then get the start-up check's identity and version
    requests and nothing else; C(changed=true) says that an update is offered.
  - A device that fails makes the task fail, with nelupdate's result text (and its reason) as
    C(msg). The other devices of an C(all_devices) run still update, and are reported in C(devices).
options:
  file:
    description:
      - The system file (C(*.nlb)) on the station, e.g. one the playbook copied there before.
    type: path
    required: true
  device:
    description:
      - The key of one device, as C(nelupdate ports) lists it (C(128), C(emu2)...).
      - Without C(device) and C(all_devices), nelupdate takes the first device it finds, as the window does.
    type: str
  all_devices:
    description:
      - Every device of the station at once (C(nelupdate install --all)), each in a process of its own.
    type: bool
    default: false
  port:
    description:
      - The text the device's port names contain (nelupdate's C(--port)); nelupdate's default when unset.
    type: str
  verify:
    description:
      - Asks the device for its version again after the update (nelupdate's default).
      - C(false) passes C(--no-verify). With C(true) nothing is passed, so that a nelupdate
        without the verification step works as well.
    type: bool
    default: true
  nelupdate_path:
    description:
      - The nelupdate program on the station, a path or a name looked for on the station's C(PATH).
    type: path
    default: nelupdate
  timeout:
    description:
      - Seconds nelupdate may run, for all devices together; then the task fails.
      - At the limit nelupdate is asked to stop (SIGTERM). It refuses while it writes an update
        into a device, as stopping then could leave the device unusable; it is then left to finish,
        and its log on the station tells how it ended.
    type: int
    default: 900
notes:
  - Runs on the station (the managed node); needs nelupdate there and the devices connected to it.
  - Supports check mode.
author:
  - NelSystemUpdater authors
"""

EXAMPLES = r"""
- name: Every device of the station
  nelsystemupdater.fleet.nelupdate:
    file: /opt/station/FW-1.05.nlb
    all_devices: true
  register: update

- name: One device, by its key, without the check after the update
  nelsystemupdater.fleet.nelupdate:
    file: /opt/station/FW-1.05.nlb
    device: "129"
    verify: false
    timeout: 300

- name: What would change (sends only the start-up check)
  nelsystemupdater.fleet.nelupdate:
    file: /opt/station/FW-1.05.nlb
    all_devices: true
  check_mode: true
"""

RETURN = r"""
devices:
  description: What each device said, in nelupdate's order.
  returned: always
  type: list
  elements: dict
  contains:
    key:
      description: The device's key; null when nelupdate took the first device it found.
      type: str
      sample: emu2
    ports:
      description: The MIDI input and output of the device, each with C(index) and C(name).
      type: dict
      sample: {"input": {"index": 2, "name": "NEL 2ch Audio Device"}, "output": {"index": 2, "name": "NEL 2ch Audio Device"}}
    version_before:
      description: The version the device ran before, as its start-up check read it; null when it did not answer.
      type: str
      sample: "1.00"
    version_after:
      description:
        - The version it runs after the run. After the verification, the oldest version any block
          reported; otherwise the file's for an installed update, the one before when nothing
          changed, null when not known (an update that stopped).
        - In check mode, the version it would run.
      type: str
      sample: "1.05"
    file_version:
      description: The file's (latest) version.
      type: str
      sample: "1.05"
    outcome:
      description: >-
        nelupdate's outcome: installed, alreadyInstalled, updateFailed, notTaken, unverified,
        alreadyFinished, E01 to E07, deviceInUse, usageError...; in check mode the check's
        verdict (updateOffered, alreadyInstalled, E05...).
      type: str
      sample: updateFailed
    exit_code:
      description: nelupdate's exit code for this device (see C(nelupdate --help)).
      type: int
      sample: 1
    text:
      description: The result text, the system's own words.
      type: str
      sample: Failed to update!
    reason:
      description: Why, when there is more to say (the device's words, the file's refusal); null otherwise.
      type: str
      sample: "Rx Status Error : Hardware Error"
    log:
      description: The path of the device's run log on the station.
      type: str
      sample: /home/station/.local/state/NelSystemUpdater/logs/2026-12-19_09-30-00-000_4243.log
    verified:
      description: Each block's name and the version the device reported after the update; empty when that step did not run.
      type: list
      elements: dict
      sample: [{"block": "MAIN", "version": "1.05"}]
    changed:
      description: Whether the device's memory was written (in check mode, would be).
      type: bool
    failed:
      description: Whether this device failed.
      type: bool
exit_code:
  description: nelupdate's own exit code (for C(all_devices), the first failing device's); null when it did not end in time.
  returned: always
  type: int
  sample: 0
command:
  description: The command lines run, one a run of nelupdate.
  returned: always
  type: list
  elements: list
stderr:
  description: The end of nelupdate's standard error (its trace), when no device's result came.
  returned: when nelupdate gave no result
  type: str
"""

import json
import os
import signal
import subprocess
import tempfile
import time

from ansible.module_utils.basic import AnsibleModule

# After the time limit, how long nelupdate has to end once asked to.
STOP_GRACE_S = 10
# nelupdate's output is read whole: more than any run writes (a progress line
# a packet) stops the reading there; one JSON line is short.
MAX_OUTPUT_BYTES = 64 * 1024 * 1024
MAX_LINE_BYTES = 64 * 1024
# The end of standard error that a failure without a result shows.
STDERR_TAIL_BYTES = 4096

# nelupdate's exit codes whose meaning the module needs; the rest fail.
EXIT_INSTALLED = 0
EXIT_UPDATE_FAILED = 1
EXIT_ALREADY_INSTALLED = 3
EXIT_NOT_TAKEN = 6
EXIT_UNVERIFIED = 7
# The device's memory was written, whether the update then held or not.
EXITS_THAT_WROTE = (EXIT_INSTALLED, EXIT_UPDATE_FAILED, EXIT_NOT_TAKEN, EXIT_UNVERIFIED)


def read_json_lines(text):
    """The JSON objects of nelupdate's standard output, one a line; other lines are passed by."""
    events = []
    for line in text.splitlines():
        line = line.strip()
        if not line.startswith("{") or len(line) > MAX_LINE_BYTES:
            continue
        try:
            event = json.loads(line)
        except ValueError:
            continue
        if isinstance(event, dict) and isinstance(event.get("event"), str):
            events.append(event)
    return events


def version_key(text):
    """A version "M.mm" as numbers, for comparing; None for anything else."""
    try:
        major, minor = str(text).split(".", 1)
        return (int(major), int(minor))
    except ValueError:
        return None


def oldest_verified(verified):
    versions = [entry.get("version") for entry in verified if isinstance(entry, dict)]
    versions = [v for v in versions if version_key(v) is not None]
    return min(versions, key=version_key) if versions else None


def version_after(check, result, exit_code, checking):
    verified = result.get("verified") or []
    if verified:
        return oldest_verified(verified)
    before = check.get("currentVersion")
    if checking:
        return check.get("latestVersion") if exit_code == EXIT_INSTALLED else before
    if exit_code == EXIT_INSTALLED:
        return check.get("latestVersion")
    if exit_code in EXITS_THAT_WROTE:
        return None
    return before


def device_report(key, check, result, checking):
    """One device's entry of devices, from its check and result lines."""
    exit_code = result.get("exitCode")
    ports = {side: check[side] for side in ("input", "output") if isinstance(check.get(side), dict)}
    wrote = not checking and exit_code in EXITS_THAT_WROTE
    would = checking and exit_code == EXIT_INSTALLED
    return {
        "key": key,
        "ports": ports,
        "version_before": check.get("currentVersion"),
        "version_after": version_after(check, result, exit_code, checking),
        "file_version": check.get("latestVersion"),
        "outcome": result.get("outcome"),
        "exit_code": exit_code,
        "text": result.get("text"),
        "reason": result.get("reason"),
        "log": result.get("log"),
        "verified": result.get("verified") or [],
        "changed": wrote or would,
        "failed": exit_code not in (EXIT_INSTALLED, EXIT_ALREADY_INSTALLED),
    }


def devices_of_run(events, key, checking):
    """Each device's report from one run's JSON lines, in the order the devices came.
    A device whose result line never came is not reported: the run's exit code tells."""
    checks, results, order = {}, {}, []
    for event in events:
        name = event["event"]
        if name not in ("check", "result"):
            continue
        device = event.get("device", key)
        if device not in order:
            order.append(device)
        (checks if name == "check" else results)[device] = event
    return [device_report(d, checks.get(d, {}), results[d], checking) for d in order if d in results]


def device_message(report):
    text = report["text"] or report["outcome"] or "exit code %s" % report["exit_code"]
    if report["reason"]:
        text = "%s (%s)" % (text, report["reason"])
    return "%s: %s" % (report["key"], text) if report["key"] is not None else text


def judge(devices, exit_codes, checking):
    """changed, failed and msg of the task from every device and every run's exit code."""
    changed = any(d["changed"] for d in devices)
    failing = [d for d in devices if d["failed"]]
    failed = bool(failing) or any(code not in (EXIT_INSTALLED, EXIT_ALREADY_INSTALLED) for code in exit_codes)
    if failing:
        msg = "; ".join(device_message(d) for d in failing)
    elif failed:
        msg = "nelupdate ended with exit code %s and no failed device" % ", ".join(str(c) for c in exit_codes)
    elif not devices:
        msg = "nelupdate reported no device"
    else:
        what = "would update" if checking else "updated"
        names = [str(d["key"]) for d in devices if d["changed"] and d["key"] is not None]
        if not changed:
            msg = "every device already runs the file's version"
        elif names:
            msg = "%s %s" % (what, ", ".join(names))
        else:
            msg = "%s the device" % what
    return changed, failed, msg


class Run:
    """One run of nelupdate: its exit code (None when it did not end in time) and output."""

    def __init__(self, command, exit_code, stdout, stderr, left_running=False):
        self.command = command
        self.exit_code = exit_code
        self.stdout = stdout
        self.stderr = stderr
        self.left_running = left_running


def read_bounded(handle):
    handle.seek(0)
    return handle.read(MAX_OUTPUT_BYTES).decode("utf-8", "replace")


def run_nelupdate(command, deadline):
    """Runs command with its output in files, not pipes: a nelupdate left to finish
    an update after the time limit must never lose its output stream."""
    with tempfile.TemporaryFile() as out, tempfile.TemporaryFile() as err:
        process = subprocess.Popen(command, stdin=subprocess.DEVNULL, stdout=out, stderr=err,
                                   start_new_session=True)
        try:
            exit_code = process.wait(timeout=max(0.0, deadline - time.monotonic()))
            return Run(command, exit_code, read_bounded(out), read_bounded(err))
        except subprocess.TimeoutExpired:
            process.send_signal(signal.SIGTERM)
            try:
                process.wait(timeout=STOP_GRACE_S)
                left_running = False
            except subprocess.TimeoutExpired:
                left_running = True
            return Run(command, None, read_bounded(out), read_bounded(err), left_running)


def base_command(nelupdate, verb, params):
    command = [nelupdate, verb]
    if verb != "ports":
        command.append(params["file"])
    command.append("--json")
    if params["port"] is not None:
        command += ["--port", params["port"]]
    return command


def commands_to_run(nelupdate, params, checking, run):
    """The runs of nelupdate the task makes; run is called for the device list in check mode."""
    if not checking:
        command = base_command(nelupdate, "install", params) + ["--yes"]
        if params["all_devices"]:
            command.append("--all")
        elif params["device"] is not None:
            command += ["--device", params["device"]]
        if not params["verify"]:
            command.append("--no-verify")
        return [command]
    if not params["all_devices"]:
        command = base_command(nelupdate, "check", params)
        if params["device"] is not None:
            command += ["--device", params["device"]]
        return [command]
    listing = run(base_command(nelupdate, "ports", params))
    keys = []
    for event in read_json_lines(listing.stdout):
        if event["event"] == "ports":
            keys = [d.get("key") for d in event.get("devices") or [] if isinstance(d, dict)]
    # No device at all: a plain check says so in nelupdate's own words (E01).
    if not keys:
        return [base_command(nelupdate, "check", params)]
    return [base_command(nelupdate, "check", params) + ["--device", str(k)] for k in keys]


def timeout_message(run, limit):
    if run.left_running:
        return ("nelupdate did not end within %d s and refuses to stop while it writes an update; "
                "it is left to finish, its log on the station tells how it ended" % limit)
    return "nelupdate did not end within %d s and was stopped" % limit


ARGUMENT_SPEC = dict(
    file=dict(type="path", required=True),
    device=dict(type="str"),
    all_devices=dict(type="bool", default=False),
    port=dict(type="str"),
    verify=dict(type="bool", default=True),
    nelupdate_path=dict(type="path", default="nelupdate"),
    timeout=dict(type="int", default=900),
)


def main():
    module = AnsibleModule(argument_spec=ARGUMENT_SPEC, mutually_exclusive=[("device", "all_devices")],
                           supports_check_mode=True)
    params = module.params
    if params["timeout"] <= 0:
        module.fail_json(msg="timeout must be a number of seconds above 0")
    nelupdate = params["nelupdate_path"]
    if os.sep not in nelupdate:
        nelupdate = module.get_bin_path(nelupdate) or nelupdate
    if not (os.path.isfile(nelupdate) and os.access(nelupdate, os.X_OK)):
        module.fail_json(msg="nelupdate not found on the station: %s" % nelupdate, devices=[],
                         exit_code=None, command=[])

    checking = module.check_mode
    deadline = time.monotonic() + params["timeout"]
    runs = []

    def run(command):
        runs.append(run_nelupdate(command, deadline))
        return runs[-1]

    commands = commands_to_run(nelupdate, params, checking, run)
    if runs and runs[-1].exit_code is None:
        commands = []
    devices = []
    for command in commands:
        result = run(command)
        key = params["device"] if "--device" not in command else command[command.index("--device") + 1]
        devices += devices_of_run(read_json_lines(result.stdout), key, checking)
        if result.exit_code is None:
            break

    exit_codes = [r.exit_code for r in runs if r.command[1] != "ports"]
    final = {"devices": devices, "command": [r.command for r in runs],
             "exit_code": next((c for c in exit_codes if c not in (0, 3)), exit_codes[-1] if exit_codes else None)}
    late = next((r for r in runs if r.exit_code is None), None)
    if late is not None:
        module.fail_json(msg=timeout_message(late, params["timeout"]), changed=any(d["changed"] for d in devices),
                         **final)

    changed, failed, msg = judge(devices, exit_codes, checking)
    if not devices:
        final["stderr"] = runs[-1].stderr[-STDERR_TAIL_BYTES:] if runs else ""
        last_line = final["stderr"].strip().splitlines()[-1:] or [""]
        msg = "nelupdate gave no device's result (exit code %s): %s" % (final["exit_code"], last_line[0])
        failed = True
    if failed:
        module.fail_json(msg=msg, changed=changed, **final)
    module.exit_json(msg=msg, changed=changed, **final)


if __name__ == "__main__":
    main()
