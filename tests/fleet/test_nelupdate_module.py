# The Ansible module's reading of nelupdate: a stand-in for nelupdate prints
# the JSON lines and exits with the code that each of nelupdate's outcomes
# gives, and the module, run as Ansible runs it (a process given its
# arguments' file), must turn them into changed / failed / msg and the
# devices' reports.

import json
import os
import re
import subprocess
import sys
import textwrap
import time

import pytest

COLLECTION = os.path.join(os.path.dirname(__file__), "..", "..", "integrations", "ansible",
                          "ansible_collections", "nelsystemupdater", "fleet")
MODULE = os.path.realpath(os.path.join(COLLECTION, "plugins", "modules", "nelupdate.py"))
sys.path.insert(0, os.path.dirname(MODULE))
import nelupdate  # noqa: E402  (the module's own functions, for the time limit)

LOG = "/station/logs/run.log"
PORTS = {"input": {"index": 1, "name": "NEL 2ch Audio Device"},
         "output": {"index": 1, "name": "NEL 2ch Audio Device"}}

# A stand-in for nelupdate: prints what the scenario holds for its command
# ("install", "check emu2", "ports"...), records its arguments, exits with
# the scenario's code; "sleep" makes it run that long, "ignoreTerm" refuses
# SIGTERM as nelupdate does while it writes an update.
FAKE_NELUPDATE = textwrap.dedent("""\
    #!{python}
    import json, os, signal, sys, time
    scenario = json.load(open(os.environ["FAKE_SCENARIO"]))
    with open(os.environ["FAKE_CALLS"], "a") as calls:
        calls.write(json.dumps(sys.argv[1:]) + "\\n")
    key = sys.argv[1]
    if "--device" in sys.argv:
        key += " " + sys.argv[sys.argv.index("--device") + 1]
    run = scenario.get(key, scenario.get(sys.argv[1]))
    if run.get("ignoreTerm"):
        signal.signal(signal.SIGTERM, signal.SIG_IGN)
    for line in run.get("lines", []):
        print(line if isinstance(line, str) else json.dumps(line), flush=True)
    sys.stderr.write(run.get("stderr", ""))
    time.sleep(run.get("sleep", 0))
    sys.exit(run.get("exit", 0))
    """)


def check_line(verdict, current="1.00", latest="1.05", device=None):
    line = {"event": "check", "verdict": verdict, "text": "", "updateOffered": verdict == "updateOffered",
            "input": PORTS["input"], "output": PORTS["output"], "file": "/station/FW.nlb", "passedBy": [],
            "target": "STATION", "currentVersion": current, "latestVersion": latest}
    if device:
        line["device"] = device
    return line


def result_line(outcome, exit_code, text, reason=None, verified=None, device=None):
    line = {"event": "result", "outcome": outcome, "exitCode": exit_code, "text": text, "reason": reason,
            "log": LOG}
    if verified is not None:
        line["verified"] = verified
    if device:
        line = dict([("event", "result"), ("device", device)] + [(k, v) for k, v in line.items() if k != "event"])
    return line


def progress_line():
    return {"event": "progress", "value": 512, "range": 3072, "percent": 16, "block": 1, "blocks": 2}


class Station:
    """A station's nelupdate stand-in and the module run against it."""

    def __init__(self, folder):
        self.folder = folder
        self.nelupdate = folder / "nelupdate"
        self.nelupdate.write_text(FAKE_NELUPDATE.format(python=sys.executable))
        self.nelupdate.chmod(0o755)
        self.calls_file = folder / "calls"
        self.scenario_file = folder / "scenario.json"

    def run(self, scenario, check_mode=False, **options):
        self.scenario_file.write_text(json.dumps(scenario))
        arguments = {"file": "/station/FW.nlb", "nelupdate_path": str(self.nelupdate)}
        arguments.update(options)
        arguments["_ansible_check_mode"] = check_mode
        args_file = self.folder / "args.json"
        args_file.write_text(json.dumps({"ANSIBLE_MODULE_ARGS": arguments}))
        env = dict(os.environ, FAKE_SCENARIO=str(self.scenario_file), FAKE_CALLS=str(self.calls_file))
        done = subprocess.run([sys.executable, MODULE, str(args_file)], capture_output=True, text=True,
                              env=env, timeout=60)
        return json.loads(done.stdout)

    def calls(self):
        if not self.calls_file.exists():
            return []
        return [json.loads(line) for line in self.calls_file.read_text().splitlines()]


@pytest.fixture
def station(tmp_path):
    return Station(tmp_path)


# Each of nelupdate's outcomes for one device, installing and checking:
# (name, check mode, check verdict, result, changed, failed, version after, msg).
OUTCOMES = [
    ("installed", False, "updateOffered",
     result_line("installed", 0, "The update has been completed successfully!"),
     True, False, "1.05", "updated emu1"),
    ("verified after the update", False, "updateOffered",
     result_line("installed", 0, "The update has been completed successfully!",
                 verified=[{"block": "MAIN", "version": "1.05"}, {"block": "SUB", "version": "1.06"}]),
     True, False, "1.05", "updated emu1"),
    ("already installed", False, "alreadyInstalled",
     result_line("alreadyInstalled", 3, "This version is already installed."),
     False, False, "1.05", "every device already runs the file's version"),
    ("update failed", False, "updateOffered",
     result_line("updateFailed", 1, "Failed to update!", reason="Rx Status Error : Hardware Error"),
     True, True, None, "emu1: Failed to update! (Rx Status Error : Hardware Error)"),
    ("not taken", False, "updateOffered",
     result_line("notTaken", 6, "The device did not take the update.",
                 verified=[{"block": "MAIN", "version": "1.05"}, {"block": "SUB", "version": "1.00"}]),
     True, True, "1.00", "emu1: The device did not take the update."),
    ("unverified", False, "updateOffered",
     result_line("unverified", 7, "The device did not answer after the update.", verified=[]),
     True, True, None, "emu1: The device did not answer after the update."),
    ("first packet refused", False, "updateOffered",
     result_line("alreadyFinished", 5, "The update already finished."),
     False, True, "1.00", "emu1: The update already finished."),
    ("no identity answer", False, "E05",
     result_line("E05", 15, "Communication Error (E05)"),
     False, True, None, "emu1: Communication Error (E05)"),
    ("device in use", False, "deviceInUse",
     result_line("deviceInUse", 18, "Another copy of the updater is using the device."),
     False, True, None, "emu1: Another copy of the updater is using the device."),
    ("check: update offered", True, "updateOffered",
     result_line("updateOffered", 0, "An update is offered."),
     True, False, "1.05", "would update emu1"),
    ("check: already installed", True, "alreadyInstalled",
     result_line("alreadyInstalled", 3, "This version is already installed."),
     False, False, "1.05", "every device already runs the file's version"),
    ("check: the file refused", True, "E04",
     result_line("E04", 14, "Communication Error (E04)", reason="block 2 at offset 16640: Filesize Error"),
     False, True, None, "emu1: Communication Error (E04) (block 2 at offset 16640: Filesize Error)"),
]


@pytest.mark.parametrize("name, check_mode, verdict, result, changed, failed, after, msg", OUTCOMES,
                         ids=[case[0] for case in OUTCOMES])
def test_each_outcome_of_one_device(station, name, check_mode, verdict, result, changed, failed, after, msg):
    # The device's version as its check read it: none when it did not answer.
    before = {"alreadyInstalled": "1.05", "updateOffered": "1.00"}.get(verdict)
    lines = [check_line(verdict, current=before)]
    if result["exitCode"] in (0, 1, 6, 7) and not check_mode:
        lines.append(progress_line())
    lines.append(result)
    command = "check" if check_mode else "install"

    answer = station.run({command: {"lines": lines, "exit": result["exitCode"]}}, check_mode=check_mode,
                         device="emu1")

    assert answer["changed"] is changed
    assert answer.get("failed", False) is failed
    assert answer["msg"] == msg
    assert answer["exit_code"] == result["exitCode"]
    (device,) = answer["devices"]
    assert device == {
        "key": "emu1", "ports": PORTS, "version_before": before, "version_after": after,
        "file_version": "1.05", "outcome": result["outcome"], "exit_code": result["exitCode"],
        "text": result["text"], "reason": result["reason"], "log": LOG,
        "verified": result.get("verified") or [], "changed": changed, "failed": failed,
    }
    (call,) = station.calls()
    assert call[:2] == [command, "/station/FW.nlb"]
    assert call[call.index("--device") + 1] == "emu1"


def test_all_devices_reports_each_and_fails_with_the_failed_devices_words(station):
    lines = [check_line("updateOffered", device="emu1"),
             check_line("updateOffered", device="emu2"),
             result_line("updateFailed", 1, "Failed to update!", reason="Rx Status Error : Hardware Error",
                         device="emu2"),
             result_line("installed", 0, "The update has been completed successfully!", device="emu1"),
             {"event": "summary", "devices": [{"device": "emu1", "outcome": "installed", "exitCode": 0},
                                              {"device": "emu2", "outcome": "updateFailed", "exitCode": 1}],
              "exitCode": 1}]

    answer = station.run({"install": {"lines": lines, "exit": 1}}, all_devices=True)

    assert answer["failed"] is True
    assert answer["changed"] is True
    assert answer["msg"] == "emu2: Failed to update! (Rx Status Error : Hardware Error)"
    assert [(d["key"], d["outcome"], d["changed"], d["failed"]) for d in answer["devices"]] == [
        ("emu1", "installed", True, False), ("emu2", "updateFailed", True, True)]
    assert station.calls() == [["install", "/station/FW.nlb", "--json", "--yes", "--all"]]


def test_all_devices_in_check_mode_checks_each_listed_device_and_installs_nothing(station):
    ports = {"event": "ports", "inputs": [], "outputs": [],
             "devices": [{"key": "emu1", "input": PORTS["input"], "output": PORTS["output"]},
                         {"key": "emu2", "input": PORTS["input"], "output": PORTS["output"]}]}
    scenario = {
        "ports": {"lines": [ports]},
        "check emu1": {"lines": [check_line("alreadyInstalled", current="1.05"),
                                 result_line("alreadyInstalled", 3, "This version is already installed.")],
                       "exit": 3},
        "check emu2": {"lines": [check_line("updateOffered"),
                                 result_line("updateOffered", 0, "An update is offered.")]},
    }

    answer = station.run(scenario, check_mode=True, all_devices=True, port="NEL")

    assert answer.get("failed", False) is False
    assert answer["changed"] is True
    assert answer["msg"] == "would update emu2"
    assert [(d["key"], d["changed"], d["version_after"]) for d in answer["devices"]] == [
        ("emu1", False, "1.05"), ("emu2", True, "1.05")]
    assert station.calls() == [["ports", "--json", "--port", "NEL"],
                               ["check", "/station/FW.nlb", "--json", "--port", "NEL", "--device", "emu1"],
                               ["check", "/station/FW.nlb", "--json", "--port", "NEL", "--device", "emu2"]]


def test_check_mode_without_any_device_says_so_in_nelupdates_words(station):
    scenario = {"ports": {"lines": [{"event": "ports", "inputs": [], "outputs": [], "devices": []}]},
                "check": {"lines": [check_line("E01", current=None, latest=None),
                                    result_line("E01", 11, "Communication Error (E01)")], "exit": 11}}

    answer = station.run(scenario, check_mode=True, all_devices=True)

    assert answer["failed"] is True
    assert answer["msg"] == "Communication Error (E01)"
    assert [call[0] for call in station.calls()] == ["ports", "check"]


@pytest.mark.parametrize("verify, passed", [(True, False), (False, True)])
def test_no_verify_is_passed_only_when_verify_is_false(station, verify, passed):
    lines = [check_line("updateOffered"), result_line("installed", 0, "The update has been completed successfully!")]

    station.run({"install": {"lines": lines}}, verify=verify)

    (call,) = station.calls()
    assert ("--no-verify" in call) is passed
    assert "--device" not in call and "--all" not in call


def test_a_run_without_a_result_fails_with_the_end_of_its_standard_error(station):
    answer = station.run({"install": {"lines": ["not json", "{\"broken\": "],
                                      "stderr": "trace line\nnelupdate: unknown option '--no-verify'\n",
                                      "exit": 2}})

    assert answer["failed"] is True
    assert answer["devices"] == []
    assert answer["msg"] == "nelupdate gave no device's result (exit code 2): nelupdate: unknown option '--no-verify'"


def test_nelupdate_missing_on_the_station_fails_before_anything_runs(station):
    answer = station.run({}, nelupdate_path=str(station.folder / "absent" / "nelupdate"))

    assert answer["failed"] is True
    assert answer["msg"].startswith("nelupdate not found on the station: ")
    assert station.calls() == []


def test_device_and_all_devices_together_are_refused(station):
    answer = station.run({}, device="emu1", all_devices=True)

    assert answer["failed"] is True
    assert "mutually exclusive" in answer["msg"]
    assert station.calls() == []


def test_the_time_limit_stops_a_nelupdate_that_can_stop(station):
    answer = station.run({"install": {"lines": [check_line("updateOffered")], "sleep": 30}}, timeout=1)

    assert answer["failed"] is True
    assert answer["exit_code"] is None
    assert answer["msg"] == "nelupdate did not end within 1 s and was stopped"


def test_the_time_limit_leaves_a_nelupdate_writing_an_update_to_finish(station, monkeypatch):
    # Straight through the module's own run, with a short grace: the stand-in
    # refuses SIGTERM as nelupdate does while an update is written.
    monkeypatch.setattr(nelupdate, "STOP_GRACE_S", 0.5)
    station.scenario_file.write_text(json.dumps({"install": {"lines": [progress_line()], "sleep": 3,
                                                             "ignoreTerm": True}}))
    monkeypatch.setenv("FAKE_SCENARIO", str(station.scenario_file))
    monkeypatch.setenv("FAKE_CALLS", str(station.calls_file))

    run = nelupdate.run_nelupdate([str(station.nelupdate), "install"], time.monotonic() + 0.5)

    assert run.exit_code is None
    assert run.left_running is True
    assert nelupdate.read_json_lines(run.stdout) == [progress_line()]
    assert "left to finish" in nelupdate.timeout_message(run, 1)


def test_json_reading_passes_by_what_is_no_event():
    text = "\n".join([json.dumps(check_line("updateOffered")), "trace line", "[1, 2]", "{\"event\": 3}",
                      "{" + " " * nelupdate.MAX_LINE_BYTES + "\"event\": \"x\"}", "{\"a\": ",
                      json.dumps(result_line("installed", 0, "done"))])

    assert [e["event"] for e in nelupdate.read_json_lines(text)] == ["check", "result"]


def ansible_doc(tmp_path):
    """The module's documentation as ansible-doc reads it from the collection's source."""
    collections = os.path.realpath(os.path.join(COLLECTION, "..", "..", ".."))
    env = dict(os.environ, HOME=str(tmp_path), ANSIBLE_HOME=str(tmp_path), ANSIBLE_COLLECTIONS_PATH=collections)
    done = subprocess.run(["ansible-doc", "--json", "nelsystemupdater.fleet.nelupdate"], capture_output=True,
                          text=True, env=env, timeout=60)
    assert done.returncode == 0, done.stderr
    return json.loads(done.stdout)["nelsystemupdater.fleet.nelupdate"]


def test_ansible_doc_shows_every_option_as_the_module_takes_it_and_every_device_field(tmp_path):
    doc = ansible_doc(tmp_path)

    options = doc["doc"]["options"]
    assert sorted(options) == sorted(nelupdate.ARGUMENT_SPEC)
    for name, spec in nelupdate.ARGUMENT_SPEC.items():
        assert options[name]["type"] == spec["type"], name
        assert options[name].get("default") == spec.get("default"), name
        assert options[name].get("required", False) == spec.get("required", False), name
    assert "nelsystemupdater.fleet.nelupdate:" in doc["examples"]

    report = nelupdate.device_report("emu1", {}, {"exitCode": 0}, checking=False)
    assert sorted(doc["return"]["devices"]["contains"]) == sorted(report)


def test_the_guide_shows_the_rollout_playbook_as_the_collection_holds_it():
    guide = open(os.path.join(COLLECTION, "..", "..", "..", "..", "..", "docs", "ENGINEERS.md")).read()
    listing = re.search(r"```yaml\n(.*?)```", guide, re.S)
    playbook = open(os.path.join(COLLECTION, "playbooks", "rollout.yml")).read()
    # The file's own head (its comment and the document start) is told in the guide's words.
    body = "".join(line for line in playbook.splitlines(True) if not line.startswith("#") and line != "---\n")

    assert listing is not None
    assert listing.group(1) == body


def test_the_exit_codes_the_module_knows_are_nelupdates_own():
    header = open(os.path.join(COLLECTION, "..", "..", "..", "..", "..", "tools", "nelupdate",
                               "NelUpdateExit.h")).read()
    codes = {name: int(value) for name, value in re.findall(r"^\s*(\w+) = (\d+),", header, re.M)}
    known = {"installed": nelupdate.EXIT_INSTALLED, "updateFailed": nelupdate.EXIT_UPDATE_FAILED,
             "alreadyInstalled": nelupdate.EXIT_ALREADY_INSTALLED, "notTaken": nelupdate.EXIT_NOT_TAKEN,
             "unverified": nelupdate.EXIT_UNVERIFIED}

    assert {"installed", "updateFailed", "alreadyInstalled"} <= set(codes)
    # The verification's two codes, once nelupdate has that step.
    for name, value in known.items():
        assert codes.get(name, value) == value, name
